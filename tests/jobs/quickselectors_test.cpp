// The quick selectors' rules without any window: list splitting, the texts that
// stand for a job's values, reading box texts back, applying a profile and the
// size estimate.
#include "profiles/quickselectors.h"

#include <gtest/gtest.h>
#include <limits>

using namespace profiles;
using jobs::TTree;

namespace {

// The numbers show the units: duration is in microseconds and both rates are in bits per second.
// The duration needs 64 bits, since the two-hour case, 7200000000, does not fit in 32.
struct EstimateCase {
    int64_t duration;
    int64_t video;
    int64_t audio;
    const char *text;
};

class EstimateTest : public ::testing::TestWithParam<EstimateCase>
{
};

TEST_P(EstimateTest, DecimalMegabytesWithTwoDecimals)
{
    const EstimateCase &c = GetParam();
    // Worked through for the first case: 200 s times 1628000 bit/s is 325600000 bits, or 40700000
    // bytes, and dividing by 1000000 gives 40.70. Dividing by 1048576 would give 38.81, so the
    // divisor matters here.
    EXPECT_EQ(EstimateSize(c.duration, c.video, c.audio), QString::fromLatin1(c.text));
}

// One second at 128000 bit/s is 16000 bytes, 0.016 MB, shown as 0.02, so the second decimal is
// rounded and not cut. Two hours at 6320000 bit/s stay in megabytes as 5688.00; there is no step
// up to gigabytes. With both rates at -1 a plain sum would come out slightly below zero and could
// print a minus sign.
INSTANTIATE_TEST_SUITE_P(Sizes, EstimateTest,
                         ::testing::Values(EstimateCase{200000000, 1500000, 128000, "40.70 MB"},
                                           EstimateCase{60000000, 1000000, 0, "7.50 MB"},
                                           EstimateCase{1000000, 0, 128000, "0.02 MB"},
                                           EstimateCase{0, 1500000, 128000, "0.00 MB"},
                                           // An unknown duration estimates nothing rather than "-0.00".
                                           EstimateCase{-1, 1500000, 128000, "0.00 MB"},
                                           EstimateCase{7200000000, 6000000, 320000, "5688.00 MB"},
                                           // A bit rate that is not set is never a negative size.
                                           EstimateCase{60000000, -1, -1, "0.00 MB"},
                                           EstimateCase{60000000, 1000000, -1, "7.50 MB"}));

// The name becomes the last part of the test's name, so it must be unique in the suite and hold
// nothing but letters, digits and underscores, or GoogleTest rejects it.
struct SplitCase {
    const char *name;
    QString list;
    QStringList items;
};

class SplitListTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitListTest, Items)
{
    EXPECT_EQ(SplitList(GetParam().list), GetParam().items);
}

// An empty text gives no items, yet an empty place beside a comma counts as an item: "aac,mp3,"
// splits into three, the last one empty. Blanks go after a comma but stay inside an item. Double
// quotes protect a comma, as in "4:3, letterbox", and a doubled quote inside them stands for one
// quote character.
INSTANTIATE_TEST_SUITE_P(
    Lists, SplitListTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"One", "320*240", {"320*240"}},
        SplitCase{"BlanksAfterComma", "64 kbps,  96 kbps, 128 kbps", {"64 kbps", "96 kbps", "128 kbps"}},
        SplitCase{"BlanksInsideKept", "1 Channel Mono,2 Channels Stereo", {"1 Channel Mono", "2 Channels Stereo"}},
        SplitCase{"TrailingComma", "aac,mp3,", {"aac", "mp3", ""}}, SplitCase{"EmptyInside", "a,,b", {"a", "", "b"}},
        SplitCase{"Quoted", "\"4:3, letterbox\",16:9", {"4:3, letterbox", "16:9"}},
        SplitCase{"DoubledQuote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}}),
    [](const auto &info) { return std::string(info.param.name); });

