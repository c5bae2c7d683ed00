// Reading the option records the way the command-line tool reads its options:
// ExtOptions lines, record fields that win over them, target presets, the
// encoder names this build lacks, and the checks SetOutputFile reports.
#pragma once

#include "engine/avlib.h"
#include "engine/interlace.h"
#include "engine/options.h"

#include <string>
#include <utility>
#include <vector>

namespace engine {

using OptionList = std::vector<std::pair<std::string, std::string>>;

// name=value lines; CR, LF and the text "<CRLF>" break lines. A line without
// '=' is a switch with the value "1". Leading dashes of a name are dropped.
OptionList splitExtOptions(const std::string &text);

// Number with an optional K/M/G suffix (powers of 1000, or 1024 with "i").
bool parseNumber(const std::string &text, double &value);
// Seconds, or [-][HH:]MM:SS[.m...], into microseconds.
bool parseDuration(const std::string &text, int64_t &us);

struct InputSettings {
    std::string fileName;
    std::string format;               // forced demuxer, empty = probe
    int64_t startUs = kTimeNotSet;    // seek position
    int64_t durationUs = kTimeNotSet; // read no more than this
    int programId = -1;
    bool noVideo = false;
    bool noAudio = false;
    bool noSubtitle = false;
    OptionList demuxerOptions;
};

bool resolveInput(const std::string &fileName, const TInputOptions &options, InputSettings &out, std::string &error);

// What the checks of SetOutputFile need to know of the task's inputs.
struct SourceFacts {
    bool hasVideo = false;
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};
    bool hasAudio = false;
    bool hasSubtitle = false;
    int audioStreams = 0; // of the input with the most
    int subtitleStreams = 0;
};

// Which stream of a kind an output takes (the ExtOptions lines audio_stream
// and subtitle_stream): a number counts the input's streams of that kind from 0.
inline constexpr int kStreamAuto = -1;    // as the tool maps them: the best one
inline constexpr int kStreamDefault = -2; // the one the file marks as default, else the first
inline constexpr int kStreamAll = -3;     // every one (sound only)
inline constexpr int kStreamNone = -4;

enum class VideoSync { Auto = -1, Passthrough = 0, Constant = 1, Variable = 2 };

struct OutputSettings {
    TOutputOptions options; // the record after ExtOptions and target presets
    std::string fileName;
    const AVOutputFormat *format = nullptr;

    bool video = true;
    bool videoCopy = false;
    const AVCodec *videoEncoder = nullptr;
    int width = 0; // picture inside the pads, 0 = from the source
    int height = 0;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    std::string padColor = "0x000000";
    AVRational frameRate{0, 1}; // 0 = from the source
    AVRational aspect{0, 1};    // display aspect, 0 = keep the picture's
    VideoSync videoSync = VideoSync::Auto;
    uint32_t videoTag = 0;
    std::string pixelFormat; // forced encoder pixel format
    bool sdrBt709 = false;   // "tonemap=bt709": SDR BT.709 pictures and tags (engine/colour.h)
    std::string videoFilters;
    std::string scaleFlags = "bicubic";
    int64_t maxVideoFrames = -1;
    OptionList videoCodecOptions;
    int videoQScale = -1; // fixed quantiser

    bool audio = true;
    bool audioCopy = false;
    const AVCodec *audioEncoder = nullptr;
    int channels = 0; // 0 = from the source
    int sampleRate = 0;
    double volume = -1; // factor; < 0 leaves the level alone
    uint32_t audioTag = 0;
    std::string audioFilters;
    OptionList audioCodecOptions;
    int audioQScale = -1;

    bool subtitle = true;
    bool subtitleCopy = false;

    DeinterlaceMode deinterlace = DeinterlaceMode::Never;
    int audioStream = kStreamAuto;
    std::string audioLanguage; // with kStreamDefault: a track in this language first
    int subtitleStream = kStreamAuto;
    std::string subtitleFile; // a subtitle file beside the source, instead of a stream
    bool subtitleBurn = false; // into the picture; else soft where the container carries it
    bool subtitleForced = false; // forced lines and tracks only
    std::string chapterTitle; // one chapter over the whole output when the sources have none

    int64_t startUs = kTimeNotSet;
    int64_t recordingUs = kTimeNotSet;
    OptionList formatOptions;       // handed to the muxer
    OptionList metadata;            // global metadata of the output
    std::vector<std::string> notes; // encoder substitutions, for the log
};

// Fills `out` from the record; false with the tool's message when an option is refused.
bool resolveOutput(const std::string &fileName, const TOutputOptions &options, const SourceFacts &source,
                   OutputSettings &out, std::string &error);

} // namespace engine
