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
};

} // namespace engine
