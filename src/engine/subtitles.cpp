/*
 * Reads text subtitles from a file or from a stream inside one into a sorted list of cues, moves
 * and clips those cues to an output's time span, and turns them into an ASS script or into encoded
 * packets. Each cue carries its times in microseconds and its text as the ASS event line FFmpeg's
 * decoders produce, which is what the script writer and the encoder both take. A file of its own
 * is checked as raw bytes first, and the same bytes decide the character set given to the decoder.
 * A small wrapper keeps a text in memory under a path that can be opened.
 */
#include "engine/subtitles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {
namespace {

constexpr AVRational kMicro{1, 1000000};
// A subtitle that does not say how long it shows stays until the next, at most this long.
constexpr int64_t kUnknownLengthUs = 5000000;
// Larger than any subtitle file: a film's worth of lines is a few hundred kilobytes.
constexpr size_t kMaxSubtitleFileBytes = 32u << 20;

// Walks lead bytes and counts the continuation bytes each one asks for. This tells UTF-8 from
// CP1252: an é stored as the single byte E9 asks for two continuation bytes, and a following space
// (20) is not one, so the text is refused.
bool validUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = 0;
        if (c < 0x80) {
            more = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        // The index of the last continuation byte must lie inside the string; a sequence cut off
        // at the end counts as invalid.
        if (more > 0 && i + more >= s.size()) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

bool startsWith(const std::string &s, const char *prefix, size_t n)
{
    return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0;
}

bool utf16Bom(const std::string &s)
{
    return startsWith(s, "\xFF\xFE", 2) || startsWith(s, "\xFE\xFF", 2);
}

// ASS time: H:MM:SS.cc
std::string assTime(int64_t us)
{
    // Negative times become 0 and the rest is cut to hundredths: 3725678900 µs is 372567 cs,
    // written 1:02:05.67.
    const int64_t cs = std::max<int64_t>(us, 0) / 10000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64 ":%02d:%02d.%02d", cs / 360000, static_cast<int>(cs / 6000 % 60),
                  static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100));
    return buf;
}

// Play size 384 x 288 (libass scales it to the picture): a 19-point line is a
// fifteenth of the picture's height whatever the output size.
const char *const kOwnHeader = "[Script Info]\n"
                               "ScriptType: v4.00+\n"
                               "PlayResX: 384\n"
                               "PlayResY: 288\n"
                               "ScaledBorderAndShadow: yes\n"
                               "WrapStyle: 0\n"
                               "\n"
                               "[V4+ Styles]\n"
                               "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                               "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                               "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                               "Style: Default,DejaVu Sans,19,&H00FFFFFF,&H000000FF,&H00101010,&H80000000,"
                               "0,0,0,0,100,100,0,0,1,1.4,0.6,2,20,20,14,1\n"
                               "\n";

// This field order is the one burnScript writes its Dialogue lines in; the two must change
// together.
const char *const kEventsHeader =
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

} // namespace

// Empty means that no conversion is asked of the decoder. Plain ASCII passes as UTF-8; bytes that
// are neither marked nor valid UTF-8 are taken as CP1252.
std::string subtitleFileCharset(const std::string &bytes)
{
    if (startsWith(bytes, "\xEF\xBB\xBF", 3) || utf16Bom(bytes) || validUtf8(bytes)) {
        return {};
    }
    return "CP1252";
}

// Returns the rest of a sentence about the file, or an empty string when nothing speaks against
// it. UTF-16 is settled before the byte loop, because its zero bytes would otherwise make it look
// like binary data.
std::string subtitleFileProblem(const std::string &bytes)
{
    size_t start = startsWith(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
    if (utf16Bom(bytes)) {
        return bytes.size() <= 2 ? "is empty" : std::string();
    }
    bool text = false;
    size_t controls = 0;
    for (size_t i = start; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) {
            return "is not a subtitle file";
        }
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') {
            ++controls;
        }
        text = text || (c > ' ');
    }
    if (!text) {
        return "is empty";
    }
    // More than one control character in fifty bytes is too many: a 1000-byte file passes with 20
    // and is refused with 21.
    if (controls * 50 > bytes.size()) {
        return "is not a subtitle file";
    }
    return {};
}

