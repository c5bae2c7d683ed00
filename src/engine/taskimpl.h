// The inside of a conversion task, shared by its two source files: task.cpp
// (set-up, the reading loop, the end) and taskframes.cpp (what happens to each
// packet and frame on its way to the output).
#pragma once

#include "engine/decode.h"
#include "engine/demux.h"
#include "engine/encode.h"
#include "engine/filter.h"
#include "engine/mux.h"
#include "engine/picture.h"
#include "engine/subtitles.h"
#include "engine/task.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace engine::conversion {

using Clock = std::chrono::steady_clock;

inline constexpr int64_t kFar = INT64_MAX / 4;
inline constexpr AVRational kMicro{1, 1000000};
// How much longer than its pictures the sound of a joined piece may run and
// still be cut at the seam.
inline constexpr int64_t kSoundOverhangUs = 200000;

struct OutputStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    bool copy = false;
    int index = -1;
    AVStream *stream = nullptr;
    Encoder encoder;
    AVRational encoderTimeBase{1, 1};
    AudioQueue queue;
    int64_t lastPts = AV_NOPTS_VALUE; // video, encoder time base
    int64_t frames = 0;
    bool done = false;
    int64_t endUs = 0; // output time written so far
    bool constantRate = false;
    // What the graphs of every input must produce for this encoder.
    VideoChain videoChain;
    AudioChain audioChain;
    int probeWidth = 0;
    int probeHeight = 0;
    int probeFormat = -1;
};

struct InputStream {
    InputFile *file = nullptr;
    AVStream *stream = nullptr;
    OutputStream *out = nullptr;
    Decoder decoder;
    int rotation = 0;        // clockwise turn that makes the pictures upright
    VideoGraph uprightGraph; // only when rotation is not 0
    VideoGraph videoGraph;
    AudioGraph audioGraph;
    int64_t offset = 0;   // added to input timestamps (stream time base)
    int64_t loUs = -kFar; // kept window, output time
    int64_t hiUs = kFar;
    bool hiIsRecordingEnd = false;
    bool done = false;
    bool started = false; // stream copy: first key packet passed
    bool seam = false;    // first sound after a join seam
    bool flushed = false;
    int64_t packets = 0;
    int64_t nextDts = AV_NOPTS_VALUE; // stream copy: for packets without time
    int64_t nextPts = AV_NOPTS_VALUE; // decoded pictures: where the next one starts (stream time base)
    int64_t reachedUs = -kFar;        // output time where the last packet read ends
};

struct Pick {
    int input = -1;
    int stream = -1;
};

struct SegmentPlan {
    Pick video, audio, subtitle;
    std::vector<Pick> extraAudio; // further sound tracks, each to an output stream of its own
};

// The subtitles the options chose, and how they reach the output.
struct SubtitleWork {
    enum class Mode { None, Copy, Encode, Burn };
    Mode mode = Mode::None;
    bool bitmap = false;     // pictures (DVD, Blu-ray, DVB), else text
    bool readAhead = false;  // the lines were read before the conversion (a file, or text to burn)
    bool forcedOnly = false;
    bool forcedTrack = false; // the source track is marked forced
    const AVStream *stream = nullptr; // the source stream; null for a file
    std::vector<Cue> cues;   // read-ahead lines on the output's timeline
    size_t nextCue = 0;
    std::string header;      // the styles the soft track is encoded with
    std::string burnFilter;  // the picture filter that burns text
    SubtitleDecoder decoder; // packets read with the pictures
    SubtitleEncoder encoder;
    MemoryFile script;
    BitmapSubtitles bitmaps;
    bool drawFailed = false;
};

inline int64_t toUs(int64_t ts, AVRational tb)
{
    return ff::av_rescale_q(ts, tb, kMicro);
}

} // namespace engine::conversion

namespace engine {

struct ConversionTask::Impl {
    using OutputStream = conversion::OutputStream;
    using InputStream = conversion::InputStream;
    using SegmentPlan = conversion::SegmentPlan;
    using Clock = conversion::Clock;

    Impl(const TaskPlan &s, TaskEnv &e, const std::atomic<bool> &st) : job(s), env(e), stop(st) {}

