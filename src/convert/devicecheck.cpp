/*
 * Compares what a probe reports about a media file with the limits of one playback device and
 * words every mismatch found as a short phrase. CheckFileForDevice loads the file, has
 * MediaFactsOf copy the probe's answers into plain facts, closes the probe and hands the facts to
 * CheckAgainstDevice. That looks up the device's limits and lets a Checker gather the phrases,
 * container first, then picture, then sound. DeviceRowText joins them into one line of text. Facts
 * the probe could not tell mostly pass, because the checks skip negative or zero values.
 */
#include "convert/devicecheck.h"

#include "engine/probe.h"
#include "profiles/devicelimits.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace convert {
namespace {

// FFmpeg's profile numbers (FF_PROFILE_*), kept here so the logic needs no FFmpeg header.
constexpr int H264Baseline = 66;
// Bit 9 is set on top of Baseline's 66, which makes 578, so this profile needs a case of its own
// beside 66.
constexpr int H264ConstrainedBaseline = 66 | (1 << 9);
constexpr int H264Main = 77;
constexpr int H264High = 100;
// Zero is a real profile here, which is why an unknown one is recognised by being below 0.
constexpr int Mpeg4Simple = 0;
constexpr int AacLow = 1;
// AVColorTransferCharacteristic and AVColorPrimaries.
constexpr int TransferPq = 16;
constexpr int TransferHlg = 18;
constexpr int PrimariesBt2020 = 9;

QString number(double value)
{
    // Two decimals at most, a point whatever the locale: "29.97", "2.5", "30".
    QString text = QString::number(value, 'f', 2);
    // The text still has its point and two decimals here, so the zeros of the whole part are out
    // of reach: "30.00" becomes "30." and then "30", while "29.97" stays as it is.
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

QString megabits(int64_t bitsPerSecond)
{
    // Dividing by a floating-point million keeps the fraction: 2500000 gives "2.5", where an
    // integer division would give 2.
    return number(bitsPerSecond / 1e6);
}

// Both Baseline forms pass for any device, Main needs a device above Baseline, and High needs
// High. A negative, unknown profile would end in the default case and be refused, so the caller
// has to test for it first.
bool h264ProfileAllowed(int profile, profiles::H264Profile highest)
{
    switch (profile) {
    case H264Baseline:
    case H264ConstrainedBaseline:
        return true;
    case H264Main:
        return highest != profiles::H264Profile::Baseline;
    case H264High:
        return highest == profiles::H264Profile::High;
    default:
        return false; // Extended, High 10, 4:2:2, 4:4:4 ...: no device of the table
    }
}

// FFmpeg may name a format by a list of aliases; "matroska,webm" gives "matroska", and an empty
// text stays empty.
QString firstName(const QString &names)
{
    return names.section(QLatin1Char(','), 0, 0);
}

// Holds references to the facts and the limits, so both must outlive it. The problems pile up in a
// member that is not cleared, so one object serves one run.
class Checker
{
  public:
    Checker(const TMediaFacts &facts, const profiles::TDeviceLimits &device) : f(facts), d(device) {}

    QStringList run()
    {
        // With neither stream there is nothing to measure, and one phrase replaces a list of
        // follow-up complaints.
        if (!f.HasVideo && !f.HasAudio) {
            problems << QStringLiteral("no picture or sound");
            return problems;
        }
        container();
        if (f.HasVideo) {
            video();
        }
        if (f.HasAudio) {
            sound();
        }
        return problems;
    }

  private:
    void container()
    {
        // The aliases are compared whole, not searched for as substrings. MP3 counts as a
        // container just for a file without a picture.
        const QStringList names = f.FormatName.split(QLatin1Char(','));
        const bool mp4 = names.contains(QLatin1String("mp4")) || names.contains(QLatin1String("mov"));
        const bool mp3 = names.contains(QLatin1String("mp3")) && !f.HasVideo;
        if (!mp4 && !mp3) {
            problems << QStringLiteral("container %1, plays MP4, M4V or MOV%2")
                            .arg(firstName(f.FormatName).isEmpty() ? QStringLiteral("unknown") : firstName(f.FormatName),
                                 f.HasVideo ? QString() : QStringLiteral(" (M4A) or MP3"));
        }
    }

    void video()
    {
        int maxWidth = d.MaxWidth;
        int maxHeight = d.MaxHeight;
        // Stays 0 for a codec that is neither H.264 nor MPEG-4, which switches the bit rate check
        // off below; size, frame rate and colour are still checked.
        int64_t maxBitrate = 0;
        int64_t buffer = 0;
        if (f.VideoCodec == QLatin1String("h264")) {
            if (f.VideoProfile >= 0 && !h264ProfileAllowed(f.VideoProfile, d.Profile)) {
                problems << QStringLiteral("profile %1 above %2")
                                .arg(f.VideoProfileName.isEmpty() ? QString::number(f.VideoProfile) : f.VideoProfileName,
                                     profiles::ProfileText(d.Profile));
            }
            if (f.Level > d.Level) {
                problems << QStringLiteral("level %1 above %2")
                                .arg(profiles::LevelText(f.Level), profiles::LevelText(d.Level));
            }
            maxBitrate = profiles::VideoPeakRate(d, true);
            buffer = profiles::VideoBuffer(d, true);
        } else if (f.VideoCodec == QLatin1String("mpeg4")) {
            if (f.VideoProfile >= 0 && f.VideoProfile != Mpeg4Simple) {
                problems << QStringLiteral("MPEG-4 %1, plays Simple Profile only")
                                .arg(f.VideoProfileName.isEmpty() ? QStringLiteral("profile %1").arg(f.VideoProfile)
                                                                  : f.VideoProfileName);
            }
            // A reorder delay means pictures are stored in another order than shown, which is the
            // mark of B-frames.
            if (f.ReorderDelay > 0) {
                problems << QStringLiteral("B-frames, MPEG-4 Simple Profile has none");
            }
            // The tighter of the device's own size and the general MPEG-4 size applies, and the
            // message below names that one.
            maxWidth = std::min(maxWidth, profiles::Mpeg4MaxWidth);
            maxHeight = std::min(maxHeight, profiles::Mpeg4MaxHeight);
            maxBitrate = profiles::VideoPeakRate(d, false);
            buffer = profiles::VideoBuffer(d, false);
        } else {
            problems << QStringLiteral("video codec %1, plays H.264 or MPEG-4 only")
                            .arg(f.VideoCodec.isEmpty() ? QStringLiteral("unknown") : f.VideoCodec);
        }
        if (f.Width > 0 && f.Height > 0 && !profiles::PictureFits(f.Width, f.Height, maxWidth, maxHeight)) {
            problems << QStringLiteral("size %1x%2 above %3x%4").arg(f.Width).arg(f.Height).arg(maxWidth).arg(maxHeight);
        }
        // The small margin absorbs rounding: 30000/1001 is slightly more than 29.97 and must not
        // fail a limit of 29.97.
        if (f.FrameRate > d.MaxFrameRate + 0.01) {
            problems << QStringLiteral("frame rate %1 above %2").arg(number(f.FrameRate), number(d.MaxFrameRate));
        }
        // The comparison allows for the buffer, but the message names the plain peak rate.
        if (maxBitrate > 0 && f.VideoBitrate > allowedAverage(maxBitrate, buffer)) {
            problems << QStringLiteral("video bit rate %1 Mbit/s above %2")
                            .arg(megabits(f.VideoBitrate), megabits(maxBitrate));
        }
        if (f.BitsPerComponent > 8) {
            problems << QStringLiteral("%1-bit picture, plays 8-bit only").arg(f.BitsPerComponent);
        }
        // The shifts say how often width and height are halved for the colour planes: 1 and 1 is
        // 4:2:0, 1 and 0 is 4:2:2, 0 and 0 is 4:4:4. A negative horizontal shift means unknown.
        if (f.ChromaShiftX >= 0 && (f.ChromaShiftX != 1 || f.ChromaShiftY != 1)) {
            const QString sampling = f.ChromaShiftX == 1 && f.ChromaShiftY == 0   ? QStringLiteral("4:2:2")
                                     : f.ChromaShiftX == 0 && f.ChromaShiftY == 0 ? QStringLiteral("4:4:4")
                                                                                   : QStringLiteral("unusual");
            problems << QStringLiteral("%1 chroma, plays 4:2:0 only").arg(sampling);
        }
        // HDR pictures commonly use BT.2020 primaries too, so the second test is an alternative
        // and such a file gets one phrase, not two.
        if (f.ColorTransfer == TransferPq || f.ColorTransfer == TransferHlg) {
            problems << QStringLiteral("HDR picture (%1), plays SDR only")
                            .arg(f.ColorTransfer == TransferPq ? QStringLiteral("PQ") : QStringLiteral("HLG"));
        } else if (f.ColorPrimaries == PrimariesBt2020) {
            problems << QStringLiteral("BT.2020 colours, plays BT.709");
        }
    }

    // The device reads the pictures through its buffer, which the encoder
    // was told of: over any stretch of d seconds it takes at most d seconds at
    // the peak rate plus what the buffer held. A long file's average has to
    // stay within the peak; a clip of a few pictures may average far above it
    // (two pictures over 0.067 s are no bit rate) as long as they fit the buffer.
    int64_t allowedAverage(int64_t peak, int64_t buffer) const
    {
        // Without a buffer size or a duration no allowance can be worked out, and the plain peak
        // applies.
        if (buffer <= 0 || f.VideoDurationUs <= 0) {
            return peak;
        }
        // The duration is in microseconds, hence the factor. With a peak of 2500000 and a buffer
        // of 2000000 bits, a clip of 0.5 s may average 6500000 bit/s, but one of 100 s just
        // 2520000.
        return peak + static_cast<int64_t>(static_cast<double>(buffer) * 1e6 / static_cast<double>(f.VideoDurationUs));
    }

    void sound()
    {
        // MP3 sound is accepted when there is no picture; beside a picture it is reported like any
        // other codec that is not AAC.
        const bool aloneOk = !f.HasVideo && f.AudioCodec == QLatin1String("mp3");
        if (f.AudioCodec == QLatin1String("aac")) {
            if (f.AudioProfile >= 0 && f.AudioProfile != AacLow) {
                problems << QStringLiteral("sound AAC %1, plays AAC-LC only")
                                .arg(f.AudioProfileName.isEmpty() ? QString::number(f.AudioProfile)
                                                                  : f.AudioProfileName);
            }
        } else if (!aloneOk) {
            problems << QStringLiteral("sound codec %1, plays AAC-LC%2 only")
                            .arg(f.AudioCodec.isEmpty() ? QStringLiteral("unknown") : f.AudioCodec,
                                 f.HasVideo ? QString() : QStringLiteral(" or MP3"));
        }
        // A file without a picture is held to a shared sound-only ceiling instead of the device's
        // own.
        const int64_t maxBitrate = f.HasVideo ? d.MaxAudioBitrate : profiles::AudioOnlyMaxBitrate;
        if (f.AudioBitrate > maxBitrate) {
            problems << QStringLiteral("sound bit rate %1 kbit/s above %2")
                            .arg(number(f.AudioBitrate / 1000.0), number(maxBitrate / 1000.0));
        }
        if (f.SampleRate > d.MaxSampleRate) {
            problems << QStringLiteral("sample rate %1 Hz above %2").arg(f.SampleRate).arg(d.MaxSampleRate);
        }
        if (f.Channels > d.MaxChannels) {
            problems << QStringLiteral("%1 channels above %2").arg(f.Channels).arg(d.MaxChannels);
        }
    }

    const TMediaFacts &f;
    const profiles::TDeviceLimits &d;
    QStringList problems;
};

} // namespace

// Expects a probe with a file already loaded. Whatever the probe fails to deliver keeps the
// default of TMediaFacts.
TMediaFacts MediaFactsOf(engine::TAVProbe &probe)
{
    TMediaFacts f;
    engine::TFileStreamInfo file;
    if (probe.GetFileStreamInfo(file)) {
        f.FormatName = QString::fromStdString(file.FormatName);
    }
    engine::TVideoStreamInfo v;
    // A stream that is counted but cannot be described leaves HasVideo false, so the file is
    // judged as having no picture.
    if (probe.VideoStreamCount() > 0 && probe.GetVideoStreamInfo(v)) {
        f.HasVideo = true;
        f.VideoCodec = QString::fromStdString(v.CodecName);
        f.VideoProfile = v.Profile;
        f.VideoProfileName = QString::fromStdString(v.ProfileName);
        f.Level = v.Level;
        f.Width = v.CodedWidth;
        f.Height = v.CodedHeight;
        // Guards the division against a zero denominator. The cast keeps the fraction: 30000/1001
        // gives 29.97 rather than 29.
        if (v.FrameRateNum > 0 && v.FrameRateDen > 0) {
            f.FrameRate = static_cast<double>(v.FrameRateNum) / v.FrameRateDen;
        }
        f.VideoBitrate = v.BitRate;
        // Falls back to the duration of the whole file, since allowedAverage needs one to grant
        // short clips their buffer share.
        f.VideoDurationUs = v.DurationUs > 0 ? v.DurationUs : file.Duration;
        f.BitsPerComponent = v.BitsPerComponent;
        f.ChromaShiftX = v.ChromaShiftX;
        f.ChromaShiftY = v.ChromaShiftY;
        f.ColorPrimaries = v.ColorPrimaries;
        f.ColorTransfer = v.ColorTransfer;
        f.ReorderDelay = v.ReorderDelay;
    }
    engine::TAudioStreamInfo a;
    if (probe.AudioStreamCount() > 0 && probe.GetAudioStreamInfo(a)) {
        f.HasAudio = true;
        f.AudioCodec = QString::fromStdString(a.CodecName);
        f.AudioProfile = a.Profile;
        f.AudioProfileName = QString::fromStdString(a.ProfileName);
        f.AudioBitrate = a.BitRate;
        f.SampleRate = a.SampleRate;
        f.Channels = a.Channels;
    }
    return f;
}

TDeviceVerdict CheckAgainstDevice(const TMediaFacts &facts, const QString &device)
{
    TDeviceVerdict verdict;
    verdict.Device = device.simplified();
    const profiles::TDeviceLimits *limits = profiles::DeviceLimits(device);
    // An unknown device yields a problem, so that an empty list is not mistaken for a passed
    // check.
    if (!limits) {
        verdict.Problems << QStringLiteral("no limits known");
        return verdict;
    }
    verdict.Problems = Checker(facts, *limits).run();
    return verdict;
}

TDeviceVerdict CheckFileForDevice(engine::TAVProbe &probe, const QString &file, const QString &device)
{
    if (!probe.LoadFile(QFile::encodeName(file).toStdString())) {
        TDeviceVerdict verdict;
        verdict.Device = device.simplified();
        // The error text is fetched before the probe is closed, while the failed load is still its
        // latest action.
        verdict.Problems << QStringLiteral("cannot be read: %1").arg(QString::fromStdString(probe.LastErrMsg()));
        probe.CloseFile();
        return verdict;
    }
    // The facts are held apart from the probe, so it can be closed before they are judged. Both
    // ways out of this function close it.
    const TMediaFacts facts = MediaFactsOf(probe);
    probe.CloseFile();
    return CheckAgainstDevice(facts, device);
}

QString DeviceRowText(const TDeviceVerdict &verdict)
{
    // Both texts go into one arg call, so a "%2" inside a problem text is not taken for a
    // placeholder. One problem gives, for example, "Device: 6 channels above 2 for" and the
    // device's name.
    return QStringLiteral("Device: %1 for %2").arg(verdict.Problems.join(QStringLiteral("; ")), verdict.Device);
}

} // namespace convert
