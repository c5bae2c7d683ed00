// Writing the output file: streams, header, interleaved packets with
// timestamps the container accepts, trailer.
#pragma once

#include "engine/ffptr.h"
#include "engine/optionparse.h"

#include <atomic>
#include <string>
#include <vector>

namespace engine {

// One chapter, on a file's or the output's timeline.
struct Chapter {
    int64_t startUs = 0;
    int64_t endUs = 0;
    std::string title;
};

// The chapters of an input, µs on its own timeline, as it lists them.
std::vector<Chapter> chaptersOf(const AVFormatContext *input);
// Chapters moved onto the output: shifted by shiftUs and cut to [0, lengthUs)
// (lengthUs < 0: no end), in order of start, each lasting until the next
// begins, from 0 on (an untitled one first when the list begins later);
// those that end up empty go.
std::vector<Chapter> placeChapters(std::vector<Chapter> chapters, int64_t shiftUs, int64_t lengthUs);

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

    // The output's chapters; set before the header, and again before the end
    // (MP4 writes them with its index at the end).
    void setChapters(const std::vector<Chapter> &chapters);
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
