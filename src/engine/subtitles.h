// Subtitles on their way into an output: text lines read from a stream or a
// file beside the source (in its character set), encoded as a soft track, or
// burned into the pictures (text through libass, pictures drawn directly).
#pragma once

#include "engine/ffptr.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// One subtitle line. The event is an ASS event without its times, as the
// text decoders give it: "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text".
struct Cue {
    int64_t startUs = 0;
    int64_t endUs = 0;
    std::string event;
};

// The character set a text subtitle file is read in: empty for UTF-8 (or a
// file with a byte-order mark, which the reader follows), else Windows-1252,
// the set of most subtitles written on Western systems.
std::string subtitleFileCharset(const std::string &bytes);

// Why a subtitle file cannot be used ("is empty", "is not a subtitle file"),
// from its bytes; empty when it looks like text.
std::string subtitleFileProblem(const std::string &bytes);

// Every line of one text track.
struct TextTrack {
    std::string header;     // the decoder's ASS header (styles, play size)
    bool ownStyles = false; // an ASS/SSA source: its styles are kept when burned
    std::vector<Cue> cues;  // in the source's time, µs from its own start
    int broken = 0;         // lines whose end comes before their start, left out
};

// Reads all lines of a text track: streamIndex of a media file, or -1 for a
// subtitle file of its own (.srt, .ass), read in its character set. False
// with the reason when the file is empty, no subtitle file, or its times are
// broken (no line or a tenth of them ending before they start).
bool readTextTrack(const std::string &fileName, int streamIndex, const std::atomic<bool> *abort, TextTrack &track,
                   std::string &problem);

// The lines on the output's timeline: shifted by shiftUs, cut to
// [0, lengthUs) (lengthUs < 0: no end), without lines that fall outside, in order of start.
std::vector<Cue> placeCues(std::vector<Cue> cues, int64_t shiftUs, int64_t lengthUs);

// The ASS script that burns the lines into the picture. A text source's lines
// get the program's own style: DejaVu Sans (installed with the program), white
// with a dark outline, a fifteenth of the picture's height, at the bottom.
std::string burnScript(const TextTrack &track, const std::vector<Cue> &cues);

// A file that lives in memory only, with a path the libraries can open.
class MemoryFile final
{
  public:
    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    bool create(const std::string &contents);
    const std::string &path() const { return m_path; }

  private:
    int m_fd = -1;
    std::string m_path;
};

// Decoding the subtitle packets of one stream.
class SubtitleDecoder final
{
  public:
    // charset: as subtitleFileCharset, for text read from a file.
    bool open(const AVStream *stream, const std::string &charset, std::string &error);
    bool isOpen() const { return m_ctx != nullptr; }
    AVCodecContext *context() const { return m_ctx.get(); }
    bool isBitmap() const;
    // One packet; false when it gave no subtitle. The caller frees `sub` with avsubtitle_free.
    bool decode(AVPacket *packet, AVSubtitle &sub);

  private:
    CodecContextPtr m_ctx;
};

// The start and end of a decoded subtitle, µs in the stream's time (end not
// after start when the subtitle does not say).
void subtitleTimes(const AVSubtitle &sub, int64_t &startUs, int64_t &endUs);
// The text lines of a decoded subtitle.
std::vector<Cue> cuesOf(const AVSubtitle &sub);

// Text lines into packets of a soft subtitle track.
class SubtitleEncoder final
{
  public:
    bool open(AVCodecID codec, const std::string &header, std::string &error);
    AVCodecContext *context() const { return m_ctx.get(); }
    // The packet of one line, times in 1/1000 s.
    bool encode(const Cue &cue, AVPacket *packet);

  private:
    CodecContextPtr m_ctx;
    std::vector<uint8_t> m_buffer;
};

// Bitmap subtitles (DVD, Blu-ray, DVB) drawn into the pictures they belong to.
class BitmapSubtitles final
{
  public:
    // The picture size the subtitles are placed on (the decoder's), 0 when unknown.
    void setCanvas(int width, int height);
    // A decoded subtitle shown from startUs to endUs (end not after start:
    // until the next one). forcedOnly keeps the forced parts only.
    void add(const AVSubtitle &sub, int64_t startUs, int64_t endUs, bool forcedOnly);
    // Draws what shows at `us` into the picture; false when the picture's
    // format cannot be drawn on (it is then left as it is).
    bool draw(AVFrame *frame, int64_t us);

  private:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> pixels; // palette indexes, w x h
        std::vector<uint32_t> palette; // 0xAARRGGBB
    };
    struct Event {
        int64_t startUs = 0;
        int64_t endUs = 0;
        std::vector<Rect> rects;
    };
    std::vector<Event> m_events; // in order of start
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
};

} // namespace engine
