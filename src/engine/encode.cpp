/*
 * Prepares video and audio encoders from the output settings, and regroups decoded sound into the
 * frame sizes an encoder accepts. An encoder's context is allocated and filled in first and opened
 * last, because its parameters must be set before avcodec_open2. The audio queue must be
 * initialised before use; it then keeps one running timeline counted in samples, on which gaps
 * become silence and each frame taken out gets its time from the samples before it.
 */
#include "engine/encode.h"

#include <algorithm>

namespace engine {

// Replaces any earlier context. The returned pointer is only borrowed, as m_ctx stays the owner;
// it is null, with the error set, when memory runs out.
AVCodecContext *Encoder::allocate(const AVCodec *codec, std::string &error)
{
    m_ctx.reset(ff::avcodec_alloc_context3(codec));
    if (!m_ctx) {
        error = "Out of memory";
    }
    return m_ctx.get();
}

bool Encoder::open(const AVCodec *codec, const OptionList &options, bool globalHeader, std::string &error)
{
    // Some containers store the codec headers once for the whole file; the encoder must know this
    // before it opens, to put them in its extradata.
    if (globalHeader) {
        m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    Dict dict;
    // Same as the tool: as many encoding threads as the machine has cores.
    dict.set("threads", "auto");
    for (const auto &[name, value] : options) {
        dict.set(name, value);
    }
    const int err = ff::avcodec_open2(m_ctx.get(), codec, dict.dict());
    if (err < 0) {
        error = std::string("Error while opening encoder ") + codec->name +
                " - maybe incorrect parameters such as bit_rate, rate, width or height: " + ff::errorText(err);
        // Drops the context that failed to open, so that it cannot be taken for a usable encoder.
        m_ctx.reset();
        return false;
    }
    return true;
}

bool Encoder::openVideo(const AVCodec *codec, const VideoEncoderSetup &setup, const OutputSettings &out,
                        bool globalHeader, std::string &error)
{
    AVCodecContext *c = allocate(codec, error);
    if (!c) {
        return false;
    }
    const TOutputOptions &o = out.options;
    c->width = setup.width;
    c->height = setup.height;
    c->pix_fmt = setup.pixelFormat;
    c->sample_aspect_ratio = setup.sampleAspect;
    c->framerate = setup.frameRate;
    // One tick per frame: at 25 frames per second the time base is 1/25, and frame times must be
    // counted in that unit.
    c->time_base = av_inv_q(setup.frameRate);
    // Only values above zero are applied here and below; otherwise the encoder's own default
    // stays.
    if (o.VideoBitrate > 0) {
        c->bit_rate = o.VideoBitrate;
    }
    if (o.VideoMaxRate > 0) {
        c->rc_max_rate = o.VideoMaxRate;
    }
    if (o.VideoMinRate > 0) {
        c->rc_min_rate = o.VideoMinRate;
    }
    if (o.VideoBitrateTolerance > 0) {
        c->bit_rate_tolerance = o.VideoBitrateTolerance;
    }
    if (o.VideoBufSize > 0) {
        c->rc_buffer_size = o.VideoBufSize;
    }
    if (o.GopSize > 0) {
        c->gop_size = o.GopSize;
    }
    if (out.videoTag) {
        c->codec_tag = out.videoTag;
    }
    // Zero is a valid quality, so only a negative value means not set. The encoder expects lambda
    // units: a scale of 3 becomes 3 * 118 = 354.
    if (out.videoQScale >= 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * out.videoQScale;
    }
    // These values only label the stream and convert nothing, so the pictures must already be in
    // limited range BT.709 when this is set.
    if (setup.bt709) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        c->chroma_sample_location = AVCHROMA_LOC_LEFT;
    } else if (setup.source) {
        c->color_primaries = setup.source->color_primaries;
        c->color_trc = setup.source->color_trc;
        c->colorspace = setup.source->color_space;
        c->chroma_sample_location = setup.source->chroma_location;
        // Only a limited range tag is carried over; for any other value the encoder's default
        // stays.
        if (setup.source->color_range == AVCOL_RANGE_MPEG) {
            c->color_range = AVCOL_RANGE_MPEG;
        }
    }
    return open(codec, out.videoCodecOptions, globalHeader, error);
}

bool Encoder::openAudio(const AVCodec *codec, const AudioEncoderSetup &setup, const OutputSettings &out,
                        bool globalHeader, std::string &error)
{
    AVCodecContext *c = allocate(codec, error);
    if (!c) {
        return false;
    }
    const TOutputOptions &o = out.options;
    c->sample_fmt = setup.sampleFormat;
    c->sample_rate = setup.sampleRate;
    ff::av_channel_layout_copy(&c->ch_layout, setup.layout);
    // Times are counted in samples, the same unit in which the audio queue stamps its frames.
    c->time_base = AVRational{1, setup.sampleRate};
    if (o.AudioBitrate > 0) {
        c->bit_rate = o.AudioBitrate;
    }
    if (o.AudioBitrateTolerance > 0) {
        c->bit_rate_tolerance = o.AudioBitrateTolerance;
    }
    if (out.audioTag) {
        c->codec_tag = out.audioTag;
    }
    if (out.audioQScale >= 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * out.audioQScale;
    }
    return open(codec, out.audioCodecOptions, globalHeader, error);
}

// 0 means that the encoder takes frames of any length, or that none is open; AudioQueue::init()
// reads 0 in the same way.
int Encoder::frameSize() const
{
    if (!m_ctx || (m_ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        return 0;
    }
    return m_ctx->frame_size > 0 ? m_ctx->frame_size : 0;
}

AudioQueue::~AudioQueue()
{
    ff::av_channel_layout_uninit(&m_layout);
}

bool AudioQueue::init(AVSampleFormat format, const AVChannelLayout &layout, int sampleRate, int frameSize)
{
    m_format = format;
    ff::av_channel_layout_uninit(&m_layout);
    ff::av_channel_layout_copy(&m_layout, &layout);
    m_rate = sampleRate;
    m_frameSize = frameSize;
    // This is only the starting capacity, since the FIFO grows when more is written.
    m_fifo.reset(ff::av_audio_fifo_alloc(format, layout.nb_channels, frameSize > 0 ? frameSize * 2 : 4096));
    m_started = false;
    m_nextPts = 0;
    return m_fifo != nullptr;
}

int AudioQueue::available() const
{
    return m_fifo ? ff::av_audio_fifo_size(m_fifo.get()) : 0;
}

// Writes in blocks of at most 4096 samples, which bounds the memory for a long gap: 10000 samples
// go in as 4096, 4096 and 1808.
bool AudioQueue::writeSilence(int64_t samples)
{
    FramePtr silence = makeFrame();
    while (samples > 0) {
        const int n = static_cast<int>(std::min<int64_t>(samples, 4096));
        // Unref also resets the frame's fields, so format, sample count and layout are set again
        // on every round.
        ff::av_frame_unref(silence.get());
        silence->format = m_format;
        silence->nb_samples = n;
        ff::av_channel_layout_copy(&silence->ch_layout, &m_layout);
        if (ff::av_frame_get_buffer(silence.get(), 0) < 0) {
            return false;
        }
        ff::av_samples_set_silence(silence->extended_data, 0, n, m_layout.nb_channels, m_format);
        if (ff::av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(silence->extended_data), n) < n) {
            return false;
        }
        samples -= n;
    }
    return true;
}

// The first frame sets where the timeline starts. Later, only a gap larger than the tolerance is
// filled: with the queue ending at 48000 and a tolerance of 1000, a frame at 50000 gets 2000
// samples of silence before it, while one at 48500 is joined on directly. A frame that comes early
// is also just appended, without cutting any overlap.
bool AudioQueue::push(const AVFrame *frame, int64_t pts, int64_t tolerance)
{
    if (!m_started) {
        m_started = true;
        m_nextPts = pts;
    } else if (pts - endPts() > tolerance) {
        if (!writeSilence(pts - endPts())) {
            return false;
        }
    }
    return ff::av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(frame->extended_data), frame->nb_samples) >=
           frame->nb_samples;
}

