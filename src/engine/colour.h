// Pictures made fit for a screen that shows standard dynamic range in BT.709:
// a high dynamic range picture (PQ or HLG transfer, BT.2020 colours) is tone
// mapped, wide colours are brought into BT.709, and a picture coded with
// another matrix or in full range is converted. The conversion tasks, the
// player and the editors' pictures all use these filters, so a source looks
// the same everywhere.
#pragma once

#include "engine/avlib.h"

#include <memory>
#include <string>

namespace engine {

// How a picture's numbers are meant (the FFmpeg enumerations).
struct PictureColour {
    int primaries = AVCOL_PRI_UNSPECIFIED;
    int transfer = AVCOL_TRC_UNSPECIFIED;
    int matrix = AVCOL_SPC_UNSPECIFIED;
    int range = AVCOL_RANGE_UNSPECIFIED;
    int pixelFormat = AV_PIX_FMT_NONE;
    int height = 0; // decides the matrix an untagged picture was made with
};

PictureColour colourOf(const AVFrame *frame);
PictureColour colourOf(const AVCodecParameters *parameters);

// PQ (SMPTE ST 2084) or HLG (ARIB STD-B67).
bool isHdrTransfer(int transfer);
bool isHdr(const PictureColour &colour);

// A filter chain (libavfilter text) that turns pictures of this colour into
// SDR BT.709 in limited range; empty when nothing needs to change. An HDR
// picture goes through zscale and tonemap (hable, no desaturation, 100 nits
// nominal peak) and a wide-colour one through zscale; both come out as 8-bit
// 4:2:0. Any other picture gets a scale step that converts its matrix and
// range; it belongs right before the chain's last format filter, so that the
// conversion happens in the step that makes the final pixel format.
std::string sdrBt709Filters(const PictureColour &colour);

// Pictures for a screen: an HDR or wide-colour picture is brought into SDR
// BT.709 by the chain above; any other picture passes untouched. The player
// and the probe's pictures use it, so that a source shows as its device
// conversion makes it. One thread at a time.
class SdrPictures final
{
  public:
    SdrPictures();
    ~SdrPictures();
    SdrPictures(const SdrPictures &) = delete;
    SdrPictures &operator=(const SdrPictures &) = delete;

    // `frame` itself, or the converted picture (8-bit 4:2:0, same size),
    // valid until the next call. nullptr when the conversion failed.
    const AVFrame *convert(const AVFrame *frame);

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace engine
