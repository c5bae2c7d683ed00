#include "engine/optionparse.h"

#include "engine/numtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace engine {
namespace {

std::string trim(const std::string &s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

std::string lower(std::string s)
{
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string format(const char *fmt, const std::string &a)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

bool parseBool(const std::string &text, bool &value)
{
    const std::string t = lower(trim(text));
    if (t.empty() || t == "1" || t == "true" || t == "yes" || t == "on") {
        value = true;
        return true;
    }
    if (t == "0" || t == "false" || t == "no" || t == "off") {
        value = false;
        return true;
    }
    double d = 0;
    if (parseNumber(t, d)) {
        value = d != 0;
        return true;
    }
    return false;
}

bool parseInt(const std::string &text, int32_t &value)
{
    double d = 0;
    if (!parseNumber(text, d) || d < -2147483648.0 || d > 2147483647.0) {
        return false;
    }
    value = static_cast<int32_t>(std::llround(d));
    return true;
}

// A four-character code, or a number written as the tool accepts it.
bool parseTag(const std::string &text, uint32_t &tag)
{
    if (text.empty()) {
        tag = 0;
        return true;
    }
    char *end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 0);
    if (end && *end == '\0' && !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        tag = static_cast<uint32_t>(n);
        return true;
    }
    if (text.size() != 4) {
        return false;
    }
    tag = MKTAG(text[0], text[1], text[2], text[3]);
    return true;
}

// Display aspect as "N:M" or a decimal number.
bool parseAspect(const std::string &text, AVRational &aspect)
{
    const std::string t = trim(text);
    double value = 0;
    const size_t colon = t.find(':');
    if (colon != std::string::npos) {
        double n = 0;
        double d = 0;
        if (!parseNumber(t.substr(0, colon), n) || !parseNumber(t.substr(colon + 1), d) || d == 0) {
            return false;
        }
        value = n / d;
    } else if (!parseNumber(t, value)) {
        return false;
    }
    if (!(value > 0) || value > 1000) {
        return false;
    }
    aspect = ff::av_d2q(value, 255);
    return aspect.num > 0 && aspect.den > 0;
}

// Delphi TDateTime (days since 1899-12-30, local time; 0 = now) as ISO 8601 UTC.
std::string creationTime(double timestamp)
{
    std::time_t t = 0;
    if (timestamp == 0) {
        t = std::time(nullptr);
    } else {
        const double days = std::floor(timestamp);
        const double secondsOfDay = std::round((timestamp - days) * 86400.0);
        std::tm local{};
        local.tm_year = 1899 - 1900;
        local.tm_mon = 11;
        local.tm_mday = 30 + static_cast<int>(days);
        local.tm_sec = static_cast<int>(secondsOfDay);
        local.tm_isdst = -1;
        t = std::mktime(&local);
    }
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return buf;
}

const AVOption *findOption(const AVClass *cls, const char *name, int flags = 0)
{
    if (!cls) {
        return nullptr;
    }
    const AVClass *c = cls;
    return ff::av_opt_find(&c, name, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ);
}

bool encoderHasOption(const AVCodec *codec, const std::string &name, int mediaFlag)
{
    if (!codec) {
        return false;
    }
    if (codec->priv_class && findOption(codec->priv_class, name.c_str())) {
        return true;
    }
    return findOption(ff::avcodec_get_class(), name.c_str(), mediaFlag | AV_OPT_FLAG_ENCODING_PARAM) != nullptr;
}

bool anyEncoderHasOption(const std::string &name)
{
    void *it = nullptr;
    while (const AVCodec *codec = ff::av_codec_iterate(&it)) {
        if (ff::av_codec_is_encoder(codec) && codec->priv_class && findOption(codec->priv_class, name.c_str())) {
            return true;
        }
    }
    return false;
}

// Encoder names this build of the libraries lacks, with what stands in for them.
struct EncoderSubstitute {
    const char *name;
    const char *with;
    bool monoSpeech;
};
const EncoderSubstitute kSubstitutes[] = {
    {"libfaac", "aac", false},
    {"libvo_aacenc", "aac", false},
    {"libaacplus", "aac", false},
    {"libfdk_aac", "aac", false},
    {"libopencore_amrnb", "aac", true},
    {"libvo_amrnbenc", "aac", true},
    {"libamr_nb", "aac", true},
    {"amr_nb", "aac", true},
    {"amrnb", "aac", true},
    {"libopencore_amrwb", "aac", true},
    {"libvo_amrwbenc", "aac", true},
    {"libamr_wb", "aac", true},
    {"amr_wb", "aac", true},
    {"amrwb", "aac", true},
};

struct TargetPreset {
    const char *format;
    const char *videoCodec;
    const char *audioCodec;
    const char *sizePal;
    const char *sizeNtsc;
    int videoBitrate, maxRate, minRate, bufSize;
    int audioBitrate, sampleRate, channels;
    int packetSize, muxRate;
    float muxPreload;
};
const TargetPreset kTargets[] = {
    {"vcd", "mpeg1video", "mp2", "352x288", "352x240", 1150000, 1150000, 1150000, 40 * 1024 * 8, 224000, 44100, 2, 2324,
     1411200, 0.44f},
    {"svcd", "mpeg2video", "mp2", "480x576", "480x480", 2040000, 2516000, 0, 224 * 1024 * 8, 224000, 44100, -1, 2324,
     -1, -1},
    {"dvd", "mpeg2video", "ac3", "720x576", "720x480", 6000000, 9000000, 0, 224 * 1024 * 8, 448000, 48000, -1, 2048,
     10080000, -1},
};

// Which norm "auto" picks: the source's frame rate, then its height, then the default.
bool sourceIsPal(const SourceFacts &src, int defaultNorm)
{
    if (src.frameRate.num > 0 && src.frameRate.den > 0) {
        const double fps = av_q2d(src.frameRate);
        if (std::fabs(fps - 25) < 0.01 || std::fabs(fps - 50) < 0.01) {
            return true;
        }
        if (std::fabs(fps - 30000.0 / 1001) < 0.01 || std::fabs(fps - 24000.0 / 1001) < 0.01 ||
            std::fabs(fps - 60000.0 / 1001) < 0.01) {
            return false;
        }
    }
    if (src.height == 576 || src.height == 288) {
        return true;
    }
    if (src.height == 480 || src.height == 240) {
        return false;
    }
    return defaultNorm == 1;
}

class Merger
{
  public:
    Merger(TOutputOptions &o, OutputSettings &out) : m_o(o), m_out(out) {}

    // Applies one ExtOptions line unless the record already sets that option.
    bool apply(const std::string &rawName, const std::string &value, std::string &error);

  private:
    template <typename T> static void setIf(T &field, const T &unset, const T &value)
    {
        if (field == unset) {
            field = value;
        }
    }
    bool setInt(int32_t &field, const std::string &value, const std::string &name, std::string &error)
    {
        int32_t v = 0;
        if (!parseInt(value, v)) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        setIf<int32_t>(field, -1, v);
        return true;
    }
    bool setBool(bool &field, const std::string &value, const std::string &name, std::string &error)
    {
        bool v = false;
        if (!parseBool(value, v)) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        if (!field) {
            field = v;
        }
        return true;
    }
    bool setTime(int64_t &field, const std::string &value, const std::string &name, std::string &error)
    {
        int64_t us = 0;
        if (!parseDuration(value, us)) {
            error = "Invalid duration specification for " + name + ": " + value;
            return false;
        }
        setIf<int64_t>(field, kTimeNotSet, us);
        return true;
    }
    void setString(std::string &field, const std::string &value) { setIf<std::string>(field, std::string(), value); }

    TOutputOptions &m_o;
    OutputSettings &m_out;
};

bool Merger::apply(const std::string &rawName, const std::string &value, std::string &error)
{
    const std::string name = lower(rawName);
    TOutputOptions &o = m_o;
    if (name == "f") {
        setString(o.FileFormat, value);
    } else if (name == "ss") {
        return setTime(o.StartTime, value, name, error);
    } else if (name == "t") {
        return setTime(o.RecordingTime, value, name, error);
    } else if (name == "acodec" || name == "c:a" || name == "codec:a") {
        setString(o.AudioCodec, value);
    } else if (name == "vcodec" || name == "c:v" || name == "codec:v") {
        setString(o.VideoCodec, value);
    } else if (name == "scodec" || name == "c:s" || name == "codec:s") {
        setString(o.SubtitleCodec, value);
    } else if (name == "an") {
        return setBool(o.AudioDisable, value, name, error);
    } else if (name == "vn") {
        return setBool(o.VideoDisable, value, name, error);
    } else if (name == "sn") {
        return setBool(o.SubtitleDisable, value, name, error);
    } else if (name == "vol") {
        return setInt(o.AudioVolume, value, name, error);
    } else if (name == "ac") {
        return setInt(o.AudioChannels, value, name, error);
    } else if (name == "ar") {
        return setInt(o.AudioSampleRate, value, name, error);
    } else if (name == "ab" || name == "b:a") {
        return setInt(o.AudioBitrate, value, name, error);
    } else if (name == "abt") {
        return setInt(o.AudioBitrateTolerance, value, name, error);
    } else if (name == "async") {
        int32_t v = 0;
        if (!parseInt(value, v)) {
            error = "Invalid value '" + value + "' for option 'async'";
            return false;
        }
        setIf<int32_t>(o.AudioSync, 0, v);
    } else if (name == "atag" || name == "tag:a") {
        setString(o.AudioTag, value);
    } else if (name == "alang") {
        setString(o.AudioLanguage, value);
    } else if (name == "r") {
        setString(o.FrameRate, value);
    } else if (name == "s") {
        setString(o.FrameSize, value);
    } else if (name == "aspect") {
        setString(o.Aspect, value);
    } else if (name == "croptop") {
        return setInt(o.CropTop, value, name, error);
    } else if (name == "cropbottom") {
        return setInt(o.CropBottom, value, name, error);
    } else if (name == "cropleft") {
        return setInt(o.CropLeft, value, name, error);
    } else if (name == "cropright") {
        return setInt(o.CropRight, value, name, error);
    } else if (name == "padtop") {
        return setInt(o.PadTop, value, name, error);
    } else if (name == "padbottom") {
        return setInt(o.PadBottom, value, name, error);
    } else if (name == "padleft") {
        return setInt(o.PadLeft, value, name, error);
    } else if (name == "padright") {
        return setInt(o.PadRight, value, name, error);
    } else if (name == "padcolor") {
        uint8_t rgba[4] = {};
        if (ff::av_parse_color(rgba, value.c_str(), -1, nullptr) < 0) {
            error = "Invalid pad color '" + value + "'";
            return false;
        }
        setIf<uint32_t>(o.PadColor, 0, rgba[0] | (rgba[1] << 8) | (rgba[2] << 16));
    } else if (name == "g") {
        return setInt(o.GopSize, value, name, error);
    } else if (name == "b" || name == "vb" || name == "b:v") {
        return setInt(o.VideoBitrate, value, name, error);
    } else if (name == "maxrate") {
        return setInt(o.VideoMaxRate, value, name, error);
    } else if (name == "minrate") {
        return setInt(o.VideoMinRate, value, name, error);
    } else if (name == "bt") {
        return setInt(o.VideoBitrateTolerance, value, name, error);
    } else if (name == "bufsize") {
        return setInt(o.VideoBufSize, value, name, error);
    } else if (name == "vsync") {
        const std::string v = lower(value);
        int32_t n = -1;
        if (v == "auto") {
            n = -1;
        } else if (v == "passthrough") {
            n = 0;
        } else if (v == "cfr") {
            n = 1;
        } else if (v == "vfr" || v == "drop") {
            n = 2;
        } else if (!parseInt(v, n) || n < -1 || n > 3) {
            error = "Invalid value '" + value + "' for option 'vsync'";
            return false;
        }
        setIf<int32_t>(o.VideoSync, -1, n == 3 ? 2 : n);
    } else if (name == "vtag" || name == "tag:v") {
        setString(o.VideoTag, value);
    } else if (name == "vfilters" || name == "vf" || name == "filter:v") {
        setString(o.VideoFilters, value);
    } else if (name == "af" || name == "filter:a") {
        if (m_out.audioFilters.empty()) {
            m_out.audioFilters = value;
        }
    } else if (name == "vlang") {
        setString(o.VideoLanguage, value);
    } else if (name == "slang") {
        setString(o.SubtitleLanguage, value);
    } else if (name == "packetsize") {
        return setInt(o.PacketSize, value, name, error);
    } else if (name == "muxrate") {
        return setInt(o.MuxRate, value, name, error);
    } else if (name == "muxdelay" || name == "muxpreload") {
        double d = 0;
        if (!parseNumber(value, d)) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        setIf<float>(name == "muxdelay" ? o.MuxDelay : o.MuxPreload, -1.0f, static_cast<float>(d));
    } else if (name == "isync") {
        return setBool(o.InputSync, value, name, error);
    } else if (name == "copyts") {
        return setBool(o.CopyTimestamps, value, name, error);
    } else if (name == "target") {
        std::string v = lower(value);
        int32_t norm = 0;
        for (const auto &[prefix, n] : {std::pair{"pal-", 1}, std::pair{"ntsc-", 2}, std::pair{"film-", 2}}) {
            if (v.rfind(prefix, 0) == 0) {
                norm = n;
                v = v.substr(std::string(prefix).size());
            }
        }
        const int32_t target = v == "vcd" ? 1 : v == "svcd" ? 2 : v == "dvd" ? 3 : -1;
        if (target < 0) {
            error = "Unknown target: " + value;
            return false;
        }
        if (o.Target == 0) {
            o.Target = target;
            if (o.TargetNorm == 0) {
                o.TargetNorm = norm;
            }
        }
    } else if (name == "vpre" || name == "pre:v") {
        setString(o.VideoPreset, value);
    } else if (name == "apre" || name == "pre:a") {
        setString(o.AudioPreset, value);
    } else if (name == "spre" || name == "pre:s") {
        setString(o.SubtitlePreset, value);
    } else if (name == "title") {
        setString(o.Metadata.Title, value);
    } else if (name == "author" || name == "artist") {
        setString(o.Metadata.Author, value);
    } else if (name == "copyright") {
        setString(o.Metadata.Copyright, value);
    } else if (name == "comment") {
        setString(o.Metadata.Comment, value);
    } else if (name == "album") {
        setString(o.Metadata.Album, value);
    } else if (name == "genre") {
        setString(o.Metadata.Genre, value);
    } else if (name == "year") {
        return setInt(o.Metadata.Year, value, name, error);
    } else if (name == "track") {
        return setInt(o.Metadata.Track, value, name, error);
    } else if (name == "metadata") {
        const size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "Invalid metadata specification: " + value;
            return false;
        }
        m_out.metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "pix_fmt") {
        m_out.pixelFormat = value;
    } else if (name == "sws_flags") {
        m_out.scaleFlags = value;
    } else if (name == "vframes" || name == "frames:v") {
        double d = 0;
        if (!parseNumber(value, d) || d < 0) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        m_out.maxVideoFrames = static_cast<int64_t>(d);
    } else if (name == "qscale" || name == "q" || name == "q:v" || name == "qscale:v" || name == "q:a" ||
               name == "qscale:a") {
        double d = 0;
        if (!parseNumber(value, d) || d < 0) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        (name.back() == 'a' ? m_out.audioQScale : m_out.videoQScale) = static_cast<int>(std::lround(d));
    } else {
        // Any other name is an option of an encoder or of the muxer; sorted out
        // once the encoders are known.
        m_out.formatOptions.emplace_back("?" + rawName, value);
    }
    return true;
}

void applyTargetPreset(TOutputOptions &o, const SourceFacts &src, OutputSettings &out)
{
    if (o.Target < 1 || o.Target > 3) {
        return;
    }
    const TargetPreset &p = kTargets[o.Target - 1];
    const bool pal = o.TargetNorm == 1 || (o.TargetNorm == 0 && sourceIsPal(src, o.TargetDefaultNorm));
    auto setS = [](std::string &f, const char *v) {
        if (f.empty()) {
            f = v;
        }
    };
    auto setI = [](int32_t &f, int v) {
        if (f == -1 && v >= 0) {
            f = v;
        }
    };
    setS(o.FileFormat, p.format);
    setS(o.VideoCodec, p.videoCodec);
    setS(o.AudioCodec, p.audioCodec);
    setS(o.FrameSize, pal ? p.sizePal : p.sizeNtsc);
    setS(o.FrameRate, pal ? "25" : "30000/1001");
    setI(o.GopSize, pal ? 15 : 18);
    setI(o.VideoBitrate, p.videoBitrate);
    setI(o.VideoMaxRate, p.maxRate);
    setI(o.VideoMinRate, p.minRate);
    setI(o.VideoBufSize, p.bufSize);
    setI(o.AudioBitrate, p.audioBitrate);
    setI(o.AudioSampleRate, p.sampleRate);
    setI(o.AudioChannels, p.channels);
    setI(o.PacketSize, p.packetSize);
    setI(o.MuxRate, p.muxRate);
    if (o.MuxPreload < 0 && p.muxPreload > 0) {
        o.MuxPreload = p.muxPreload;
    }
    if (out.pixelFormat.empty()) {
        out.pixelFormat = "yuv420p";
    }
    if (o.Target == 2) {
        out.videoCodecOptions.emplace_back("scan_offset", "1");
    }
}

// Old preset-file names of the H.264 encoder, mapped onto its own presets.
bool mapVideoPreset(const std::string &preset, const AVCodec *encoder, OptionList &opts, std::string &error)
{
    if (preset.empty()) {
        return true;
    }
    std::string name = lower(preset);
    const std::string encName = encoder ? encoder->name : "";
    if (name.rfind(encName + "-", 0) == 0 && !encName.empty()) {
        name = name.substr(encName.size() + 1);
    } else if (name.rfind("libx264-", 0) == 0) {
        name = name.substr(8);
    }
    if (encName != "libx264" && encName != "libx264rgb") {
        // Preset files of other encoders do not exist in this build; the
        // encoder's own defaults stand in for them.
        return true;
    }
    static const char *const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                           "medium",    "slow",      "slower",   "veryslow", "placebo"};
    std::string x264Preset;
    std::string profile;
    bool lossless = false;
    if (name == "default" || name == "normal" || name == "medium") {
        x264Preset = "medium";
    } else if (name == "hq") {
        x264Preset = "slow";
    } else if (name == "max") {
        x264Preset = "placebo";
    } else if (name == "baseline" || name == "main" || name == "high") {
        profile = name;
    } else if (name == "ipod320" || name == "ipod640") {
        x264Preset = "medium";
        profile = "baseline";
    } else if (name.rfind("lossless_", 0) == 0) {
        x264Preset = name.substr(9);
        lossless = true;
    } else {
        x264Preset = name;
    }
    if (!x264Preset.empty()) {
        bool known = false;
        for (const char *p : kPresets) {
            known = known || x264Preset == p;
        }
        if (!known) {
            error = "File for preset '" + preset + "' not found";
            return false;
        }
        opts.emplace_back("preset", x264Preset);
    }
    if (!profile.empty()) {
        opts.emplace_back("profile", profile);
    }
    if (lossless) {
        opts.emplace_back("qp", "0");
    }
    return true;
}

