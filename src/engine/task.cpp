#include "engine/task.h"

#include "engine/decode.h"
#include "engine/demux.h"
#include "engine/encode.h"
#include "engine/filter.h"
#include "engine/mux.h"
#include "engine/picture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kFar = INT64_MAX / 4;
constexpr AVRational kMicro{1, 1000000};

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
    int64_t endUs = 0;                // output time written so far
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
    VideoGraph videoGraph;
    AudioGraph audioGraph;
    int64_t offset = 0;               // added to input timestamps (stream time base)
    int64_t loUs = -kFar;             // kept window, output time
    int64_t hiUs = kFar;
    bool hiIsRecordingEnd = false;
    bool done = false;
    bool started = false;             // stream copy: first key packet passed
    bool seam = false;                // first sound after a join seam
    bool flushed = false;
    int64_t packets = 0;
    int64_t nextDts = AV_NOPTS_VALUE; // stream copy: for packets without time
};

struct Pick {
    int input = -1;
    int stream = -1;
};

struct SegmentPlan {
    Pick video, audio, subtitle;
};

int64_t toUs(int64_t ts, AVRational tb)
{
    return ff::av_rescale_q(ts, tb, kMicro);
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string s;
    for (const std::string &n : names) {
        s += s.empty() ? "" : "|";
        s += n;
    }
    return s;
}

} // namespace

int64_t expectedDuration(const TaskSpec &spec, const std::vector<int64_t> &inputLengths)
{
    const OutputSettings &out = spec.output;
    if (out.recordingUs != kTimeNotSet) {
        return out.recordingUs;
    }
    int64_t total = -1;
    if (spec.output.options.Join && inputLengths.size() > 1) {
        total = 0;
        for (int64_t l : inputLengths) {
            if (l < 0) {
                return -1;
            }
            total += l;
        }
    } else {
        for (int64_t l : inputLengths) {
            total = std::max(total, l);
        }
    }
    if (total >= 0 && out.startUs != kTimeNotSet) {
        total = std::max<int64_t>(0, total - out.startUs);
    }
    return total;
}

struct ConversionTask::Impl {
    Impl(const TaskSpec &s, TaskEnv &e, const std::atomic<bool> &st) : spec(s), env(e), stop(st) {}

    bool setup();
    bool setupVideo(const AVStream *ref);
    bool setupAudio(const AVStream *ref);
    bool setupCopy(OutputStream &os, const AVStream *ref);
    bool runSegment(size_t k);
    bool processPacket(InputStream &is, AVPacket *packet);
    bool flushInput(InputStream &is);
    bool videoFrame(InputStream &is, AVFrame *frame);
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
    bool fail(const std::string &message)
    {
        if (error.empty()) {
            error = message;
        }
        return false;
    }

    TaskSpec spec;
    TaskEnv &env;
    const std::atomic<bool> &stop;

    std::vector<std::unique_ptr<InputFile>> inputs;
    std::vector<SegmentPlan> segments;
    Muxer muxer;
    std::vector<std::unique_ptr<OutputStream>> outs;
    OutputStream *video = nullptr;
    OutputStream *audio = nullptr;
    OutputStream *subtitle = nullptr;
    std::vector<std::unique_ptr<InputStream>> live; // streams of the segment being read

    int64_t baseUs = 0;        // output time 0 on the common timeline
    int64_t joinUs = 0;        // where the current segment starts on the common timeline
    int64_t segmentEndUs = 0;  // output time where the current segment ends
    int64_t totalUs = -1;
    bool stopped = false;
    std::string error;

