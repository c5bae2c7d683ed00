// Pictures between FFmpeg's frames and the engine's 24-bit bitmaps: the
// conversion's hook and preview, the player's display, the probe's pictures for
// the editors and the snapshot writer all convert here, so that every one of
// them reads a frame's colours the same way.
#pragma once

#include "engine/bitmap24.h"
#include "engine/ffptr.h"

namespace engine {

// How a frame's YUV values map to colours: the matrix (an SWS_CS_* value) and
// whether they use the full range. What the frame says; a frame that says
// nothing is BT.709 from HD sizes up (wider than 1024 or taller than 576),
// BT.601 below, as players assume; the full-range (J) formats are full range.
struct YuvMeaning {
    int matrix = SWS_CS_DEFAULT;
    bool fullRange = false;
    bool operator==(const YuvMeaning &) const = default;
};
YuvMeaning yuvMeaning(const AVFrame *frame);

class PictureConverter final
{
  public:
    // How closely a picture is made. Exact: bicubic, accurate rounding, full
    // chroma (the hook's round trip, the probe, the preview, snapshots).
    // Display: bilinear, for the player's pictures scaled every frame.
    enum class Quality { Exact, Display };

    // The frame as a bitmap of the same size.
    bool toBitmap(const AVFrame *frame, Bitmap24 &bitmap);
    // The frame scaled to width x height.
    bool toBitmap(const AVFrame *frame, int width, int height, Quality quality, Bitmap24 &bitmap);
    // Writes the bitmap back into the frame (same size; the frame is made
    // writable), in the frame's own colours, so that a picture taken with
    // toBitmap comes back within one step of every value.
    bool toFrame(const Bitmap24 &bitmap, AVFrame *frame);

  private:
    static bool prepare(SwsPtr &scaler, int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                        AVPixelFormat dstFormat, int flags, const YuvMeaning &colour, bool toRgb);

    SwsPtr m_toBitmap; // kept between frames: sizes rarely change
    SwsPtr m_toFrame;
};

} // namespace engine
