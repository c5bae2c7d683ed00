/*
 * Translates between the numbers stored in a job and the texts of the selector boxes.
 * ApplyProfileToJob fills a job from a profile; SelectorContents then formats the job's values and
 * looks them up in the profile's lists. Edited texts come back through the Parse functions, which
 * mostly keep the old value when a text holds no usable number. ApplyDialogTexts finishes a change
 * by deriving the estimated size from the job's bit rates, so those have to be set before it runs.
 */
#include "profiles/quickselectors.h"

#include <cmath>

namespace profiles {

namespace {

const QString DefaultEncoder = QStringLiteral("Default");

// Writes value only on success, so a caller can preload it with a fallback and ignore the result.
bool wholeNumber(const QString &text, int32_t &value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok) {
        value = v;
    }
    return ok;
}

bool realNumber(const QString &text, double &value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v)) {
        value = v;
        return true;
    }
    return false;
}

// Up to the first blank: "1500 kbps" -> "1500".
QString firstWord(const QString &text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

// The leading run of digits and points: "29.97 fps" -> "29.97".
QString leadingNumber(const QString &text)
{
    // A text that starts with a blank yields nothing, and a decimal comma ends the run: "29,97"
    // gives "29". "1.2.3" is taken whole and fails later in the conversion.
    qsizetype n = 0;
    while (n < text.size() && (text.at(n).isDigit() || text.at(n) == QLatin1Char('.'))) {
        ++n;
    }
    return text.left(n);
}

// Shortest decimal form at the precision of a double's reliable digits, so
// 29.97 stays 29.97 and 12200 / 1000 gives 12.2.
QString shortNumber(double value)
{
    return QString::number(value, 'g', 15);
}

TSelectorBox box(const QString &list, const QString &selected)
{
    TSelectorBox b;
    b.Items = SplitList(list);
    // Stays -1 when the list does not contain the job's value.
    b.Index = IndexOfItem(b.Items, selected);
    return b;
}

} // namespace

