// Encoding: the encoder of one output stream, and the queue that cuts the
// sound into the frame sizes its encoder wants.
#pragma once

#include "engine/ffptr.h"
#include "engine/optionparse.h"

#include <string>

namespace engine {

struct VideoEncoderSetup {
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    AVRational sampleAspect{0, 1};
    AVRational frameRate{25, 1};
    const AVCodecParameters *source = nullptr; // colour properties to keep
    bool bt709 = false; // tag the stream SDR BT.709 in limited range instead
};

struct AudioEncoderSetup {
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
    int sampleRate = 44100;
    const AVChannelLayout *layout = nullptr;
};

class Encoder final
{
  public:
    bool openVideo(const AVCodec *codec, const VideoEncoderSetup &setup, const OutputSettings &out, bool globalHeader,
                   std::string &error);
    bool openAudio(const AVCodec *codec, const AudioEncoderSetup &setup, const OutputSettings &out, bool globalHeader,
                   std::string &error);
    AVCodecContext *context() const { return m_ctx.get(); }
    bool isOpen() const { return m_ctx != nullptr; }
    // Frames per call the encoder needs, 0 when any size goes.
    int frameSize() const;

    int send(const AVFrame *frame) { return ff::avcodec_send_frame(m_ctx.get(), frame); }
    int receive(AVPacket *packet) { return ff::avcodec_receive_packet(m_ctx.get(), packet); }

  private:
    // A fresh context for the codec (nullptr and "Out of memory" when none).
    AVCodecContext *allocate(const AVCodec *codec, std::string &error);
    // Opens the set-up context with the options; the container may want the
    // codec's global header out of band.
    bool open(const AVCodec *codec, const OptionList &options, bool globalHeader, std::string &error);

    CodecContextPtr m_ctx;
};

// Decoded sound in, encoder-sized frames out, timed by counting samples.
class AudioQueue final
{
  public:
    ~AudioQueue();
    bool init(AVSampleFormat format, const AVChannelLayout &layout, int sampleRate, int frameSize);
    // Adds a frame whose first sample belongs at `pts` (1/sample rate). A gap
    // in the timestamps larger than `tolerance` samples is filled with silence.
    bool push(const AVFrame *frame, int64_t pts, int64_t tolerance);
    // Silence up to `pts` (the end of a piece that had no or shorter sound).
    bool fillSilenceUntil(int64_t pts);
    // Next frame for the encoder, leaving at least `reserve` samples queued;
    // with `final` also the short rest.
    bool pop(AVFrame *frame, bool final, int reserve = 0);
    // Drops queued samples from `pts` on (the tail of a joined piece that
    // outlasts its pictures).
    bool truncateTo(int64_t pts);
    bool started() const { return m_started; }
    int64_t endPts() const { return m_nextPts + available(); }

  private:
    int available() const;
    bool writeSilence(int64_t samples);

    AudioFifoPtr m_fifo;
    AVSampleFormat m_format = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_layout{};
    int m_rate = 0;
    int m_frameSize = 0;
    bool m_started = false;
    int64_t m_nextPts = 0; // time of the first sample still queued
};

} // namespace engine