// A negative streamIndex means that fileName is a subtitle file of its own; otherwise the index
// names a stream inside a media file. On false, problem holds the rest of a sentence for the
// caller to put after a name.
bool readTextTrack(const std::string &fileName, int streamIndex, const std::atomic<bool> *abort, TextTrack &track,
                   std::string &problem)
{
    track = TextTrack{};
    std::string charset;
    if (streamIndex < 0) {
        std::ifstream in(fileName, std::ios::binary);
        if (!in) {
            problem = "cannot be read";
            return false;
        }
        std::string bytes;
        // One byte more than the limit is asked for, so that a file of exactly the limit can be
        // told from a larger one without knowing its size.
        bytes.resize(kMaxSubtitleFileBytes + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        if (bytes.size() > kMaxSubtitleFileBytes) {
            problem = "is too large for a subtitle file";
            return false;
        }
        problem = subtitleFileProblem(bytes);
        if (!problem.empty()) {
            return false;
        }
        charset = subtitleFileCharset(bytes);
    }

    // Allocated by hand so that the interrupt callback is already in place while the file is being
    // opened.
    AVFormatContext *raw = ff::avformat_alloc_context();
    if (!raw) {
        problem = "cannot be read (out of memory)";
        return false;
    }
    raw->interrupt_callback.callback = [](void *opaque) {
        // Runs in the thread reading the subtitles (a conversion thread).
        const auto *flag = static_cast<const std::atomic<bool> *>(opaque);
        // abort may be null, which means that the reading cannot be interrupted.
        return flag && flag->load() ? 1 : 0;
    };
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(abort);
    // On failure avformat_open_input frees the context itself, so the owning pointer takes it only
    // afterwards.
    if (ff::avformat_open_input(&raw, fileName.c_str(), nullptr, nullptr) < 0) {
        problem = streamIndex < 0 ? "is not a subtitle file" : "cannot be read";
        return false;
    }
    InputContextPtr ctx(raw);
    // A failed analysis is fatal only for a stream inside a media file; for a subtitle file the
    // stream check below decides.
    if (ff::avformat_find_stream_info(ctx.get(), nullptr) < 0 && streamIndex >= 0) {
        problem = "cannot be read";
        return false;
    }
    const int index = streamIndex < 0 ? 0 : streamIndex;
    if (index >= static_cast<int>(ctx->nb_streams) ||
        ctx->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        problem = "is not a subtitle file";
        return false;
    }
    const AVStream *st = ctx->streams[index];
    SubtitleDecoder decoder;
    std::string error;
    if (!decoder.open(st, charset, error) || decoder.isBitmap()) {
        // Two cases meet here: a decoder that opened but yields pictures, and one that did not
        // open and left its reason in error.
        problem = decoder.isOpen() ? "holds no text subtitles" : "cannot be read (" + error + ")";
        return false;
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        // Packets of the other streams are dropped by the demuxer, which spares reading a whole
        // film's pictures and sound.
        ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVCodecContext *dec = decoder.context();
    if (dec->subtitle_header && dec->subtitle_header_size > 0) {
        track.header.assign(reinterpret_cast<const char *>(dec->subtitle_header),
                            static_cast<size_t>(dec->subtitle_header_size));
    }
    track.ownStyles = st->codecpar->codec_id == AV_CODEC_ID_ASS || st->codecpar->codec_id == AV_CODEC_ID_SSA;

    PacketPtr packet = makePacket();
    int lines = 0;
    // An abort ends the loop just as the end of the file does; the cues read so far still go
    // through the steps below.
    while (!(abort && abort->load()) && ff::av_read_frame(ctx.get(), packet.get()) >= 0) {
        if (packet->stream_index != index || packet->pts == AV_NOPTS_VALUE) {
            ff::av_packet_unref(packet.get());
            continue;
        }
        // Counted before the duration check, so that lines includes the broken ones it is compared
        // with at the end.
        ++lines;
        if (packet->duration < 0) {
            // "00:00:05,000 --> 00:00:02,000": a line that ends before it starts.
            ++track.broken;
            ff::av_packet_unref(packet.get());
            continue;
        }
        const int64_t startUs = ff::av_rescale_q(packet->pts, st->time_base, kMicro);
        // The end is rescaled as a point in time, not as a length, so it rounds exactly like the
        // start of a cue on the same tick and the two meet without a gap.
        const int64_t endUs =
            packet->duration > 0 ? ff::av_rescale_q(packet->pts + packet->duration, st->time_base, kMicro) : startUs;
        AVSubtitle sub{};
        if (decoder.decode(packet.get(), sub)) {
            for (Cue &cue : cuesOf(sub)) {
                cue.startUs = startUs;
                cue.endUs = endUs;
                // Without a packet duration the decoder's display times supply the length. If they
                // have none either, end stays equal to start, which marks the cue for the loop
                // after sorting.
                if (endUs <= startUs) {
                    int64_t s = 0, e = 0;
                    subtitleTimes(sub, s, e);
                    cue.endUs = e > s ? startUs + (e - s) : startUs;
                }
                track.cues.push_back(std::move(cue));
            }
            ff::avsubtitle_free(&sub);
        }
        ff::av_packet_unref(packet.get());
    }
    // Sorting must come before the open ends are filled in, as they look at the following cue.
    // Being stable, it keeps lines with the same start in file order.
    std::stable_sort(track.cues.begin(), track.cues.end(),
                     [](const Cue &a, const Cue &b) { return a.startUs < b.startUs; });
    for (size_t i = 0; i < track.cues.size(); ++i) {
        Cue &cue = track.cues[i];
        if (cue.endUs <= cue.startUs) {
            // An open cue at 10 s ends at 12 s if the next starts then, but at 15 s if the next
            // starts at 30 s. When the next has the same start, it gives no usable end and the
            // full five seconds apply.
            const int64_t next = i + 1 < track.cues.size() ? track.cues[i + 1].startUs : INT64_MAX;
            cue.endUs = std::min(next > cue.startUs ? next : INT64_MAX, cue.startUs + kUnknownLengthUs);
        }
    }
    if (track.cues.empty()) {
        problem = track.broken > 0 ? "has broken timings" : lines > 0 ? "holds no text" : "holds no subtitles";
        return false;
    }
    // One broken line in ten is enough to refuse the track: 2 of 20 fails, 1 of 11 passes. There
    // is at least one line here, since a cue exists.
    if (track.broken * 10 >= lines) {
        problem = "has broken timings (" + std::to_string(track.broken) + " of " + std::to_string(lines) +
                  " lines end before they start)";
        return false;
    }
    return true;
}

// Shifts the cues and keeps what falls between 0 and lengthUs; a negative lengthUs sets no upper
// limit. With a shift of -2 s, a cue from 1 s to 4 s becomes 0 s to 2 s, and one that ends at 2 s
// is dropped.
std::vector<Cue> placeCues(std::vector<Cue> cues, int64_t shiftUs, int64_t lengthUs)
{
    std::vector<Cue> placed;
    for (Cue &cue : cues) {
        int64_t s = cue.startUs + shiftUs;
        int64_t e = cue.endUs + shiftUs;
        if (e <= 0 || (lengthUs >= 0 && s >= lengthUs) || e <= s) {
            continue;
        }
        cue.startUs = std::max<int64_t>(s, 0);
        cue.endUs = lengthUs >= 0 ? std::min(e, lengthUs) : e;
        placed.push_back(std::move(cue));
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Cue &a, const Cue &b) { return a.startUs < b.startUs; });
    return placed;
}

std::string burnScript(const TextTrack &track, const std::vector<Cue> &cues)
{
    std::string script;
    // The track's own header is used only if it came from ASS or SSA and has a style section; [V4
    // matches the section names of both. Other tracks get the built-in look.
    if (track.ownStyles && track.header.find("[V4") != std::string::npos) {
        script = track.header;
        if (!script.empty() && script.back() != '\n') {
            script += '\n';
        }
        if (script.find("[Events]") == std::string::npos) {
            script += kEventsHeader;
        }
    } else {
        script = kOwnHeader;
        script += kEventsHeader;
    }
    for (const Cue &cue : cues) {
        // ReadOrder,Layer,Style,... -> Dialogue: Layer,Start,End,Style,...
        const size_t first = cue.event.find(',');
        const size_t second = first == std::string::npos ? first : cue.event.find(',', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string layer = cue.event.substr(first + 1, second - first - 1);
        // Event 7,0,Default,,0,0,0,,Hello shown from 1 s to 3 s becomes Dialogue:
        // 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Hello. The read order is dropped, and the
        // remainder brings its own leading comma.
        script += "Dialogue: " + (layer.empty() ? std::string("0") : layer) + "," + assTime(cue.startUs) + "," +
                  assTime(cue.endUs) + cue.event.substr(second);
        script += '\n';
    }
    return script;
}

// The path made by create leads through this descriptor, so it stops working once the object is
// gone.
MemoryFile::~MemoryFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool MemoryFile::create(const std::string &contents)
{
    m_fd = ::memfd_create("veltrano-subtitles", MFD_CLOEXEC);
    if (m_fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < contents.size()) {
        // A write may take only part of the data; the loop goes on from where it stopped.
        const ssize_t n = ::write(m_fd, contents.data() + done, contents.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Set only after everything is written. Opening this path gives a reader its own position at
    // the start, so the descriptor need not be rewound. It names a file of this process only.
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
    return true;
}

// The context is built in a local pointer and moved to the member last, so a failed open leaves
// the member as it was.
bool SubtitleDecoder::open(const AVStream *stream, const std::string &charset, std::string &error)
{
    const AVCodec *codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for ") + ff::avcodec_get_name(stream->codecpar->codec_id);
        return false;
    }
    CodecContextPtr ctx(ff::avcodec_alloc_context3(codec));
    if (!ctx || ff::avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    ctx->pkt_timebase = stream->time_base;
    Dict options;
    if (!charset.empty()) {
        // Makes FFmpeg convert the packets' text from this character set to UTF-8 before decoding
        // it.
        options.set("sub_charenc", charset);
    }
    const int err = ff::avcodec_open2(ctx.get(), codec, options.dict());
    if (err < 0) {
        error = ff::errorText(err);
        return false;
    }
    m_ctx = std::move(ctx);
    return true;
}

// False as well while no decoder is open.
bool SubtitleDecoder::isBitmap() const
{
    const AVCodecDescriptor *d = m_ctx ? ff::avcodec_descriptor_get(m_ctx->codec_id) : nullptr;
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

// Needs an open decoder. After true the caller owns what sub holds and must call avsubtitle_free;
// after false there is nothing to free.
bool SubtitleDecoder::decode(AVPacket *packet, AVSubtitle &sub)
{
    int got = 0;
    if (ff::avcodec_decode_subtitle2(m_ctx.get(), &sub, &got, packet) < 0 || !got) {
        if (got) {
            ff::avsubtitle_free(&sub);
        }
        return false;
    }
    return true;
}

// Display times are milliseconds relative to pts: with pts 2000000, start 0 and end 1500 the
// result is 2000000 to 3500000 µs. An unknown end is reported as equal to the start.
void subtitleTimes(const AVSubtitle &sub, int64_t &startUs, int64_t &endUs)
{
    const int64_t base = sub.pts != AV_NOPTS_VALUE ? sub.pts : 0; // AV_TIME_BASE is 1/1000000
    startUs = base + static_cast<int64_t>(sub.start_display_time) * 1000;
    // An end not after the start, or a day (86400000 ms) or more away, counts as unknown.
    const bool known = sub.end_display_time > sub.start_display_time && sub.end_display_time < 86400000u;
    endUs = known ? base + static_cast<int64_t>(sub.end_display_time) * 1000 : startUs;
}

// Keeps only rectangles with ASS text, so a bitmap subtitle gives an empty list. Several texts in
// one subtitle become cues with the same times.
std::vector<Cue> cuesOf(const AVSubtitle &sub)
{
    std::vector<Cue> cues;
    int64_t start = 0, end = 0;
    subtitleTimes(sub, start, end);
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *r = sub.rects[i];
        if (r->type == SUBTITLE_ASS && r->ass && *r->ass) {
            cues.push_back(Cue{start, end, r->ass});
        }
    }
    return cues;
}

// An empty header is replaced by the built-in one, so the encoder has a style section and an event
// format to work from.
bool SubtitleEncoder::open(AVCodecID codec, const std::string &header, std::string &error)
{
    const AVCodec *enc = ff::avcodec_find_encoder(codec);
    if (!enc) {
        error = std::string("no subtitle encoder for ") + ff::avcodec_get_name(codec);
        return false;
    }
    CodecContextPtr ctx(ff::avcodec_alloc_context3(enc));
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    ctx->time_base = AVRational{1, 1000};
    std::string text = header;
    if (text.empty()) {
        text = kOwnHeader;
        text += kEventsHeader;
    }
    // Taken from FFmpeg's allocator because the codec context frees it. The extra zeroed byte ends
    // the text as a C string and is not counted in the size.
    ctx->subtitle_header = static_cast<uint8_t *>(ff::av_mallocz(text.size() + 1));
    if (!ctx->subtitle_header) {
        error = "out of memory";
        return false;
    }
    std::memcpy(ctx->subtitle_header, text.data(), text.size());
    ctx->subtitle_header_size = static_cast<int>(text.size());
    const int err = ff::avcodec_open2(ctx.get(), enc, nullptr);
    if (err < 0) {
        error = "Cannot open the subtitle encoder: " + ff::errorText(err);
        return false;
    }
    m_ctx = std::move(ctx);
    // Room for one encoded event; encode reuses it for each cue and copies the result out.
    m_buffer.resize(1 << 20);
    return true;
}

// Needs an open encoder and a cue that does not end before it starts, since the length is stored
// unsigned.
bool SubtitleEncoder::encode(const Cue &cue, AVPacket *packet)
{
    std::string event = cue.event;
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_ASS;
    // Points into the local copy, as the field wants writable text. The rectangle and its list are
    // locals too, so avsubtitle_free must not be called on sub.
    rect.ass = event.data();
    AVSubtitleRect *rects[1] = {&rect};
    AVSubtitle sub{};
    sub.format = 1;
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = cue.startUs;
    sub.start_display_time = 0;
    sub.end_display_time = static_cast<uint32_t>((cue.endUs - cue.startUs) / 1000);
    const int size = ff::avcodec_encode_subtitle(m_ctx.get(), m_buffer.data(), static_cast<int>(m_buffer.size()), &sub);
    if (size <= 0 || ff::av_new_packet(packet, size) < 0) {
        return false;
    }
    std::memcpy(packet->data, m_buffer.data(), static_cast<size_t>(size));
    // Milliseconds, matching the encoder's time base: a cue from 1500000 to 4000000 µs gets pts
    // 1500 and duration 2500.
    packet->pts = packet->dts = cue.startUs / 1000;
    packet->duration = (cue.endUs - cue.startUs) / 1000;
    return true;
}

} // namespace engine
