// The subtitles an output's options chose (a stream of the source or a file
// beside it): which ones, and how they reach the output.
//
//   soft text   decoded and encoded again in the container's text format
//               (mov_text for MP4 and MOV), read with the pictures or, from
//               a file, read ahead and written as the pictures reach them;
//   soft bitmap copied, where the container takes the pictures (Matroska);
//   burned text read ahead into an ASS script that libass draws after the
//               scaling, so the letters are sharp at the output size;
//   burned bitmap decoded with the pictures and drawn into each one.
//
// A subtitle source that cannot be used leaves a remark for the job and the
// conversion goes on without it.
#include "engine/taskimpl.h"

#include <algorithm>

namespace engine {

using namespace conversion;

namespace {

std::string baseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isBitmapCodec(AVCodecID id)
{
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

// The text format the container keeps soft subtitles in, NONE when it keeps none.
AVCodecID softTextCodec(const AVOutputFormat *format, AVCodecID source)
{
    auto takes = [format](AVCodecID id) {
        return ff::avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 1;
    };
    if (takes(AV_CODEC_ID_MOV_TEXT)) {
        return AV_CODEC_ID_MOV_TEXT; // MP4, MOV, 3GP: what the devices show
    }
    if ((source == AV_CODEC_ID_ASS || source == AV_CODEC_ID_SSA) && takes(AV_CODEC_ID_ASS)) {
        return AV_CODEC_ID_ASS;
    }
    if (takes(AV_CODEC_ID_SUBRIP)) {
        return AV_CODEC_ID_SUBRIP;
    }
    if (takes(AV_CODEC_ID_WEBVTT)) {
        return AV_CODEC_ID_WEBVTT;
    }
    return AV_CODEC_ID_NONE;
}

} // namespace

void ConversionTask::Impl::warn(const std::string &text)
{
    warnings.push_back(text);
    env.log("Task " + std::to_string(job.index) + ": " + text);
}

bool ConversionTask::Impl::planSubtitles(const AVStream *refVideo)
{
    const OutputSettings &out = job.output;
    InputFile &file = *inputs.front();
    const InputSettings &in = file.settings();
    auto work = std::make_unique<SubtitleWork>();
    work->forcedOnly = out.subtitleForced;
    const bool fromFile = !out.subtitleFile.empty();
    std::string name = fromFile ? baseName(out.subtitleFile) : std::string();
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (fromFile) {
        codec = AV_CODEC_ID_SUBRIP;
    } else {
        std::string language;
        if (segments.front().audio.stream >= 0) {
            const AVStream *sound = inputs[segments.front().audio.input]->context()->streams[segments.front().audio.stream];
            if (const AVDictionaryEntry *e = ff::av_dict_get(sound->metadata, "language", nullptr, 0)) {
                language = e->value;
            }
        }
        const int s = file.pickSubtitle(out.subtitleStream, out.subtitleForced, language);
        if (s < 0) {
            return true; // nothing chosen, or nothing forced to keep
        }
        work->stream = file.context()->streams[s];
        work->forcedTrack = (work->stream->disposition & AV_DISPOSITION_FORCED) != 0;
        codec = work->stream->codecpar->codec_id;
        work->bitmap = isBitmapCodec(codec);
        name = "subtitle track " + std::to_string(s);
    }

    // Soft where the container keeps this kind, else (or when asked) burned.
    const AVCodecID soft = work->bitmap ? AV_CODEC_ID_NONE : softTextCodec(out.format, codec);
    const bool softBitmap = work->bitmap && !work->forcedOnly &&
                            ff::avformat_query_codec(out.format, codec, FF_COMPLIANCE_NORMAL) == 1;
    const bool burn = out.subtitleBurn || (soft == AV_CODEC_ID_NONE && !softBitmap);
    if (burn && (!refVideo || !out.video || out.videoCopy)) {
        warn("The " + name + " cannot be burned into this output (it has no pictures of its own); " +
             "converted without subtitles");
        return true;
    }

    // The lines go onto the output's timeline the way the pictures do.
    const int64_t inputStart = in.startUs != kTimeNotSet ? in.startUs : 0;
    const int64_t shiftUs = -(baseUs + inputStart + (fromFile ? 0 : file.fileStartUs()));
    const int64_t lengthUs = out.recordingUs != kTimeNotSet ? out.recordingUs : -1;
    std::string problem;
    if (fromFile || (burn && !work->bitmap)) {
        TextTrack track;
        if (!readTextTrack(fromFile ? out.subtitleFile : in.fileName, fromFile ? -1 : work->stream->index, &stop, track,
                           problem)) {
            warn((fromFile ? name : "The " + name) + " " + problem + "; converted without subtitles");
            return true;
        }
        if (track.broken > 0) {
            warn(name + ": " + std::to_string(track.broken) + " lines that end before they start were left out");
        }
        work->readAhead = true;
        work->cues = placeCues(std::move(track.cues), shiftUs, lengthUs);
        work->header = track.header; // a soft track keeps the source's styles (the decoder's for plain text)
        if (burn) {
            if (!work->script.create(burnScript(track, work->cues))) {
                warn("No room for the " + name + " in memory; converted without subtitles");
                return true;
            }
            work->burnFilter = "ass=filename=" + work->script.path();
            work->cues.clear();
        }
    }
    if (!work->readAhead || !burn) {
        if (!fromFile && !softBitmap) {
            std::string error;
            if (!work->decoder.open(work->stream, std::string(), error)) {
                warn("The " + name + " cannot be decoded (" + error + "); converted without subtitles");
                return true;
            }
            if (work->header.empty() && work->decoder.context()->subtitle_header) {
                work->header.assign(reinterpret_cast<const char *>(work->decoder.context()->subtitle_header),
                                    static_cast<size_t>(work->decoder.context()->subtitle_header_size));
            }
        }
        if (!fromFile) {
            segments.front().subtitle = {0, work->stream->index};
        }
    }
    work->mode = burn ? SubtitleWork::Mode::Burn : softBitmap ? SubtitleWork::Mode::Copy : SubtitleWork::Mode::Encode;
    if (!burn && !softBitmap) {
        std::string error;
        if (!work->encoder.open(soft, work->header, error)) {
            warn(error + "; converted without subtitles");
            segments.front().subtitle.stream = -1;
            return true;
        }
    }
    subs = std::move(work);
    return true;
}

bool ConversionTask::Impl::setupSubtitleOutput()
{
    const OutputSettings &out = job.output;
    if (subs->mode == SubtitleWork::Mode::None) {
        return true;
    }
    outs.push_back(std::make_unique<OutputStream>());
    subtitle = outs.back().get();
    subtitle->type = AVMEDIA_TYPE_SUBTITLE;
    if (subs->mode == SubtitleWork::Mode::Burn) {
        // No stream of its own: the lines are in the pictures.
        return true;
    }
    if (subs->mode == SubtitleWork::Mode::Copy) {
        if (!setupCopy(*subtitle, subs->stream)) {
            return false;
        }
    } else {
        subtitle->stream = muxer.addStream();
        if (!subtitle->stream ||
            ff::avcodec_parameters_from_context(subtitle->stream->codecpar, subs->encoder.context()) < 0) {
            return fail("Could not create the subtitle output stream");
        }
        subtitle->index = subtitle->stream->index;
        subtitle->stream->time_base = AVRational{1, 1000};
        if (subs->stream) {
            ff::av_dict_copy(&subtitle->stream->metadata, subs->stream->metadata, 0);
        }
    }
    // Chosen subtitles show unless the viewer turns them off.
    subtitle->stream->disposition =
        AV_DISPOSITION_DEFAULT | (subs->forcedOnly || subs->forcedTrack ? AV_DISPOSITION_FORCED : 0);
    if (!out.options.SubtitleLanguage.empty()) {
        ff::av_dict_set(&subtitle->stream->metadata, "language", out.options.SubtitleLanguage.c_str(), 0);
    }
    return true;
}

bool ConversionTask::Impl::writeCue(const Cue &cue)
{
    PacketPtr p = makePacket();
    if (!subs->encoder.encode(cue, p.get())) {
        return true; // a line the encoder cannot take is left out
    }
    subtitle->endUs = std::max(subtitle->endUs, cue.endUs);
    return writePacket(*subtitle, p.get(), AVRational{1, 1000});
}

bool ConversionTask::Impl::emitCues(bool all)
{
    if (!subs || !subs->readAhead || subs->mode != SubtitleWork::Mode::Encode || !subtitle) {
        return true;
    }
    // Each line goes out once the pictures or the sound have reached it, so
    // the container interleaves it where it plays.
    int64_t reached = 0;
    for (const auto &os : outs) {
        if (os->type != AVMEDIA_TYPE_SUBTITLE) {
            reached = std::max(reached, os->endUs);
        }
    }
    while (subs->nextCue < subs->cues.size() && (all || subs->cues[subs->nextCue].startUs <= reached)) {
        if (!writeCue(subs->cues[subs->nextCue++])) {
            return false;
        }
    }
    return true;
}

bool ConversionTask::Impl::subtitlePacket(InputStream &is, AVPacket *pkt)
{
    if (!subs || is.done) {
        return true;
    }
    if (video && video->done) {
        is.done = true; // the pictures are complete: no later line shows
        is.out->done = true;
        return true;
    }
    const int64_t shiftUs = toUs(is.offset, is.stream->time_base);
    AVSubtitle sub{};
    if (!subs->decoder.decode(pkt, sub)) {
        return true;
    }
    int64_t startUs = 0;
    int64_t endUs = 0;
    subtitleTimes(sub, startUs, endUs);
    const bool known = endUs > startUs;
    startUs += shiftUs;
    endUs = known ? endUs + shiftUs : startUs;
    if (!known && pkt->duration > 0) {
        endUs = startUs + toUs(pkt->duration, is.stream->time_base);
    }
    if (startUs >= is.hiUs) {
        is.done = true;
        if (is.hiIsRecordingEnd) {
            is.out->done = true;
        }
        ff::avsubtitle_free(&sub);
        return true;
    }
    bool ok = true;
    if (subs->bitmap) {
        const AVCodecContext *dec = subs->decoder.context();
        subs->bitmaps.setCanvas(dec->width, dec->height);
        subs->bitmaps.add(sub, startUs, endUs, subs->forcedOnly);
    } else {
        std::vector<Cue> cues = cuesOf(sub);
        for (Cue &cue : cues) {
            cue.startUs = startUs;
            cue.endUs = endUs > startUs ? endUs : startUs + 5000000;
        }
        const int64_t lengthUs = job.output.recordingUs != kTimeNotSet ? job.output.recordingUs : -1;
        for (const Cue &cue : placeCues(std::move(cues), 0, lengthUs)) {
            if (cue.endUs > is.loUs && !(ok = writeCue(cue))) {
                break;
            }
        }
    }
    ff::avsubtitle_free(&sub);
    return ok;
}

void ConversionTask::Impl::burnBitmaps(AVFrame *frame, int64_t us)
{
    if (subs->mode != SubtitleWork::Mode::Burn || !subs->bitmap || subs->drawFailed) {
        return;
    }
    if (!subs->bitmaps.draw(frame, us)) {
        subs->drawFailed = true;
        const char *format = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
        warn(std::string("Subtitles cannot be drawn on pictures in ") + (format ? format : "this format") +
             "; converted without them");
    }
}

} // namespace engine