    bool setup();
    bool setupVideo(const AVStream *ref);
    bool setupAudio(const AVStream *ref, bool main = true);
    bool setupCopy(OutputStream &os, const AVStream *ref);
    bool runSegment(size_t k);
    DeinterlacePlan deinterlacePlan(const InputStream &is);
    bool processPacket(InputStream &is, AVPacket *packet);
    bool flushInput(InputStream &is);
    bool videoFrame(InputStream &is, AVFrame *frame);
    AVFrame *upright(InputStream &is, AVFrame *frame);
    bool audioFrame(InputStream &is, AVFrame *frame);
    bool pullVideo(InputStream &is);
    bool pullAudio(InputStream &is);
    bool encodeVideo(OutputStream &os, AVFrame *frame, AVRational tb);
    bool encodeAudio(OutputStream &os, bool final);
    bool drainEncoder(OutputStream &os);
    bool writePacket(OutputStream &os, AVPacket *packet, AVRational tb);
    bool copyPacket(InputStream &is, AVPacket *packet);
    bool finishOutputs();
    void runHook(AVFrame *frame, int64_t ptsUs);
    void maybeProgress(bool force);
    void maybePreview(const AVFrame *frame, int64_t ptsUs);
    bool allOutputsDone() const;
    void noteEarlyEnd();
    // Subtitles chosen by the options (tasksubtitles.cpp).
    bool planSubtitles(const AVStream *refVideo);
    bool setupSubtitleOutput();
    bool subtitlePacket(InputStream &is, AVPacket *packet);
    bool writeCue(const Cue &cue);
    bool emitCues(bool all);
    void burnBitmaps(AVFrame *frame, int64_t us);
    void warn(const std::string &text);
    // Chapters and the cover picture of a sound file (taskmeta.cpp).
    void planChapters();
    void finishChapters();
    const AVStream *coverPicture();
    bool writeCover(const AVStream *cover);
    bool fail(const std::string &message)
    {
        if (error.empty()) {
            error = message;
        }
        return false;
    }

    TaskPlan job;
    TaskEnv &env;
    const std::atomic<bool> &stop;

    std::vector<std::unique_ptr<InputFile>> inputs;
    std::vector<SegmentPlan> segments;
    Muxer muxer;
    std::vector<std::unique_ptr<OutputStream>> outs;
    OutputStream *video = nullptr;
    OutputStream *audio = nullptr;
    OutputStream *subtitle = nullptr;
    std::vector<OutputStream *> extraAudio; // the sound tracks after the first
    std::unique_ptr<conversion::SubtitleWork> subs;
    std::vector<std::string> warnings; // what the output goes without, for the terminate notice
    std::vector<int64_t> segmentStartUs; // output time where each joined piece began
    int coverIndex = -1;                 // the output's cover picture stream
    std::vector<std::unique_ptr<InputStream>> live; // streams of the segment being read

    int64_t baseUs = 0;       // output time 0 on the common timeline
    int64_t joinUs = 0;       // where the current segment starts on the common timeline
    int64_t segmentEndUs = 0; // output time where the current segment ends
    int64_t segmentVideoEndUs = 0;
    int64_t segmentAudioEndUs = 0;
    bool joining = false;
    int64_t totalUs = -1;
    bool stopped = false;
    std::string error;
    // Where the first input that ended well before its known length ended,
    // and that length, in output time; -1 while every input was whole.
    int64_t earlyEndUs = -1;
    int64_t knownEndUs = -1;

    FramePtr frame = makeFrame();
    FramePtr filtered = makeFrame();
    FramePtr turned = makeFrame(); // the upright picture of a rotated source
    FramePtr encFrame = makeFrame();
    PacketPtr packet = makePacket();
    PacketPtr encPacket = makePacket();

    PictureConverter hookPictures;
    PictureConverter previewPictures;
    Bitmap24 hookBitmap;
    std::vector<uint8_t> hookBefore;
    bool hookOn = false;
    int64_t hookFrames = 0;

    Clock::time_point started = Clock::now();
    Clock::time_point lastProgress = Clock::now();
    Clock::time_point lastPreview;
    bool previewSent = false;
    int64_t decodedFrames = 0;
    int64_t decodeErrors = 0;
};

} // namespace engine