// Splits at commas outside quotes: "a,b", c gives the two items a,b and c when the first is
// quoted. Blanks before an item are skipped but those after it are kept, so a , b gives "a " and
// "b". An empty text gives an empty list.
QStringList SplitList(const QString &commaList)
{
    QStringList items;
    const QChar quote = QLatin1Char('"');
    const QChar comma = QLatin1Char(',');
    qsizetype i = 0;
    const qsizetype n = commaList.size();
    auto skipBlanks = [&] {
        while (i < n && commaList.at(i).isSpace()) {
            ++i;
        }
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (commaList.at(i) == quote) {
            ++i;
            while (i < n) {
                if (commaList.at(i) == quote) {
                    // A doubled quote inside a quoted item stands for one literal quote and does
                    // not close the item.
                    if (i + 1 < n && commaList.at(i + 1) == quote) {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += commaList.at(i++);
            }
            // Anything between the closing quote and the next comma belongs to the item.
            while (i < n && commaList.at(i) != comma) {
                item += commaList.at(i++);
            }
        } else {
            while (i < n && commaList.at(i) != comma) {
                item += commaList.at(i++);
            }
        }
        items.append(item);
        if (i < n && commaList.at(i) == comma) {
            ++i;
            // The loop ends with the text, so the empty item after a final comma has to be added
            // here: "a," gives "a" and an empty item.
            if (i == n) {
                items.append(QString());
            }
            skipBlanks();
        }
    }
    return items;
}

// Units are decimal throughout. 60 seconds at 1500000 bit/s video and 128000 bit/s audio make
// 187.5 + 16 = 203.5 kilobytes per second, hence "12.21 MB".
QString EstimateSize(int64_t durationUs, int64_t videoBitrate, int64_t audioBitrate)
{
    const double seconds = durationUs > 0 ? static_cast<double>(durationUs) / 1000000.0 : 0.0;
    // A bit rate that is not set (-1 in a saved profile without that key) adds nothing.
    const double audio = audioBitrate > 0 ? static_cast<double>(audioBitrate) : 0.0;
    const double video = videoBitrate > 0 ? static_cast<double>(videoBitrate) : 0.0;
    const double kilobytesPerSecond = audio / 1000.0 / 8.0 + video / 1000.0 / 8.0;
    const double megabytes = seconds * kilobytesPerSecond / 1000.0;
    return QString::number(megabytes, 'f', 2) + QStringLiteral(" MB");
}

QString SizeItem(int32_t width, int32_t height)
{
    return QString::number(width) + QLatin1Char('*') + QString::number(height);
}

QString VideoBitrateItem(int64_t bitsPerSecond)
{
    // Whole division drops the rest: 1499999 becomes "1499 kbps". AudioBitrateItem divides as a
    // double instead and keeps fractions.
    return QString::number(bitsPerSecond / 1000) + QStringLiteral(" kbps");
}

QString FrameRateItem(double framesPerSecond)
{
    return shortNumber(framesPerSecond) + QStringLiteral(" fps");
}

QString AudioBitrateItem(int64_t bitsPerSecond)
{
    return shortNumber(static_cast<double>(bitsPerSecond) / 1000.0) + QStringLiteral(" kbps");
}

QString SampleRateItem(int64_t hertz)
{
    return QString::number(hertz) + QStringLiteral(" Hz");
}

QString ChannelsItem(int32_t channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("1 Channel Mono");
    case 2:
        return QStringLiteral("2 Channels Stereo");
    case 6:
        return QStringLiteral("6 Channels");
    default:
        // A count without a caption of its own appears as the bare number.
        return QString::number(channels);
    }
}

// The whole text has to match apart from letter case, so a list entry is found only if it is
// spelled as the Item functions write it. Of equal entries the first wins.
int IndexOfItem(const QStringList &items, const QString &text)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).compare(text, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void ParseSize(const QString &text, int32_t &width, int32_t &height)
{
    const qsizetype star = text.indexOf(QLatin1Char('*'));
    if (star < 0) {
        // Without a star both sides stay as they are. With one, each side is read separately:
        // "640*x" sets the width and keeps the height.
        return;
    }
    wholeNumber(text.left(star), width);
    wholeNumber(text.mid(star + 1), height);
}

int64_t ParseVideoBitrate(const QString &text, int64_t old)
{
    if (text.isEmpty()) {
        return old;
    }
    // The fallback is in whole kbps, so a non-empty text without a number turns an old 1500500
    // into 1500000. Only an empty text returns old exactly.
    int32_t kbps = static_cast<int32_t>(old / 1000);
    wholeNumber(firstWord(text), kbps);
    // 32-bit arithmetic as the value has always been kept: an absurd entry wraps
    // instead of growing past what the encoder settings take.
    return static_cast<int32_t>(static_cast<uint32_t>(kbps) * 1000u);
}

int64_t ParseAudioBitrate(const QString &text, int64_t old)
{
    if (text.isEmpty()) {
        return old;
    }
    double kbps = static_cast<double>(old) / 1000.0;
    realNumber(firstWord(text), kbps);
    const double bits = kbps * 1000.0;
    // A huge but finite entry can become infinite when multiplied by 1000. The limit stays below
    // the int64_t maximum of about 9.22e18, since casting a larger value is undefined; the negated
    // test would reject NaN too.
    if (!(std::fabs(bits) < 9.0e18)) {
        return old;
    }
    // Halves go to the even neighbour (the default rounding mode).
    return static_cast<int64_t>(std::nearbyint(bits));
}

double ParseFrameRate(const QString &text, double old)
{
    double rate = old;
    realNumber(leadingNumber(text), rate);
    return rate;
}

int64_t ParseSampleRate(const QString &text, int64_t old)
{
    int32_t rate = 0;
    // The text has to be a whole number in hertz: "44100 Hz" gives 44100, while "44.1" fails and
    // keeps old.
    return wholeNumber(leadingNumber(text), rate) ? rate : old;
}

int32_t ParseChannels(const QString &text, int32_t old)
{
    // Only the first character counts, which is enough to read back "1 Channel Mono", "2 Channels
    // Stereo" and "6 Channels".
    if (text.isEmpty() || text.at(0) < QLatin1Char('0') || text.at(0) > QLatin1Char('9')) {
        return old;
    }
    return text.at(0).unicode() - u'0';
}

int32_t ParseNorm(const QString &text, int32_t old)
{
    int32_t norm = old;
    wholeNumber(text, norm);
    return norm;
}

int32_t ParseAudioVolume(const QString &text)
{
    // Unlike the other parsers this one has no old value to keep: a text without a whole number
    // gives -1.
    int32_t volume = -1;
    wholeNumber(text, volume);
    return volume;
}

bool TakesProfile(const jobs::TTree &job, const TFormat &profile)
{
    // A profile of width 0 has no picture. A job with video takes either kind, but a job without
    // video takes only a profile of that kind.
    return job.HasVideo || profile.Width == 0;
}

bool ApplyProfileToJob(jobs::TTree &job, const TFormat &profile, int profileIndex)
{
    // Tested before the first assignment, so a refused job is left unchanged.
    if (!TakesProfile(job, profile)) {
        return false;
    }
    // AspectRatio and AudioVolume are not among the fields copied here, so the job keeps its own
    // values for them.
    job.ProfileIndex = profileIndex;
    job.ProfileName = profile.Name;
    job.FormatTag = profile.FormatTag;
    job.Extension = profile.Extension;
    job.Width = profile.Width;
    job.Height = profile.Height;
    job.VideoBitrate = profile.VideoBitrate;
    job.FrameRate = profile.FrameRate;
    job.SampleRate = profile.SampleRate;
    job.AudioBitrate = profile.AudioBitrate;
    job.Channels = profile.Channels;
    job.Interpolation = profile.Interpolation;
    job.ResizeStyle = profile.ResizeStyle;
    job.Zoom = profile.Zoom;
    job.AudioEncoder = profile.AudioEncoder;
    job.VideoEncoder = profile.VideoEncoder;
    job.Norm = profile.Norm;
    job.Formate = profile.Formate;
    job.Device = profile.Device;
    job.AudioLanguage = profile.Language;
    job.EstimatedSize = EstimateSize(job.Duration, profile.VideoBitrate, profile.AudioBitrate);
    job.State = QStringLiteral("Ready");
    return true;
}

// Changes both arguments as well as reading them: empty encoder lists and names become "Default".
// With both empty, the box gets one item and index 0 instead of no item and -1.
TSelectorContents SelectorContents(jobs::TTree &job, TFormat &profile)
{
    TSelectorContents c;
    c.HasPicture = profile.Width != 0;
    // Without a picture the four video boxes stay as constructed, and the encoder defaults for
    // video are not filled in either.
    if (c.HasPicture) {
        c.Size = box(profile.SizeList, SizeItem(job.Width, job.Height));
        c.VideoBitrate = box(profile.VideoBitrateList, VideoBitrateItem(job.VideoBitrate));
        c.FrameRate = box(profile.FrameRateList, FrameRateItem(job.FrameRate));
        if (profile.VideoEncoderList.isEmpty()) {
            profile.VideoEncoderList = DefaultEncoder;
        }
        if (job.VideoEncoder.isEmpty()) {
            job.VideoEncoder = DefaultEncoder;
        }
        c.VideoEncoder = box(profile.VideoEncoderList, job.VideoEncoder);
    }
    c.AudioBitrate = box(profile.AudioBitrateList, AudioBitrateItem(job.AudioBitrate));
    c.SampleRate = box(profile.SampleRateList, SampleRateItem(job.SampleRate));
    c.Channels = box(profile.ChannelList, ChannelsItem(job.Channels));
    if (profile.AudioEncoderList.isEmpty()) {
        profile.AudioEncoderList = DefaultEncoder;
    }
    if (job.AudioEncoder.isEmpty()) {
        job.AudioEncoder = DefaultEncoder;
    }
    c.AudioEncoder = box(profile.AudioEncoderList, job.AudioEncoder);
    return c;
}

// Passes the job's present value to each parser as the fallback. State and EstimatedSize are not
// touched here; ApplyDialogTexts updates them.
void ApplySelectorText(jobs::TTree &job, SelectorSource source, const QString &text)
{
    switch (source) {
    case SelectorSource::Video_size:
        ParseSize(text, job.Width, job.Height);
        break;
    case SelectorSource::video_quality:
        job.VideoBitrate = ParseVideoBitrate(text, job.VideoBitrate);
        break;
    case SelectorSource::audio_quality:
        job.AudioBitrate = ParseAudioBitrate(text, job.AudioBitrate);
        break;
    case SelectorSource::Other:
        break;
    }
}

// A null dialog means that there are no texts to take over, and only the closing steps run.
void ApplyDialogTexts(jobs::TTree &job, const TDialogTexts *dialog)
{
    if (dialog) {
        // Encoder names and the aspect ratio are copied as they are, even when empty; the numeric
        // fields go through parsers.
        job.VideoEncoder = dialog->Video_Encoder;
        job.FrameRate = ParseFrameRate(dialog->Video_FrameRate, job.FrameRate);
        job.AspectRatio = dialog->AspectRatio;
        job.Norm = ParseNorm(dialog->Norm, job.Norm);
        job.AudioEncoder = dialog->Audio_Encoder;
        job.SampleRate = ParseSampleRate(dialog->Audio_SampleRate, job.SampleRate);
        job.Channels = ParseChannels(dialog->Channels, job.Channels);
        job.AudioVolume = ParseAudioVolume(dialog->Audio_Volume);
    }
    job.State = QStringLiteral("Ready");
    // Comes after the fields and uses the job's own bit rates, which may differ from the profile's
    // by now.
    job.EstimatedSize = EstimateSize(job.Duration, job.VideoBitrate, job.AudioBitrate);
}

void ApplySettingsBox(jobs::TTree &job, SettingsBox box, const QString &text)
{
    switch (box) {
    case SettingsBox::Video_Encoder:
        job.VideoEncoder = text;
        break;
    case SettingsBox::Video_FrameRate:
        job.FrameRate = ParseFrameRate(text, job.FrameRate);
        break;
    case SettingsBox::AspectRatio:
        job.AspectRatio = text;
        break;
    case SettingsBox::Norm:
        job.Norm = ParseNorm(text, job.Norm);
        break;
    case SettingsBox::Audio_Encoder:
        job.AudioEncoder = text;
        break;
    case SettingsBox::Audio_SampleRate:
        job.SampleRate = ParseSampleRate(text, job.SampleRate);
        break;
    case SettingsBox::Channels:
        job.Channels = ParseChannels(text, job.Channels);
        break;
    case SettingsBox::Audio_Volume:
        job.AudioVolume = ParseAudioVolume(text);
        break;
    }
    // The null dialog leaves the field just set alone, while the state and the size are brought up
    // to date as after a full dialog.
    ApplyDialogTexts(job, nullptr);
}

} // namespace profiles
