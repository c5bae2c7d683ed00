/*
 * Opens a media file through FFmpeg and turns what its headers and first packets tell into a text
 * report and into records for the file and its streams. LoadFile stores the opened format context
 * in m_state only after the stream information has been read, so a failed load leaves the probe
 * empty. The report and the getters then read that shared context, and with nothing loaded they
 * return an empty text, false or zero. Small helpers pick streams by type and turn missing values
 * into -1 or an empty string, so callers need not know FFmpeg's own markers.
 */
#include "engine/probe.h"
#include "engine/probestate.h"

#include "engine/avlib.h"
#include "engine/bitmap24.h"
#include "engine/colour.h"
#include "engine/orientation.h"
#include "engine/picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <vector>

namespace engine {
namespace {

constexpr const char *kLineBreak = "\r\n";


// printf's %f follows LC_NUMERIC, which a Qt application sets from the user's
// environment; the report must read the same everywhere.
std::string fixed2(double value)
{
    char buf[64];
    // to_chars writes no terminating zero, so the string is built from the returned end pointer.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr);
}

std::string printfText(const char *fmt, auto... args)
{
    char buf[256];
    // snprintf returns the length the full text would have had, not what it wrote. Without the
    // min, a text over 255 characters would make the string read past buf.
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return n < 0 ? std::string() : std::string(buf, std::min<size_t>(n, sizeof buf - 1));
}

std::string metaValue(const AVDictionary *dict, const char *key)
{
    // With flags 0 the whole key must match, in either case of letters. A missing tag and an empty
    // one look the same to the caller.
    const AVDictionaryEntry *e = ff::av_dict_get(dict, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

// Tags are free text; a line break inside one would split the report's lines.
std::string oneLine(std::string text)
{
    // Replaces character by character, so a CR LF pair becomes two blanks and the length stays the
    // same.
    for (char &c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// Reads the number a tag begins with and ignores the rest: "3/12" gives 3 and "2021-03-04" gives
// 2021. Empty text, other leading characters, a negative number or one too large for int give -1.
int leadingNumber(const std::string &text)
{
    size_t i = 0;
    // from_chars does not skip blanks itself and would reject " 7".
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    int value = 0;
    const auto res = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return res.ec == std::errc() && value >= 0 ? value : -1;
}

// creation_time as the muxers write it: "2021-03-04T05:06:07.000000Z" (UTC),
// some also with a blank instead of the T or without fraction and zone.
bool parseCreationTime(const std::string &text, int64_t &us, std::string &shown)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    // The count of 7 is tested first, so the range checks look at fields that were really read.
    // Second 60 is let through for leap seconds. On failure us and shown stay untouched.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s) != 7 ||
        (sep != 'T' && sep != 't' && sep != ' ') || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 60) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    int64_t fraction = 0;
    const size_t dot = text.find('.', 19);
    // The date and time take 19 characters when written with full digits, so a fraction can only
    // start at index 19.
    if (dot == 19) {
        int digits = 0;
        for (size_t i = dot + 1; i < text.size() && digits < 6 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            fraction = fraction * 10 + (text[i] - '0');
        }
        // Pads the fraction to microseconds: ".5" reads one digit and becomes 500000. Digits after
        // the sixth are dropped by the loop above.
        for (; digits < 6; ++digits) {
            fraction *= 10;
        }
    }
    // timegm takes the fields as UTC; mktime would shift the result by the machine's time zone.
    us = static_cast<int64_t>(timegm(&tm)) * 1000000 + fraction;
    shown = printfText("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return true;
}

// Goes by codec type alone, so a cover picture stored as a video stream is counted too. A null fmt
// gives 0.
int countStreams(const AVFormatContext *fmt, AVMediaType type)
{
    int n = 0;
    for (unsigned i = 0; fmt && i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == type) {
            ++n;
        }
    }
    return n;
}

// The n-th stream of a kind (from 0), as the conversion's stream choices count them.
int nthStream(const AVFormatContext *fmt, AVMediaType type, int n)
{
    for (unsigned i = 0; fmt && i < fmt->nb_streams; ++i) {
        const AVStream *st = fmt->streams[i];
        // n must be tested last: && then decrements it only for streams that match. With video,
        // audio, audio and n = 1, the first audio stream lowers n to 0 and the second is returned
        // as index 2. Cover pictures are passed over when video is asked for.
        if (st->codecpar->codec_type == type &&
            !(type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) && n-- == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Unlike nthStream, this does not pass over cover pictures. It returns -1 for a null fmt as well,
// which lets callers test for "no file" and "no such stream" at once.
int firstStream(const AVFormatContext *fmt, AVMediaType type)
{
    for (unsigned i = 0; fmt && i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == type) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Narrows a 64-bit value for a 32-bit field. Zero, negative and too large values become -1, so a
// rate of 3000000000 is reported as unknown instead of wrapping round.
int32_t knownOrMinusOne(int64_t value)
{
    return value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
}

AVRational frameRateOf(AVFormatContext *fmt, AVStream *st)
{
    const AVRational rate = ff::av_guess_frame_rate(fmt, st, nullptr);
    // Any unusable rate becomes 0/0, so callers need to test only num before they divide by den.
    return rate.num > 0 && rate.den > 0 ? rate : AVRational{0, 0};
}

// Builds the part after "Video: ". The size is the stored one, before any rotation, whereas
// GetVideoStreamInfo reports the upright size. Parts that are unknown are left out, except the
// pixel format.
std::string videoDetails(AVFormatContext *fmt, AVStream *st)
{
    const AVCodecParameters *par = st->codecpar;
    // The codec name is always followed by a comma: readers of the report cut it
    // out between "Video: " and the comma.
    std::string text = ff::avcodec_get_name(par->codec_id);
    const char *pix = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    text += ", ";
    text += pix ? pix : "unknown";
    if (par->width > 0 && par->height > 0) {
        text += printfText(", %dx%d", par->width, par->height);
        // The codec's sample aspect goes first; the container's is used when the codec gives none.
        const AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : st->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
            // Widened to 64 bits before multiplying, as the products can exceed int. For 720x576
            // with SAR 16:15 they are 11520 and 8640; dividing by their gcd 2880 gives DAR 4:3.
            int64_t dn = int64_t(par->width) * sar.num, dd = int64_t(par->height) * sar.den;
            const int64_t g = std::gcd(dn, dd);
            text += printfText(" [SAR %d:%d DAR %" PRId64 ":%" PRId64 "]", sar.num, sar.den, dn / g, dd / g);
        }
    }
    if (par->bit_rate > 0) {
        // The division drops the remainder, so 127999 bit/s reads as 127 kb/s.
        text += printfText(", %" PRId64 " kb/s", par->bit_rate / 1000);
    }
    const AVRational rate = frameRateOf(fmt, st);
    if (rate.num > 0) {
        text += ", " + fixed2(av_q2d(rate)) + " fps";
    }
    return text;
}

std::string audioDetails(const AVStream *st)
{
    const AVCodecParameters *par = st->codecpar;
    std::string text = ff::avcodec_get_name(par->codec_id);
    text += printfText(", %d Hz", par->sample_rate);
    if (par->ch_layout.nb_channels > 0) {
        // Files that only give a channel count (WAV, for one) would read
        // "1 channels"; the usual layout for that count says "mono".
        AVChannelLayout described{};
        if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            ff::av_channel_layout_default(&described, par->ch_layout.nb_channels);
        } else {
            ff::av_channel_layout_copy(&described, &par->ch_layout);
        }
        // Zeroed so that a failed description adds nothing instead of stray bytes.
        char layout[128] = {};
        ff::av_channel_layout_describe(&described, layout, sizeof layout);
        // A copied layout may own an allocated channel map, which has to be released here.
        ff::av_channel_layout_uninit(&described);
        text += ", ";
        text += layout;
    }
    if (const char *sfmt = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format))) {
        text += ", ";
        text += sfmt;
    }
    if (par->bit_rate > 0) {
        text += printfText(", %" PRId64 " kb/s", par->bit_rate / 1000);
    }
    return text;
}

// Puts one stream on one line, for instance "Stream #0.1(eng): Audio: aac, 48000 Hz, stereo, fltp,
// 128 kb/s". The index is the stream's place in the file, counted over all types. The caller must
// pass one below nb_streams.
std::string streamLine(AVFormatContext *fmt, unsigned index)
{
    AVStream *st = fmt->streams[index];
    std::string line = printfText("Stream #0.%u", index);
    const std::string language = metaValue(st->metadata, "language");
    if (!language.empty()) {
        line += "(" + oneLine(language) + ")";
    }
    line += ": ";
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        line += "Video: " + videoDetails(fmt, st);
        break;
    case AVMEDIA_TYPE_AUDIO:
        line += "Audio: " + audioDetails(st);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        line += std::string("Subtitle: ") + ff::avcodec_get_name(st->codecpar->codec_id);
        break;
    case AVMEDIA_TYPE_DATA:
        line += std::string("Data: ") + ff::avcodec_get_name(st->codecpar->codec_id);
        break;
    case AVMEDIA_TYPE_ATTACHMENT:
        line += std::string("Attachment: ") + ff::avcodec_get_name(st->codecpar->codec_id);
        break;
    default:
        line += "Unknown";
        break;
    }
    // The flag is separate from the codec type, so the note comes after the switch.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        line += " (attached pic)";
    }
    return line;
}

int64_t toMicroseconds(int64_t ts, AVRational timeBase)
{
    // AV_NOPTS_VALUE is a marker and not a time; rescaling it would produce a meaningless number.
    // A real 180000 in a 1/90000 time base becomes 2000000.
    return ts == AV_NOPTS_VALUE ? -1 : ff::av_rescale_q(ts, timeBase, kMicroseconds);
}

// What the video and audio records share: language, codec, times, bit rate.
template <typename Info> void fillCommonStreamInfo(Info &info, const AVStream *st)
{
    const AVCodecParameters *par = st->codecpar;
    info.Language = metaValue(st->metadata, "language");
    info.CodecName = ff::avcodec_get_name(par->codec_id);
    // StartTime and Duration stay in ticks of the stream's own time base; the fields ending in Us
    // hold the same times in microseconds.
    info.StartTime = st->start_time == AV_NOPTS_VALUE ? -1 : st->start_time;
    info.StartTimeUs = toMicroseconds(st->start_time, st->time_base);
    info.Duration = st->duration == AV_NOPTS_VALUE ? -1 : st->duration;
    info.DurationUs = toMicroseconds(st->duration, st->time_base);
    info.BitRate = knownOrMinusOne(par->bit_rate);
}

// Leaves the record's defaults in place when the profile is unknown, so the caller must have reset
// the record before. A profile number without a known name still sets Profile.
template <typename Info> void fillProfile(Info &info, const AVCodecParameters *par)
{
    if (par->profile == FF_PROFILE_UNKNOWN) {
        return;
    }
    info.Profile = par->profile;
    if (const char *name = ff::avcodec_profile_name(par->codec_id, par->profile)) {
        info.ProfileName = name;
    }
}

} // namespace


std::string formatProbeFileSize(int64_t bytes)
{
    constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    // The limits belong to the smaller unit: 1024 gives "1024 Byte", 1025 gives "1.00 KB" and
    // 1048576 gives "1024.00 KB".
    if (bytes <= kKB) {
        return std::to_string(bytes) + " Byte";
    }
    if (bytes <= kMB) {
        return fixed2(double(bytes) / kKB) + " KB";
    }
    if (bytes <= kGB) {
        return fixed2(double(bytes) / kMB) + " MB";
    }
    return fixed2(double(bytes) / kGB) + " GB";
}

std::string formatProbeTime(int64_t us)
{
    const bool negative = us < 0;
    // Negating as unsigned also works for the smallest int64_t, whose positive value does not fit
    // the signed type.
    const uint64_t t = negative ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    const uint64_t ms = t / 1000;
    // The precision pads with zeros: 3723004000 µs gives "01:02:03.004". Microseconds below a full
    // millisecond are cut off, not rounded.
    return (negative ? "-" : "") + printfText("%.2" PRIu64 ":%.2" PRIu64 ":%.2" PRIu64 ".%.3" PRIu64, ms / 3600000,
                                              ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// The State object is made once and kept for the probe's whole life. CloseFile resets its contents
// and not the pointer, so the methods here use m_state without a null check.
TAVProbe::TAVProbe() : m_state(std::make_unique<State>()) {}

TAVProbe::~TAVProbe()
{
    CloseFile();
}

bool TAVProbe::LoadFile(const std::string &fileName, const std::string &formatName)
{
    // Closed before anything can fail, so after a false return the previous file is gone too and
    // the getters cannot report its data.
    CloseFile();
    if (!librariesLoaded()) {
        setLastErrMsg("The FFmpeg libraries are not loaded");
        return false;
    }
    const AVInputFormat *inputFormat = nullptr;
    // A name the library does not know is an error; it does not fall back to detection.
    if (!formatName.empty()) {
        inputFormat = ff::av_find_input_format(formatName.c_str());
        if (!inputFormat) {
            setLastErrMsg("Unknown input format: " + formatName);
            return false;
        }
    }

    // Opening a FIFO blocks until a writer comes, and a folder is no media file:
    // refuse both rather than hang or report something puzzling.
    struct stat st {};
    // A failing stat is no error here, since the name may be a URL. avformat_open_input then
    // decides and supplies the message.
    if (stat(fileName.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            setLastErrMsg(fileName + ": " + ff::errorText(AVERROR(EISDIR)));
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            setLastErrMsg(fileName + ": not a regular file");
            return false;
        }
    }
    // A relative local name such as "a:b.mp4" would otherwise be taken for a
    // URL with protocol "a".
    std::string url = fileName;
    // A leading slash already rules out a protocol. The name must also exist on disk, so a true
    // URL is passed on unchanged.
    if (!fileName.empty() && fileName[0] != '/' && fileName.find(':') != std::string::npos &&
        stat(fileName.c_str(), &st) == 0) {
        url = "file:" + fileName;
    }

    AVFormatContext *raw = nullptr;
    int ret = ff::avformat_open_input(&raw, url.c_str(), inputFormat, nullptr);
    // On failure avformat_open_input has freed the context itself and left raw null, so there is
    // nothing to release.
    if (ret < 0) {
        setLastErrMsg(fileName + ": " + ff::errorText(ret));
        return false;
    }
    // From here fmt owns the context, and the early return below needs no clean-up of its own.
    FormatPtr fmt(raw);
    // Default probe sizes: adding many files stays quick, and the library still
    // reads enough to tell frame sizes and rates.
    ret = ff::avformat_find_stream_info(fmt.get(), nullptr);
    if (ret < 0) {
        setLastErrMsg(fileName + ": could not find codec parameters");
        return false;
    }

    State &s = *m_state;
    // Keeps the name as the caller gave it, without the "file:" prefix, because the report shows
    // it and asks the file system for its size.
    s.fileName = fileName;
    s.formatName = formatName;
    // Must come before the move below, which empties fmt. A file without video still loads; the
    // index is then -1.
    s.videoIndex = firstStream(fmt.get(), AVMEDIA_TYPE_VIDEO);
    s.format = std::move(fmt);
    return true;
}

// May be called with no file open, as LoadFile does on a new probe.
void TAVProbe::CloseFile()
{
    m_state->reset();
}

std::string TAVProbe::FileInfoText() const
{
    AVFormatContext *fmt = m_state->format.get();
    if (!fmt) {
        return {};
    }
    std::vector<std::string> lines;
    lines.push_back("File Name: " + m_state->fileName);
    lines.push_back(std::string("Format Name: ") + (fmt->iformat->name ? fmt->iformat->name : ""));
    lines.push_back(std::string("Format Long Name: ") + (fmt->iformat->long_name ? fmt->iformat->long_name : ""));

    std::error_code ec;
    // The file system is asked first. When it cannot tell, as for a URL, the size comes from the
    // open input; pb may be null for formats that do their own reading. A negative result is shown
    // as N/A.
    int64_t size = static_cast<int64_t>(std::filesystem::file_size(m_state->fileName, ec));
    if (ec) {
        size = fmt->pb ? ff::avio_size(fmt->pb) : -1;
    }
    lines.push_back("File Size: " + (size >= 0 ? formatProbeFileSize(size) : std::string("N/A")));

    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration >= 0) {
        // The container's duration and start time are in microseconds, as formatProbeTime expects,
        // unlike those of the streams.
        lines.push_back("Duration: " + formatProbeTime(fmt->duration));
    } else {
        lines.push_back("Duration: N/A");
    }
    if (fmt->start_time != AV_NOPTS_VALUE) {
        const int64_t start = fmt->start_time;
        // The sign is printed separately because whole seconds can be zero: -500000 µs would
        // otherwise lose its minus, and now reads "-0.500000". An unknown start time leaves out
        // the line, while duration and bit rate say N/A.
        const int64_t magnitude = start < 0 ? -start : start;
        lines.push_back(printfText("StartTime: %s%" PRId64 ".%.6" PRId64, start < 0 ? "-" : "", magnitude / 1000000,
                                   magnitude % 1000000));
    }
    if (fmt->bit_rate > 0) {
        lines.push_back(printfText("Bit Rate: %" PRId64 " kb/s", fmt->bit_rate / 1000));
    } else {
        lines.push_back("Bit Rate: N/A");
    }
    int64_t stampUs = 0;
    std::string stamp;
    // The line appears only for a tag that could be read; the tag as written is listed under
    // Metadata in either case. stampUs is needed just for the call.
    if (parseCreationTime(metaValue(fmt->metadata, "creation_time"), stampUs, stamp)) {
        lines.push_back("Time Stamp: " + stamp);
    }

    if (fmt->metadata && ff::av_dict_count(fmt->metadata) > 0) {
        lines.push_back("Metadata:");
        const AVDictionaryEntry *e = nullptr;
        // Handing the last entry back makes av_dict_get go on behind it, and null ends the loop.
        while ((e = ff::av_dict_get(fmt->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
            lines.push_back("  " + oneLine(e->key) + ": " + oneLine(e->value ? e->value : ""));
        }
    }
    for (unsigned i = 0; i < fmt->nb_programs; ++i) {
        const AVProgram *program = fmt->programs[i];
        // Shows the id stored in the file, not the position i in the list.
        std::string line = printfText("Program %d", program->id);
        const std::string name = metaValue(program->metadata, "service_name");
        if (!name.empty()) {
            line += ": " + oneLine(name);
        }
        lines.push_back(line);
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        lines.push_back(streamLine(fmt, i));
    }

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The break goes before every line but the first, so the report does not end with one.
        if (i > 0) {
            text += kLineBreak;
        }
        text += lines[i];
    }
    return text;
}

bool TAVProbe::GetFileStreamInfo(TFileStreamInfo &info)
{
    // Reset before the check, so a failed call leaves defaults and no values from an earlier file.
    // The other record getters do the same.
    info = TFileStreamInfo{};
    AVFormatContext *fmt = m_state->format.get();
    if (!fmt) {
        setLastErrMsg("no file loaded.");
        return false;
    }
    info.StartTime = fmt->start_time == AV_NOPTS_VALUE ? -1 : fmt->start_time;
    info.Duration = fmt->duration == AV_NOPTS_VALUE || fmt->duration < 0 ? -1 : fmt->duration;
    info.BitRate = fmt->bit_rate > 0 ? fmt->bit_rate : -1;
    std::string shown;
    // parseCreationTime writes Timestamp only on success, so the failed case is set here.
    if (!parseCreationTime(metaValue(fmt->metadata, "creation_time"), info.Timestamp, shown)) {
        info.Timestamp = -1;
    }
    // "date" goes before "year", and only its leading number is kept. Author falls back to
    // "artist" in the same way.
    std::string date = metaValue(fmt->metadata, "date");
    if (date.empty()) {
        date = metaValue(fmt->metadata, "year");
    }
    info.Year = leadingNumber(date);
    info.Track = leadingNumber(metaValue(fmt->metadata, "track"));
    info.Title = metaValue(fmt->metadata, "title");
    info.Author = metaValue(fmt->metadata, "author");
    if (info.Author.empty()) {
        info.Author = metaValue(fmt->metadata, "artist");
    }
    info.Copyright = metaValue(fmt->metadata, "copyright");
    info.Comment = metaValue(fmt->metadata, "comment");
    info.Album = metaValue(fmt->metadata, "album");
    info.Genre = metaValue(fmt->metadata, "genre");
    info.FormatName = fmt->iformat && fmt->iformat->name ? fmt->iformat->name : "";
    return true;
}

bool TAVProbe::GetVideoStreamInfo(TVideoStreamInfo &info)
{
    info = TVideoStreamInfo{};
    AVFormatContext *fmt = m_state->format.get();
    // A null fmt also gives -1, so this one test covers a probe with no file, and fmt may be used
    // freely after it.
    const int index = firstStream(fmt, AVMEDIA_TYPE_VIDEO);
    if (index < 0) {
        setLastErrMsg("no video stream.");
        return false;
    }
    AVStream *st = fmt->streams[index];
    const AVCodecParameters *par = st->codecpar;
    fillCommonStreamInfo(info, st);
    // The picture as it is shown: a phone's upright clip reports its upright size.
    const int rotation = streamRotation(st);
    // When swap holds, a stored 1920x1080 is reported as Width 1080 and Height 1920, while
    // CodedWidth and CodedHeight below keep 1920 and 1080.
    const bool swap = swapsSides(rotation);
    info.Width = par->width > 0 ? (swap ? par->height : par->width) : -1;
    info.Height = par->height > 0 ? (swap ? par->width : par->height) : -1;
    if (par->width > 0 && par->height > 0) {
        const AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : st->sample_aspect_ratio;
        // Width and Height are already upright here, so the sample aspect has to be turned by the
        // same rotation before they are combined.
        info.DisplayAspect = displayAspect(info.Width, info.Height, uprightSampleAspect(sar, rotation));
    }
    info.PixelFormat = par->format;
    const AVRational rate = frameRateOf(fmt, st);
    if (rate.num > 0) {
        info.FrameRateNum = rate.num;
        info.FrameRateDen = rate.den;
    }
    fillProfile(info, par);
    info.Level = par->level >= 0 ? par->level : -1;
    info.CodedWidth = par->width > 0 ? par->width : -1;
    info.CodedHeight = par->height > 0 ? par->height : -1;
    // There is no descriptor for an unknown pixel format; the three fields then keep their
    // defaults. The shifts are powers of two: 1 and 1 for 4:2:0 mean a 1920x1080 picture has
    // 960x540 chroma samples.
    if (const AVPixFmtDescriptor *desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
        info.BitsPerComponent = desc->comp[0].depth;
        info.ChromaShiftX = desc->log2_chroma_w;
        info.ChromaShiftY = desc->log2_chroma_h;
    }
    // The colour fields take FFmpeg's enum numbers as they are; "unspecified" is passed on and not
    // turned into -1.
    info.ColorPrimaries = par->color_primaries;
    info.ColorTransfer = par->color_trc;
    info.ColorSpace = par->color_space;
    info.ColorRange = par->color_range;
    info.ReorderDelay = par->video_delay >= 0 ? par->video_delay : -1;
    info.FieldOrder = par->field_order != AV_FIELD_UNKNOWN ? par->field_order : -1;
    return true;
}

// Shorthand for the first audio stream.
bool TAVProbe::GetAudioStreamInfo(TAudioStreamInfo &info)
{
    return GetAudioStreamInfo(0, info);
}

bool TAVProbe::GetAudioStreamInfo(int n, TAudioStreamInfo &info)
{
    info = TAudioStreamInfo{};
    AVFormatContext *fmt = m_state->format.get();
    // n counts audio streams, not file indexes; a negative n or one past the last stream finds
    // nothing.
    const int index = nthStream(fmt, AVMEDIA_TYPE_AUDIO, n);
    if (index < 0) {
        setLastErrMsg("no audio stream.");
        return false;
    }
    const AVStream *st = fmt->streams[index];
    const AVCodecParameters *par = st->codecpar;
    fillCommonStreamInfo(info, st);
    info.Channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : -1;
    info.SampleRate = par->sample_rate > 0 ? par->sample_rate : -1;
    info.SampleFormat = par->format;
    fillProfile(info, par);
    info.Title = metaValue(st->metadata, "title");
    info.IsDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
    return true;
}

bool TAVProbe::GetSubtitleStreamInfo(int n, TSubtitleStreamInfo &info)
{
    info = TSubtitleStreamInfo{};
    AVFormatContext *fmt = m_state->format.get();
    const int index = nthStream(fmt, AVMEDIA_TYPE_SUBTITLE, n);
    if (index < 0) {
        setLastErrMsg("no subtitle stream.");
        return false;
    }
    const AVStream *st = fmt->streams[index];
    info.Language = metaValue(st->metadata, "language");
    info.CodecName = ff::avcodec_get_name(st->codecpar->codec_id);
    info.Title = metaValue(st->metadata, "title");
    info.IsDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
    info.IsForced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(st->codecpar->codec_id);
    // Tells subtitles stored as pictures from those stored as text; a codec without a descriptor
    // counts as text.
    info.IsBitmap = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
    return true;
}

// Cover pictures are included, so a music file with embedded artwork can report a video stream.
int TAVProbe::VideoStreamCount() const
{
    return countStreams(m_state->format.get(), AVMEDIA_TYPE_VIDEO);
}

// Uses the same type test as nthStream does for audio, so 0 up to this count minus one are the
// valid n for GetAudioStreamInfo.
int TAVProbe::AudioStreamCount() const
{
    return countStreams(m_state->format.get(), AVMEDIA_TYPE_AUDIO);
}

// Gives the range of n for GetSubtitleStreamInfo in the same way, and 0 when no file is loaded.
int TAVProbe::SubtitleStreamCount() const
{
    return countStreams(m_state->format.get(), AVMEDIA_TYPE_SUBTITLE);
}

} // namespace engine
