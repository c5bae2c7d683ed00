// Writing the output file: streams, header, interleaved packets with
// timestamps the container accepts, trailer.
#pragma once

#include "engine/ffptr.h"
#include "engine/optionparse.h"

#include <atomic>
#include <string>
#include <vector>

namespace engine {

class Muxer final
{
  public:
    ~Muxer();
    // `abort` (may be null) cuts a blocked write short; it is not the stop flag,
    // which must still let the trailer be written.
    bool create(const OutputSettings &settings, const std::atomic<bool> *abort, std::string &error);
    AVFormatContext *context() const { return m_ctx; }
    AVStream *addStream();
    bool needsGlobalHeader() const;

    bool writeHeader(const OutputSettings &settings, std::string &error);
    bool headerWritten() const { return m_headerWritten; }
    // Takes the packet (timestamps in `timeBase`) and writes it interleaved.
    bool write(AVPacket *packet, int streamIndex, AVRational timeBase, std::string &error);
    // Flushes the interleaving queue, writes the trailer and closes the file.
    bool finish(std::string &error);
    int64_t bytesWritten() const;

  private:
    static int interrupted(void *opaque);

    AVFormatContext *m_ctx = nullptr;
    bool m_headerWritten = false;
    bool m_closed = false;
    int64_t m_finalBytes = 0;
    std::vector<int64_t> m_lastDts; // per stream, in the stream's time base
};

} // namespace engine