    FramePtr frame = makeFrame();
    FramePtr filtered = makeFrame();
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

bool ConversionTask::Impl::setup()
{
    const OutputSettings &out = spec.output;
    std::vector<int64_t> lengths;
    for (const InputSettings &in : spec.inputs) {
        auto file = std::make_unique<InputFile>();
        std::string err;
        if (!file->open(in, &stop, err)) {
            return fail(err);
        }
        file->seekToStart();
        lengths.push_back(file->playLengthUs());
        inputs.push_back(std::move(file));
    }
    if (inputs.empty()) {
        return fail("The task has no input");
    }
    totalUs = expectedDuration(spec, lengths);
    baseUs = out.startUs != kTimeNotSet ? out.startUs : 0;

    // Which streams are read: each input in turn when joining, otherwise the
    // best of each kind over all inputs, as the tool maps them by default.
    const bool join = out.options.Join && inputs.size() > 1;
    if (join) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            SegmentPlan plan;
            const int n = static_cast<int>(i);
            plan.video = {n, out.video ? inputs[i]->bestStream(AVMEDIA_TYPE_VIDEO) : -1};
            plan.audio = {n, out.audio ? inputs[i]->bestStream(AVMEDIA_TYPE_AUDIO) : -1};
            plan.subtitle = {n, out.subtitle ? inputs[i]->bestStream(AVMEDIA_TYPE_SUBTITLE) : -1};
            segments.push_back(plan);
        }
    } else {
        SegmentPlan plan;
        int64_t bestArea = -1;
        int bestChannels = -1;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const AVFormatContext *ic = inputs[i]->context();
            const int n = static_cast<int>(i);
            const int v = out.video ? inputs[i]->bestStream(AVMEDIA_TYPE_VIDEO) : -1;
            if (v >= 0) {
                const int64_t area = static_cast<int64_t>(ic->streams[v]->codecpar->width) *
                                     ic->streams[v]->codecpar->height;
                if (area > bestArea) {
                    bestArea = area;
                    plan.video = {n, v};
                }
            }
            const int a = out.audio ? inputs[i]->bestStream(AVMEDIA_TYPE_AUDIO) : -1;
            if (a >= 0 && ic->streams[a]->codecpar->ch_layout.nb_channels > bestChannels) {
                bestChannels = ic->streams[a]->codecpar->ch_layout.nb_channels;
                plan.audio = {n, a};
            }
            const int s = out.subtitle ? inputs[i]->bestStream(AVMEDIA_TYPE_SUBTITLE) : -1;
            if (s >= 0 && plan.subtitle.stream < 0) {
                plan.subtitle = {n, s};
            }
        }
        segments.push_back(plan);
    }

    const AVStream *refVideo = nullptr;
    const AVStream *refAudio = nullptr;
    const AVStream *refSubtitle = nullptr;
    for (const SegmentPlan &p : segments) {
        if (!refVideo && p.video.stream >= 0) {
            refVideo = inputs[p.video.input]->context()->streams[p.video.stream];
        }
        if (!refAudio && p.audio.stream >= 0) {
            refAudio = inputs[p.audio.input]->context()->streams[p.audio.stream];
        }
        if (!refSubtitle && p.subtitle.stream >= 0) {
            refSubtitle = inputs[p.subtitle.input]->context()->streams[p.subtitle.stream];
        }
    }
    if (refSubtitle &&
        ff::avformat_query_codec(out.format, refSubtitle->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        // The container cannot carry these subtitles; the tool would leave them out too.
        refSubtitle = nullptr;
        for (SegmentPlan &p : segments) {
            p.subtitle.stream = -1;
        }
    }
    if (!refVideo && !refAudio && !refSubtitle) {
        return fail("Output file #0 does not contain any stream");
    }

    std::string err;
    if (!muxer.create(out, nullptr, err)) {
        return fail(err);
    }
    if (refVideo && !setupVideo(refVideo)) {
        return false;
    }
    if (refAudio && !setupAudio(refAudio)) {
        return false;
    }
    if (refSubtitle) {
        outs.push_back(std::make_unique<OutputStream>());
        subtitle = outs.back().get();
        subtitle->type = AVMEDIA_TYPE_SUBTITLE;
        if (!setupCopy(*subtitle, refSubtitle)) {
            return false;
        }
        if (!out.options.SubtitleLanguage.empty()) {
            ff::av_dict_set(&subtitle->stream->metadata, "language", out.options.SubtitleLanguage.c_str(), 0);
        }
    }
    ff::av_dict_copy(&muxer.context()->metadata, inputs.front()->context()->metadata, 0);
    if (!muxer.writeHeader(out, err)) {
        return fail(err);
    }
    hookOn = out.options.Hook && video && !video->copy;
    return true;
}

bool ConversionTask::Impl::setupCopy(OutputStream &os, const AVStream *ref)
{
    os.copy = true;
    os.stream = muxer.addStream();
    if (!os.stream || ff::avcodec_parameters_copy(os.stream->codecpar, ref->codecpar) < 0) {
        return fail("Could not create an output stream");
    }
    os.index = os.stream->index;
    // The input's tag belongs to the input's container; let this one choose.
    os.stream->codecpar->codec_tag = 0;
    os.stream->time_base = ref->time_base;
    os.stream->avg_frame_rate = ref->avg_frame_rate;
    os.stream->r_frame_rate = ref->r_frame_rate;
    os.stream->sample_aspect_ratio = ref->sample_aspect_ratio;
    os.stream->disposition = ref->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
    ff::av_dict_copy(&os.stream->metadata, ref->metadata, 0);
    return true;
}

