// Decoding one input stream into frames.
#pragma once

#include "engine/ffptr.h"
#include "engine/filter.h"

#include <string>

namespace engine {

class Decoder final
{
  public:
    bool open(const AVStream *stream, std::string &error);
    bool isOpen() const { return m_ctx != nullptr; }
    AVCodecContext *context() const { return m_ctx.get(); }

    // Sends a packet (nullptr drains). Broken data is counted, not fatal.
    int send(const AVPacket *packet);
    // 0 with a frame, AVERROR(EAGAIN) when more input is needed, AVERROR_EOF when drained.
    // Pictures come deinterlaced when a plan says so.
    int receive(AVFrame *frame);
    void setDeinterlace(const DeinterlacePlan &plan);

    int64_t decodedFrames() const { return m_frames; }
    int64_t errors() const { return m_errors; }

  private:
    int receiveDecoded(AVFrame *frame);

    CodecContextPtr m_ctx;
    Deinterlacer m_deinterlacer;
    AVRational m_timeBase{1, 1};
    int64_t m_nextPts = AV_NOPTS_VALUE; // predicted when a frame carries no time
    int64_t m_frames = 0;
    int64_t m_errors = 0;
};

} // namespace engine
