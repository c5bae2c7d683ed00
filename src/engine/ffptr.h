// Owning pointers for the FFmpeg objects the engine holds: each frees its
// object through the loaded function table.
#pragma once

#include "engine/avlib.h"

#include <memory>

namespace engine {

// Ties each FFmpeg object to a unique_ptr whose stateless deleter calls the matching free function
// in the loaded table. unique_ptr skips its deleter when empty, so an empty pointer needs no
// library, but a filled one must be destroyed while the table is still loaded. Where FFmpeg wants
// a pointer to the pointer, the deleter passes the address of its own parameter, and only that
// copy is set to null.
struct InputContextDeleter {
    void operator()(AVFormatContext *c) const { ff::avformat_close_input(&c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *c) const { ff::avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { ff::av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { ff::av_packet_free(&p); }
};
struct GraphDeleter {
    void operator()(AVFilterGraph *g) const { ff::avfilter_graph_free(&g); }
};
struct SwsDeleter {
    void operator()(SwsContext *s) const { ff::sws_freeContext(s); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo *f) const { ff::av_audio_fifo_free(f); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// Empty when the allocation fails, so test the result before use.
inline FramePtr makeFrame()
{
    return FramePtr(ff::av_frame_alloc());
}
inline PacketPtr makePacket()
{
    return PacketPtr(ff::av_packet_alloc());
}

// An AVDictionary freed on scope exit; pass dict() where FFmpeg wants AVDictionary **.
class Dict final
{
  public:
    Dict() = default;
    ~Dict() { ff::av_dict_free(&m_dict); }
    // A copy would hold the same dictionary and free it twice.
    Dict(const Dict &) = delete;
    Dict &operator=(const Dict &) = delete;
    // A call may replace the dictionary through this address, for example with the options it did
    // not use; the destructor frees whatever is left.
    AVDictionary **dict() { return &m_dict; }
    AVDictionary *get() const { return m_dict; }
    // With flags 0 FFmpeg copies both strings and overwrites an existing key.
    void set(const std::string &key, const std::string &value)
    {
        ff::av_dict_set(&m_dict, key.c_str(), value.c_str(), 0);
    }

  private:
    AVDictionary *m_dict = nullptr;
};

} // namespace engine
