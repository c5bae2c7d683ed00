// The records exchanged with the conversion component: what the program asks
// of one input and one output, and what the engine reports back in its events.
// Media times are signed 64-bit microsecond counts throughout.
#pragma once

#include "engine/bitmap24.h"

#include <cstdint>
#include <limits>
#include <string>

namespace engine {

// "Not set" for the time fields of the option records.
inline constexpr int64_t kTimeNotSet = std::numeric_limits<int64_t>::min();

// Metadata written into an output file.
struct TStreamInfo {
    double Timestamp = -1; // -1 none, 0 now, otherwise days since 1899-12-30 (local time)
    int Year = -1;         // -1 none
    int Track = -1;        // -1 none
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
};

struct TInputOptions {
    std::string FileName;            // empty: the name passed to the call
    std::string FileFormat;          // forced input format
    int64_t StartTime = kTimeNotSet; // seek position in the input
    int32_t ProgramId = -1;          // program to read from, -1 any
    std::string ExtOptions;          // name=value lines ("<CRLF>" also breaks a line)
    int32_t UserTag1 = 0;
    int32_t UserTag2 = 0;
};

struct TOutputOptions {
    std::string FileName;   // empty: the name passed to the call
    std::string FileExt;    // kept for the program, unused here
    std::string FileFormat; // container (empty: from the file name)
    int32_t PacketSize = -1;
    int32_t MuxRate = -1;
    float MuxDelay = -1;    // seconds
    float MuxPreload = -1;  // seconds
    std::string AudioCodec; // "copy" copies the stream
    std::string AudioPreset;
    bool AudioDisable = false;
    int32_t AudioVolume = -1; // 256 = unchanged
    int32_t AudioChannels = -1;
    int32_t AudioSampleRate = -1; // Hz
    int32_t AudioBitrate = -1;    // bit/s
    int32_t AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int32_t AudioSync = 0;
    std::string AudioTag;   // four characters
    std::string VideoCodec; // "copy" copies the stream
    std::string VideoPreset;
    bool VideoDisable = false;
    std::string FrameRate; // frames per second, as text
    std::string FrameSize; // "WxH", the picture inside the pads
    std::string Aspect;    // "N:M" or a decimal number
    int32_t CropTop = -1;
    int32_t CropBottom = -1;
    int32_t CropLeft = -1;
    int32_t CropRight = -1;
    int32_t PadTop = -1;
    int32_t PadBottom = -1;
    int32_t PadLeft = -1;
    int32_t PadRight = -1;
    uint32_t PadColor = 0; // 0x00BBGGRR, 0 = black
    int32_t GopSize = -1;
    int32_t VideoBitrate = -1; // bit/s
    int32_t VideoMaxRate = -1;
    int32_t VideoMinRate = -1;
    int32_t VideoBitrateTolerance = -1;
    int32_t VideoBufSize = -1;
    int32_t VideoSync = -1;   // -1 auto, 0 passthrough, 1 constant rate, 2 variable rate
    std::string VideoTag;     // four characters, e.g. "DIVX"
    std::string VideoFilters; // filter graph text inserted after crop/scale/pad
    std::string VideoLanguage;
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool SubtitleDisable = false;
    std::string SubtitleLanguage;
    bool InputSync = false;
    bool CopyTimestamps = false;
    int64_t StartTime = kTimeNotSet;     // decode and drop until this time
    int64_t RecordingTime = kTimeNotSet; // length of the output
    TStreamInfo Metadata;
    int32_t Target = 0;            // 0 none, 1 vcd, 2 svcd, 3 dvd
    int32_t TargetNorm = 0;        // 0 auto, 1 pal, 2 ntsc
    int32_t TargetDefaultNorm = 1; // 1 pal, otherwise ntsc
    bool Hook = false;             // raise OnCustomHook for every frame
    bool Join = false;             // concatenate the inputs
    std::string ExtOptions;        // name=value lines ("<CRLF>" also breaks a line)
    int32_t UserTag1 = 0;
    int32_t UserTag2 = 0;
};

struct TProgressInfo {
    int32_t TaskIndex = 0;
    int32_t FileIndex = 0;       // output index, always 0
    int64_t FrameNumber = 0;     // video frames written
    float FPS = 0;               // video frames per second of wall time
    float Quality = 0;           // quantiser of the last video packet, 0 unknown
    float BitRate = 0;           // kbit/s written so far
    int64_t CurrentSize = 0;     // bytes written so far
    int64_t CurrentDuration = 0; // output written so far
    int64_t TotalDuration = 0;   // expected output length, <= 0 unknown
};
using PProgressInfo = TProgressInfo *;

struct TTerminateInfo {
    int32_t TaskIndex = -1; // -1 in the notice after the last task
    bool Finished = false;  // ran to its end without being stopped
    bool Exception = false; // failed with an error
    std::string ExceptionMsg;
    // Failed because the input ended well before its known length (a file
    // cut short): the output is a proper file holding all the input had.
    bool SourceCutShort = false;
    // What the task left out and why, for the job (a subtitle file it could
    // not read, say), one remark a line; the output is complete without it.
    std::string WarningMsg;
};

struct THookInfo {
    int32_t TaskIndex = 0;
    Bitmap24 *Bitmap = nullptr; // the decoded picture, changed in place
    int64_t FrameNumber = 0;    // 1-based count of hooked frames
    int64_t PTS = 0;            // output time of the frame
    bool Update = true;         // in/out: write the bitmap back into the frame
    bool StopHook = false;      // in/out: no more hook calls for this task
};
using PHookInfo = THookInfo *;

struct TPreviewInfo {
    int32_t TaskIndex = 0;
    const Bitmap24 *Bitmap = nullptr; // the picture just encoded
    int64_t FrameNumber = 0;
    int64_t PTS = 0;
};

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

void InitInputOptions(TInputOptions &options);
void InitOutputOptions(TOutputOptions &options);

} // namespace engine
