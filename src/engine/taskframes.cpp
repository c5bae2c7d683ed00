/*
 * Carries the packets of a running task from its inputs to the muxer. A copied stream goes through
 * copyPacket straight to writePacket; a decoded one passes videoFrame or audioFrame, a filter
 * graph, pullVideo or pullAudio, an encoder and drainEncoder before it gets there. Picture and
 * sound times are moved by the input's offset before the limits are checked. The done flag of an
 * input ends that input alone, while the flag of its output stops joined pieces that follow as
 * well. A bool result of false means the conversion cannot go on. After an input's last packet,
 * flushInput must fetch what decoder and graph still hold.
 */
#include "engine/orientation.h"
#include "engine/taskimpl.h"

#include <algorithm>
#include <cstring>

namespace engine {

using namespace conversion;

bool ConversionTask::Impl::processPacket(InputStream &is, AVPacket *pkt)
{
    // Counted before any decoding, so that flushInput can tell a stream that gave no packets from
    // one that could not be decoded.
    ++is.packets;
    if (is.out->copy) {
        return copyPacket(is, pkt);
    }
    if (is.out == subtitle) {
        return subtitlePacket(is, pkt);
    }
    const int err = is.decoder.send(pkt);
    if (err < 0 && err != AVERROR(EAGAIN)) {
        return true; // counted as a decoding error; the next packet may do better
    }
    while (is.decoder.receive(frame.get()) == 0) {
        const bool ok = is.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? videoFrame(is, frame.get())
                                                                              : audioFrame(is, frame.get());
        // The one frame buffer is shared by the inputs, so it is released on failure too, before
        // the result is looked at.
        ff::av_frame_unref(frame.get());
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Empties the decoder first and the filter graph second, since the last decoded frames still have
// to pass the graph. The flushed flag makes a second call harmless. The encoder is not flushed
// here.
bool ConversionTask::Impl::flushInput(InputStream &is)
{
    if (is.flushed || is.out->copy || !is.decoder.isOpen()) {
        return true;
    }
    is.flushed = true;
    const bool isVideo = is.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // An input that already reached its end limit has no use for further frames, so its decoder is
    // not drained. Its graph is still flushed below, because that may hold frames from before the
    // limit.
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
    // A stream without packets is accepted as empty; packets without a single decoded frame fail
    // the task.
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

// Gives the picture a time, checks it against the input's limits, then has it turned, shown to the
// hook and filtered. A picture outside the limits is dropped with a result of true, as that is no
// failure.
bool ConversionTask::Impl::videoFrame(InputStream &is, AVFrame *f)
{
    if (is.done || is.out->done) {
        return true;
    }
    const AVRational tb = is.stream->time_base;
    const AVRational rate = ff::av_guess_frame_rate(is.file->context(), is.stream, nullptr);
    if (f->pts == AV_NOPTS_VALUE) {
        f->pts = f->best_effort_timestamp;
    }
    if (f->pts == AV_NOPTS_VALUE) {
        // Raw elementary streams carry no times: the pictures follow one
        // another at the stream's rate, as the tool counts them.
        f->pts = is.nextPts != AV_NOPTS_VALUE ? is.nextPts : 0;
    }
    // The step is the picture's length in stream units. With a time base of 1/90000 and 25
    // pictures a second it is 3600; without a known rate, 40000 microseconds give the same 3600.
    int64_t step = f->pkt_duration;
    if (step <= 0) {
        step = rate.num > 0 ? ff::av_rescale_q(1, av_inv_q(rate), tb) : ff::av_rescale_q(40000, kMicro, tb);
    }
    // Kept without the offset, which is added to every picture below. The minimum of 1 keeps the
    // times moving forward where a coarse time base rounds the step to zero.
    is.nextPts = f->pts + std::max<int64_t>(step, 1);
    f->pts += is.offset;
    const int64_t us = toUs(f->pts, tb);
    // The end limit is exclusive: a picture exactly at hiUs is already outside. Unless the limit
    // is the end of the recording, the output stays open for the next piece.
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
    // Dropped pictures count for the piece's length too: a start beyond a
    // joined piece must not pull the next piece back.
    segmentVideoEndUs = std::max(segmentVideoEndUs, us + durationUs);
    if (us < is.loUs) {
        return true;
    }

    if (subs) {
        burnBitmaps(f, us);
    }
    if (is.rotation != 0) {
        // From here f may point to the task's own turned picture instead of the decoder's frame;
        // the caller still releases only the latter.
        f = upright(is, f);
        if (!f) {
            return false;
        }
    }
    if (hookOn) {
        runHook(f, us);
    }
    OutputStream &os = *is.out;
    if (!is.videoGraph.accepts(f)) {
        // The graph is built from the first real picture and rebuilt when one arrives that it does
        // not accept. The encoder's picture size is already fixed by then, so a picture unlike the
        // probed one is forced to it: with an encoder at 1920x1080, a 1280x720 piece comes out of
        // the graph at 1920x1080.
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
        if (!is.videoGraph.configure(chain, f, tb, rate, err)) {
            return fail(err);
        }
    }
    if (is.videoGraph.push(f) < 0) {
        return fail("Error while filtering the video");
    }
    return pullVideo(is);
}

// Returns a picture held in a buffer that the next call reuses, or null after the failure has been
// reported.
AVFrame *ConversionTask::Impl::upright(InputStream &is, AVFrame *f)
{
    // Turned before the hook and the picture chain, so that crop, effect
    // region and fitting all see the picture as it is shown.
    if (!is.uprightGraph.accepts(f)) {
        VideoChain turn;
        turn.userFilters = rotationFilters(is.rotation);
        std::string err;
        if (!is.uprightGraph.configure(turn, f, is.stream->time_base, AVRational{0, 1}, err)) {
            fail(err);
            return nullptr;
        }
    }
    ff::av_frame_unref(turned.get());
    // One picture in must give one picture out at once, so even a request for more input counts as
    // an error here.
    if (is.uprightGraph.push(f) < 0 || is.uprightGraph.pull(turned.get()) < 0) {
        fail("Error while turning the picture upright");
        return nullptr;
    }
    return turned.get();
}

bool ConversionTask::Impl::pullVideo(InputStream &is)
{
    while (true) {
        const int err = is.videoGraph.pull(filtered.get());
        // Neither code is a failure: the graph wants another picture, or has handed out its last
        // one after the null push.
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

// Applies the output's own limits, makes the times strictly rising and encodes. The limits are
// checked here again because the graph can hand out pictures after the output is marked done.
bool ConversionTask::Impl::encodeVideo(OutputStream &os, AVFrame *f, AVRational tb)
{
    // A negative maximum means no limit; zero lets no picture through.
    if (job.output.maxVideoFrames >= 0 && os.frames >= job.output.maxVideoFrames) {
        return true;
    }
    // The rate filter still holds a picture when the output's length is
    // reached; what it hands out at the end counts up to that length.
    if (job.output.recordingUs != kTimeNotSet && toUs(f->pts, tb) >= job.output.recordingUs) {
        os.done = true;
        return true;
    }
    int64_t pts = ff::av_rescale_q(f->pts, tb, os.encoderTimeBase);
    if (os.lastPts != AV_NOPTS_VALUE && pts <= os.lastPts) {
        if (!os.constantRate) {
            return true; // a repeated time: the tool drops such pictures
        }
        // At a constant rate the picture is kept and moved to the next free place: after a last
        // time of 10, a second 10 becomes 11, and an 11 following that becomes 12.
        pts = os.lastPts + 1;
    }
    os.lastPts = pts;
    f->pts = pts;
    // Clears the type left by the source's decoder, so that the encoder chooses its own key
    // pictures.
    f->pict_type = AV_PICTURE_TYPE_NONE;
    f->sample_aspect_ratio = os.encoder.context()->sample_aspect_ratio;
    maybePreview(f, toUs(pts, os.encoderTimeBase));
    if (os.encoder.send(f) < 0) {
        return fail("Error while encoding the video");
    }
    ++os.frames;
    if (job.output.maxVideoFrames >= 0 && os.frames >= job.output.maxVideoFrames) {
        os.done = true;
    }
    return drainEncoder(os);
}

// Works in samples at the frame's own rate, so that the limits can cut inside a frame. With a time
// base of 1/90000 and 48000 Hz, a time of 90000 becomes sample 48000.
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
    // Limits at or beyond kFar stand for no limit. They become the extreme integers directly
    // instead of being rescaled.
    const int64_t lo = is.loUs > -kFar ? ff::av_rescale_q(is.loUs, kMicro, sampleTb) : INT64_MIN;
    const int64_t hi = is.hiUs < kFar ? ff::av_rescale_q(is.hiUs, kMicro, sampleTb) : INT64_MAX;
    // Taken before trimming, so that sound cut away still counts for the length of the piece, as
    // dropped pictures do.
    segmentAudioEndUs = std::max(segmentAudioEndUs, ff::av_rescale_q(end, sampleTb, kMicro));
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
    // Example: a frame covers samples 47000 to 48024, lo is 47500 and hi is 48000. Then skip is
    // 500 and keep is 500, the piece used runs from 47500 to 48000, and the input is done.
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
        // The comparison needs the uncut end, as end was just moved to the end of the kept part. A
        // frame cut only at its start leaves the input running.
        if (keepEnd < fullEnd) {
            is.done = true;
            if (is.hiIsRecordingEnd) {
                is.out->done = true;
            }
        }
    }
    // The time stays in samples; unlike the video graph, this one is configured without being
    // given a time base.
    use->pts = start;

    OutputStream &os = *is.out;
    if (!is.audioGraph.accepts(use)) {
        // The old graph must hand out its remaining sound before it is set up anew for the changed
        // format.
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

// Moves filtered sound into the output's queue and encodes after every block, so the queue does
// not build up until the end.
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
        // The queue is addressed in samples at the encoder's rate, which may differ from the
        // source's.
        const int64_t pts = ff::av_rescale_q(filtered->pts, is.audioGraph.timeBase(), AVRational{1, rate});
        // Small jitter in the timestamps is ignored; a real gap (or a seam) is
        // filled with silence so the sound stays in step with the pictures.
        const int64_t tolerance = is.seam ? rate / 1000 : rate / 10;
        // The strict tolerance serves only the first block after a seam. At 48000 Hz that is 48
        // samples, or 1 ms, against 4800 samples, or 100 ms, for the blocks after it.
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
    // When joining, the last moments stay queued until the piece's end is known.
    const int reserve = joining && !final ? os.encoder.context()->sample_rate / 4 : 0;
    // The reserve is a quarter of a second, 12000 samples at 48000 Hz. A final call holds nothing
    // back.
    while (os.queue.pop(encFrame.get(), final, reserve)) {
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

// Runs after each frame sent, since an encoder may return no packet for one frame and several for
// the next.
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
    // Read before the muxer gets the packet. The maximum is needed because packets come in
    // decoding order, where a later packet can end earlier on the time line.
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

// Copies whole packets, so the limits hold only to the packet. The offset is applied first, then
// the end of the piece is recorded, and only then do the start and end limits decide.
bool ConversionTask::Impl::copyPacket(InputStream &is, AVPacket *pkt)
{
    const AVRational tb = is.stream->time_base;
    if (pkt->dts == AV_NOPTS_VALUE && pkt->pts == AV_NOPTS_VALUE) {
        if (is.nextDts == AV_NOPTS_VALUE) {
            return true; // nothing to place it by
        }
        // nextDts already contains the offset, which is added again below, so it is taken off
        // here.
        pkt->dts = is.nextDts - is.offset;
    }
    if (pkt->pts != AV_NOPTS_VALUE) {
        pkt->pts += is.offset;
    }
    if (pkt->dts != AV_NOPTS_VALUE) {
        pkt->dts += is.offset;
    }
    // The start limit looks at the display time, the end limit at the decoding time. A picture
    // shown after the end may be stored before others shown earlier, so its display time must not
    // stop the copy.
    const int64_t startUs = toUs(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, tb);
    const int64_t dtsUs = toUs(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, tb);
    int64_t duration = pkt->duration > 0 ? pkt->duration : 0;
    const AVCodecParameters *par = is.stream->codecpar;
    if (joining && par->codec_type == AVMEDIA_TYPE_AUDIO) {
        // Copied sound is decoded straight through: every packet gives a whole
        // codec frame, also the last one of a piece whose container marks only
        // a part of it as sound, and a later piece's priming packets (before its
        // start, or marked for discarding) play in full. Both would push the
        // sound behind the pictures at every seam. So the priming of later
        // pieces is dropped and the next piece starts after the whole last
        // frame: the sound then meets the pictures exactly at each seam.
        if (par->frame_size > 0 && par->sample_rate > 0) {
            // Example: a last packet marked as 500 samples, in a codec with frames of 1024, counts
            // as 1024 here. The packet's own duration is left unchanged.
            duration = std::max(duration, ff::av_rescale_q(par->frame_size, AVRational{1, par->sample_rate}, tb));
        }
        // With the seam at 10 s, a leading packet from 9.98 to 10.00 is dropped, while one from
        // 9.99 to 10.01 goes on to the checks below. Once the piece has started, this test no
        // longer applies.
        const int64_t seamUs = joinUs - baseUs;
        const int64_t packetEndUs = toUs((pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) + duration, tb);
        if (is.seam && !is.started && ((pkt->flags & AV_PKT_FLAG_DISCARD) || packetEndUs <= seamUs)) {
            return true;
        }
    }
    const int64_t endUs = toUs((pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) + duration, tb);
    // Packets skipped before the start still lengthen the piece, but those at or past the end
    // limit do not.
    if (dtsUs < is.hiUs) {
        int64_t &segmentEnd = is.out == video ? segmentVideoEndUs : is.out == audio ? segmentAudioEndUs : segmentEndUs;
        segmentEnd = std::max(segmentEnd, endUs);
    }
    if (!is.started) {
        // Checked only until the first packet is accepted. Pictures that follow the key picture
        // but are shown before the limit are therefore copied.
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
    // Remembered on the output's time line, offset included, for a following packet that carries
    // no times.
    is.nextDts = (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts) + duration;
    if (is.out == video) {
        // Copied pictures never reach encodeVideo, so they are counted here for the progress
        // events.
        ++video->frames;
    }
    return writePacket(*is.out, pkt, tb);
}

// Shows the picture to the handler as a 24-bit bitmap and puts its changes back into the same
// frame.
void ConversionTask::Impl::runHook(AVFrame *f, int64_t ptsUs)
{
    if (!env.hookWanted()) {
        return;
    }
    if (!hookPictures.toBitmap(f, hookBitmap)) {
        return;
    }
    const size_t bytes = static_cast<size_t>(hookBitmap.stride()) * hookBitmap.height();
    // A copy from before the call is the only way to see whether the handler changed the pixels.
    // The size is compared again before the bytes, so a bitmap that no longer fits the frame is
    // not written back.
    hookBefore.assign(hookBitmap.bits(), hookBitmap.bits() + bytes);
    THookInfo info;
    info.TaskIndex = job.index;
    info.Bitmap = &hookBitmap;
    info.FrameNumber = ++hookFrames;
    info.PTS = ptsUs;
    info.Update = true;
    info.StopHook = false;
    try {
        env.hook(info);
    } catch (const std::exception &e) {
        // An exception costs only the changes to this picture. The conversion goes on, and the
        // hook stays on unless StopHook was set before the throw.
        env.log(std::string("Error occurs OnCustomHook: ") + e.what());
        info.Update = false;
    } catch (...) {
        env.log("Error occurs OnCustomHook: unknown exception");
        info.Update = false;
    }
    // Stops the calls for later pictures; changes made to this one are still written back below.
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
    // The first picture is sent without waiting. A failed bitmap conversion leaves the timer
    // alone, so the next picture tries again.
    if (previewSent && now - lastPreview < std::chrono::milliseconds(env.progressInterval())) {
        return;
    }
    auto bitmap = std::make_shared<Bitmap24>();
    if (!previewPictures.toBitmap(f, *bitmap)) {
        return;
    }
    previewSent = true;
    lastPreview = now;
    // The picture is not counted until it has been sent to the encoder, hence the added 1.
    env.preview(std::move(bitmap), job.index, video ? video->frames + 1 : 0, ptsUs, stop);
}

// Reports the state reached so far; force skips the interval check.
void ConversionTask::Impl::maybeProgress(bool force)
{
    const auto now = Clock::now();
    if (!force && now - lastProgress < std::chrono::milliseconds(env.progressInterval())) {
        return;
    }
    TProgressInfo info;
    info.TaskIndex = job.index;
    info.FileIndex = 0;
    info.FrameNumber = video ? video->frames : 0;
    const double seconds = std::chrono::duration<double>(now - started).count();
    // An average over the whole run, not the current speed.
    info.FPS = seconds > 0 ? static_cast<float>(info.FrameNumber / seconds) : 0;
    info.CurrentSize = muxer.bytesWritten();
    // The output that reaches furthest sets the reported position.
    int64_t written = 0;
    for (const auto &os : outs) {
        written = std::max(written, os->endUs);
    }
    info.CurrentDuration = written;
    info.TotalDuration = totalUs;
    // In thousands of bits per second: 1000000 bytes over 8000000 microseconds give 1000. Before
    // anything with a time is written the rate is 0, which avoids dividing by zero.
    info.BitRate = written > 0 ? static_cast<float>(info.CurrentSize * 8.0 / (written / 1e6) / 1000.0) : 0;
    env.progress(info, stop);
    // The clock is read again because the receiver may have kept the call waiting; the interval
    // runs from its return.
    lastProgress = Clock::now();
}

} // namespace engine