bool ConversionTask::Impl::setupVideo(const AVStream *ref)
{
    const OutputSettings &out = spec.output;
    outs.push_back(std::make_unique<OutputStream>());
    OutputStream &os = *outs.back();
    video = &os;
    os.type = AVMEDIA_TYPE_VIDEO;
    if (out.videoCopy) {
        if (!setupCopy(os, ref)) {
            return false;
        }
        os.stream->codecpar->codec_tag = out.videoTag;
        if (out.aspect.num > 0 && ref->codecpar->width > 0) {
            const AVRational sar =
                ff::av_mul_q(out.aspect, AVRational{ref->codecpar->height, ref->codecpar->width});
            os.stream->sample_aspect_ratio = sar;
            os.stream->codecpar->sample_aspect_ratio = sar;
        }
    } else {
        const AVCodec *codec = out.videoEncoder;
        // Frame rate: asked for, else the source's, fitted to what the encoder can do.
        AVRational rate = out.frameRate;
        const AVFormatContext *ic = nullptr;
        for (const auto &in : inputs) {
            for (unsigned i = 0; i < in->context()->nb_streams; ++i) {
                if (in->context()->streams[i] == ref) {
                    ic = in->context();
                }
            }
        }
        if (rate.num <= 0) {
            rate = ff::av_guess_frame_rate(const_cast<AVFormatContext *>(ic), const_cast<AVStream *>(ref), nullptr);
        }
        if (rate.num <= 0 || rate.den <= 0) {
            rate = AVRational{25, 1};
        }
        if (codec->supported_framerates) {
            rate = codec->supported_framerates[ff::av_find_nearest_q_idx(rate, codec->supported_framerates)];
        }
        if (codec->id == AV_CODEC_ID_MPEG4) {
            ff::av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
        }

        VideoSync sync = out.videoSync;
        if (sync == VideoSync::Auto) {
            const int flags = out.format->flags;
            if (std::strcmp(out.format->name, "avi") == 0) {
                sync = VideoSync::Variable;
            } else if (flags & AVFMT_VARIABLE_FPS) {
                sync = (flags & AVFMT_NOTIMESTAMPS) ? VideoSync::Passthrough : VideoSync::Variable;
            } else {
                sync = VideoSync::Constant;
            }
        }
        // A new rate always means dropping or repeating pictures.
        os.constantRate = sync == VideoSync::Constant || out.frameRate.num > 0;

        VideoChain &chain = os.videoChain;
        chain.cropTop = out.cropTop;
        chain.cropBottom = out.cropBottom;
        chain.cropLeft = out.cropLeft;
        chain.cropRight = out.cropRight;
        chain.userFilters = out.videoFilters;
        chain.scaleWidth = out.width;
        chain.scaleHeight = out.height;
        chain.padTop = out.padTop;
        chain.padBottom = out.padBottom;
        chain.padLeft = out.padLeft;
        chain.padRight = out.padRight;
        chain.padColor = out.padColor;
        chain.scaleFlags = out.scaleFlags;
        chain.frameRate = os.constantRate ? rate : AVRational{0, 1};
        if (!out.pixelFormat.empty()) {
            chain.pixelFormats = out.pixelFormat;
        } else if (codec->pix_fmts) {
            std::vector<std::string> names;
            for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
                if (const char *n = ff::av_get_pix_fmt_name(*p)) {
                    names.push_back(n);
                }
            }
            chain.pixelFormats = joinNames(names);
        }

        // A trial graph on the source's declared picture tells what the
        // encoder will be fed.
        const AVCodecParameters *par = ref->codecpar;
        FramePtr probe = makeFrame();
        probe->width = par->width;
        probe->height = par->height;
        probe->format = par->format >= 0 ? par->format : AV_PIX_FMT_YUV420P;
        probe->sample_aspect_ratio = ref->sample_aspect_ratio.num > 0 ? ref->sample_aspect_ratio
                                                                        : par->sample_aspect_ratio;
        if (probe->width <= 0 || probe->height <= 0) {
            return fail("Input video has no picture size");
        }
        VideoGraph trial;
        std::string err;
        if (!trial.configure(chain, probe.get(), ref->time_base,
                             ff::av_guess_frame_rate(const_cast<AVFormatContext *>(ic), const_cast<AVStream *>(ref),
                                                     nullptr),
                             err)) {
            return fail(err);
        }
        os.probeWidth = probe->width;
        os.probeHeight = probe->height;
        os.probeFormat = probe->format;

        VideoEncoderSetup setup;
        setup.width = trial.width();
        setup.height = trial.height();
        setup.pixelFormat = trial.format();
        setup.frameRate = rate;
        setup.source = par;
        setup.sampleAspect = trial.sampleAspect();
        if (out.aspect.num > 0) {
            setup.sampleAspect = ff::av_mul_q(out.aspect, AVRational{setup.height, setup.width});
        }
        if (setup.sampleAspect.num > 0) {
            ff::av_reduce(&setup.sampleAspect.num, &setup.sampleAspect.den, setup.sampleAspect.num,
                          setup.sampleAspect.den, 255);
        }
        if (!os.encoder.openVideo(codec, setup, out, muxer.needsGlobalHeader(), err)) {
            return fail(err);
        }
        // Every later graph hands the encoder exactly this picture format.
        chain.pixelFormats = ff::av_get_pix_fmt_name(setup.pixelFormat);
        chain.forceSar = setup.sampleAspect;
        os.encoderTimeBase = os.encoder.context()->time_base;
        os.stream = muxer.addStream();
        if (!os.stream || ff::avcodec_parameters_from_context(os.stream->codecpar, os.encoder.context()) < 0) {
            return fail("Could not create the video output stream");
        }
        os.index = os.stream->index;
        os.stream->time_base = os.encoderTimeBase;
        os.stream->avg_frame_rate = rate;
        os.stream->sample_aspect_ratio = setup.sampleAspect;
        ff::av_dict_copy(&os.stream->metadata, ref->metadata, 0);
    }
    if (!out.options.VideoLanguage.empty()) {
        ff::av_dict_set(&os.stream->metadata, "language", out.options.VideoLanguage.c_str(), 0);
    }
    return true;
}

