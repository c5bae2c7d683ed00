#include "convert/optionsbuilder.h"

#include "common/installation.h"
#include "engine/ffmpegvcl.h"
#include "profiles/devicelimits.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace convert {
namespace {

// Source extensions whose video (a cover picture, say) is ignored.
const QString kAudioOnlyExtensions = QStringLiteral("aac ac3 mp2 mp3 wav wma mka au aiff flac");

const QStringList kH263Sizes = {"128x96", "176x144", "352x288", "704x576", "1408x1152"};

std::string toStd(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Nearest integer, halves to the even one.
int nearInt(double x)
{
    return static_cast<int>(std::nearbyint(x));
}

// An even number of pixels, half of d or a little less.
int margin(int d)
{
    return ((d / 2) / 2) * 2;
}

QString mapVideoCodec(const QString &name, QString &videoTag, QString &preset)
{
    if (name == QLatin1String("divx")) {
        videoTag = QStringLiteral("DIVX");
        return QStringLiteral("mpeg4");
    }
    if (name == QLatin1String("xvid")) {
        return QStringLiteral("libxvid");
    }
    if (name == QLatin1String("wmv3")) {
        return QStringLiteral("wmv2");
    }
    if (name == QLatin1String("x264") || name == QLatin1String("h264")) {
        preset = QStringLiteral("libx264-default");
        return QStringLiteral("libx264");
    }
    return name;
}

QString mapAudioCodec(const QString &name)
{
    static const QHash<QString, QString> table = {
        {"aac", "libfaac"}, {"ac3", "ac3"},   {"flac", "flac"},
        {"mp3", "libmp3lame"}, {"mp2a", "mp2"}, {"wma7", "wmav2"},
    };
    return table.value(name, name);
}

QString normaliseEncoder(const QString &name)
{
    return name == QLatin1String("Default") ? QString() : name.toLower();
}

// MPEG-4 Part 2 Simple profile levels (ISO/IEC 14496-2 Annex N): the lowest
// whose picture, macroblock rate and bit rate hold the output.
int mpeg4SimpleLevel(int width, int height, double frameRate, int64_t bitrate)
{
    struct Level {
        int level;
        int frameMbs;
        double mbPerSecond;
        int64_t bitrate;
    };
    static const Level levels[] = {{1, 99, 1485, 64000},       {2, 396, 5940, 128000},     {3, 396, 11880, 384000},
                                   {4, 1200, 36000, 4000000},  {5, 1620, 40500, 8000000}, {6, 3600, 108000, 12000000}};
    const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
    const double rate = frameRate > 0 ? frameRate : 30;
    for (const Level &l : levels) {
        if (mbs <= l.frameMbs && mbs * rate <= l.mbPerSecond + 0.5 && bitrate <= l.bitrate) {
            return l.level;
        }
    }
    return 6;
}

bool isAacEncoder(const QString &codec)
{
    return codec == QLatin1String("libfaac") || codec == QLatin1String("aac") ||
           codec == QLatin1String("libfdk_aac") || codec == QLatin1String("libvo_aacenc");
}

// What the settings of a job become under its profile's device: the codecs a
// device decodes, with the profile, level and rate limits set in the encoder;
// the frame, frame rate and sound within the limits. A value the device
// cannot take is brought within the limit rather than refused: a 60 fps
// source under a 30 fps device is converted at 30 fps.
struct DeviceHold {
    const profiles::TDeviceLimits &device;
    const jobs::TTree &job;
    engine::TOutputOptions &o;
    QString &videoCodec;
    QString &videoPreset;
    QString &audioCodec;
    QString &fileFormat;
    QStringList lines; // ExtOptions lines for the encoders

    void picture(const QString &ext, int &frameWidth, int &frameHeight)
    {
        if (videoCodec == QLatin1String("copy")) {
            return;
        }
        if (videoCodec.isEmpty()) {
            // The engine would pick the container's default; the device needs to know.
            videoCodec = QStringLiteral("libx264");
            videoPreset = QStringLiteral("libx264-default");
        }
        const bool h264 = videoCodec == QLatin1String("libx264");
        int maxWidth = device.MaxWidth;
        int maxHeight = device.MaxHeight;
        if (!h264) {
            maxWidth = std::min(maxWidth, profiles::Mpeg4MaxWidth);
            maxHeight = std::min(maxHeight, profiles::Mpeg4MaxHeight);
        }
        profiles::FitPictureWithin(frameWidth, frameHeight, maxWidth, maxHeight);

        double rate = job.FrameRate;
        const bool sourceFits = job.SourceFrameRate > 0 && job.SourceFrameRate <= device.MaxFrameRate + 0.001;
        if ((rate <= 0 && !sourceFits) || rate > device.MaxFrameRate + 1e-9) {
            rate = device.MaxFrameRate;
        }
        if (rate > 0) {
            o.FrameRate = toStd(RealToText(rate));
        }

        // Every device decodes 8-bit 4:2:0 in standard dynamic range only.
        lines << QStringLiteral("pix_fmt=yuv420p") << QStringLiteral("tonemap=bt709");
        if (h264) {
            lines << QStringLiteral("profile:v=%1").arg(profiles::ProfileText(device.Profile).toLower())
                  << QStringLiteral("level:v=%1").arg(profiles::LevelText(device.Level));
            const int64_t peak = profiles::VideoPeakRate(device, true);
            // One second of the peak rate, within the level's buffer, half full at
            // the start: the average stays within the peak also on short clips.
            const int64_t buffer = profiles::VideoBuffer(device, true);
            o.VideoMaxRate = static_cast<int32_t>(peak);
            o.VideoBufSize = static_cast<int32_t>(buffer);
            lines << QStringLiteral("rc_init_occupancy=%1").arg(buffer / 2);
            if (o.VideoBitrate > peak) {
                o.VideoBitrate = static_cast<int32_t>(peak);
            }
        } else if (videoCodec == QLatin1String("mpeg4") || videoCodec == QLatin1String("libxvid")) {
            // Simple profile: no B-frames (and no quarter-pel or global motion,
            // which the encoders leave off unless asked). This encoder's rate
            // control strays a few per cent, so it aims that much under the ceiling.
            const int64_t ceiling = profiles::VideoPeakRate(device, false);
            if (o.VideoBitrate > ceiling * 95 / 100) {
                o.VideoBitrate = static_cast<int32_t>(ceiling * 95 / 100);
            }
            o.VideoMaxRate = static_cast<int32_t>(ceiling);
            o.VideoBufSize = static_cast<int32_t>(profiles::VideoBuffer(device, false));
            if (o.VideoBitrate > 0) {
                o.VideoBitrateTolerance = std::max<int32_t>(o.VideoBitrate / 10, 1);
            }
            lines << QStringLiteral("bf:v=0");
            // The iPod container keeps no colour tags beside this codec (H.264
            // carries them in its own stream); the MP4 writer does.
            if (ext == QLatin1String(".m4v") && fileFormat.isEmpty()) {
                fileFormat = QStringLiteral("mp4");
            }
            if (videoCodec == QLatin1String("mpeg4")) {
                const int64_t bits = o.VideoBitrate > 0 ? o.VideoBitrate : ceiling;
                lines << QStringLiteral("profile:v=mpeg4_sp")
                      << QStringLiteral("level:v=%1").arg(mpeg4SimpleLevel(frameWidth, frameHeight, rate, bits));
            }
        }
    }

    void sound(const QString &ext, bool withPicture)
    {
        if (audioCodec == QLatin1String("copy")) {
            return;
        }
        if (audioCodec.isEmpty()) {
            audioCodec = ext == QLatin1String(".mp3") ? QStringLiteral("libmp3lame") : QStringLiteral("libfaac");
        }
        if (isAacEncoder(audioCodec)) {
            lines << QStringLiteral("profile:a=aac_low");
        }
        const int64_t ceiling = withPicture ? device.MaxAudioBitrate : profiles::AudioOnlyMaxBitrate;
        if (o.AudioBitrate > ceiling) {
            o.AudioBitrate = static_cast<int32_t>(ceiling);
        }
        if (o.AudioSampleRate <= 0 || o.AudioSampleRate > device.MaxSampleRate) {
            o.AudioSampleRate = device.MaxSampleRate;
        }
        if (o.AudioChannels <= 0 || o.AudioChannels > device.MaxChannels) {
            o.AudioChannels = device.MaxChannels;
        }
    }
};

} // namespace

QString RealToText(double value)
{
    // QString::number never uses the locale's separator.
    return QString::number(value, 'g', 15);
}

double SourcePixelAspect(const jobs::TTree &job)
{
    if (job.SourceAspect <= 0 || job.SourceWidth <= 0 || job.SourceHeight <= 0) {
        return 1.0;
    }
    return job.SourceAspect * job.SourceHeight / job.SourceWidth;
}

TFitting FitPicture(int sw, int sh, int ow, int oh, double pixelAspect)
{
    TFitting f;
    f.FrameWidth = ow;
    f.FrameHeight = oh;
    if (sw <= 0 || sh <= 0 || ow <= 0 || oh <= 0) {
        return f; // nothing to keep in proportion
    }
    if (!(pixelAspect > 0) || !std::isfinite(pixelAspect)) {
        pixelAspect = 1.0;
    }
    // The shape as shown, not as stored.
    const double r = static_cast<double>(sw) / sh * pixelAspect;
    if (r > 1) {
        const int h = nearInt(ow / r);
        if (h > oh) {
            const int w = nearInt(oh * r);
            const int p = margin(ow - w);
            f.FrameWidth = ow - 2 * p;
            f.PadLeft = f.PadRight = p;
        } else {
            const int p = margin(oh - h);
            f.FrameHeight = oh - 2 * p;
            f.PadTop = f.PadBottom = p;
        }
    } else {
        const int w = nearInt(oh * r);
        if (w > ow) {
            const int h = nearInt(ow / r);
            const int p = margin(oh - h);
            f.FrameHeight = oh - 2 * p;
            f.PadTop = f.PadBottom = p;
        } else {
            const int p = margin(ow - w);
            f.FrameWidth = ow - 2 * p;
            f.PadLeft = f.PadRight = p;
        }
    }
    return f;
}

QString OutputBaseName(const QString &outputName)
{
    QString name = QFileInfo(outputName).fileName();
    // A leading dot would hide the output from the user's file manager; it is
    // no extension either (".Trip" gives "Trip").
    while (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString FreeOutputName(const QString &folder, const QString &base, const QString &extension)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    QString candidate = dir + base + QStringLiteral("_(new)") + extension;
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        candidate = dir + base + QStringLiteral("_(new_%1)").arg(n) + extension;
    }
    return candidate;
}

engine::TInputOptions BuildInputOptions(const TBuildContext &context)
{
    const jobs::TTree &job = *context.CurrentJob;
    engine::TInputOptions options;
    engine::InitInputOptions(options);
    options.FileName = toStd(job.SourceFile);
    // Whole extensions: ".wm" is a video although "wm" is part of "wma".
    const QString ext = QFileInfo(job.SourceFile).suffix().toLower();
    if (!ext.isEmpty() && kAudioOnlyExtensions.split(QLatin1Char(' ')).contains(ext)) {
        options.ExtOptions = "vn=1";
    }
    if (job.ClipEnabled && !context.ClipAccuracy) {
        options.StartTime = job.ClipStart;
    }
    return options;
}

engine::TOutputOptions BuildOutputOptions(const TBuildContext &context)
{
    jobs::TTree &job = *context.CurrentJob;
    engine::TOutputOptions o;
    engine::InitOutputOptions(o);
    if (job.ProfileName == QLatin1String("---") || job.State == QLatin1String("Done")) {
        return o;
    }

    o.Join = context.MergePass;
    o.UserTag1 = job.Id;
    const QString ext = job.Extension.toLower();

    // Plain settings, each only when set.
    if (job.Channels > 0) {
        o.AudioChannels = job.Channels;
    }
    if (job.AudioVolume != -1) {
        o.AudioVolume = job.AudioVolume;
    }
    if (job.SampleRate > 0) {
        o.AudioSampleRate = static_cast<int32_t>(job.SampleRate);
    }
    QString frameSize;
    if (job.Width > 0 && job.Height > 0) {
        frameSize = QStringLiteral("%1x%2").arg(job.Width).arg(job.Height);
    }
    if (job.FrameRate > 0) {
        o.FrameRate = toStd(RealToText(job.FrameRate));
    }
    const bool autoAspect = job.AspectRatio.isEmpty() || job.AspectRatio == QLatin1String("Auto");
    if (!autoAspect) {
        o.Aspect = toStd(job.AspectRatio);
    }
    if (job.VideoBitrate > 0) {
        o.VideoBitrate = static_cast<int32_t>(job.VideoBitrate);
    }
    if (job.AudioBitrate > 0) {
        o.AudioBitrate = static_cast<int32_t>(job.AudioBitrate);
    }

    // The encoder names are normalised in the job itself, then mapped.
    job.VideoEncoder = normaliseEncoder(job.VideoEncoder);
    job.AudioEncoder = normaliseEncoder(job.AudioEncoder);
    QString videoCodec;
    QString audioCodec;
    QString videoTag;
    QString videoPreset;
    if (!job.VideoEncoder.isEmpty()) {
        videoCodec = mapVideoCodec(job.VideoEncoder, videoTag, videoPreset);
    }
    if (!job.AudioEncoder.isEmpty()) {
        audioCodec = mapAudioCodec(job.AudioEncoder);
    }

    // Container rules: the first that matches applies.
    QString nameExtension = ext;
    QString fileFormat;
    if (ext == QLatin1String(".flv") || ext == QLatin1String(".swf")) {
        if (o.AudioSampleRate != 11025 && o.AudioSampleRate != 22050 && o.AudioSampleRate != 44100) {
            o.AudioSampleRate = 22050;
        }
    } else if (ext == QLatin1String(".ogg")) {
    } else if (job.ProfileName.contains(QLatin1String("PSP")) || job.ProfileName.contains(QLatin1String("PS3"))) {
        fileFormat = QStringLiteral("psp");
    } else if (ext == QLatin1String(".mp4") && job.VideoEncoder.isEmpty()) {
        if (job.FormatTag == QLatin1String("PS3 ")) {
            fileFormat = QStringLiteral("psp");
        }
    } else if (ext == QLatin1String(".rm10")) {
        videoCodec = QStringLiteral("rv10");
        nameExtension = QStringLiteral("_rv10.rm");
    } else if (ext == QLatin1String(".rm20")) {
        videoCodec = QStringLiteral("rv20");
        nameExtension = QStringLiteral("_rv20.rm");
    } else if (ext == QLatin1String(".mp4") && job.AudioEncoder.isEmpty()) {
        audioCodec = QStringLiteral("libfaac");
    } else if (ext == QLatin1String(".wmv")) {
        videoCodec = job.VideoEncoder.isEmpty() ? QStringLiteral("wmv2") : job.VideoEncoder;
        audioCodec = job.AudioEncoder.isEmpty() ? QStringLiteral("wmav2") : job.AudioEncoder;
    } else if (ext == QLatin1String(".mkv")) {
        videoCodec = QStringLiteral("libx264");
        videoPreset = QStringLiteral("libx264-default");
    } else if (ext == QLatin1String(".wma")) {
        o.VideoDisable = true;
        audioCodec = QStringLiteral("wmav2");
    } else if (ext == QLatin1String(".asf")) {
    } else if (ext == QLatin1String(".3gp") || ext == QLatin1String(".3g2")) {
        if (videoCodec != QLatin1String("mpeg4") && !kH263Sizes.contains(frameSize)) {
            videoCodec = QStringLiteral("mpeg4");
            audioCodec = QStringLiteral("libfaac");
            o.AudioBitrate = 128000;
            o.AudioSampleRate = 44100;
        }
        if (videoCodec != QLatin1String("mpeg4")) {
            // Fit for the container's narrow-band speech codec.
            o.AudioChannels = 1;
            o.AudioSampleRate = 8000;
            if (o.AudioBitrate > 12200) {
                o.AudioBitrate = 12200;
            }
        }
    } else if (ext == QLatin1String(".mpg")) {
        if (job.FormatTag == QLatin1String("mpg1") || job.FormatTag == QLatin1String("MPG1")) {
            videoCodec = QStringLiteral("mpeg1video");
        } else if (job.FormatTag == QLatin1String("mpg2") || job.FormatTag == QLatin1String("MPG2")) {
            videoCodec = QStringLiteral("mpeg2video");
        }
    }

    // The device the profile names.
    int frameWidth = job.Width;
    int frameHeight = job.Height;
    QStringList deviceLines;
    if (const profiles::TDeviceLimits *device = profiles::DeviceLimits(job.Device)) {
        DeviceHold hold{*device, job, o, videoCodec, videoPreset, audioCodec, fileFormat, {}};
        const bool picture = job.Width + job.Height != 0 && !o.VideoDisable;
        if (picture) {
            hold.picture(ext, frameWidth, frameHeight);
            if (frameWidth != job.Width || frameHeight != job.Height) {
                frameSize = QStringLiteral("%1x%2").arg(frameWidth).arg(frameHeight);
            }
        }
        if (!o.AudioDisable) {
            hold.sound(ext, picture);
        }
        deviceLines = hold.lines;
    }

    // Crop: the kept rectangle becomes the source size for the fitting.
    int sourceWidth = job.SourceWidth;
    int sourceHeight = job.SourceHeight;
    if (job.CropEnabled) {
        o.ExtOptions = toStd(QStringLiteral("croptop=%1\r\ncropbottom=%2\r\ncropleft=%3\r\ncropright=%4\r\n")
                                 .arg(job.CropTop)
                                 .arg(job.SourceHeight - job.CropBottom)
                                 .arg(job.CropLeft)
                                 .arg(job.SourceWidth - job.CropRight));
        sourceWidth = job.CropRight - job.CropLeft;
        sourceHeight = job.CropBottom - job.CropTop;
    }
    for (const QString &line : std::as_const(deviceLines)) {
        o.ExtOptions += toStd(line + QStringLiteral("\r\n"));
    }
    const QStringList trackLines = TrackOptionLines(job, context);
    for (const QString &line : trackLines) {
        o.ExtOptions += toStd(line + QStringLiteral("\r\n"));
    }

    // Picture fitting.
    if (job.Width + job.Height == 0) {
        o.VideoDisable = true;
    } else if (autoAspect) {
        o.Aspect = toStd(RealToText(static_cast<double>(frameWidth) / frameHeight));
        const TFitting f = FitPicture(sourceWidth, sourceHeight, frameWidth, frameHeight, SourcePixelAspect(job));
        o.PadTop = f.PadTop;
        o.PadBottom = f.PadBottom;
        o.PadLeft = f.PadLeft;
        o.PadRight = f.PadRight;
        o.PadColor = 0;
        if (f.FrameWidth > 0 && f.FrameHeight > 0) {
            frameSize = QStringLiteral("%1x%2").arg(f.FrameWidth).arg(f.FrameHeight);
        }
    }

    // Output name.
    o.FileExt = toStd(nameExtension);
    if (job.IsMerge) {
        o.FileName = toStd(FreeOutputName(common::UserPath(context.ProgramDir, common::UserFile::Merge),
                                          QStringLiteral("Merge_Temp"), nameExtension));
    } else {
        o.FileName = toStd(FreeOutputName(context.OutputFolder, OutputBaseName(job.OutputName), nameExtension));
    }

    if (job.ClipEnabled) {
        if (context.ClipAccuracy) {
            o.StartTime = job.ClipStart;
        }
        o.RecordingTime = job.ClipEnd - job.ClipStart;
    }
    // Subtitles only as the job chooses them; the merge pass keeps what the
    // members' temporary files carry.
    o.SubtitleDisable = !context.MergePass && !std::any_of(trackLines.begin(), trackLines.end(), [](const QString &l) {
        return l.startsWith(QLatin1String("subtitle_"));
    });

    if (context.MergePass) {
        if (frameWidth > 0 && frameHeight > 0) {
            o.Aspect = toStd(RealToText(static_cast<double>(frameWidth) / frameHeight));
        }
        o.Hook = false;
    } else {
        o.Hook = job.EffectEnabled;
    }

    o.FrameSize = toStd(frameSize);
    o.VideoCodec = toStd(videoCodec);
    o.AudioCodec = toStd(audioCodec);
    o.VideoTag = toStd(videoTag);
    o.VideoPreset = toStd(videoPreset);
    o.FileFormat = toStd(fileFormat);
    return o;
}

bool TakesAllAudioTracks(const QString &extension)
{
    const QString ext = extension.toLower();
    return ext == QLatin1String(".mp4") || ext == QLatin1String(".mov") || ext == QLatin1String(".m4v");
}

QStringList TrackOptionLines(const jobs::TTree &job, const TBuildContext &context)
{
    QStringList lines;
    const bool picture = job.HasVideo && job.Width + job.Height != 0;
    if (picture && context.Deinterlace != engine::DeinterlaceMode::Never) {
        lines << (context.Deinterlace == engine::DeinterlaceMode::Always ? QStringLiteral("deinterlace=on")
                                                                         : QStringLiteral("deinterlace=auto"));
    }
    if (job.HasAudio) {
        if (job.AudioTrack > 0) {
            lines << QStringLiteral("audio_stream=%1").arg(job.AudioTrack - 1);
        } else if (job.AudioTrack == -1 && TakesAllAudioTracks(job.Extension) && !context.MergePass) {
            lines << QStringLiteral("audio_stream=all");
        } else {
            // The file's default track, in the profile's language when it has one.
            lines << QStringLiteral("audio_stream=default");
            if (!job.AudioLanguage.isEmpty()) {
                lines << QStringLiteral("audio_language=%1").arg(job.AudioLanguage.toLower());
            }
        }
    }
    if (context.MergePass || job.SubtitleTrack < 0) {
        return lines;
    }
    // A name that would break the option line is no file the job can use.
    const bool file = !job.SubtitleFile.isEmpty() && !job.SubtitleFile.contains(QLatin1Char('\n')) &&
                      !job.SubtitleFile.contains(QLatin1Char('\r'));
    if (file) {
        lines << QStringLiteral("subtitle_file=%1").arg(job.SubtitleFile);
    } else if (job.SubtitleTrack > 0) {
        lines << QStringLiteral("subtitle_stream=%1").arg(job.SubtitleTrack - 1);
    } else if (picture) {
        lines << QStringLiteral("subtitle_stream=default");
    } else {
        return lines; // sound only: no subtitles unless chosen
    }
    if (job.SubtitleBurn) {
        lines << QStringLiteral("subtitle_burn=1");
    }
    if (job.SubtitleForcedOnly) {
        lines << QStringLiteral("subtitle_forced=1");
    }
    return lines;
}

void AddMemberChapter(engine::TOutputOptions &options, const QString &memberFile)
{
    const QString name = QFileInfo(memberFile).completeBaseName().simplified();
    if (!name.isEmpty()) {
        options.ExtOptions += toStd(QStringLiteral("chapter_title=%1\r\n").arg(name));
    }
}

} // namespace convert

namespace convert {

int AddJobInput(engine::TFFmpegVCL &engine, int taskIndex, const engine::TInputOptions &options, bool NewTask)
{
    if (NewTask) {
        return engine.AddTask(options.FileName, options);
    }
    engine.AddInputFile(taskIndex, options.FileName, options);
    return taskIndex;
}

bool SetJobOutput(engine::TFFmpegVCL &engine, const TBuildContext &context, int taskIndex,
                  const engine::TOutputOptions &options)
{
    if (!engine.SetOutputFile(taskIndex, options.FileName, options)) {
        // The engine's task list never keeps a task without an output.
        engine.RemoveTask(taskIndex);
        return false;
    }
    const jobs::TTree &job = *context.CurrentJob;
    if (!context.MergePass && context.TaskJobIds) {
        context.TaskJobIds->append(QString::number(job.Id));
    }
    if (job.IsMerge && context.MergeTemp) {
        context.MergeTemp->append(QString::fromStdString(options.FileName));
    }
    return true;
}

} // namespace convert