bool resolveEncoder(const std::string &requested, AVMediaType type, OutputSettings &out, const AVCodec *&encoder,
                    bool &monoSpeech, std::string &error)
{
    monoSpeech = false;
    std::string name = lower(trim(requested));
    for (const EncoderSubstitute &s : kSubstitutes) {
        if (s.with && name == s.name && !ff::avcodec_find_encoder_by_name(s.name)) {
            out.notes.push_back(std::string("encoder ") + s.name + " stands in as " + s.with +
                                (s.monoSpeech ? " (mono)" : ""));
            name = s.with;
            monoSpeech = s.monoSpeech;
            break;
        }
    }
    encoder = ff::avcodec_find_encoder_by_name(name.c_str());
    if (!encoder) {
        const AVCodecDescriptor *desc = ff::avcodec_descriptor_get_by_name(name.c_str());
        if (desc) {
            encoder = ff::avcodec_find_encoder(desc->id);
        }
    }
    if (!encoder) {
        error = format("Unknown encoder '%s'", requested);
        return false;
    }
    if (encoder->type != type) {
        error =
            format(type == AVMEDIA_TYPE_VIDEO ? "Invalid video encoder '%s'" : "Invalid audio encoder '%s'", requested);
        return false;
    }
    return true;
}

bool checkSupported(const OutputSettings &out, const AVCodec *encoder, std::string &error)
{
    if (!encoder || !out.format) {
        return true;
    }
    if (ff::avformat_query_codec(out.format, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = std::string("Codec '") + encoder->name + "' is not supported by the '" + out.format->name + "' format";
        return false;
    }
    return true;
}

} // namespace

