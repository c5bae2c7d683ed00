// The probe's pictures: decoding the first video stream, seeking, and the
// picture as a 24-bit bitmap for the editors.
#include "engine/avlib.h"
#include "engine/bitmap24.h"
#include "engine/orientation.h"
#include "engine/probestate.h"

namespace engine {

bool TAVProbe::openDecoder()
{
    State &s = *m_state;
    AVStream *st = s.format->streams[s.videoIndex];
    const AVCodec *codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        setLastErrMsg(s.fileName + ": no decoder for " + ff::avcodec_get_name(st->codecpar->codec_id));
        return false;
    }
    CodecPtr ctx(ff::avcodec_alloc_context3(codec));
    PacketPtr packet(ff::av_packet_alloc());
    FramePtr scratch(ff::av_frame_alloc());
    FramePtr picture(ff::av_frame_alloc());
    if (!ctx || !packet || !scratch || !picture) {
        setLastErrMsg(ff::errorText(AVERROR(ENOMEM)));
        return false;
    }
    int ret = ff::avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (ret >= 0) {
        ctx->pkt_timebase = st->time_base;
        ctx->thread_count = 0; // as many as the machine has: previews must keep pace
        ret = ff::avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (ret < 0) {
        setLastErrMsg(s.fileName + ": " + ff::errorText(ret));
        return false;
    }
    // Only the first video stream is decoded; the demuxer can skip the rest.
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (static_cast<int>(i) != s.videoIndex) {
            s.format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    s.decoder = std::move(ctx);
    s.deinterlacer.setPlan(planDeinterlace(s.deinterlace, flaggedScan(st->codecpar->field_order),
                                           [this] { return VideoScanType(); }),
                           st->time_base);
    s.packet = std::move(packet);
    s.scratch = std::move(scratch);
    if (!s.picture) {
        s.picture = std::move(picture);
    }
    return true;
}

bool TAVProbe::readUntilPicture()
{
    State &s = *m_state;
    AVCodecContext *dec = s.decoder.get();
    int failures = 0;
    int retries = 0;
    for (;;) {
        int ret = s.deinterlacer.receive(s.scratch.get(),
                                         [dec](AVFrame *f) { return ff::avcodec_receive_frame(dec, f); });
        if (ret == 0) {
            if (s.seekTarget != AV_NOPTS_VALUE) {
                const int64_t ts = s.scratch->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE && ts < s.seekTarget) {
                    ff::av_frame_unref(s.scratch.get());
                    continue;
                }
                s.seekTarget = AV_NOPTS_VALUE;
            }
            ff::av_frame_unref(s.picture.get());
            ff::av_frame_move_ref(s.picture.get(), s.scratch.get());
            s.pictureReady = true;
            return true;
        }
        if (ret == AVERROR_EOF) {
            s.eof = true;
            return false;
        }
        if (s.draining) {
            // A damaged picture among the held-back ones: the rest may still be
            // fine, but without more input a stuck decoder must not keep us here.
            if (ret != AVERROR(EAGAIN) && ++failures <= 16) {
                continue;
            }
            if (ret != AVERROR(EAGAIN)) {
                setLastErrMsg(s.fileName + ": " + ff::errorText(ret));
            }
            s.eof = true;
            return false;
        }
        // EAGAIN, or a damaged picture that is skipped: feed the next packet.
        ret = ff::av_read_frame(s.format.get(), s.packet.get());
        if (ret == AVERROR(EAGAIN) && ++retries < 100) {
            continue;
        }
        if (ret < 0) {
            // End of input (or an unreadable rest): let the decoder hand out the
            // pictures it still holds.
            ff::avcodec_send_packet(dec, nullptr);
            s.draining = true;
            continue;
        }
        if (s.packet->stream_index == s.videoIndex) {
            // A packet the decoder refuses is damaged data; the next one may do.
            ff::avcodec_send_packet(dec, s.packet.get());
        }
        ff::av_packet_unref(s.packet.get());
    }
}

bool TAVProbe::Decode()
{
    State &s = *m_state;
    if (!s.format) {
        setLastErrMsg("no file loaded.");
        return false;
    }
    if (s.videoIndex < 0) {
        setLastErrMsg("no video stream.");
        s.eof = true;
        return false;
    }
    if (s.eof) {
        return false;
    }
    if (!s.decoder && !openDecoder()) {
        s.eof = true;
        return false;
    }
    return readUntilPicture();
}

bool TAVProbe::reopen()
{
    // Keep the last picture: the caller may still copy it after a rewind.
    State &s = *m_state;
    FramePtr picture = std::move(s.picture);
    const bool ready = s.pictureReady;
    const std::string fileName = s.fileName;
    const std::string formatName = s.formatName;
    if (!LoadFile(fileName, formatName)) {
        return false;
    }
    m_state->picture = std::move(picture);
    m_state->pictureReady = ready && m_state->picture;
    return true;
}

bool TAVProbe::Seek(int64_t us)
{
    State &s = *m_state;
    if (!s.format) {
        setLastErrMsg("no file loaded.");
        return false;
    }
    if (us < 0) {
        us = 0;
    }
    AVFormatContext *fmt = s.format.get();
    const int64_t ts = us + (fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0);
    const int ret = ff::avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0);
    if (ret < 0) {
        // Some streams (raw elementary streams, pipes) cannot seek; reading them
        // again from the start is the rewind the callers need.
        if (us == 0) {
            return reopen();
        }
        setLastErrMsg(s.fileName + ": " + ff::errorText(ret));
        return false;
    }
    if (s.decoder) {
        ff::avcodec_flush_buffers(s.decoder.get());
        s.deinterlacer.reset();
    }
    s.eof = false;
    s.draining = false;
    s.seekTarget = AV_NOPTS_VALUE;
    if (us > 0 && s.videoIndex >= 0) {
        // The demuxer lands on the key frame before the position; the pictures
        // up to the position are decoded and dropped.
        s.seekTarget = ff::av_rescale_q(ts, kMicroseconds, fmt->streams[s.videoIndex]->time_base);
    }
    return true;
}