// These texts have to match the profile's list entries letter for letter apart from case, because
// a box finds its selected row by comparing texts.
TEST(ItemTexts, StandForTheJobsValues)
{
    EXPECT_EQ(SizeItem(320, 240), "320*240");
    EXPECT_EQ(VideoBitrateItem(1500000), "1500 kbps");
    // 1499999 / 1000 is cut to 1499 and not rounded up to 1500, so a rate just below a list entry
    // does not pass for that entry.
    EXPECT_EQ(VideoBitrateItem(1499999), "1499 kbps");
    EXPECT_EQ(FrameRateItem(25), "25 fps");
    // The decimals shown are the ones the rate needs: 25 prints without a point, 23.976 with three
    // decimals.
    EXPECT_EQ(FrameRateItem(29.97), "29.97 fps");
    EXPECT_EQ(FrameRateItem(23.976), "23.976 fps");
    EXPECT_EQ(AudioBitrateItem(128000), "128 kbps");
    // Sound rates keep their fraction, unlike video rates: 12200 would lose 200 bit/s if it were
    // cut to whole kilobits.
    EXPECT_EQ(AudioBitrateItem(12200), "12.2 kbps");
    EXPECT_EQ(SampleRateItem(44100), "44100 Hz");
    EXPECT_EQ(ChannelsItem(1), "1 Channel Mono");
    EXPECT_EQ(ChannelsItem(2), "2 Channels Stereo");
    EXPECT_EQ(ChannelsItem(6), "6 Channels");
    // Four channels have no wording of their own and come out as the bare number, while 1, 2 and 6
    // have one.
    EXPECT_EQ(ChannelsItem(4), "4");
    // The comparison ignores case and the result counts from 0; -1 means that no entry matches,
    // and a box then has nothing selected.
    EXPECT_EQ(IndexOfItem({"h264", "mpeg4"}, "MPEG4"), 1);
    EXPECT_EQ(IndexOfItem({"h264", "mpeg4"}, "xvid"), -1);
}

// The field old is the value the job had before. It comes back when the text cannot be read, so it
// differs from expected in the cases where reading must succeed.
struct RealCase {
    const char *text;
    double old;
    double expected;
};

class FrameRateTest : public ::testing::TestWithParam<RealCase>
{
};