OptionList splitExtOptions(const std::string &text)
{
    std::string t = text;
    for (size_t pos = 0; (pos = t.find("<CRLF>", pos)) != std::string::npos;) {
        t.replace(pos, 6, "\n");
    }
    OptionList result;
    size_t start = 0;
    while (start <= t.size()) {
        size_t end = t.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = t.size();
        }
        std::string line = trim(t.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        const size_t eq = line.find('=');
        std::string name = trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? "1" : trim(line.substr(eq + 1));
        while (!name.empty() && name[0] == '-') {
            name.erase(0, 1);
        }
        if (!name.empty()) {
            result.emplace_back(name, value);
        }
    }
    return result;
}

bool parseNumber(const std::string &text, double &value)
{
    const std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    double v = 0;
    const char *end = readReal(t.c_str(), v);
    if (end == t.c_str()) {
        return false;
    }
    std::string rest = end;
    if (!rest.empty()) {
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        const bool binary = rest.size() > 1 && rest[1] == 'i';
        const double base = binary ? 1024.0 : 1000.0;
        double mul = 0;
        if (unit == 'K') {
            mul = base;
        } else if (unit == 'M') {
            mul = base * base;
        } else if (unit == 'G') {
            mul = base * base * base;
        } else {
            return false;
        }
        rest.erase(0, binary ? 2 : 1);
        if (!rest.empty() && rest != "B") {
            return false;
        }
        v *= mul;
    }
    if (!std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

bool parseDuration(const std::string &text, int64_t &us)
{
    std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    bool negative = false;
    if (t[0] == '-') {
        negative = true;
        t.erase(0, 1);
    }
    double seconds = 0;
    size_t pos = 0;
    int parts = 0;
    while (true) {
        const size_t colon = t.find(':', pos);
        const std::string piece = t.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        double v = 0;
        const char *end = readReal(piece.c_str(), v);
        if (piece.empty() || end == piece.c_str() || (*end && std::string(end) != "s") || v < 0) {
            return false;
        }
        seconds = seconds * 60 + v;
        ++parts;
        if (colon == std::string::npos) {
            break;
        }
        pos = colon + 1;
    }
    if (parts > 3) {
        return false;
    }
    us = static_cast<int64_t>(std::llround(seconds * 1000000.0)) * (negative ? -1 : 1);
    return true;
}

bool resolveInput(const std::string &fileName, const TInputOptions &options, InputSettings &out, std::string &error)
{
    out = InputSettings();
    out.fileName = options.FileName.empty() ? fileName : options.FileName;
    out.format = options.FileFormat;
    out.startUs = options.StartTime;
    out.programId = options.ProgramId;
    for (const auto &[rawName, value] : splitExtOptions(options.ExtOptions)) {
        const std::string name = lower(rawName);
        bool flag = false;
        if (name == "f") {
            if (out.format.empty()) {
                out.format = value;
            }
        } else if (name == "ss") {
            int64_t us = 0;
            if (!parseDuration(value, us)) {
                error = "Invalid duration specification for ss: " + value;
                return false;
            }
            if (out.startUs == kTimeNotSet) {
                out.startUs = us;
            }
        } else if (name == "t") {
            if (!parseDuration(value, out.durationUs) || out.durationUs <= 0) {
                error = "Invalid duration specification for t: " + value;
                return false;
            }
        } else if (name == "programid") {
            int32_t id = 0;
            if (!parseInt(value, id)) {
                error = "Invalid value '" + value + "' for option 'programid'";
                return false;
            }
            if (out.programId < 0) {
                out.programId = id;
            }
        } else if (name == "vn" || name == "an" || name == "sn") {
            if (!parseBool(value, flag)) {
                error = "Invalid value '" + value + "' for option '" + name + "'";
                return false;
            }
            (name == "vn" ? out.noVideo : name == "an" ? out.noAudio : out.noSubtitle) = flag;
        } else {
            out.demuxerOptions.emplace_back(rawName, value);
        }
    }
    if (out.fileName.empty()) {
        error = "No input file name";
        return false;
    }
    return true;
}

bool resolveOutput(const std::string &fileName, const TOutputOptions &options, const SourceFacts &source,
                   OutputSettings &out, std::string &error)
{
    out = OutputSettings();
    TOutputOptions o = options;
    out.fileName = o.FileName.empty() ? fileName : o.FileName;
    if (out.fileName.empty()) {
        error = "No output file name";
        return false;
    }
    o.FileName = out.fileName;

    Merger merger(o, out);
    for (const auto &[name, value] : splitExtOptions(o.ExtOptions)) {
        if (!merger.apply(name, value, error)) {
            return false;
        }
    }
    applyTargetPreset(o, source, out);

    // Container.
    if (!o.FileFormat.empty()) {
        out.format = ff::av_guess_format(o.FileFormat.c_str(), nullptr, nullptr);
        if (!out.format) {
            error = format("Requested output format '%s' is not a suitable output format", o.FileFormat);
            return false;
        }
    } else {
        out.format = ff::av_guess_format(nullptr, out.fileName.c_str(), nullptr);
        if (!out.format) {
            error = format("Unable to find a suitable output format for '%s'", out.fileName);
            return false;
        }
    }

    // Video.
    const std::string vcodec = lower(trim(o.VideoCodec));
    if (vcodec == "copy") {
        out.videoCopy = true;
    } else if (!vcodec.empty()) {
        bool unused = false;
        if (!resolveEncoder(vcodec, AVMEDIA_TYPE_VIDEO, out, out.videoEncoder, unused, error)) {
            return false;
        }
    } else if (out.format->video_codec != AV_CODEC_ID_NONE &&
               ff::avformat_query_codec(out.format, out.format->video_codec, 0) != MKTAG('A', 'P', 'I', 'C')) {
        // A container whose only pictures are cover art gets no video by default.
        out.videoEncoder = ff::avcodec_find_encoder(out.format->video_codec);
    }
    out.video = !o.VideoDisable && source.hasVideo && (out.videoCopy || out.videoEncoder);
    if (out.video && !out.videoCopy && !checkSupported(out, out.videoEncoder, error)) {
        return false;
    }

    if (!o.FrameSize.empty()) {
        int w = 0;
        int h = 0;
        if (ff::av_parse_video_size(&w, &h, o.FrameSize.c_str()) < 0 || w <= 0 || h <= 0) {
            error = "Incorrect frame size";
            return false;
        }
        out.width = w;
        out.height = h;
    }
    if (!o.FrameRate.empty()) {
        AVRational rate{0, 1};
        if (ff::av_parse_video_rate(&rate, o.FrameRate.c_str()) < 0 || rate.num <= 0 || rate.den <= 0) {
            error = "Incorrect frame rate";
            return false;
        }
        out.frameRate = rate;
    }
    if (!o.Aspect.empty() && !parseAspect(o.Aspect, out.aspect)) {
        error = "Incorrect aspect ratio specification.";
        return false;
    }
    out.cropTop = std::max(o.CropTop, 0);
    out.cropBottom = std::max(o.CropBottom, 0);
    out.cropLeft = std::max(o.CropLeft, 0);
    out.cropRight = std::max(o.CropRight, 0);
    out.padTop = std::max(o.PadTop, 0);
    out.padBottom = std::max(o.PadBottom, 0);
    out.padLeft = std::max(o.PadLeft, 0);
    out.padRight = std::max(o.PadRight, 0);
    if (source.hasVideo && source.width > 0 && source.height > 0) {
        if (out.cropTop + out.cropBottom >= source.height) {
            error = "Vertical crop dimensions are outside the range of the original image.";
            return false;
        }
        if (out.cropLeft + out.cropRight >= source.width) {
            error = "Horizontal crop dimensions are outside the range of the original image.";
            return false;
        }
    }
    const int64_t pictureW = out.width > 0 ? out.width : source.width - out.cropLeft - out.cropRight;
    const int64_t pictureH = out.height > 0 ? out.height : source.height - out.cropTop - out.cropBottom;
    if (pictureW + out.padLeft + out.padRight > 16384 || pictureH + out.padTop + out.padBottom > 16384) {
        error = "Pad dimensions are outside the range of the picture.";
        return false;
    }
    {
        char color[16];
        std::snprintf(color, sizeof color, "0x%02X%02X%02X", o.PadColor & 0xFF, (o.PadColor >> 8) & 0xFF,
                      (o.PadColor >> 16) & 0xFF);
        out.padColor = color;
    }
    if (o.VideoSync >= -1 && o.VideoSync <= 2) {
        out.videoSync = static_cast<VideoSync>(o.VideoSync);
    }
    if (!parseTag(o.VideoTag, out.videoTag)) {
        error = "Invalid video tag '" + o.VideoTag + "': four characters expected";
        return false;
    }
    out.videoFilters = o.VideoFilters;
    if (!out.pixelFormat.empty() && ff::av_get_pix_fmt(out.pixelFormat.c_str()) == AV_PIX_FMT_NONE) {
        error = "Unknown pixel format requested: " + out.pixelFormat;
        return false;
    }
    if (!mapVideoPreset(o.VideoPreset, out.videoEncoder, out.videoCodecOptions, error)) {
        return false;
    }

    // Audio.
    const std::string acodec = lower(trim(o.AudioCodec));
    bool monoSpeech = false;
    if (acodec == "copy") {
        out.audioCopy = true;
    } else if (!acodec.empty()) {
        if (!resolveEncoder(acodec, AVMEDIA_TYPE_AUDIO, out, out.audioEncoder, monoSpeech, error)) {
            return false;
        }
    } else if (out.format->audio_codec != AV_CODEC_ID_NONE) {
        out.audioEncoder = ff::avcodec_find_encoder(out.format->audio_codec);
    }
    out.audio = !o.AudioDisable && source.hasAudio && (out.audioCopy || out.audioEncoder);
    if (out.audio && !out.audioCopy && !checkSupported(out, out.audioEncoder, error)) {
        return false;
    }
    out.channels = o.AudioChannels > 0 ? o.AudioChannels : 0;
    out.sampleRate = o.AudioSampleRate > 0 ? o.AudioSampleRate : 0;
    if (monoSpeech) {
        out.channels = 1;
    }
    if (o.AudioVolume >= 0 && o.AudioVolume != 256) {
        out.volume = o.AudioVolume / 256.0;
    }
    if (!parseTag(o.AudioTag, out.audioTag)) {
        error = "Invalid audio tag '" + o.AudioTag + "': four characters expected";
        return false;
    }
    if (!o.AudioPreset.empty() && out.audioEncoder) {
        // The only audio presets of that generation were preset files of
        // encoders this build does not have; their defaults stand in.
        out.notes.push_back("audio preset " + o.AudioPreset + " uses the encoder's defaults");
    }

    // Subtitles are carried over as they are when the container takes them.
    const std::string scodec = lower(trim(o.SubtitleCodec));
    out.subtitle = !o.SubtitleDisable && source.hasSubtitle;
    if (!scodec.empty() && scodec != "copy") {
        const AVCodec *enc = ff::avcodec_find_encoder_by_name(scodec.c_str());
        if (!enc) {
            error = format("Unknown encoder '%s'", o.SubtitleCodec);
            return false;
        }
        out.notes.push_back("subtitles are copied, not re-encoded with " + scodec);
    }
    out.subtitleCopy = out.subtitle;

    out.startUs = o.StartTime;
    out.recordingUs = o.RecordingTime;
    if (out.startUs != kTimeNotSet && out.startUs < 0) {
        out.startUs = 0;
    }
    if (out.recordingUs != kTimeNotSet && out.recordingUs <= 0) {
        error = "Invalid recording time";
        return false;
    }

    // Everything else is an option of one of the encoders or of the muxer.
    OptionList generic;
    generic.swap(out.formatOptions);
    for (auto &[tagged, value] : generic) {
        std::string name = tagged.substr(1);
        char streamKind = 0;
        const size_t colon = name.find(':');
        if (colon != std::string::npos && colon + 2 == name.size()) {
            streamKind = name[colon + 1];
            name = name.substr(0, colon);
        }
        bool used = false;
        if (streamKind == 0 || streamKind == 'v') {
            if (encoderHasOption(out.videoEncoder, name, AV_OPT_FLAG_VIDEO_PARAM)) {
                out.videoCodecOptions.emplace_back(name, value);
                used = true;
            }
        }
        if (streamKind == 0 || streamKind == 'a') {
            if (encoderHasOption(out.audioEncoder, name, AV_OPT_FLAG_AUDIO_PARAM)) {
                out.audioCodecOptions.emplace_back(name, value);
                used = true;
            }
        }
        if (streamKind == 0 && (findOption(ff::avformat_get_class(), name.c_str(), AV_OPT_FLAG_ENCODING_PARAM) ||
                                findOption(out.format->priv_class, name.c_str()))) {
            out.formatOptions.emplace_back(name, value);
            used = true;
        }
        if (!used && !findOption(ff::avcodec_get_class(), name.c_str()) && !anyEncoderHasOption(name)) {
            error = "Unrecognized option '" + name + "'";
            return false;
        }
        if (!used) {
            // A real option of some other encoder: the tool only warns about it.
            out.notes.push_back("option " + name + " is not used by the chosen encoders");
        }
    }

    // Muxer settings of the record.
    auto needMuxerOption = [&](const char *name, const std::string &value) {
        if (findOption(ff::avformat_get_class(), name) || findOption(out.format->priv_class, name)) {
            out.formatOptions.emplace_back(name, value);
            return true;
        }
        error = std::string("Option ") + name + " not supported by the '" + out.format->name + "' format";
        return false;
    };
    if (o.PacketSize > 0 && !needMuxerOption("packetsize", std::to_string(o.PacketSize))) {
        return false;
    }
    if (o.MuxRate > 0 && !needMuxerOption("muxrate", std::to_string(o.MuxRate))) {
        return false;
    }
    if (o.MuxPreload > 0) {
        out.formatOptions.emplace_back("preload", std::to_string(static_cast<int64_t>(o.MuxPreload * 1e6)));
    }
    if (o.MuxDelay > 0) {
        out.formatOptions.emplace_back("max_delay", std::to_string(static_cast<int64_t>(o.MuxDelay * 1e6)));
    }

    // Metadata of the record (the tool's names; the author goes where players look).
    const TStreamInfo &md = o.Metadata;
    auto meta = [&](const char *key, const std::string &value) {
        if (!value.empty()) {
            out.metadata.emplace_back(key, value);
        }
    };
    meta("title", md.Title);
    meta("artist", md.Author);
    meta("author", md.Author);
    meta("copyright", md.Copyright);
    meta("comment", md.Comment);
    meta("album", md.Album);
    meta("genre", md.Genre);
    if (md.Year >= 0) {
        meta("date", std::to_string(md.Year));
    }
    if (md.Track >= 0) {
        meta("track", std::to_string(md.Track));
    }
    if (md.Timestamp >= 0) {
        meta("creation_time", creationTime(md.Timestamp));
    }

    out.options = o;
    return true;
}

void InitInputOptions(TInputOptions &options)
{
    options = TInputOptions();
}

void InitOutputOptions(TOutputOptions &options)
{
    options = TOutputOptions();
}

} // namespace engine
