// The output record: ExtOptions lines merged under the fields, target presets,
// encoders and their options, and the checks SetOutputFile reports.
#include "engine/numtext.h"
#include "engine/optiondetail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace engine {

using namespace options;

namespace {

// Delphi TDateTime (days since 1899-12-30, local time; 0 = now) as ISO 8601 UTC.
std::string creationTime(double timestamp)
{
    std::time_t t = 0;
    // Only exactly zero means now; resolveOutput does not call this for negative stamps.
    if (timestamp == 0) {
        t = std::time(nullptr);
    } else {
        // The whole part counts days and the fraction is the time of day: 25569.5 splits into
        // 25569 days and 43200 seconds, which is noon on 1970-01-01 local time.
        const double days = std::floor(timestamp);
        const double secondsOfDay = std::round((timestamp - days) * 86400.0);
        std::tm local{};
        // tm_year counts from 1900 and tm_mon from 0, so this is 30 December 1899 with day and
        // second values far beyond their usual ranges. mktime normalizes them into a real date,
        // which also turns a rounded 86400 seconds into the next day.
        local.tm_year = 1899 - 1900;
        local.tm_mon = 11;
        local.tm_mday = 30 + static_cast<int>(days);
        local.tm_sec = static_cast<int>(secondsOfDay);
        // With -1 mktime works out whether daylight saving time applied on that date; a fixed 0
        // would shift summer stamps by an hour where it did.
        local.tm_isdst = -1;
        t = std::mktime(&local);
    }
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    // time_t holds whole seconds, so the fraction is written as literal zeros.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return buf;
}

// Writes ExtOptions lines into two places: options with a field in the record go to m_o, where a
// value already present wins, and the rest go straight to m_out. Both are references, so a Merger
// must not outlive the objects it was built on.
class Merger
{
  public:
    Merger(TOutputOptions &o, OutputSettings &out) : m_o(o), m_out(out) {}

    // Applies one ExtOptions line unless the record already sets that option.
    bool apply(const std::string &rawName, const std::string &value, std::string &error);

  private:
    // The unset value differs between fields (-1, 0, an empty string or kTimeNotSet), so the
    // caller passes it in. Once a line has filled a field, later lines for the same field change
    // nothing, so the first one wins.
    template <typename T> static void setIf(T &field, const T &unset, const T &value)
    {
        if (field == unset) {
            field = value;
        }
    }
    bool setInt(int32_t &field, const std::string &value, const std::string &name, std::string &error)
    {
        // The value is parsed before the field is looked at, so a malformed line is an error even
        // when the record already decides the option.
        int32_t v = 0;
        if (!parseInt(value, v)) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        // A line that gives -1 leaves the field unset, and a later line can still fill it.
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
        // False doubles as unset here: a line can switch a flag on, but it cannot switch off one
        // that the record has set.
        if (!field) {
            field = v;
        }
        return true;
    }
    bool setTime(int64_t &field, const std::string &value, const std::string &name, std::string &error)
    {
        // Times are held in microseconds, and kTimeNotSet marks a field that is still free.
        int64_t us = 0;
        if (!parseDuration(value, us)) {
            error = "Invalid duration specification for " + name + ": " + value;
            return false;
        }
        setIf<int64_t>(field, kTimeNotSet, us);
        return true;
    }
    void setString(std::string &field, const std::string &value) { setIf<std::string>(field, std::string(), value); }
    // The result is false in every case, so callers can return it directly or put it after ||
    // behind a parse.
    static bool badValue(const std::string &value, const std::string &name, std::string &error)
    {
        error = "Invalid value '" + value + "' for option '" + name + "'";
        return false;
    }
    // "auto", "default", "all", "none" or a stream number of that kind, from 0.
    static bool parseStreamChoice(const std::string &value, const std::string &name, int &choice, std::string &error)
    {
        // The choice is assigned only when the text is valid, and it replaces an earlier one, so
        // the last line wins, unlike the record fields.
        const std::string v = lower(trim(value));
        int32_t n = 0;
        if (v == "auto") {
            choice = kStreamAuto;
        } else if (v == "default") {
            // "all" is accepted for audio_stream only; for subtitle_stream it falls through to the
            // number test and ends as a bad value.
            choice = kStreamDefault;
        } else if (v == "all" && name == "audio_stream") {
            choice = kStreamAll;
        } else if (v == "none") {
            choice = kStreamNone;
        } else if (parseInt(v, n) && n >= 0) {
            choice = n;
        } else {
            return badValue(value, name, error);
        }
        return true;
    }