bool ConversionTask::Impl::setupAudio(const AVStream *ref)
{
    const OutputSettings &out = spec.output;
    outs.push_back(std::make_unique<OutputStream>());
    OutputStream &os = *outs.back();
    audio = &os;
    os.type = AVMEDIA_TYPE_AUDIO;
    if (out.audioCopy) {
        if (!setupCopy(os, ref)) {
            return false;
        }
        os.stream->codecpar->codec_tag = out.audioTag;
    } else {
        const AVCodec *codec = out.audioEncoder;
        AudioChain &chain = os.audioChain;
        chain.volume = out.volume;
        chain.async = out.options.AudioSync;
        chain.userFilters = out.audioFilters;
        if (codec->sample_fmts) {
            std::vector<std::string> names;
            for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
                if (const char *n = ff::av_get_sample_fmt_name(*f)) {
                    names.push_back(n);
                }
            }
            chain.sampleFormats = joinNames(names);
        }
        if (out.sampleRate > 0) {
            chain.sampleRates = std::to_string(out.sampleRate);
        } else if (codec->supported_samplerates) {
            std::vector<std::string> rates;
            for (const int *r = codec->supported_samplerates; *r; ++r) {
                rates.push_back(std::to_string(*r));
            }
            chain.sampleRates = joinNames(rates);
        }
        if (out.channels > 0) {
            AVChannelLayout layout{};
            ff::av_channel_layout_default(&layout, out.channels);
            chain.channelLayouts = layoutName(layout);
            ff::av_channel_layout_uninit(&layout);
        } else if (codec->ch_layouts) {
            std::vector<std::string> layouts;
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
                layouts.push_back(layoutName(*l));
            }
            chain.channelLayouts = joinNames(layouts);
        }

        const AVCodecParameters *par = ref->codecpar;
        FramePtr probe = makeFrame();
        probe->format = par->format >= 0 ? par->format : AV_SAMPLE_FMT_FLTP;
        probe->sample_rate = par->sample_rate > 0 ? par->sample_rate : 44100;
        normalLayout(par->ch_layout, probe->ch_layout);
        AudioGraph trial;
        std::string err;
        if (!trial.configure(chain, probe.get(), err)) {
            return fail(err);
        }
        AudioEncoderSetup setup;
        setup.sampleFormat = trial.format();
        setup.sampleRate = trial.sampleRate();
        setup.layout = &trial.layout();
        if (!os.encoder.openAudio(codec, setup, out, muxer.needsGlobalHeader(), err)) {
            return fail(err);
        }
        chain.sampleFormats = ff::av_get_sample_fmt_name(setup.sampleFormat);
        chain.sampleRates = std::to_string(setup.sampleRate);
        chain.channelLayouts = layoutName(trial.layout());
        os.encoderTimeBase = os.encoder.context()->time_base;
        if (!os.queue.init(setup.sampleFormat, trial.layout(), setup.sampleRate, os.encoder.frameSize())) {
            return fail("Out of memory");
        }
        os.stream = muxer.addStream();
        if (!os.stream || ff::avcodec_parameters_from_context(os.stream->codecpar, os.encoder.context()) < 0) {
            return fail("Could not create the audio output stream");
        }
        os.index = os.stream->index;
        os.stream->time_base = os.encoderTimeBase;
        ff::av_dict_copy(&os.stream->metadata, ref->metadata, 0);
    }
    if (!out.options.AudioLanguage.empty()) {
        ff::av_dict_set(&os.stream->metadata, "language", out.options.AudioLanguage.c_str(), 0);
    }
    return true;
}

bool ConversionTask::Impl::allOutputsDone() const
{
    for (const auto &os : outs) {
        if (!os->done) {
            return false;
        }
    }
    return true;
}