// If no sound has come yet, the timeline starts at 0, so a track without any sound can still be
// filled with silence. Does nothing when the queue already reaches pts.
bool AudioQueue::fillSilenceUntil(int64_t pts)
{
    if (!m_started) {
        m_started = true;
        m_nextPts = 0;
    }
    return pts <= endPts() || writeSilence(pts - endPts());
}

// Cuts the end off the queued sound. The whole queue is read out and only the first part written
// back: with the queue starting at 1000 and holding 500 samples, cutting at 1200 keeps 200.
// Samples already popped are not affected, and a pts before the queue's start empties it.
bool AudioQueue::truncateTo(int64_t pts)
{
    const int have = available();
    const int64_t keep = std::max<int64_t>(0, pts - m_nextPts);
    if (keep >= have) {
        return true;
    }
    FramePtr all = makeFrame();
    all->format = m_format;
    all->nb_samples = have;
    ff::av_channel_layout_copy(&all->ch_layout, &m_layout);
    if (ff::av_frame_get_buffer(all.get(), 0) < 0 ||
        ff::av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(all->extended_data), have) < have) {
        return false;
    }
    return ff::av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(all->extended_data),
                                   static_cast<int>(keep)) >= keep;
}

// Until the final call, the last `reserve` samples are held back, which leaves truncateTo()
// something to cut. With a frame size of 1024, a reserve of 500 and 1500 samples queued, nothing
// comes out; final calls then give 1024 and 476. False means either that there is not enough sound
// or that a step failed.
bool AudioQueue::pop(AVFrame *frame, bool final, int reserve)
{
    const int have = final ? available() : available() - reserve;
    int n = 0;
    if (m_frameSize > 0) {
        n = have >= m_frameSize ? m_frameSize : (final ? have : 0);
    } else {
        n = have;
    }
    if (n <= 0) {
        return false;
    }
    ff::av_frame_unref(frame);
    frame->format = m_format;
    frame->nb_samples = n;
    frame->sample_rate = m_rate;
    ff::av_channel_layout_copy(&frame->ch_layout, &m_layout);
    if (ff::av_frame_get_buffer(frame, 0) < 0) {
        return false;
    }
    if (ff::av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(frame->extended_data), n) < n) {
        return false;
    }
    // The time comes from the count of samples taken out, not from the pushed frames, so
    // successive frames join without gaps or overlaps.
    frame->pts = m_nextPts;
    m_nextPts += n;
    return true;
}

} // namespace engine
