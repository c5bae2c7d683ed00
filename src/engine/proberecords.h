// What the probe reports about a file and its first video and audio streams.
// Every number the probe cannot tell is -1 (strings stay empty), so callers can
// show "unknown" without asking twice.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct TFileStreamInfo {
    int64_t StartTime = -1; // µs
    int64_t Duration = -1;  // µs
    int64_t BitRate = -1;   // bit/s
    int64_t Timestamp = -1; // creation time, µs since 1970-01-01 00:00:00 UTC
    int32_t Year = -1;
    int32_t Track = -1;
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
    std::string FormatName; // the container's short names, "mov,mp4,m4a,3gp,3g2,mj2"
};

struct TVideoStreamInfo {
    std::string Language;
    std::string CodecName;
    int64_t StartTime = -1; // in the stream's own time base
    int64_t StartTimeUs = -1;
    int64_t Duration = -1; // in the stream's own time base
    int64_t DurationUs = -1;
    int32_t BitRate = -1; // bit/s
    int32_t Height = -1;
    int32_t Width = -1;
    double DisplayAspect = -1.0; // width / height as displayed
    int32_t PixelFormat = -1;    // AVPixelFormat
    int32_t FrameRateNum = -1;
    int32_t FrameRateDen = -1;
    // What a playback device asks of the stream (the FFmpeg values; -1 unknown).
    int32_t Profile = -1;     // FF_PROFILE_*: 66 Baseline, 77 Main, 100 High, 0 MPEG-4 Simple
    std::string ProfileName;  // "High", "Simple Profile"; empty when unknown
    int32_t Level = -1;       // H.264 level_idc (31 = 3.1)
    int32_t CodedWidth = -1;  // the picture as stored, before any turn
    int32_t CodedHeight = -1;
    int32_t BitsPerComponent = -1;
    int32_t ChromaShiftX = -1; // 1 and 1 for 4:2:0
    int32_t ChromaShiftY = -1;
    int32_t ColorPrimaries = -1; // AVColorPrimaries
    int32_t ColorTransfer = -1;  // AVColorTransferCharacteristic
    int32_t ColorSpace = -1;     // AVColorSpace (the matrix)
    int32_t ColorRange = -1;     // AVColorRange
    int32_t ReorderDelay = -1;   // pictures held for reordering (B-frames); 0 none
    int32_t FieldOrder = -1;     // AVFieldOrder as the stream says it; -1 unknown
};

struct TAudioStreamInfo {
    std::string Language;
    std::string CodecName;
    int64_t StartTime = -1; // in the stream's own time base
    int64_t StartTimeUs = -1;
    int64_t Duration = -1; // in the stream's own time base
    int64_t DurationUs = -1;
    int32_t BitRate = -1; // bit/s
    int32_t Channels = -1;
    int32_t SampleRate = -1;   // Hz
    int32_t SampleFormat = -1; // AVSampleFormat
    int32_t Profile = -1;      // FF_PROFILE_AAC_LOW (1) is AAC-LC
    std::string ProfileName;   // "LC", "HE-AAC"; empty when unknown
    std::string Title;         // the track's own name ("Director's commentary")
    bool IsDefault = false;    // the file marks it as the one to play
};

struct TSubtitleStreamInfo {
    std::string Language;
    std::string CodecName; // "subrip", "ass", "mov_text", "hdmv_pgs_subtitle", ...
    std::string Title;
    bool IsDefault = false;
    bool IsForced = false; // only the lines of foreign speech
    bool IsBitmap = false; // pictures (DVD, Blu-ray, DVB): cannot be soft in MP4
};

} // namespace engine