bool ConversionTask::Impl::runSegment(size_t k)
{
    const OutputSettings &out = spec.output;
    const SegmentPlan &plan = segments[k];
    live.clear();
    segmentEndUs = joinUs - baseUs;
    const int64_t recordingEnd = out.recordingUs != kTimeNotSet ? out.recordingUs : kFar;

    auto addStream = [&](const Pick &pick, OutputStream *os) -> bool {
        if (pick.stream < 0 || !os) {
            return true;
        }
        auto is = std::make_unique<InputStream>();
        is->file = inputs[pick.input].get();
        is->stream = is->file->context()->streams[pick.stream];
        is->out = os;
        const InputSettings &in = is->file->settings();
        // Where this input's time 0 lands on the output: its own start (and
        // seek position) moves to the join point, unless timestamps are kept.
        int64_t shiftUs = joinUs - baseUs;
        if (!out.options.CopyTimestamps) {
            shiftUs -= is->file->fileStartUs() + (in.startUs != kTimeNotSet ? in.startUs : 0);
        }
        is->offset = ff::av_rescale_q(shiftUs, kMicro, is->stream->time_base);
        int64_t lo = -kFar;
        if (in.startUs != kTimeNotSet && !out.options.CopyTimestamps) {
            lo = joinUs - baseUs;
        }
        if (out.startUs != kTimeNotSet) {
            lo = std::max<int64_t>(lo, 0);
        }
        int64_t hi = recordingEnd;
        is->hiIsRecordingEnd = true;
        if (in.durationUs != kTimeNotSet && joinUs - baseUs + in.durationUs < hi) {
            hi = joinUs - baseUs + in.durationUs;
            is->hiIsRecordingEnd = false;
        }
        is->loUs = lo;
        is->hiUs = hi;
        is->seam = k > 0;
        if (!os->copy) {
            std::string err;
            if (!is->decoder.open(is->stream, err)) {
                return fail(err);
            }
        }
        live.push_back(std::move(is));
        return true;
    };
    if (!addStream(plan.video, video) || !addStream(plan.audio, audio) || !addStream(plan.subtitle, subtitle)) {
        return false;
    }

    struct Source {
        InputFile *file;
        bool eof = false;
        int64_t lastUs = -kFar;
    };
    std::vector<Source> sources;
    for (const auto &is : live) {
        bool known = false;
        for (const Source &s : sources) {
            known = known || s.file == is->file;
        }
        if (!known) {
            sources.push_back(Source{is->file});
        }
    }
    for (Source &s : sources) {
        std::vector<int> keep;
        for (const auto &is : live) {
            if (is->file == s.file) {
                keep.push_back(is->stream->index);
            }
        }
        s.file->keepOnly(keep);
    }

    while (!live.empty()) {
        if (stop.load()) {
            stopped = true;
            return true;
        }
        env.waitWhilePaused(stop);
        if (stop.load()) {
            stopped = true;
            return true;
        }
        maybeProgress(false);

        Source *src = nullptr;
        for (Source &s : sources) {
            if (!s.eof && (!src || s.lastUs < src->lastUs)) {
                src = &s;
            }
        }
        if (!src) {
            break;
        }
        const int err = src->file->read(packet.get());
        if (err == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (err < 0) {
            if (stop.load()) {
                stopped = true;
                return true;
            }
            // Like the tool, a read error ends this input; what was read is kept.
            src->eof = true;
            for (const auto &is : live) {
                if (is->file == src->file && !flushInput(*is)) {
                    return false;
                }
            }
            continue;
        }
        InputStream *target = nullptr;
        for (const auto &is : live) {
            if (is->file == src->file && is->stream->index == packet->stream_index) {
                target = is.get();
            }
        }
        if (!target || target->done) {
            ff::av_packet_unref(packet.get());
        } else {
            const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (ts != AV_NOPTS_VALUE) {
                src->lastUs = toUs(ts + target->offset, target->stream->time_base);
            }
            if (!processPacket(*target, packet.get())) {
                return false;
            }
            ff::av_packet_unref(packet.get());
        }
        bool allDone = true;
        for (const auto &is : live) {
            allDone = allDone && is->done;
        }
        if (allDone || allOutputsDone()) {
            for (const auto &is : live) {
                if (!is->out->copy && !flushInput(*is)) {
                    return false;
                }
            }
            break;
        }
    }
    // A joined piece without (enough) sound gets silence up to its end, so the
    // sound stays with the pictures across the seams.
    if (audio && !audio->copy && segments.size() > 1 && segmentEndUs > 0) {
        const int rate = audio->encoder.context()->sample_rate;
        if (!audio->queue.fillSilenceUntil(ff::av_rescale_q(segmentEndUs, kMicro, AVRational{1, rate})) ||
            !encodeAudio(*audio, false)) {
            return fail(error.empty() ? "Out of memory" : error);
        }
    }
    joinUs = segmentEndUs + baseUs;
    live.clear();
    return true;
}

bool ConversionTask::Impl::processPacket(InputStream &is, AVPacket *pkt)
{
    ++is.packets;
    if (is.out->copy) {
        return copyPacket(is, pkt);
    }
    const int err = is.decoder.send(pkt);
    if (err < 0 && err != AVERROR(EAGAIN)) {
        return true; // counted as a decoding error; the next packet may do better
    }
    while (is.decoder.receive(frame.get()) == 0) {
        const bool ok = is.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? videoFrame(is, frame.get())
                                                                              : audioFrame(is, frame.get());
        ff::av_frame_unref(frame.get());
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool ConversionTask::Impl::flushInput(InputStream &is)
{
    if (is.flushed || is.out->copy || !is.decoder.isOpen()) {
        return true;
    }
    is.flushed = true;
    const bool isVideo = is.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (!is.done) {
        is.decoder.send(nullptr);
        while (is.decoder.receive(frame.get()) == 0) {
            const bool ok = isVideo ? videoFrame(is, frame.get()) : audioFrame(is, frame.get());
            ff::av_frame_unref(frame.get());
            if (!ok) {
                return false;
            }
        }
    }
    decodedFrames += is.decoder.decodedFrames();
    decodeErrors += is.decoder.errors();
    if (is.packets > 0 && is.decoder.decodedFrames() == 0) {
        return fail(std::string("No ") + (isVideo ? "picture" : "sound") + " could be decoded from " +
                    is.file->settings().fileName);
    }
    is.done = true;
    if (isVideo && is.videoGraph.isConfigured()) {
        is.videoGraph.push(nullptr);
        return pullVideo(is);
    }
    if (!isVideo && is.audioGraph.isConfigured()) {
        is.audioGraph.push(nullptr);
        return pullAudio(is);
    }
    return true;
}

bool ConversionTask::Impl::videoFrame(InputStream &is, AVFrame *f)
{
    if (is.done || is.out->done) {
        return true;
    }
    const AVRational tb = is.stream->time_base;
    if (f->pts == AV_NOPTS_VALUE) {
        f->pts = 0;
    }
    f->pts += is.offset;
    const int64_t us = toUs(f->pts, tb);
    if (us < is.loUs) {
        return true;
    }
    if (us >= is.hiUs) {
        is.done = true;
        if (is.hiIsRecordingEnd) {
            is.out->done = true;
        }
        return true;
    }
    int64_t durationUs = f->pkt_duration > 0 ? toUs(f->pkt_duration, tb) : 0;
    if (durationUs <= 0) {
        const AVRational rate = is.decoder.context()->framerate;
        durationUs = rate.num > 0 ? ff::av_rescale_q(1, av_inv_q(rate), kMicro) : 40000;
    }
    segmentEndUs = std::max(segmentEndUs, us + durationUs);

    if (hookOn) {
        runHook(f, us);
    }
    OutputStream &os = *is.out;
    if (!is.videoGraph.accepts(f)) {
        VideoChain chain = os.videoChain;
        if (f->width != os.probeWidth || f->height != os.probeHeight || f->format != os.probeFormat ||
            is.videoGraph.isConfigured()) {
            chain.forceWidth = os.encoder.context()->width;
            chain.forceHeight = os.encoder.context()->height;
        }
        if (is.videoGraph.isConfigured()) {
            // The picture changed mid-stream: let the old graph finish first.
            is.videoGraph.push(nullptr);
            if (!pullVideo(is)) {
                return false;
            }
        }
        std::string err;
        const AVRational rate =
            ff::av_guess_frame_rate(is.file->context(), is.stream, nullptr);
        if (!is.videoGraph.configure(chain, f, tb, rate, err)) {
            return fail(err);
        }
    }
    if (is.videoGraph.push(f) < 0) {
        return fail("Error while filtering the video");
    }
    return pullVideo(is);
}

bool ConversionTask::Impl::pullVideo(InputStream &is)
{
    while (true) {
        const int err = is.videoGraph.pull(filtered.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            return true;
        }
        if (err < 0) {
            return fail("Error while filtering the video: " + ff::errorText(err));
        }
        const bool ok = encodeVideo(*is.out, filtered.get(), is.videoGraph.timeBase());
        ff::av_frame_unref(filtered.get());
        if (!ok) {
            return false;
        }
    }
}

bool ConversionTask::Impl::encodeVideo(OutputStream &os, AVFrame *f, AVRational tb)
{
    if (os.done) {
        return true;
    }
    int64_t pts = ff::av_rescale_q(f->pts, tb, os.encoderTimeBase);
    if (os.lastPts != AV_NOPTS_VALUE && pts <= os.lastPts) {
        if (!os.constantRate) {
            return true; // a repeated time: the tool drops such pictures
        }
        pts = os.lastPts + 1;
    }
    os.lastPts = pts;
    f->pts = pts;
    f->pict_type = AV_PICTURE_TYPE_NONE;
    f->sample_aspect_ratio = os.encoder.context()->sample_aspect_ratio;
    maybePreview(f, toUs(pts, os.encoderTimeBase));
    if (os.encoder.send(f) < 0) {
        return fail("Error while encoding the video");
    }
    ++os.frames;
    if (spec.output.maxVideoFrames >= 0 && os.frames >= spec.output.maxVideoFrames) {
        os.done = true;
    }
    return drainEncoder(os);
}

bool ConversionTask::Impl::audioFrame(InputStream &is, AVFrame *f)
{
    if (is.done || is.out->done) {
        return true;
    }
    const int rate = f->sample_rate;
    if (rate <= 0 || f->nb_samples <= 0) {
        return true;
    }
    const AVRational sampleTb{1, rate};
    if (f->pts == AV_NOPTS_VALUE) {
        f->pts = 0;
    }
    int64_t start = ff::av_rescale_q(f->pts + is.offset, is.stream->time_base, sampleTb);
    int64_t end = start + f->nb_samples;
    const int64_t fullEnd = end;
    const int64_t lo = is.loUs > -kFar ? ff::av_rescale_q(is.loUs, kMicro, sampleTb) : INT64_MIN;
    const int64_t hi = is.hiUs < kFar ? ff::av_rescale_q(is.hiUs, kMicro, sampleTb) : INT64_MAX;
    if (end <= lo) {
        return true;
    }
    if (start >= hi) {
        is.done = true;
        if (is.hiIsRecordingEnd) {
            is.out->done = true;
        }
        return true;
    }
    AVFrame *use = f;
    FramePtr cut;
    const int64_t skip = lo > start ? lo - start : 0;
    const int64_t keepEnd = std::min(end, hi);
    if (skip > 0 || keepEnd < end) {
        // Exactly to the sample, as the tool's trimming does.
        const int keep = static_cast<int>(keepEnd - start - skip);
        cut = makeFrame();
        cut->format = f->format;
        cut->sample_rate = rate;
        cut->nb_samples = keep;
        ff::av_channel_layout_copy(&cut->ch_layout, &f->ch_layout);
        if (ff::av_frame_get_buffer(cut.get(), 0) < 0) {
            return fail("Out of memory");
        }
        ff::av_samples_copy(cut->extended_data, f->extended_data, 0, static_cast<int>(skip), keep,
                            f->ch_layout.nb_channels, static_cast<AVSampleFormat>(f->format));
        start += skip;
        end = start + keep;
        use = cut.get();
        if (keepEnd < fullEnd) {
            is.done = true;
            if (is.hiIsRecordingEnd) {
                is.out->done = true;
            }
        }
    }
    use->pts = start;
    segmentEndUs = std::max(segmentEndUs, ff::av_rescale_q(end, sampleTb, kMicro));

    OutputStream &os = *is.out;
    if (!is.audioGraph.accepts(use)) {
        if (is.audioGraph.isConfigured()) {
            is.audioGraph.push(nullptr);
            if (!pullAudio(is)) {
                return false;
            }
        }
        std::string err;
        if (!is.audioGraph.configure(os.audioChain, use, err)) {
            return fail(err);
        }
    }
    if (is.audioGraph.push(use) < 0) {
        return fail("Error while filtering the audio");
    }
    return pullAudio(is);
}

bool ConversionTask::Impl::pullAudio(InputStream &is)
{
    OutputStream &os = *is.out;
    const int rate = os.encoder.context()->sample_rate;
    while (true) {
        const int err = is.audioGraph.pull(filtered.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            return true;
        }
        if (err < 0) {
            return fail("Error while filtering the audio: " + ff::errorText(err));
        }
        const int64_t pts = ff::av_rescale_q(filtered->pts, is.audioGraph.timeBase(), AVRational{1, rate});
        // Small jitter in the timestamps is ignored; a real gap (or a seam) is
        // filled with silence so the sound stays in step with the pictures.
        const int64_t tolerance = is.seam ? rate / 1000 : rate / 10;
        is.seam = false;
        const bool queued = os.queue.push(filtered.get(), pts, tolerance);
        ff::av_frame_unref(filtered.get());
        if (!queued) {
            return fail("Out of memory");
        }
        if (!encodeAudio(os, false)) {
            return false;
        }
    }
}

bool ConversionTask::Impl::encodeAudio(OutputStream &os, bool final)
{
    while (os.queue.pop(encFrame.get(), final)) {
        const int err = os.encoder.send(encFrame.get());
        ff::av_frame_unref(encFrame.get());
        if (err < 0) {
            return fail("Error while encoding the audio: " + ff::errorText(err));
        }
        if (!drainEncoder(os)) {
            return false;
        }
    }
    return true;
}

bool ConversionTask::Impl::drainEncoder(OutputStream &os)
{
    while (true) {
        const int err = os.encoder.receive(encPacket.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            return true;
        }
        if (err < 0) {
            return fail("Encoding failed: " + ff::errorText(err));
        }
        if (!writePacket(os, encPacket.get(), os.encoderTimeBase)) {
            return false;
        }
    }
}

bool ConversionTask::Impl::writePacket(OutputStream &os, AVPacket *pkt, AVRational tb)
{
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
        os.endUs = std::max(os.endUs, toUs(ts + std::max<int64_t>(pkt->duration, 0), tb));
    }
    std::string err;
    if (!muxer.write(pkt, os.index, tb, err)) {
        ff::av_packet_unref(pkt);
        return fail(err);
    }
    return true;
}

bool ConversionTask::Impl::copyPacket(InputStream &is, AVPacket *pkt)
{
    const AVRational tb = is.stream->time_base;
    if (pkt->dts == AV_NOPTS_VALUE && pkt->pts == AV_NOPTS_VALUE) {
        if (is.nextDts == AV_NOPTS_VALUE) {
            return true; // nothing to place it by
        }
        pkt->dts = is.nextDts - is.offset;
    }
    if (pkt->pts != AV_NOPTS_VALUE) {
        pkt->pts += is.offset;
    }
    if (pkt->dts != AV_NOPTS_VALUE) {
        pkt->dts += is.offset;
    }
    const int64_t startUs = toUs(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, tb);
    const int64_t dtsUs = toUs(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, tb);
    if (!is.started) {
        if (startUs < is.loUs) {
            return true;
        }
        if (is.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(pkt->flags & AV_PKT_FLAG_KEY)) {
            return true; // a copy can only begin at a key picture
        }
        is.started = true;
    }
    if (dtsUs >= is.hiUs) {
        is.done = true;
        if (is.hiIsRecordingEnd) {
            is.out->done = true;
        }
        return true;
    }
    const int64_t duration = pkt->duration > 0 ? pkt->duration : 0;
    is.nextDts = (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts) + duration;
    segmentEndUs = std::max(segmentEndUs, toUs((pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) + duration, tb));
    if (is.out == video) {
        ++video->frames;
    }
    return writePacket(*is.out, pkt, tb);
}

bool ConversionTask::Impl::finishOutputs()
{
    bool ok = true;
    for (const auto &os : outs) {
        if (os->copy || !os->encoder.isOpen()) {
            continue;
        }
        if (os->type == AVMEDIA_TYPE_AUDIO) {
            ok = ok && encodeAudio(*os, true);
        }
        if (ok && os->encoder.send(nullptr) >= 0) {
            ok = drainEncoder(*os);
        }
    }
    std::string err;
    if (!muxer.finish(err)) {
        return fail(err);
    }
    return ok;
}

void ConversionTask::Impl::runHook(AVFrame *f, int64_t ptsUs)
{
    if (!env.hookWanted()) {
        return;
    }
    if (!hookPictures.toBitmap(f, hookBitmap)) {
        return;
    }
    const size_t bytes = static_cast<size_t>(hookBitmap.stride()) * hookBitmap.height();
    hookBefore.assign(hookBitmap.bits(), hookBitmap.bits() + bytes);
    THookInfo info;
    info.TaskIndex = spec.index;
    info.Bitmap = &hookBitmap;
    info.FrameNumber = ++hookFrames;
    info.PTS = ptsUs;
    info.Update = true;
    info.StopHook = false;
    try {
        env.hook(info);
    } catch (const std::exception &e) {
        env.log(std::string("Error occurs OnCustomHook: ") + e.what());
        info.Update = false;
    } catch (...) {
        env.log("Error occurs OnCustomHook: unknown exception");
        info.Update = false;
    }
    if (info.StopHook) {
        hookOn = false;
    }
    // Only a changed picture is written back: the round trip through 24-bit
    // colour costs time and a little precision.
    if (info.Update && hookBitmap.width() == f->width && hookBitmap.height() == f->height &&
        std::memcmp(hookBefore.data(), hookBitmap.bits(), bytes) != 0) {
        hookPictures.toFrame(hookBitmap, f);
    }
}

void ConversionTask::Impl::maybePreview(const AVFrame *f, int64_t ptsUs)
{
    if (!env.previewWanted()) {
        return;
    }
    const auto now = Clock::now();
    if (previewSent && now - lastPreview < std::chrono::milliseconds(env.progressInterval())) {
        return;
    }
    auto bitmap = std::make_shared<Bitmap24>();
    if (!previewPictures.toBitmap(f, *bitmap)) {
        return;
    }
    previewSent = true;
    lastPreview = now;
    env.preview(std::move(bitmap), spec.index, video ? video->frames + 1 : 0, ptsUs, stop);
}

void ConversionTask::Impl::maybeProgress(bool force)
{
    const auto now = Clock::now();
    if (!force && now - lastProgress < std::chrono::milliseconds(env.progressInterval())) {
        return;
    }
    TProgressInfo info;
    info.TaskIndex = spec.index;
    info.FileIndex = 0;
    info.FrameNumber = video ? video->frames : 0;
    const double seconds = std::chrono::duration<double>(now - started).count();
    info.FPS = seconds > 0 ? static_cast<float>(info.FrameNumber / seconds) : 0;
    info.CurrentSize = muxer.bytesWritten();
    int64_t written = 0;
    for (const auto &os : outs) {
        written = std::max(written, os->endUs);
    }
    info.CurrentDuration = written;
    info.TotalDuration = totalUs;
    info.BitRate = written > 0 ? static_cast<float>(info.CurrentSize * 8.0 / (written / 1e6) / 1000.0) : 0;
    env.progress(info, stop);
    lastProgress = Clock::now();
}

ConversionTask::ConversionTask(const TaskSpec &spec, TaskEnv &env, const std::atomic<bool> &stop)
    : m(std::make_unique<Impl>(spec, env, stop))
{
}

ConversionTask::~ConversionTask() = default;

TTerminateInfo ConversionTask::run()
{
    Impl &d = *m;
    TTerminateInfo result;
    result.TaskIndex = d.spec.index;
    for (const std::string &note : d.spec.output.notes) {
        d.env.log("Task " + std::to_string(d.spec.index) + ": " + note);
    }
    bool ok = d.setup();
    for (size_t k = 0; ok && k < d.segments.size() && !d.stopped; ++k) {
        ok = d.runSegment(k);
        if (d.segments.size() > 1) {
            d.inputs[k]->close(); // a joined input is done with once its piece is written
        }
        if (d.allOutputsDone()) {
            break;
        }
    }
    if (d.muxer.headerWritten()) {
        // Also after a stop or an error: what was written becomes a proper file.
        const bool finished = d.finishOutputs();
        ok = ok && finished;
    }
    if (ok && !d.stopped) {
        int64_t total = d.decodedFrames + d.decodeErrors;
        if (d.decodeErrors * 3 > total * 2 && d.decodeErrors > 0) {
            ok = d.fail("Too many errors while decoding the input (" + std::to_string(d.decodeErrors) + " of " +
                        std::to_string(total) + ")");
        }
    }
    if (ok && !d.stopped) {
        d.maybeProgress(true);
    }
    d.inputs.clear();
    result.Finished = ok && !d.stopped;
    result.Exception = !ok;
    result.ExceptionMsg = ok ? std::string() : d.error;
    return result;
}

} // namespace engine
