// The inside of the probe, shared by its files: probe.cpp (opening and
// describing a file) and probedecode.cpp (its pictures).
#pragma once

#include "engine/colour.h"
#include "engine/ffptr.h"
#include "engine/filter.h"
#include "engine/interlace.h"
#include "engine/picture.h"
#include "engine/probe.h"

#include <memory>
#include <string>

namespace engine {

inline constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

using FormatPtr = InputContextPtr;
using CodecPtr = CodecContextPtr;

struct TAVProbe::State {
    std::string fileName;
    std::string formatName;
    FormatPtr format;
    int videoIndex = -1;

    CodecPtr decoder;
    PacketPtr packet;
    FramePtr scratch; // the decoder's output until it is known to be wanted
    FramePtr picture; // the last picture Decode delivered
    SdrPictures sdr; // HDR pictures as a device conversion shows them
    PictureConverter pictures;
    Deinterlacer deinterlacer; // Decode's pictures, deinterlaced as a conversion would
    DeinterlaceMode deinterlace = DeinterlaceMode::Never; // a setting: kept from file to file
    ScanType scan = ScanType::Unknown; // of the first video stream, once asked
    bool scanKnown = false;
    bool pictureReady = false;
    bool draining = false; // end of input sent to the decoder
    bool eof = false;
    int64_t seekTarget = AV_NOPTS_VALUE; // in the video stream's time base

    void reset()
    {
        pictures = PictureConverter();
        decoder.reset();
        packet.reset();
        scratch.reset();
        picture.reset();
        format.reset();
        fileName.clear();
        formatName.clear();
        videoIndex = -1;
        pictureReady = false;
        draining = false;
        eof = false;
        seekTarget = AV_NOPTS_VALUE;
        deinterlacer.setPlan(DeinterlacePlan{}, AVRational{1, 1});
        scan = ScanType::Unknown;
        scanKnown = false;
    }
};

} // namespace engine