bool TAVProbe::CopyToBitmap(Bitmap24 &bitmap)
{
    State &s = *m_state;
    if (!s.pictureReady || !s.picture) {
        setLastErrMsg("picture not ready, please decode first");
        return false;
    }
    // An HDR picture is tone-mapped as a device conversion maps it; others pass as they are.
    const AVFrame *frame = s.sdr.convert(s.picture.get());
    if (!frame) {
        frame = s.picture.get();
    }
    if (frame->width <= 0 || frame->height <= 0 || frame->format == AV_PIX_FMT_NONE) {
        setLastErrMsg("picture not ready, please decode first");
        return false;
    }
    if (!s.pictures.toBitmap(frame, bitmap)) {
        const char *name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
        setLastErrMsg(std::string("cannot convert pictures from ") + (name ? name : "unknown format"));
        return false;
    }
    rotateBitmap(bitmap, streamRotation(s.format->streams[s.videoIndex]));
    return true;
}

void TAVProbe::SetDeinterlace(DeinterlaceMode mode)
{
    if (m_state->deinterlace == mode) {
        return;
    }
    m_state->deinterlace = mode;
    // Pictures decoded from now on follow the new setting.
    if (m_state->decoder) {
        const AVStream *st = m_state->format->streams[m_state->videoIndex];
        m_state->deinterlacer.setPlan(
            planDeinterlace(mode, flaggedScan(st->codecpar->field_order), [this] { return VideoScanType(); }),
            st->time_base);
    }
}

ScanType TAVProbe::VideoScanType()
{
    State &s = *m_state;
    if (!s.format || s.videoIndex < 0) {
        return ScanType::Unknown;
    }
    if (!s.scanKnown) {
        const AVStream *st = s.format->streams[s.videoIndex];
        s.scan = flaggedScan(st->codecpar->field_order);
        if (!isInterlaced(s.scan)) {
            CombCounts counts;
            if (countCombs(s.fileName, s.formatName, s.videoIndex, nullptr, counts)) {
                s.scan = judgeCombs(counts);
            }
        }
        s.scanKnown = true;
    }
    return s.scan;
}

bool TAVProbe::Eof() const
{
    return m_state->eof;
}

} // namespace engine