    TOutputOptions &m_o;
    OutputSettings &m_out;
};

bool Merger::apply(const std::string &rawName, const std::string &value, std::string &error)
{
    // Known names are matched without regard to case. The final branch stores rawName instead, so
    // encoder and muxer options keep the case they were written in.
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
        // This field uses 0 for unset, so setInt with its -1 does not fit.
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
        // FFmpeg accepts color names as well as hex forms here, and the length of -1 makes it read
        // the whole string.
        uint8_t rgba[4] = {};
        if (ff::av_parse_color(rgba, value.c_str(), -1, nullptr) < 0) {
            error = "Invalid pad color '" + value + "'";
            return false;
        }
        // Red goes into the lowest byte and alpha is dropped, so pure red becomes 0x0000FF and
        // pure blue 0xFF0000. resolveOutput unpacks the same order when it writes the color as
        // text. Black equals the unset value 0.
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
        // Words and numbers share one scale from -1 to 3, with -1 for auto.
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
        // 3 is folded into 2, so the record holds -1 to 2, the range resolveOutput accepts.
        setIf<int32_t>(o.VideoSync, -1, n == 3 ? 2 : n);
    } else if (name == "vtag" || name == "tag:v") {
        setString(o.VideoTag, value);
    } else if (name == "vfilters" || name == "vf" || name == "filter:v") {
        setString(o.VideoFilters, value);
    } else if (name == "af" || name == "filter:a") {
        // There is no record field for audio filters, so an empty string in m_out serves as unset
        // and the first line wins.
        if (m_out.audioFilters.empty()) {
            m_out.audioFilters = value;
        }
    } else if (name == "deinterlace") {
        // The mode is parsed straight into m_out, so a later line replaces an earlier one.
        if (!parseDeinterlaceMode(value, m_out.deinterlace)) {
            error = "Invalid value '" + value + "' for option 'deinterlace': auto, on or off expected";
            return false;
        }
    } else if (name == "audio_stream" || name == "subtitle_stream") {
        return parseStreamChoice(value, name, name == "audio_stream" ? m_out.audioStream : m_out.subtitleStream,
                                 error);
    } else if (name == "audio_language") {
        m_out.audioLanguage = lower(trim(value));
    } else if (name == "subtitle_file") {
        m_out.subtitleFile = value;
    } else if (name == "subtitle_burn") {
        // A successful parse ends the expression with true; otherwise badValue fills in the error
        // and supplies the false.
        return parseBool(value, m_out.subtitleBurn) || badValue(value, name, error);
    } else if (name == "subtitle_forced") {
        return parseBool(value, m_out.subtitleForced) || badValue(value, name, error);
    } else if (name == "chapter_title") {
        m_out.chapterTitle = value;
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
        // The conditional picks the field itself, not a copy, so setIf can write through it. The
        // value stays in seconds until resolveOutput scales it.
        setIf<float>(name == "muxdelay" ? o.MuxDelay : o.MuxPreload, -1.0f, static_cast<float>(d));
    } else if (name == "isync") {
        return setBool(o.InputSync, value, name, error);
    } else if (name == "copyts") {
        return setBool(o.CopyTimestamps, value, name, error);
    } else if (name == "target") {
        std::string v = lower(value);
        int32_t norm = 0;
        // A prefix sets the norm and is cut off before the target name is compared: "pal-dvd"
        // gives norm 1 and target 3, while plain "dvd" leaves the norm at 0. "ntsc-" and "film-"
        // share norm 2.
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
        // The norm is taken only along with the target. If the record already names a target, the
        // whole line is ignored, so a prefix meant for one target cannot alter another.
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
        // The split is at the first '=', so the text may contain more of them: "title=a=b" gives
        // the key "title" and the text "a=b". An empty key is refused, an empty text is not.
        // Repeated lines add up rather than replace each other.
        const size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "Invalid metadata specification: " + value;
            return false;
        }
        m_out.metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "pix_fmt") {
        m_out.pixelFormat = value;
    } else if (name == "tonemap") {
        const std::string v = lower(trim(value));
        if (v == "bt709") {
            m_out.sdrBt709 = true;
        } else if (v == "none" || v == "0") {
            m_out.sdrBt709 = false;
        } else {
            error = "Invalid value '" + value + "' for option 'tonemap': bt709 or none expected";
            return false;
        }
    } else if (name == "sws_flags") {
        m_out.scaleFlags = value;
    } else if (name == "vframes" || name == "frames:v") {
        // The count is read as a double and cut to a whole number, so 12.7 becomes 12.
        double d = 0;
        if (!parseNumber(value, d) || d < 0) {
            error = "Invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
        m_out.maxVideoFrames = static_cast<int64_t>(d);
    } else if (name == "qscale" || name == "q" || name == "q:v" || name == "qscale:v" || name == "q:a" ||
               name == "qscale:a") {
        // The last letter of the name picks the target: "q:a" and "qscale:a" end in 'a' and set
        // the audio scale, and the other spellings set the video scale. Halves round away from
        // zero, so 2.5 becomes 3.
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

} // namespace

// Builds the complete settings for one output in a fixed order: merge, target preset, container,
// encoders, then the options that depend on them. The first problem sets error and returns false,
// which leaves out partly filled, so callers should use it only after true.
bool resolveOutput(const std::string &fileName, const TOutputOptions &options, const SourceFacts &source,
                   OutputSettings &out, std::string &error)
{
    out = OutputSettings();
    // The merge and the preset work on this copy, so the caller's record stays unchanged.
    TOutputOptions o = options;
    out.fileName = o.FileName.empty() ? fileName : o.FileName;
    if (out.fileName.empty()) {
        error = "No output file name";
        return false;
    }
    o.FileName = out.fileName;

    // Has to run before anything below reads o or the stream choices in out, because any of them
    // may come from an ExtOptions line.
    Merger merger(o, out);
    for (const auto &[name, value] : splitExtOptions(o.ExtOptions)) {
        if (!merger.apply(name, value, error)) {
            return false;
        }
    }
    // Follows the merge because the target itself may come from an ExtOptions line.
    applyTargetPreset(o, source, out);

    // Container.
    if (!o.FileFormat.empty()) {
        // A format given by name takes precedence over the file name's extension, which is
        // consulted only in the other branch.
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
    // Copying needs no encoder, so none is looked up and the support check below is skipped.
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
    // A container's default encoder may be absent from the FFmpeg build, which leaves the pointer
    // null. The output then simply has no video instead of failing.
    out.video = !o.VideoDisable && source.hasVideo && (out.videoCopy || out.videoEncoder);
    // Only an encoder that will really run is checked, so an unsupported one does no harm when the
    // source has no video or video is disabled.
    if (out.video && !out.videoCopy && !checkSupported(out, out.videoEncoder, error)) {
        return false;
    }

    if (!o.FrameSize.empty()) {
        int w = 0;
        int h = 0;
        // FFmpeg takes both "640x480" and names such as "vga" here.
        if (ff::av_parse_video_size(&w, &h, o.FrameSize.c_str()) < 0 || w <= 0 || h <= 0) {
            error = "Incorrect frame size";
            return false;
        }
        out.width = w;
        out.height = h;
    }
    if (!o.FrameRate.empty()) {
        AVRational rate{0, 1};
        // Fractions such as "30000/1001" and names such as "ntsc" are valid as well as plain
        // numbers.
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
    // Unset margins are -1 in the record; from here on they count as 0, so the sums below need no
    // special case.
    out.cropTop = std::max(o.CropTop, 0);
    out.cropBottom = std::max(o.CropBottom, 0);
    out.cropLeft = std::max(o.CropLeft, 0);
    out.cropRight = std::max(o.CropRight, 0);
    out.padTop = std::max(o.PadTop, 0);
    out.padBottom = std::max(o.PadBottom, 0);
    out.padLeft = std::max(o.PadLeft, 0);
    out.padRight = std::max(o.PadRight, 0);
    if (source.hasVideo && source.width > 0 && source.height > 0) {
        // At least one row must remain: for a height of 480, margins of 240 and 240 are refused,
        // while 240 and 239 pass. The test is skipped when the source size is unknown.
        if (out.cropTop + out.cropBottom >= source.height) {
            error = "Vertical crop dimensions are outside the range of the original image.";
            return false;
        }
        if (out.cropLeft + out.cropRight >= source.width) {
            error = "Horizontal crop dimensions are outside the range of the original image.";
            return false;
        }
    }
    // Padding is added around the scaled picture if a frame size was given, otherwise around the
    // cropped source. The 64-bit type keeps large pad values from overflowing the sums. A picture
    // 1920 wide with 8000 on each side comes to 17920 and is refused.
    const int64_t pictureW = out.width > 0 ? out.width : source.width - out.cropLeft - out.cropRight;
    const int64_t pictureH = out.height > 0 ? out.height : source.height - out.cropTop - out.cropBottom;
    if (pictureW + out.padLeft + out.padRight > 16384 || pictureH + out.padTop + out.padBottom > 16384) {
        error = "Pad dimensions are outside the range of the picture.";
        return false;
    }
    {
        char color[16];
        // The lowest byte is red, so a PadColor of 0x0000FF is written as 0xFF0000.
        std::snprintf(color, sizeof color, "0x%02X%02X%02X", o.PadColor & 0xFF, (o.PadColor >> 8) & 0xFF,
                      (o.PadColor >> 16) & 0xFF);
        out.padColor = color;
    }
    // A value outside the range is not an error; out keeps its default mode.
    if (o.VideoSync >= -1 && o.VideoSync <= 2) {
        out.videoSync = static_cast<VideoSync>(o.VideoSync);
    }
    if (!parseTag(o.VideoTag, out.videoTag)) {
        error = "Invalid video tag '" + o.VideoTag + "': four characters expected";
        return false;
    }
    out.videoFilters = o.VideoFilters;
    // Checked here so that a misspelled name is reported before any encoder is opened.
    if (!out.pixelFormat.empty() && ff::av_get_pix_fmt(out.pixelFormat.c_str()) == AV_PIX_FMT_NONE) {
        error = "Unknown pixel format requested: " + out.pixelFormat;
        return false;
    }
    // Comes after the encoder choice because the encoder is one of its inputs.
    if (!mapVideoPreset(o.VideoPreset, out.videoEncoder, out.videoCodecOptions, error)) {
        return false;
    }

    // Audio.
    const std::string acodec = lower(trim(o.AudioCodec));
    // Set by resolveEncoder for the chosen audio codec; it forces one channel further down.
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
    // Zero and negative values both become 0, which leaves a single value for not requested.
    out.channels = o.AudioChannels > 0 ? o.AudioChannels : 0;
    out.sampleRate = o.AudioSampleRate > 0 ? o.AudioSampleRate : 0;
    // Placed after the channel count so that it overrides what the record asked for.
    if (monoSpeech) {
        out.channels = 1;
    }
    // 256 is unchanged loudness, so 128 gives 0.5 and 512 gives 2.0. Negative means unset, and in
    // both that case and at 256 out.volume is left alone.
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

    // Stream numbers start at 0, so a source with two audio streams accepts 0 and 1, and 2 fails.
    // The number does not matter when audio is already off.
    if (out.audio && out.audioStream >= 0 && out.audioStream >= source.audioStreams) {
        error = "Stream map '0:a:" + std::to_string(out.audioStream) + "' matches no streams.";
        return false;
    }
    if (out.audioStream == kStreamNone) {
        out.audio = false;
    }

    // Subtitles are carried over as they are when the container takes them.
    const std::string scodec = lower(trim(o.SubtitleCodec));
    out.subtitle = !o.SubtitleDisable && (source.hasSubtitle || !out.subtitleFile.empty());
    // An external subtitle file replaces the source's streams, so the stream number is checked
    // only without one.
    if (out.subtitle && out.subtitleFile.empty() && out.subtitleStream >= 0 &&
        out.subtitleStream >= source.subtitleStreams) {
        error = "Stream map '0:s:" + std::to_string(out.subtitleStream) + "' matches no streams.";
        return false;
    }
    // "none" refers to the source's own subtitles; a separate file is still used.
    if (out.subtitleStream == kStreamNone && out.subtitleFile.empty()) {
        out.subtitle = false;
    }
    if (!scodec.empty() && scodec != "copy") {
        // The name must belong to a real encoder, which catches typing errors, yet a valid one
        // only leads to a note because subtitles are copied.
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
    // The sentinel is tested first so that an unset time is not turned into 0. A negative start is
    // moved to the beginning, while a recording time of zero or less is an error.
    if (out.startUs != kTimeNotSet && out.startUs < 0) {
        out.startUs = 0;
    }
    if (out.recordingUs != kTimeNotSet && out.recordingUs <= 0) {
        error = "Invalid recording time";
        return false;
    }

    // Everything else is an option of one of the encoders or of the muxer.
    OptionList generic;
    // Moves the collected lines out of the way so that the loop can refill out.formatOptions with
    // accepted muxer options without growing the list it walks.
    generic.swap(out.formatOptions);
    for (auto &[tagged, value] : generic) {
        // Drops the '?' that Merger::apply put in front of the name.
        std::string name = tagged.substr(1);
        char streamKind = 0;
        const size_t colon = name.find(':');
        // Only a one-letter suffix counts as a stream kind: "preset:v" has its colon at 6 and a
        // length of 8, so it splits into "preset" and 'v'. Anything longer stays part of the name.
        if (colon != std::string::npos && colon + 2 == name.size()) {
            streamKind = name[colon + 1];
            name = name.substr(0, colon);
        }
        bool used = false;
        // Without a suffix an option goes to every place that knows it, so one line can reach both
        // encoders and the muxer.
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
        // The muxer is tried only for names without a suffix, against the general format options
        // and then those private to the chosen container.
        if (streamKind == 0 && (findOption(ff::avformat_get_class(), name.c_str(), AV_OPT_FLAG_ENCODING_PARAM) ||
                                findOption(out.format->priv_class, name.c_str()))) {
            out.formatOptions.emplace_back(name, value);
            used = true;
        }
        // A name that no codec knows is taken for a mistake and stops the setup; one that merely
        // does not apply here becomes a note below.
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
        // Seconds become whole microseconds, so 0.5 is written as 500000.
        out.formatOptions.emplace_back("preload", std::to_string(static_cast<int64_t>(o.MuxPreload * 1e6)));
    }
    if (o.MuxDelay > 0) {
        out.formatOptions.emplace_back("max_delay", std::to_string(static_cast<int64_t>(o.MuxDelay * 1e6)));
    }

    // Metadata of the record (the tool's names; the author goes where players look).
    const TStreamInfo &md = o.Metadata;
    // Empty texts add no entry. The record's entries come after those from "metadata" lines, which
    // are already in the list.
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
    // Unset is -1 for year and track, so a 0 is written.
    if (md.Year >= 0) {
        meta("date", std::to_string(md.Year));
    }
    if (md.Track >= 0) {
        meta("track", std::to_string(md.Track));
    }
    // Zero passes this test and stands for the current time; negative stamps write no tag.
    if (md.Timestamp >= 0) {
        meta("creation_time", creationTime(md.Timestamp));
    }

    // Stores the record as merged and preset, not as the caller passed it, and only once every
    // check has passed.
    out.options = o;
    return true;
}

} // namespace engine
