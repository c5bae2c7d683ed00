/*
 * Runs one conversion from opened inputs to a finished output file. setup() opens the inputs,
 * picks the streams, opens the encoders and writes the header; runSegment() then reads packets for
 * one piece at a time, and finishOutputs() flushes the encoders and closes the file. Without
 * joining there is one segment over all inputs; with joining there is one per input, and joinUs
 * carries the end of one piece to the start of the next. Times are µs on the output's timeline,
 * where 0 is the output's start (baseUs). Errors go through fail(), whose text run() hands back in
 * the result.
 */
#include "engine/orientation.h"
#include "engine/taskimpl.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace engine {

using namespace conversion;

namespace {

// Builds the "a|b|c" lists the filter chains take, such as "yuv420p|nv12". An empty list gives an
// empty string.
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

// The length progress is measured against, in µs, or -1 when it is unknown. A set recording length
// wins outright; otherwise joined inputs add up and parallel inputs count by the longest. With
// inputs of 10 s and 20 s and an output start of 5 s, joining gives 25 s and not joining gives 15
// s.
int64_t expectedDuration(const OutputSettings &out, const std::vector<int64_t> &inputLengths)
{
    if (out.recordingUs != kTimeNotSet) {
        return out.recordingUs;
    }
    int64_t total = -1;
    if (out.options.Join && inputLengths.size() > 1) {
        total = 0;
        for (int64_t l : inputLengths) {
            // One unknown length makes the whole sum unknown. In the branch for parallel inputs an
            // unknown length merely loses against a known one.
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
    // A start beyond the end gives 0, because a negative result would read as an unknown length.
    if (total >= 0 && out.startUs != kTimeNotSet) {
        total = std::max<int64_t>(0, total - out.startUs);
    }
    return total;
}

// Prepares everything up to the written header. The order matters: the muxer must exist before the
// encoders are opened, since they ask it for needsGlobalHeader(), and streams, metadata and
// chapters must be in place before writeHeader(). Returns false after fail() has noted the reason.
bool ConversionTask::Impl::setup()
{
    const OutputSettings &out = job.output;
    std::vector<int64_t> lengths;
    for (const InputSettings &in : job.inputs) {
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
    totalUs = expectedDuration(out, lengths);
    // Subtracted from joinUs wherever a piece is placed. With a start of 5 s, a piece joined at 0
    // begins at -5 s, and the lower bound of 0 in runSegment() cuts what comes before.
    baseUs = out.startUs != kTimeNotSet ? out.startUs : 0;

    // Which streams are read: each input in turn when joining, otherwise the
    // best of each kind over all inputs, as the tool maps them by default.
    const bool join = out.options.Join && inputs.size() > 1;
    // Segment k stands for input k here, which run() relies on when it closes inputs[k]. A stream
    // of -1 marks a kind this input does not supply.
    if (join) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            SegmentPlan plan;
            const int n = static_cast<int>(i);
            plan.video = {n, out.video ? inputs[i]->bestStream(AVMEDIA_TYPE_VIDEO) : -1};
            const std::vector<int> sound =
                out.audio ? inputs[i]->pickAudio(out.audioStream, out.audioLanguage) : std::vector<int>{};
            plan.audio = {n, sound.empty() ? -1 : sound.front()};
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
                // Widened before multiplying, so that large sizes cannot overflow an int.
                const int64_t area =
                    static_cast<int64_t>(ic->streams[v]->codecpar->width) * ic->streams[v]->codecpar->height;
                // Strictly greater, so of equally large pictures the earlier input's wins.
                // Starting from -1 lets a stream without a declared size still be taken when there
                // is nothing better.
                if (area > bestArea) {
                    bestArea = area;
                    plan.video = {n, v};
                }
            }
            if (out.audio && out.audioStream != kStreamAuto) {
                // A chosen track: from the first input that has sound at all.
                const std::vector<int> sound = inputs[i]->pickAudio(out.audioStream, out.audioLanguage);
                // The first match becomes the main track and the rest of the same input's matches
                // become extra tracks. Later inputs are passed over once a main track is set.
                if (plan.audio.stream < 0 && !sound.empty()) {
                    plan.audio = {n, sound.front()};
                    for (size_t k = 1; k < sound.size(); ++k) {
                        plan.extraAudio.push_back({n, sound[k]});
                    }
                }
            } else {
                const int a = out.audio ? inputs[i]->bestStream(AVMEDIA_TYPE_AUDIO) : -1;
                // The track with the most channels wins, so 5.1 sound in the second input beats
                // stereo in the first; on a tie the earlier input stays.
                if (a >= 0 && ic->streams[a]->codecpar->ch_layout.nb_channels > bestChannels) {
                    bestChannels = ic->streams[a]->codecpar->ch_layout.nb_channels;
                    plan.audio = {n, a};
                }
            }
            const int s = out.subtitle ? inputs[i]->bestStream(AVMEDIA_TYPE_SUBTITLE) : -1;
            // Unlike pictures and sound, subtitles are not compared: the first input that has them
            // supplies them.
            if (s >= 0 && plan.subtitle.stream < 0) {
                plan.subtitle = {n, s};
            }
        }
        segments.push_back(plan);
    }
    joining = segments.size() > 1;

    const AVStream *refVideo = nullptr;
    const AVStream *refAudio = nullptr;
    const AVStream *refSubtitle = nullptr;
    // The outputs are modelled on the first segment that has each kind. A joined input without
    // sound therefore does not cost the output its sound track; runSegment() fills that gap with
    // silence when the sound is encoded.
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
    const bool chosenSubtitles = !joining && (out.subtitleStream != kStreamAuto || !out.subtitleFile.empty());
    if (chosenSubtitles) {
        // Picked, read and placed by the subtitle step (tasksubtitles.cpp).
        refSubtitle = nullptr;
        // Taken out of the plan, so that runSegment() does not read the default subtitle stream as
        // well.
        segments.front().subtitle.stream = -1;
        if (out.subtitle && !planSubtitles(refVideo)) {
            return false;
        }
    } else if (refSubtitle &&
               ff::avformat_query_codec(out.format, refSubtitle->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        // The container cannot carry these subtitles; the tool would leave them out too.
        refSubtitle = nullptr;
        // Cleared in each segment, or the plan would still name streams that have no output.
        for (SegmentPlan &p : segments) {
            p.subtitle.stream = -1;
        }
    }
    // Subtitles from the separate step do not count here, so they need pictures or sound beside
    // them.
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
    // Set up in the order of the plan, because runSegment() pairs planned tracks with extraAudio
    // by index.
    for (const Pick &pick : segments.front().extraAudio) {
        if (!setupAudio(inputs[pick.input]->context()->streams[pick.stream], false)) {
            return false;
        }
    }
    if (subs && !setupSubtitleOutput()) {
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
    // The file's tags come from the first input alone, also when several are joined.
    ff::av_dict_copy(&muxer.context()->metadata, inputs.front()->context()->metadata, 0);
    planChapters();
    const AVStream *cover = coverPicture();
    if (!muxer.writeHeader(out, err)) {
        return fail(err);
    }
    // The cover's stream must be known before the header, but its packet can only be written after
    // it.
    if (cover && !writeCover(cover)) {
        return false;
    }
    hookOn = out.options.Hook && video && !video->copy;
    return true;
}

// Makes an output stream that takes the source's packets unchanged, with its parameters, time
// base, flags and tags. The codec tag is cleared on the way, so a caller that wants a certain tag
// has to set it after this call.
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
    // The other flags are kept. The cover flag has to go, or the copied stream would be marked as
    // a still picture attached to the file.
    os.stream->disposition = ref->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
    ff::av_dict_copy(&os.stream->metadata, ref->metadata, 0);
    // Copied pictures stay as stored, so they keep the note how to show them.
    size_t size = 0;
    if (const uint8_t *matrix = ff::av_stream_get_side_data(ref, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        // The new block belongs to the output stream, which frees it. Without memory for it the
        // copy goes on without the matrix.
        if (uint8_t *copy = ff::av_stream_new_side_data(os.stream, AV_PKT_DATA_DISPLAYMATRIX, size)) {
            std::memcpy(copy, matrix, size);
        }
    }
    return true;
}

// Adds the picture output, either copied or encoded. For encoding, the settings become a filter
// chain, a trial graph shows what that chain delivers, and the encoder is opened for exactly that.
// The chain is then narrowed to the result, so that graphs built later match the open encoder.
bool ConversionTask::Impl::setupVideo(const AVStream *ref)
{
    const OutputSettings &out = job.output;
    outs.push_back(std::make_unique<OutputStream>());
    OutputStream &os = *outs.back();
    // The pointer stays valid while outs grows, because the vector holds unique_ptr and moves
    // those, not the streams.
    video = &os;
    os.type = AVMEDIA_TYPE_VIDEO;
    if (out.videoCopy) {
        if (!setupCopy(os, ref)) {
            return false;
        }
        os.stream->codecpar->codec_tag = out.videoTag;
        if (out.aspect.num > 0 && ref->codecpar->width > 0) {
            // Pixel shape is picture shape times height over width. For 16:9 on 720x576 that is
            // 16/9 * 576/720 = 64/45. It is set on the stream and on its parameters so that the
            // two agree.
            const AVRational sar = ff::av_mul_q(out.aspect, AVRational{ref->codecpar->height, ref->codecpar->width});
            os.stream->sample_aspect_ratio = sar;
            os.stream->codecpar->sample_aspect_ratio = sar;
        }
    } else {
        const AVCodec *codec = out.videoEncoder;
        // Frame rate: asked for, else the source's, fitted to what the encoder can do.
        AVRational rate = out.frameRate;
        // Looks up the container that owns this stream, since guessing the frame rate needs both.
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
        // Some streams give no usable rate, but the encoder needs one, so 25 per second stands in.
        if (rate.num <= 0 || rate.den <= 0) {
            rate = AVRational{25, 1};
        }
        // An encoder with a fixed list gets the nearest entry of it, even when the rate was asked
        // for explicitly.
        if (codec->supported_framerates) {
            rate = codec->supported_framerates[ff::av_find_nearest_q_idx(rate, codec->supported_framerates)];
        }
        // MPEG-4 Part 2 stores its clock in 16 bits, so both parts of the fraction must fit in
        // 65535. 30000/1001 passes unchanged; larger terms are replaced by the closest fraction
        // that fits.
        if (codec->id == AV_CODEC_ID_MPEG4) {
            ff::av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
        }

        VideoSync sync = out.videoSync;
        // AVI is tested by name before the flags are looked at. Otherwise a container that allows
        // variable rates gets Variable, or Passthrough if it stores no timestamps, and the rest
        // get Constant. Only Constant makes a difference below; the other two both leave the rate
        // free.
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
        chain.overlayFilters = subs ? subs->burnFilter : std::string();
        chain.scaleWidth = out.width;
        chain.scaleHeight = out.height;
        chain.padTop = out.padTop;
        chain.padBottom = out.padBottom;
        chain.padLeft = out.padLeft;
        chain.padRight = out.padRight;
        chain.padColor = out.padColor;
        chain.scaleFlags = out.scaleFlags;
        // A rate of 0/1 stands for no fixed rate in the chain.
        chain.frameRate = os.constantRate ? rate : AVRational{0, 1};
        chain.sdrBt709 = out.sdrBt709;
        // A format the user asked for is the single choice. Otherwise the encoder's own list goes
        // in, and the graph settles on one of its entries.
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
        // encoder will be fed; a rotated source is fed upright, so the trial
        // sees the turned picture.
        const AVCodecParameters *par = ref->codecpar;
        const int rotation = streamRotation(ref);
        FramePtr probe = makeFrame();
        // A source stored as 1920x1080 with a quarter turn is tried as 1080x1920.
        probe->width = swapsSides(rotation) ? par->height : par->width;
        probe->height = swapsSides(rotation) ? par->width : par->height;
        // The container may not know the pixel format before decoding; YUV 4:2:0 is then assumed
        // for the trial.
        probe->format = par->format >= 0 ? par->format : AV_PIX_FMT_YUV420P;
        // The trial takes the colour path the real pictures will take.
        probe->color_primaries = par->color_primaries;
        probe->color_trc = par->color_trc;
        probe->colorspace = par->color_space;
        probe->color_range = par->color_range;
        probe->sample_aspect_ratio = uprightSampleAspect(
            ref->sample_aspect_ratio.num > 0 ? ref->sample_aspect_ratio : par->sample_aspect_ratio, rotation);
        if (probe->width <= 0 || probe->height <= 0) {
            return fail("Input video has no picture size");
        }
        VideoGraph trial;
        std::string err;
        if (!trial.configure(
                chain, probe.get(), ref->time_base,
                ff::av_guess_frame_rate(const_cast<AVFormatContext *>(ic), const_cast<AVStream *>(ref), nullptr),
                err)) {
            return fail(err);
        }
        os.probeWidth = probe->width;
        os.probeHeight = probe->height;
        os.probeFormat = probe->format;

        VideoEncoderSetup setup;
        // Size, format and pixel shape come from the trial's output, so cropping, scaling, padding
        // and the user's filters are already counted in.
        setup.width = trial.width();
        setup.height = trial.height();
        setup.pixelFormat = trial.format();
        setup.frameRate = rate;
        setup.source = par;
        setup.bt709 = out.sdrBt709;
        setup.sampleAspect = trial.sampleAspect();
        if (out.aspect.num > 0) {
            // The asked shape is worked out on the final size: 16:9 at 1280x720 gives 16/9 *
            // 720/1280 = 1:1.
            setup.sampleAspect = ff::av_mul_q(out.aspect, AVRational{setup.height, setup.width});
        }
        // Keeps both terms within 8 bits, the room MPEG-4 Part 2 has for them. 64/45 stays as it
        // is, and an unknown shape (0) is left alone.
        if (setup.sampleAspect.num > 0) {
            ff::av_reduce(&setup.sampleAspect.num, &setup.sampleAspect.den, setup.sampleAspect.num,
                          setup.sampleAspect.den, 255);
        }
        if (!os.encoder.openVideo(codec, setup, out, muxer.needsGlobalHeader(), err)) {
            return fail(err);
        }
        // Every later graph hands the encoder exactly this picture format.
        chain.pixelFormats = ff::av_get_pix_fmt_name(setup.pixelFormat);
        // Joined inputs may have other pixel shapes, but the encoder was opened with this one.
        chain.forceSar = setup.sampleAspect;
        // Read back from the opened encoder, since the packets it gives out are timed in this
        // unit.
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
        // The pictures are written upright: an old rotation tag would turn them again.
        ff::av_dict_set(&os.stream->metadata, "rotate", nullptr, 0);
    }
    // Set after the source's tags were copied, so that the chosen language replaces theirs.
    if (!out.options.VideoLanguage.empty()) {
        ff::av_dict_set(&os.stream->metadata, "language", out.options.VideoLanguage.c_str(), 0);
    }
    return true;
}

// Adds one sound output in the same way as setupVideo(): a chain, a trial graph, an encoder opened
// for the trial's result, then the chain pinned to it. The main track goes into audio; with main
// false the stream is appended to extraAudio instead.
bool ConversionTask::Impl::setupAudio(const AVStream *ref, bool main)
{
    const OutputSettings &out = job.output;
    outs.push_back(std::make_unique<OutputStream>());
    OutputStream &os = *outs.back();
    (main ? audio : extraAudio.emplace_back()) = &os;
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
        // A chosen rate leaves the graph no choice, while the encoder's zero-terminated list lets
        // it take a fitting one. With neither, the rate is left open and the trial decides.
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
        // The trial needs a complete description of the sound, so planar float and 44100 Hz stand
        // in for what the stream does not declare.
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
        // Points at the trial's layout, so the trial has to stay alive until openAudio() has
        // returned.
        setup.layout = &trial.layout();
        if (!os.encoder.openAudio(codec, setup, out, muxer.needsGlobalHeader(), err)) {
            return fail(err);
        }
        // From here on a joined input with, say, 44100 Hz is converted to the rate of the open
        // encoder. The queue below is set up for this one format and could not take another.
        chain.sampleFormats = ff::av_get_sample_fmt_name(setup.sampleFormat);
        chain.sampleRates = std::to_string(setup.sampleRate);
        chain.channelLayouts = layoutName(trial.layout());
        os.encoderTimeBase = os.encoder.context()->time_base;
        // The frame size is known only once the encoder is open, so the queue comes after it.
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
    // Both tests are needed: extraAudio is still empty while the main track is set up, and only
    // the plan then tells that more will follow. The assignment replaces flags copied from the
    // source, so two tracks cannot both be the default.
    if (!extraAudio.empty() || !segments.front().extraAudio.empty()) {
        // Several tracks: the first plays unless the listener picks another.
        os.stream->disposition = main ? AV_DISPOSITION_DEFAULT : 0;
    }
    if (!out.options.AudioLanguage.empty()) {
        ff::av_dict_set(&os.stream->metadata, "language", out.options.AudioLanguage.c_str(), 0);
    }
    return true;
}

// Decides how one input's pictures are deinterlaced, from the setting, the stream's declared field
// order and, if need be, a count of combed pictures. The count is handed over as a function so
// that it runs only on demand. It works from the file's name rather than the open InputFile, and a
// failed count gives Unknown.
DeinterlacePlan ConversionTask::Impl::deinterlacePlan(const InputStream &is)
{
    const InputSettings &in = is.file->settings();
    const DeinterlacePlan plan =
        planDeinterlace(job.output.deinterlace, flaggedScan(is.stream->codecpar->field_order), [&] {
            CombCounts counts;
            return countCombs(in.fileName, in.format, is.stream->index, &stop, counts) ? judgeCombs(counts)
                                                                                      : ScanType::Unknown;
        });
    if (plan.on) {
        env.log("Task " + std::to_string(job.index) + ": deinterlacing " + in.fileName + " (" + plan.filter() + ")");
    }
    return plan;
}

// Tells whether reading can end. With pictures and sound done and a subtitle track still open the
// answer is true; the subtitle's own state matters only when the output has nothing else.
bool ConversionTask::Impl::allOutputsDone() const
{
    // Subtitles are sparse: once the pictures and the sound are complete no
    // later line can belong to the output.
    bool others = false;
    for (const auto &os : outs) {
        if (os->type != AVMEDIA_TYPE_SUBTITLE) {
            others = true;
            if (!os->done) {
                return false;
            }
        }
    }
    // Has an effect only for an output made of subtitles alone; otherwise the loop above has
    // settled it.
    for (const auto &os : outs) {
        if (!others && !os->done) {
            return false;
        }
    }
    return true;
}

// Reads one piece to its end: opens its streams, then takes packets from whichever file is
// furthest behind until the inputs or the outputs are finished. Afterwards a joined piece gets its
// sound evened out and joinUs moved to its end. A stop returns true with stopped set, so it is not
// taken for an error.
bool ConversionTask::Impl::runSegment(size_t k)
{
    const OutputSettings &out = job.output;
    const SegmentPlan &plan = segments[k];
    live.clear();
    // Starts at the join point, so a piece that yields nothing has length 0 and the next one
    // begins in the same place. The two ends below use -kFar for nothing seen yet.
    segmentEndUs = joinUs - baseUs;
    segmentStartUs.push_back(joinUs - baseUs);
    segmentVideoEndUs = -kFar;
    segmentAudioEndUs = -kFar;
    const int64_t recordingEnd = out.recordingUs != kTimeNotSet ? out.recordingUs : kFar;

    auto addStream = [&](const Pick &pick, OutputStream *os) -> bool {
        // A missing stream or output is no error: the piece simply goes without that kind.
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
        // With a file that starts at 1 s, an input start of 10 s and a join point of 60 s, the
        // shift is 60 - 11 = 49 s. A packet stamped 11 s then lands at 60 s. The shift is kept in
        // the stream's own units, here 4410000 ticks at 90 kHz, so it can be added to timestamps
        // directly.
        is->offset = ff::av_rescale_q(shiftUs, kMicro, is->stream->time_base);
        int64_t lo = -kFar;
        // Seeking usually lands on a key picture before the wanted start. What lies between the
        // two must be decoded but kept out of the output.
        if (in.startUs != kTimeNotSet && !out.options.CopyTimestamps) {
            lo = joinUs - baseUs;
        }
        if (out.startUs != kTimeNotSet) {
            lo = std::max<int64_t>(lo, 0);
        }
        int64_t hi = recordingEnd;
        is->hiIsRecordingEnd = true;
        // The earlier limit counts, and the flag remembers which one it was. With the recording
        // ending at 30 s and a join point of 20 s, a 5 s input ends at 25 s and clears the flag; a
        // 15 s input would reach 35 s, so the recording's end stays.
        if (in.durationUs != kTimeNotSet && joinUs - baseUs + in.durationUs < hi) {
            hi = joinUs - baseUs + in.durationUs;
            is->hiIsRecordingEnd = false;
        }
        is->loUs = lo;
        is->hiUs = hi;
        is->seam = k > 0;
        // Only encoded pictures are turned upright; copied ones keep their display matrix instead.
        if (os == video && !os->copy) {
            is->rotation = streamRotation(is->stream);
        }
        // Copied streams are passed on as packets and need no decoder.
        if (!os->copy && os->type != AVMEDIA_TYPE_SUBTITLE) {
            std::string err;
            if (!is->decoder.open(is->stream, err)) {
                return fail(err);
            }
            if (os == video) {
                is->decoder.setDeinterlace(deinterlacePlan(*is));
            }
        }
        live.push_back(std::move(is));
        return true;
    };
    if (!addStream(plan.video, video) || !addStream(plan.audio, audio) || !addStream(plan.subtitle, subtitle)) {
        return false;
    }
    for (size_t i = 0; i < plan.extraAudio.size() && i < extraAudio.size(); ++i) {
        if (!addStream(plan.extraAudio[i], extraAudio[i])) {
            return false;
        }
    }

    // One entry per file, not per stream, because a single read can return a packet of any stream
    // in the file. lastUs is how far the file has been read in output time.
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
        // Gathers the streams this piece takes from the file, so that the file can leave out the
        // rest.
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
        // Checked again because a pause can last long and may have been ended by the stop itself.
        if (stop.load()) {
            stopped = true;
            return true;
        }
        maybeProgress(false);

        // Reads the file that is furthest behind, which keeps several inputs in step: with one at
        // 4.0 s and another at 3.2 s, the second is next. Starting at -kFar gives each file an
        // early first turn.
        Source *src = nullptr;
        for (Source &s : sources) {
            if (!s.eof && (!src || s.lastUs < src->lastUs)) {
                src = &s;
            }
        }
        if (!src) {
            noteEarlyEnd(); // every input is at its end: was all of it there?
            break;
        }
        const int err = src->file->read(packet.get());
        // The source has nothing ready yet. The short sleep keeps the loop from spinning, and
        // going round again also checks for a stop.
        if (err == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (err < 0) {
            // A stop can break off the read and look like an error; flushing the decoders would
            // then be wasted work.
            if (stop.load()) {
                stopped = true;
                return true;
            }
            // Like the tool, a read error ends this input; what was read is kept.
            src->eof = true;
            // Flushes what the decoders of this file still hold. Other files go on being read.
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
        if (target) {
            const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (start != AV_NOPTS_VALUE) {
                // The furthest end of a packet seen, which noteEarlyEnd() compares with the
                // declared length. A picture at 9.96 s lasting 0.04 s gives 10.0 s. The maximum is
                // needed because pictures are stored in decoding order, not in order of display.
                target->reachedUs =
                    std::max(target->reachedUs, toUs(start + target->offset + std::max<int64_t>(packet->duration, 0),
                                                     target->stream->time_base));
            }
        }
        if (!target || target->done) {
            ff::av_packet_unref(packet.get());
        } else {
            // Decoding time is preferred here, unlike above, because it rises steadily through the
            // file while display times jump back and forth.
            const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (ts != AV_NOPTS_VALUE) {
                src->lastUs = toUs(ts + target->offset, target->stream->time_base);
            }
            if (!processPacket(*target, packet.get())) {
                return false;
            }
            ff::av_packet_unref(packet.get());
        }
        // Planned subtitle lines go out alongside the packets; run() calls this once more with
        // true for those left at the end.
        if (subs && !emitCues(false)) {
            return false;
        }
        bool allDone = true;
        for (const auto &is : live) {
            allDone = allDone && is->done;
        }
        if (allDone || allOutputsDone()) {
            noteEarlyEnd();
            for (const auto &is : live) {
                // Decoders hold back some pictures or sound, so reaching the limit does not mean
                // all of it has come out. Copied streams have no decoder to empty.
                if (!is->out->copy && !flushInput(*is)) {
                    return false;
                }
            }
            break;
        }
    }
    // Without a following piece there is no seam to even out; finishOutputs() encodes the rest of
    // the sound.
    if (stopped || !joining) {
        live.clear();
        return true;
    }
    // The next piece starts where this one ends. Sound that outlasts the
    // pictures by a few encoder frames (codec padding) is cut there, so that
    // seams neither drift nor leave a still picture; a piece without (enough)
    // sound gets silence, so the sound stays with the pictures.
    int64_t endUs = std::max({segmentEndUs, segmentVideoEndUs, segmentAudioEndUs});
    const bool encodedSound = audio && !audio->copy;
    // If pictures end at 10.000 s and sound at 10.040 s, and 40 ms is within kSoundOverhangUs, the
    // piece ends at 10.000 s. A longer overhang is taken as real sound and sets the end itself.
    if (encodedSound && segmentVideoEndUs > -kFar && segmentAudioEndUs > segmentVideoEndUs &&
        segmentAudioEndUs - segmentVideoEndUs <= kSoundOverhangUs) {
        endUs = std::max(segmentEndUs, segmentVideoEndUs);
    }
    if (encodedSound && endUs > -kFar) {
        const int rate = audio->encoder.context()->sample_rate;
        const int64_t endSamples = ff::av_rescale_q(endUs, kMicro, AVRational{1, rate});
        // An end of 10 s at 48000 Hz is sample 480000. Sound beyond it is cut and sound short of
        // it is filled up, so the queue ends exactly there before the next piece adds to it. The
        // false tells the encoder that more will come.
        if (!audio->queue.truncateTo(endSamples) || !audio->queue.fillSilenceUntil(endSamples) ||
            !encodeAudio(*audio, false)) {
            // encodeAudio() may have noted its own error, which is kept. An empty text means that
            // the queue ran out of memory.
            return fail(error.empty() ? "Out of memory" : error);
        }
    }
    // endUs has baseUs already taken off, and the next piece takes it off again. With a base of 5
    // s, an end at 40 s gives joinUs 45 s, and the next piece starts at 40 s.
    joinUs = endUs + baseUs;
    live.clear();
    return true;
}

namespace {

// Where the file says a stream ends, in output time; kFar when it does not
// say, or only guesses from its bit rate.
int64_t declaredEndUs(const InputStream &is)
{
    const AVFormatContext *ic = is.file->context();
    const AVStream *st = is.stream;
    if (ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        return kFar;
    }
    const int64_t fileStart = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        // A stream without a start time of its own is taken to begin with the file, whose start is
        // in µs and has to be converted first.
        const int64_t start =
            st->start_time != AV_NOPTS_VALUE ? st->start_time : ff::av_rescale_q(fileStart, kMicro, st->time_base);
        return toUs(start + st->duration + is.offset, st->time_base);
    }
    if (ic->duration > 0) {
        // The file's times are already µs, so here only the offset is converted.
        return fileStart + ic->duration + toUs(is.offset, st->time_base);
    }
    return kFar;
}

} // namespace

// Notes where an input broke off, in earlyEndUs and knownEndUs, which run() turns into an error.
// It works from the live streams, so it must be called before live is cleared.
void ConversionTask::Impl::noteEarlyEnd()
{
    // A file cut short (a download broken off, a full card) reads like a
    // shorter one: the demuxer reports an error or simply its end. What tells
    // is where its streams end against the length the file declares, within
    // what the task was asked to convert. Declared lengths run a little past
    // the packets (encoder priming, the last picture of a variable rate), so
    // only a shortfall of more than half a second, and 2 % of the piece's
    // length, counts. Subtitles are sparse and say nothing about it.
    if (allOutputsDone()) {
        return; // every output has what it asked for (its length or its pictures)
    }
    std::vector<const InputFile *> files;
    for (const auto &is : live) {
        if (std::find(files.begin(), files.end(), is->file) == files.end()) {
            files.push_back(is->file);
        }
    }
    // A file's streams are judged together by the furthest end among them, so a sound track that
    // is shorter than the pictures raises no alarm by itself.
    for (const InputFile *file : files) {
        int64_t expected = -kFar;
        int64_t reached = -kFar;
        int64_t start = kFar;
        for (const auto &is : live) {
            if (is->file != file || is->stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                continue;
            }
            // Capped at what was asked for: of a 60 s file limited to 10 s, only 10 s are
            // expected.
            expected = std::max(expected, std::min(declaredEndUs(*is), is->hiUs));
            reached = std::max(reached, is->reachedUs);
            start = std::min(start, std::max(joinUs - baseUs, is->loUs));
        }
        if (expected >= kFar || expected <= -kFar || start >= kFar) {
            continue; // no stream to judge, or a length nobody declared
        }
        // A file that gave no packets counts as having reached its start, which keeps -kFar out of
        // the sum below.
        reached = std::max(reached, start);
        // For a piece of 100 s the allowance is 2 s, so an end at 97 s counts and one at 99 s does
        // not. For 10 s, a fiftieth would be 0.2 s, and the half second applies.
        const int64_t tolerance = std::max<int64_t>(500000, (expected - start) / 50);
        // The first shortfall found is kept; later files and pieces do not overwrite it.
        if (expected - reached > tolerance && earlyEndUs < 0) {
            earlyEndUs = std::max<int64_t>(reached, 0);
            knownEndUs = expected;
        }
    }
}

// Empties the encoders and closes the file. Sound waiting in the queue must be encoded before its
// encoder is told to end. After a failure the remaining encoders are skipped, but the muxer is
// still finished.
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
        // Sending null is the libavcodec signal for the end of input; the packets the encoder held
        // back can then be fetched.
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

ConversionTask::ConversionTask(const TaskPlan &job, TaskEnv &env, const std::atomic<bool> &stop)
    : m(std::make_unique<Impl>(job, env, stop))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ConversionTask::~ConversionTask() = default;

// Carries the task through and sums it up in the result. A failed step skips the ones that depend
// on it, but a file whose header was written is still finished.
TTerminateInfo ConversionTask::run()
{
    Impl &d = *m;
    TTerminateInfo result;
    result.TaskIndex = d.job.index;
    for (const std::string &note : d.job.output.notes) {
        d.env.note("Task " + std::to_string(d.job.index) + ": " + note);
    }
    bool ok = d.setup();
    // Ends on the first failed piece or on a stop.
    for (size_t k = 0; ok && k < d.segments.size() && !d.stopped; ++k) {
        ok = d.runSegment(k);
        if (d.segments.size() > 1) {
            d.inputs[k]->close(); // a joined input is done with once its piece is written
        }
        // The outputs can be complete before the last input, for instance when the recording
        // length is reached; the remaining pieces are then not read.
        if (d.allOutputsDone()) {
            break;
        }
    }
    // The remaining lines have to go out before the muxer is finished.
    if (ok && !d.stopped && d.subs) {
        ok = d.emitCues(true);
    }
    // Without a header there is no file to complete, as when setup() failed early.
    if (d.muxer.headerWritten()) {
        d.finishChapters();
        // Also after a stop or an error: what was written becomes a proper file.
        const bool finished = d.finishOutputs();
        // finishOutputs() was called on a line of its own because in this expression an earlier
        // error would skip it.
        ok = ok && finished;
    }
    if (ok && !d.stopped) {
        int64_t total = d.decodedFrames + d.decodeErrors;
        // Fails when more than two thirds could not be decoded: 70 errors of 100 do (210 > 200),
        // 66 do not (198 < 200).
        if (d.decodeErrors * 3 > total * 2 && d.decodeErrors > 0) {
            ok = d.fail("Too many errors while decoding the input (" + std::to_string(d.decodeErrors) + " of " +
                        std::to_string(total) + ")");
        }
    }
    // Checked after the output has been finished, so the part that could be converted remains as a
    // proper file although the task reports an error.
    if (ok && !d.stopped && d.earlyEndUs >= 0) {
        auto seconds = [](int64_t us) {
            // Rounds to tenths of a second in whole numbers: 12345678 µs gives 123 and is shown as
            // 12.3.
            const int64_t tenths = (us + 50000) / 100000;
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        };
        ok = d.fail("the source ends early at " + seconds(d.earlyEndUs) + " s of " + seconds(d.knownEndUs) +
                    " s (damaged file)");
        result.SourceCutShort = true;
    }
    if (ok && !d.stopped) {
        d.maybeProgress(true);
    }
    d.inputs.clear();
    // A stop without an error leaves both Finished and Exception false, so a caller can tell it
    // from success and from failure.
    result.Finished = ok && !d.stopped;
    result.Exception = !ok;
    result.ExceptionMsg = ok ? std::string() : d.error;
    // One warning to a line, passed on also when the task failed or was stopped.
    for (const std::string &warning : d.warnings) {
        result.WarningMsg += (result.WarningMsg.empty() ? "" : "\n") + warning;
    }
    return result;
}

} // namespace engine