TEST_P(FrameRateTest, LeadingDigitsAndPoints)
{
    // The leading run of digits and points must convert as a whole. "30x" has the run "30" and
    // gives 30; "1.2.3 fps" has the run "1.2.3", which is no number, so 25 stays instead of 1.2
    // being taken. A text that starts with a letter has an empty run and keeps the old rate too.
    EXPECT_DOUBLE_EQ(ParseFrameRate(QString::fromLatin1(GetParam().text), GetParam().old), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, FrameRateTest,
                         ::testing::Values(RealCase{"29.97 fps", 25, 29.97}, RealCase{"30x", 25, 30},
                                           RealCase{"", 25, 25}, RealCase{"x30", 25, 25}, RealCase{"1.2.3 fps", 25, 25},
                                           RealCase{"15", 25, 15}));

// Shared by the suites for video rate, sound rate, sample rate, channels and volume. The fields
// are 64 bits wide, so expected can hold a rate in bits per second as well as a small count; the
// volume suite leaves old unused.
struct IntCase {
    const char *text;
    int64_t old;
    int64_t expected;
};

class VideoBitrateTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(VideoBitrateTest, WholeKilobitsTimesThousand)
{
    // Video rates are read as whole kilobits, so "1.5 kbps" does not count as a number and the old
    // 768000 stays. The fallback goes through kilobits as well: 1234567 becomes 1234 and then
    // 1234000. In the last case 3000000 times 1000 is 3000000000, and less 4294967296 that makes
    // -1294967296.
    EXPECT_EQ(ParseVideoBitrate(QString::fromLatin1(GetParam().text), GetParam().old), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, VideoBitrateTest,
                         ::testing::Values(IntCase{"1500 kbps", 768000, 1500000}, IntCase{"", 768000, 768000},
                                           // Not a number: the old rate, cut to whole kilobits.
                                           IntCase{"fast kbps", 1234567, 1234000}, IntCase{"1.5 kbps", 768000, 768000},
                                           // Kept in 32 bits: three million kbit/s wraps.
                                           IntCase{"3000000 kbps", 768000, -1294967296}));

class AudioBitrateTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(AudioBitrateTest, KilobitsTimesThousandRounded)
{
    // The sound rate is read with its fraction, multiplied by 1000 and then brought to a whole
    // number, so "12.2 kbps" gives 12200. "0.0005 kbps" comes to half a bit per second and must
    // end as 0, not 1; its old rate is 1 so that keeping the old value would show as a failure.
    EXPECT_EQ(ParseAudioBitrate(QString::fromLatin1(GetParam().text), GetParam().old), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, AudioBitrateTest,
                         ::testing::Values(IntCase{"96 kbps", 128000, 96000}, IntCase{"12.2 kbps", 128000, 12200},
                                           IntCase{"", 128000, 128000}, IntCase{"lots kbps", 128000, 128000},
                                           IntCase{"0.0005 kbps", 1, 0}));

class SampleRateTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(SampleRateTest, LeadingWholeNumber)
{
    // The number must be whole up to the blank: "44.1 kHz" keeps 22050 and does not become 44. The
    // unit is not interpreted, so a list entry has to be written in Hz.
    EXPECT_EQ(ParseSampleRate(QString::fromLatin1(GetParam().text), GetParam().old), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, SampleRateTest,
                         ::testing::Values(IntCase{"48000 Hz", 44100, 48000}, IntCase{"", 44100, 44100},
                                           IntCase{"44.1 kHz", 22050, 22050}, IntCase{"Hz", 22050, 22050}));

class ChannelsTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(ChannelsTest, FirstCharacterOnly)
{
    // One digit is enough for the channel texts offered, and "12" therefore reads as 1. The cast
    // narrows the shared 64-bit field to the 32-bit value this function works with.
    EXPECT_EQ(ParseChannels(QString::fromLatin1(GetParam().text), static_cast<int32_t>(GetParam().old)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ChannelsTest,
                         ::testing::Values(IntCase{"2 Channels Stereo", 1, 2}, IntCase{"1 Channel Mono", 2, 1},
                                           IntCase{"6 Channels", 2, 6}, IntCase{"Mono", 2, 2}, IntCase{"", 2, 2},
                                           IntCase{"12", 2, 1}));

class VolumeTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(VolumeTest, WholeNumberOrSourceVolume)
{
    // There is no old value to fall back on: a text that is not a number gives -1, the value that
    // stands for the source's own volume. "0" is a number and stays 0, so silence and the source's
    // volume remain distinct.
    EXPECT_EQ(ParseAudioVolume(QString::fromLatin1(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, VolumeTest,
                         ::testing::Values(IntCase{"Keep original volume", 0, -1}, IntCase{"255", 0, 255},
                                           IntCase{"0", 0, 0}, IntCase{"", 0, -1}));

// The two sides are passed by reference and carried from one call to the next, so the expected
// values depend on the order of the calls.
TEST(ParseSize, EachSideOnItsOwn)
{
    int32_t w = 640;
    int32_t h = 480;
    ParseSize("320*240", w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The width is readable and is replaced; the height is not and keeps 240 from the call before.
    ParseSize("176*wide", w, h);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 240);
    // The separator is "*". With an "x" neither side is read, and 176 and 240 stay from the
    // earlier calls.
    ParseSize("1280x720", w, h);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 240);
    // The second argument is the value kept when the text is empty.
    EXPECT_EQ(ParseNorm("1", 0), 1);
    EXPECT_EQ(ParseNorm("", 2), 2);
}

// The single values are what a job receives, the comma-separated lists are what the boxes offer.
// The size, both rates, the frame rate, the sample rate, the channels and both encoders also
// appear in their lists, so a job fresh from this profile has a selection in those boxes.
// Interpolation, ResizeStyle, Zoom and Formate run from 1 to 4, so two of them swapped in a copy
// would show.
TFormat videoProfile()
{
    TFormat p;
    p.Name = "iPod Video";
    p.Extension = ".mp4";
    p.FormatTag = "mp4 ";
    p.Width = 320;
    p.Height = 240;
    p.VideoBitrate = 1500000;
    p.FrameRate = 29.97;
    p.SampleRate = 44100;
    p.AudioBitrate = 128000;
    p.Channels = 2;
    p.Interpolation = 1;
    p.ResizeStyle = 2;
    p.Zoom = 3;
    p.AudioEncoder = "aac";
    p.VideoEncoder = "h264";
    p.Norm = 1;
    p.Formate = 4;
    p.SizeList = "320*240,640*480";
    p.VideoBitrateList = "768 kbps,1500 kbps";
    p.FrameRateList = "25 fps,29.97 fps";
    p.AudioBitrateList = "96 kbps,128 kbps";
    p.SampleRateList = "44100 Hz,48000 Hz";
    p.ChannelList = "1 Channel Mono,2 Channels Stereo";
    p.AudioEncoderList = "aac";
    p.VideoEncoderList = "h264,mpeg4";
    return p;
}

// Size, video rate, frame rate, video encoder and the picture lists are left unset on purpose:
// that is what lets a job without video accept this profile and what empties the picture boxes.
TFormat audioProfile()
{
    TFormat p;
    p.Name = "MP3 Audio";
    p.Extension = ".mp3";
    p.SampleRate = 44100;
    p.AudioBitrate = 192000;
    p.Channels = 2;
    p.AudioBitrateList = "128 kbps,192 kbps";
    p.SampleRateList = "44100 Hz";
    p.ChannelList = "2 Channels Stereo";
    return p;
}

// A job before a profile is applied. The "---" texts and the index -1 are marks by which a test
// can tell whether a call touched the job. The duration is 200 s, on which the expected sizes
// 40.70, 4.80 and 39.90 MB rest.
TTree newJob(bool video)
{
    TTree job;
    job.FileName = "a";
    job.ProfileName = job.EstimatedSize = job.State = "---";
    job.ProfileIndex = -1;
    job.AudioVolume = -1;
    job.HasAudio = true;
    job.HasVideo = video;
    job.Duration = 200000000;
    return job;
}

TEST(ApplyProfileToJob, CopiesTheProfileAndEstimates)
{
    TTree job = newJob(true);
    // These values are set before the profile is applied, so that an overwrite would show at the
    // end of the test.
    job.AspectRatio = "16:9";
    job.AudioVolume = 200;
    job.ClipEnabled = true;
    job.ClipStart = 5;
    ASSERT_TRUE(ApplyProfileToJob(job, videoProfile(), 3));
    EXPECT_EQ(job.ProfileIndex, 3);
    EXPECT_EQ(job.ProfileName, "iPod Video");
    EXPECT_EQ(job.Extension, ".mp4");
    EXPECT_EQ(job.FormatTag, "mp4 ");
    EXPECT_EQ(job.Width, 320);
    EXPECT_EQ(job.Height, 240);
    EXPECT_EQ(job.VideoBitrate, 1500000);
    EXPECT_DOUBLE_EQ(job.FrameRate, 29.97);
    EXPECT_EQ(job.SampleRate, 44100);
    EXPECT_EQ(job.AudioBitrate, 128000);
    EXPECT_EQ(job.Channels, 2);
    EXPECT_EQ(job.Interpolation, 1);
    EXPECT_EQ(job.ResizeStyle, 2);
    EXPECT_EQ(job.Zoom, 3);
    EXPECT_EQ(job.AudioEncoder, "aac");
    EXPECT_EQ(job.VideoEncoder, "h264");
    EXPECT_EQ(job.Norm, 1);
    EXPECT_EQ(job.Formate, 4);
    EXPECT_EQ(job.EstimatedSize, "40.70 MB");
    EXPECT_EQ(job.State, "Ready");
    // What the user set on the job stays.
    EXPECT_EQ(job.AspectRatio, "16:9");
    EXPECT_EQ(job.AudioVolume, 200);
    EXPECT_TRUE(job.ClipEnabled);
    EXPECT_EQ(job.ClipStart, 5);
}

// A refused profile must leave the job as it was, not half changed. The same job is then offered
// the audio profile, which would also show anything left behind by the refusal.
TEST(ApplyProfileToJob, AudioOnlyJobKeepsNoProfileUnderAPictureProfile)
{
    TTree job = newJob(false);
    EXPECT_FALSE(ApplyProfileToJob(job, videoProfile(), 0));
    EXPECT_EQ(job.ProfileName, "---");
    EXPECT_EQ(job.EstimatedSize, "---");
    EXPECT_EQ(job.State, "---");
    EXPECT_EQ(job.ProfileIndex, -1);
    // An audio profile suits it.
    EXPECT_TRUE(ApplyProfileToJob(job, audioProfile(), 1));
    EXPECT_EQ(job.ProfileName, "MP3 Audio");
    EXPECT_EQ(job.State, "Ready");
    // 200 s at 192000 bit/s make 4800000 bytes. The video rate this profile leaves unset adds
    // nothing.
    EXPECT_EQ(job.EstimatedSize, "4.80 MB");
}

TEST(SelectorContents, SelectsTheJobsValues)
{
    TTree job = newJob(true);
    TFormat profile = videoProfile();
    ApplyProfileToJob(job, profile, 0);
    // Changed after the profile was applied, so the job's 25 now differs from the profile's 29.97.
    // The frame rate box must follow the job, while its entries come from the profile.
    job.FrameRate = 25;
    const TSelectorContents c = SelectorContents(job, profile);
    EXPECT_TRUE(c.HasPicture);
    EXPECT_EQ(c.Size.Items, QStringList({"320*240", "640*480"}));
    EXPECT_EQ(c.Size.selectedText(), "320*240");
    EXPECT_EQ(c.VideoBitrate.selectedText(), "1500 kbps");
    EXPECT_EQ(c.FrameRate.selectedText(), "25 fps");
    EXPECT_EQ(c.VideoEncoder.selectedText(), "h264");
    EXPECT_EQ(c.AudioBitrate.selectedText(), "128 kbps");
    EXPECT_EQ(c.SampleRate.selectedText(), "44100 Hz");
    EXPECT_EQ(c.Channels.selectedText(), "2 Channels Stereo");
    EXPECT_EQ(c.AudioEncoder.selectedText(), "aac");
}

TEST(SelectorContents, ValueOutsideTheListSelectsNothing)
{
    TTree job = newJob(true);
    TFormat profile = videoProfile();
    ApplyProfileToJob(job, profile, 0);
    job.Width = 800;
    job.Height = 600;
    // Becomes the text "12.2 kbps", which the profile's list does not hold. The size 800*600 is
    // missing from its list in the same way.
    job.AudioBitrate = 12200;
    const TSelectorContents c = SelectorContents(job, profile);
    EXPECT_EQ(c.Size.Index, -1);
    // The missing size is not added to the list as a third entry; the box keeps the profile's two
    // and has no selection.
    EXPECT_EQ(c.Size.Items.size(), 2);
    EXPECT_EQ(c.AudioBitrate.Index, -1);
}

// SelectorContents writes to what it is given: an empty encoder list is replaced in the profile
// itself, so the next job shown under that profile finds "Default" there already. The profile must
// therefore be a variable the call can change, and a caller that needs the old list has to copy it
// first.
TEST(SelectorContents, EmptyEncoderListsBecomeDefaultForGood)
{
    TTree job = newJob(true);
    TFormat profile = videoProfile();
    profile.AudioEncoderList.clear();
    profile.VideoEncoderList.clear();
    profile.AudioEncoder.clear();
    profile.VideoEncoder.clear();
    ApplyProfileToJob(job, profile, 0);
    const TSelectorContents c = SelectorContents(job, profile);
    EXPECT_EQ(c.AudioEncoder.Items, QStringList{"Default"});
    EXPECT_EQ(c.AudioEncoder.Index, 0);
    EXPECT_EQ(c.VideoEncoder.Items, QStringList{"Default"});
    EXPECT_EQ(profile.AudioEncoderList, "Default");
    EXPECT_EQ(profile.VideoEncoderList, "Default");
    EXPECT_EQ(job.AudioEncoder, "Default");
    EXPECT_EQ(job.VideoEncoder, "Default");
}

// HasPicture and the item lists must agree: where there is no picture, the boxes are emptied
// outright and are not filled with a "Default" entry. The sound boxes work as before.
TEST(SelectorContents, AudioProfileEmptiesThePictureBoxes)
{
    TTree job = newJob(false);
    TFormat profile = audioProfile();
    ApplyProfileToJob(job, profile, 1);
    const TSelectorContents c = SelectorContents(job, profile);
    EXPECT_FALSE(c.HasPicture);
    EXPECT_TRUE(c.Size.Items.isEmpty());
    EXPECT_TRUE(c.VideoBitrate.Items.isEmpty());
    EXPECT_TRUE(c.FrameRate.Items.isEmpty());
    EXPECT_TRUE(c.VideoEncoder.Items.isEmpty());
    // The picture encoder list of an audio profile is left as it is.
    EXPECT_TRUE(profile.VideoEncoderList.isEmpty());
    EXPECT_EQ(c.AudioBitrate.selectedText(), "192 kbps");
}

TEST(ApplySelectorText, TheThreeMainSelectors)
{
    TTree job = newJob(true);
    ApplyProfileToJob(job, videoProfile(), 0);
    ApplySelectorText(job, SelectorSource::Video_size, "640*480");
    ApplySelectorText(job, SelectorSource::video_quality, "768 kbps");
    ApplySelectorText(job, SelectorSource::audio_quality, "96 kbps");
    // "1*1" is a readable size, and it comes last, so it would replace 640*480 if this source were
    // not ignored.
    ApplySelectorText(job, SelectorSource::Other, "1*1");
    EXPECT_EQ(job.Width, 640);
    EXPECT_EQ(job.Height, 480);
    EXPECT_EQ(job.VideoBitrate, 768000);
    EXPECT_EQ(job.AudioBitrate, 96000);
}

TEST(ApplyDialogTexts, ReadsTheBoxesAndMarksTheJobReady)
{
    TTree job = newJob(true);
    ApplyProfileToJob(job, videoProfile(), 0);
    // Start from a finished job, so that the return to "Ready" can be seen.
    job.State = "Done";
    // The dialog's texts carry no sound rate, so this value must survive the call and enter the
    // new estimate: 200 s at 1596000 bit/s are 39900000 bytes, 39.90 MB.
    job.AudioBitrate = 96000;
    TDialogTexts texts;
    texts.Video_Encoder = "mpeg4";
    texts.Video_FrameRate = "25 fps";
    texts.AspectRatio = "16:9";
    // An empty text keeps the job's value, here the 1 that came from the profile.
    texts.Norm = "";
    texts.Audio_Encoder = "aac";
    texts.Audio_SampleRate = "48000 Hz";
    texts.Channels = "1 Channel Mono";
    texts.Audio_Volume = "Keep original volume";
    ApplyDialogTexts(job, &texts);
    EXPECT_EQ(job.VideoEncoder, "mpeg4");
    EXPECT_DOUBLE_EQ(job.FrameRate, 25);
    EXPECT_EQ(job.AspectRatio, "16:9");
    EXPECT_EQ(job.Norm, 1);
    EXPECT_EQ(job.SampleRate, 48000);
    EXPECT_EQ(job.Channels, 1);
    EXPECT_EQ(job.AudioVolume, -1);
    EXPECT_EQ(job.State, "Ready");
    EXPECT_EQ(job.EstimatedSize, "39.90 MB");

    texts.Audio_Volume = "150";
    // The empty frame rate must keep the 25 read by the first call, not return to the profile's
    // 29.97.
    texts.Video_FrameRate = "";
    ApplyDialogTexts(job, &texts);
    EXPECT_EQ(job.AudioVolume, 150);
    EXPECT_DOUBLE_EQ(job.FrameRate, 25);

    // Without the dialog only the state and the estimate follow.
    job.State = "Done";
    ApplyDialogTexts(job, nullptr);
    EXPECT_EQ(job.State, "Ready");
    EXPECT_EQ(job.VideoEncoder, "mpeg4");
}

} // namespace
