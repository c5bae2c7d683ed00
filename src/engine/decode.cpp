/*
 * Turns the packets of one stream into frames that carry a usable time. A caller opens the
 * decoder, sets a deinterlace plan if it wants one, then alternates send() and receive(). Frames
 * are pulled through the deinterlacer, which fetches decoded ones by a callback as it needs them.
 * Damage raises a shared error count and decoding goes on.
 */
#include "engine/decode.h"

#include <algorithm>

namespace engine {

bool Decoder::open(const AVStream *stream, std::string &error)
{
    const AVCodecParameters *par = stream->codecpar;
    const AVCodec *codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec) {
        error = std::string("Decoder (codec ") + ff::avcodec_get_name(par->codec_id) +
                ") not found for input stream #" + std::to_string(stream->index);
        return false;
    }
    CodecContextPtr ctx(ff::avcodec_alloc_context3(codec));
    if (!ctx || ff::avcodec_parameters_to_context(ctx.get(), par) < 0) {
        error = "Could not allocate a decoder";
        return false;
    }
    ctx->pkt_timebase = stream->time_base;
    m_timeBase = stream->time_base;
    Dict options;
    // Same as the tool: as many decoding threads as the machine has cores.
    options.set("threads", "auto");
    const int err = ff::avcodec_open2(ctx.get(), codec, options.dict());
    if (err < 0) {
        error = std::string("Error while opening decoder for input stream #") + std::to_string(stream->index) + ": " +
                ff::errorText(err);
        return false;
    }
    m_ctx = std::move(ctx);
    return true;
}

// EAGAIN means that frames must be received before this packet can be taken, and EOF that the
// decoder is already drained. Neither is damage, so neither is counted, but the caller still gets
// the code.
int Decoder::send(const AVPacket *packet)
{
    const int err = ff::avcodec_send_packet(m_ctx.get(), packet);
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
        ++m_errors;
    }
    return err;
}

// Needs the time base that open() stores, so it comes after open().
void Decoder::setDeinterlace(const DeinterlacePlan &plan)
{
    m_deinterlacer.setPlan(plan, m_timeBase);
}

int Decoder::receive(AVFrame *frame)
{
    return m_deinterlacer.receive(frame, [this](AVFrame *f) { return receiveDecoded(f); });
}

int Decoder::receiveDecoded(AVFrame *frame)
{
    while (true) {
        const int err = ff::avcodec_receive_frame(m_ctx.get(), frame);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            return err;
        }
        if (err < 0) {
            // A broken frame: count it and go on with the next, as the tool does.
            ++m_errors;
            continue;
        }
        // A damaged picture that the decoder still delivers is counted as an error and also passed
        // on as a frame.
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
            ++m_errors;
        }
        ++m_frames;
        int64_t pts = frame->best_effort_timestamp;
        // A frame without a time takes the predicted end of the frame before it; it stays without
        // one if no earlier frame had a time.
        if (pts == AV_NOPTS_VALUE) {
            pts = m_nextPts;
        }
        frame->pts = pts;
        if (pts != AV_NOPTS_VALUE) {
            int64_t duration = frame->pkt_duration;
            // Sound length follows from the sample count: 1024 samples at 48000 Hz in a 1/90000
            // time base give 1920 ticks.
            if (duration <= 0 && m_ctx->codec_type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
                duration = ff::av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, m_timeBase);
            }
            if (duration <= 0 && m_ctx->codec_type == AVMEDIA_TYPE_VIDEO && m_ctx->framerate.num > 0) {
                duration = ff::av_rescale_q(1, av_inv_q(m_ctx->framerate), m_timeBase);
            }
            m_nextPts = pts + std::max<int64_t>(duration, 0);
        }
        return 0;
    }
}

} // namespace engine
