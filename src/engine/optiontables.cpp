// What this build of the libraries offers: encoder options, encoder names it
// lacks and what stands in for them, the old preset names, the vcd/svcd/dvd
// targets, and which codecs each container takes.
#include "engine/optiondetail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace engine::options {

// av_opt_find expects an object whose first member points to its AVClass. With
// AV_OPT_SEARCH_FAKE_OBJ the address of a bare class pointer will do, so options can be looked up
// without opening a codec. An option matches only if it has all the bits in flags.
const AVOption *findOption(const AVClass *cls, const char *name, int flags)
{
    if (!cls) {
        return nullptr;
    }
    const AVClass *c = cls;
    return ff::av_opt_find(&c, name, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ);
}

// Looks at the encoder's private options first, whatever their flags, then at the generic codec
// context options. The generic ones must carry both mediaFlag and the encoding flag, so an option
// meant for another medium or only for decoding does not count.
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

// Searches private options only; a generic codec context option gives false here. The iterator
// must start as null and belongs to the library between calls.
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

namespace {

// Encoder names this build of the libraries lacks, with what stands in for them.
struct EncoderSubstitute {
    const char *name;
    const char *with;
    bool monoSpeech;
};
// resolveEncoder compares these with a lowercased name, so entries must be in lower case. A row
// takes effect only when the libraries have no encoder of that name.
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

// Values for one target. In the integer fields -1 means the preset has no opinion, while 0 is a
// real value that gets written, as minRate does for svcd and dvd; muxPreload counts only above 0.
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
// Indexed by Target - 1, so the order must stay vcd, svcd, dvd.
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
    // An unknown rate (0/1) skips this test. The 0.01 tolerance accepts 29.97 for 30000/1001 but
    // not exactly 30, which goes on to the height test.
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

} // namespace

// Fills only what the caller left unset: empty strings and integers equal to -1. With Target 3, a
// 25 fps source and VideoBitrate 4000000, the bitrate stays, while the size becomes 720x576, the
// GOP 15 and the maximum rate 9000000. The record is changed in place, so it must hold the
// caller's own choices before this runs.
void applyTargetPreset(TOutputOptions &o, const SourceFacts &src, OutputSettings &out)
{
    if (o.Target < 1 || o.Target > 3) {
        return;
    }
    const TargetPreset &p = kTargets[o.Target - 1];
    // An explicit norm wins over the source; only 0 consults sourceIsPal, and any other value than
    // 0 or 1 gives the NTSC figures.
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
        // Has the MPEG-2 encoder reserve room for the scan offset data of SVCD.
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
    // rfind with position 0 is a "starts with" test. Either the chosen encoder's own prefix or
    // "libx264-" is dropped, so "libx264-hq" becomes "hq" and then the preset "slow".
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
    // The old names mix speed presets with profiles, so each is split into those two parts: "main"
    // sets only a profile, "ipod640" sets both, and "lossless_fast" gives the preset "fast" plus a
    // zero quantiser. Names not listed are taken as x264 presets and checked below.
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
        // Refused before anything is added, so opts is unchanged on failure. The message quotes
        // the preset as the caller wrote it.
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
            // The note records the swap for the log, as the caller otherwise sees only the encoder
            // that was chosen.
            out.notes.push_back(std::string("encoder ") + s.name + " stands in as " + s.with +
                                (s.monoSpeech ? " (mono)" : ""));
            name = s.with;
            monoSpeech = s.monoSpeech;
            break;
        }
    }
    encoder = ff::avcodec_find_encoder_by_name(name.c_str());
    if (!encoder) {
        // Accepts codec names that are not encoder names: "h264" names a codec, and the libraries'
        // default encoder for its id is used.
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

// Passes when there is no encoder or no format, as there is then nothing to compare.
bool checkSupported(const OutputSettings &out, const AVCodec *encoder, std::string &error)
{
    if (!encoder || !out.format) {
        return true;
    }
    // Only 0 means the container refuses the codec. A negative result means the muxer cannot tell,
    // and that is let through.
    if (ff::avformat_query_codec(out.format, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = std::string("Codec '") + encoder->name + "' is not supported by the '" + out.format->name + "' format";
        return false;
    }
    return true;
}

} // namespace engine::options
