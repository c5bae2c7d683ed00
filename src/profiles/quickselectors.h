// The rules behind the quick output selectors and the profile settings boxes:
// how a profile is copied into a job, what the boxes offer and select for a
// job, how their texts are read back into the job, and the size estimate.
#pragma once

#include "jobs/ttree.h"
#include "profiles/tformat.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace profiles {

// A profile's comma list as box items: blanks after a comma are skipped, an
// item may be enclosed in double quotes (a doubled quote inside stands for one),
// and a comma at the very end adds an empty item.
QStringList SplitList(const QString &commaList);

// Decimal megabytes with two decimals and " MB": kilobytes per second of both
// streams times seconds, divided by 1000. An unknown (negative) duration counts
// as none.
QString EstimateSize(int64_t durationUs, int64_t videoBitrate, int64_t audioBitrate);

// The item texts that stand for a job's values.
QString SizeItem(int32_t width, int32_t height); // "320*240"
QString VideoBitrateItem(int64_t bitsPerSecond); // whole kbit/s, "1500 kbps"
QString FrameRateItem(double framesPerSecond);   // "25 fps", "29.97 fps"
QString AudioBitrateItem(int64_t bitsPerSecond); // "128 kbps", "12.2 kbps"
QString SampleRateItem(int64_t hertz);           // "44100 Hz"
QString ChannelsItem(int32_t channels);          // "2 Channels Stereo", "6 Channels", "4"

// Position of text among items, letter case ignored; -1 when absent.
int IndexOfItem(const QStringList &items, const QString &text);

// Reading box texts back; a text that does not parse leaves the old value.
// Width "*" height; each side on its own.
void ParseSize(const QString &text, int32_t &width, int32_t &height);
// Whole kbit/s up to the first blank, times 1000 in 32-bit arithmetic.
int64_t ParseVideoBitrate(const QString &text, int64_t old);
// kbit/s up to the first blank (decimals allowed), times 1000, rounded.
int64_t ParseAudioBitrate(const QString &text, int64_t old);
// The leading run of digits and points: "29.97 fps" gives 29.97, "30x" 30.
double ParseFrameRate(const QString &text, double old);
int64_t ParseSampleRate(const QString &text, int64_t old);
// Only the first character counts: "2 Channels Stereo" gives 2.
int32_t ParseChannels(const QString &text, int32_t old);
int32_t ParseNorm(const QString &text, int32_t old);
// -1, the source's own volume, for anything that is not a whole number.
int32_t ParseAudioVolume(const QString &text);

// A job takes a profile when it has a picture or the profile is audio-only.
bool TakesProfile(const jobs::TTree &job, const TFormat &profile);
// Copies the profile's output parameters into the job, marks it "Ready" and
// estimates its size. False, and the job untouched, when it does not take it.
bool ApplyProfileToJob(jobs::TTree &job, const TFormat &profile, int profileIndex);

// One box: its items and the position to select (-1: none).
struct TSelectorBox {
    QStringList Items;
    int Index = -1;

    QString selectedText() const { return Items.value(Index); }
};

// What the selectors and the settings boxes show for a job under a profile.
// The size and video bit rate boxes have mirrors in the settings dialog that
// show the same.
struct TSelectorContents {
    bool HasPicture = false; // false: the four picture boxes are emptied
    TSelectorBox Size;
    TSelectorBox VideoBitrate;
    TSelectorBox FrameRate;
    TSelectorBox VideoEncoder;
    TSelectorBox AudioBitrate;
    TSelectorBox SampleRate;
    TSelectorBox Channels;
    TSelectorBox AudioEncoder;
};

// An empty encoder list in the profile and an empty encoder in the job both
// become "Default" and are stored back, so later showings agree.
TSelectorContents SelectorContents(jobs::TTree &job, TFormat &profile);

// The box that changed, for the three that change the job by themselves.
enum class SelectorSource { Video_size, video_quality, audio_quality, Other };

// The texts of the settings dialog's boxes the change handler reads into the job.
struct TDialogTexts {
    QString Video_Encoder;
    QString Video_FrameRate;
    QString AspectRatio;
    QString Norm;
    QString Audio_Encoder;
    QString Audio_SampleRate;
    QString Channels;
    QString Audio_Volume;
};

// The value of one of the three main selectors into the job (Other: nothing).
void ApplySelectorText(jobs::TTree &job, SelectorSource source, const QString &text);
// The settings boxes into the job (skipped when dialog is null), then the job
// is "Ready" again with a fresh estimate.
void ApplyDialogTexts(jobs::TTree &job, const TDialogTexts *dialog);

// The settings dialog's boxes that each stand for one parameter of the job.
enum class SettingsBox { Video_Encoder, Video_FrameRate, AspectRatio, Norm, Audio_Encoder, Audio_SampleRate, Channels, Audio_Volume };

// A change of one box reaches that box's parameter only (the other boxes may
// still show another job's values); then the job is "Ready" with a fresh estimate.
void ApplySettingsBox(jobs::TTree &job, SettingsBox box, const QString &text);

} // namespace profiles
