// Holding what the probe found in a file against a device's limits, without files.
#include "convert/devicecheck.h"

#include <functional>
#include <gtest/gtest.h>

using convert::CheckAgainstDevice;
using convert::TMediaFacts;

namespace {

// An output as the options builder makes it for the first generation.
TMediaFacts ipodOutput()
{
    // The values lie at or just under the iPod limits quoted in the cases below: 640x480, level
    // 3.0 and 160 kbit/s of sound are exactly at them, 2.4 Mbit/s and 29.97 pictures a second just
    // under. A case that changes one field therefore gets that field's message and no other, so a
    // value raised here would disturb many rows.
    TMediaFacts f;
    f.FormatName = "mov,mp4,m4a,3gp,3g2,mj2";
    f.HasVideo = true;
    f.VideoCodec = "h264";
    f.VideoProfile = 578; // Constrained Baseline
    f.VideoProfileName = "Constrained Baseline";
    // H.264 levels are held as ten times the printed number: 30 is reported as 3.0, 40 as 4.0.
    f.Level = 30;
    f.Width = 640;
    f.Height = 480;
    f.FrameRate = 30000.0 / 1001;
    f.VideoBitrate = 2400000;
    f.BitsPerComponent = 8;
    f.ChromaShiftX = 1;
    f.ChromaShiftY = 1;
    f.ColorPrimaries = 1;
    f.ColorTransfer = 1;
    f.ReorderDelay = 0;
    f.HasAudio = true;
    f.AudioCodec = "aac";
    f.AudioProfile = 1;
    f.AudioProfileName = "LC";
    f.AudioBitrate = 160000;
    f.SampleRate = 48000;
    f.Channels = 2;
    return f;
}

} // namespace

// Each row starts from the accepted iPod output, changes some fields and compares the complete
// list of problems, so it also pins their order and the absence of further messages.
TEST(DeviceCheck, EachLimitIsNamedWhenBroken)
{
    struct Case {
        const char *what;
        const char *device;
        std::function<void(TMediaFacts &)> change;
        QStringList problems;
    };
    const QList<Case> cases{
        {"fits", "iPod", [](TMediaFacts &) {}, {}},
        {"High profile", "iPod",
         [](TMediaFacts &f) {
             f.VideoProfile = 100;
             f.VideoProfileName = "High";
             f.Level = 40;
         },
         {"profile High above Baseline", "level 4.0 above 3.0"}},
        {"Main on a Main device", "iPad",
         [](TMediaFacts &f) {
             f.VideoProfile = 77;
             f.VideoProfileName = "Main";
             // Level 3.1 is exactly this device's limit and passes, so a level is reported only
             // when it is above the limit.
             f.Level = 31;
         },
         {}},
        {"level 4.0 for the first iPad", "iPad", [](TMediaFacts &f) { f.Level = 40; }, {"level 4.0 above 3.1"}},
        {"High 10", "iPad 3",
         [](TMediaFacts &f) {
             f.VideoProfile = 110;
             f.VideoProfileName = "High 10";
             f.BitsPerComponent = 10;
         },
         {"profile High 10 above High", "10-bit picture, plays 8-bit only"}},
        {"size and rate", "iPod",
         [](TMediaFacts &f) {
             f.Width = 1280;
             f.Height = 720;
             f.FrameRate = 60;
         },
         {"size 1280x720 above 640x480", "frame rate 60 above 30"}},
        {"the iPad's own screen", "iPad",
         [](TMediaFacts &f) {
             f.Width = 1024;
             f.Height = 768;
         },
         {}},
        {"bit rates", "iPod",
         [](TMediaFacts &f) {
             // Rates are in bit/s and are printed in Mbit/s for the picture and kbit/s for the
             // sound: 3100000 becomes 3.1, 192000 becomes 192.
             f.VideoBitrate = 3100000;
             f.AudioBitrate = 192000;
         },
         {"video bit rate 3.1 Mbit/s above 2.5", "sound bit rate 192 kbit/s above 160"}},
        {"sound", "iPhone 4",
         [](TMediaFacts &f) {
             f.SampleRate = 96000;
             f.Channels = 6;
             f.AudioProfile = 4;
             f.AudioProfileName = "HE-AAC";
         },
         {"sound AAC HE-AAC, plays AAC-LC only", "sample rate 96000 Hz above 48000", "6 channels above 2"}},
        {"HDR", "iPad 3",
         [](TMediaFacts &f) {
             // Primaries 9 alone bring the BT.2020 message two rows down; together with transfer
             // 16 only the HDR message is expected, so it stands for both.
             f.ColorTransfer = 16;
             f.ColorPrimaries = 9;
         },
         {"HDR picture (PQ), plays SDR only"}},
        {"HLG", "iPad 3", [](TMediaFacts &f) { f.ColorTransfer = 18; }, {"HDR picture (HLG), plays SDR only"}},
        {"wide colours", "iPad 3", [](TMediaFacts &f) { f.ColorPrimaries = 9; }, {"BT.2020 colours, plays BT.709"}},
        {"4:2:2", "iPad 3", [](TMediaFacts &f) { f.ChromaShiftY = 0; }, {"4:2:2 chroma, plays 4:2:0 only"}},
        {"MPEG-4 Simple", "iPod",
         [](TMediaFacts &f) {
             f.VideoCodec = "mpeg4";
             f.VideoProfile = 0;
             f.VideoProfileName = "Simple Profile";
             f.Level = 4;
         },
         {}},
        {"MPEG-4 Advanced Simple with B-frames", "iPad 3",
         [](TMediaFacts &f) {
             f.VideoCodec = "mpeg4";
             f.VideoProfile = 15;
             f.VideoProfileName = "Advanced Simple Profile";
             // A reorder delay of 1 is reported as B-frames. MPEG-4 is held to 640x480 and 2.5
             // Mbit/s on this device, while the level left at 30 by the starting facts brings no
             // message.
             f.ReorderDelay = 1;
             f.Width = 1280;
             f.Height = 720;
             f.VideoBitrate = 3000000;
         },
         {"MPEG-4 Advanced Simple Profile, plays Simple Profile only", "B-frames, MPEG-4 Simple Profile has none",
          "size 1280x720 above 640x480", "video bit rate 3 Mbit/s above 2.5"}},
        {"other codecs and container", "iPad",
         [](TMediaFacts &f) {
             // Only the first name of a comma-separated format list is printed, here matroska.
             // With a refused codec its profile is not reported as well.
             f.FormatName = "matroska,webm";
             f.VideoCodec = "hevc";
             f.VideoProfile = 1;
             f.AudioCodec = "ac3";
         },
         {"container matroska, plays MP4, M4V or MOV", "video codec hevc, plays H.264 or MPEG-4 only",
          "sound codec ac3, plays AAC-LC only"}},
        {"MP3 with a picture", "iPod", [](TMediaFacts &f) { f.AudioCodec = "mp3"; },
         {"sound codec mp3, plays AAC-LC only"}},
        {"nothing in it", "iPod",
         [](TMediaFacts &f) {
             f.HasVideo = false;
             f.HasAudio = false;
         },
         {"no picture or sound"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMediaFacts facts = ipodOutput();
        c.change(facts);
        const convert::TDeviceVerdict verdict = CheckAgainstDevice(facts, QString::fromLatin1(c.device));
        EXPECT_EQ(verdict.Problems, c.problems) << verdict.Problems.join(" | ").toStdString();
        EXPECT_EQ(verdict.passed(), c.problems.isEmpty());
    }
}

// The device reads the pictures through its buffer: a clip of a few pictures
// may average far above the peak rate as long as they fit the buffer, which
// holds one second at the peak for the first generation.
TEST(DeviceCheck, BitRateIsHeldOverTheBuffersWindow)
{
    struct Case {
        const char *what;
        const char *codec;
        // In microseconds; -1 stands for an unknown length, where no window can be worked out and
        // the average is held against the peak directly.
        int64_t durationUs;
        int64_t bitrate;
        QStringList problems;
    };
    // The rows agree with allowing peak times length plus one buffer of 2.5 Mbit. Ten seconds
    // allow 25 + 2.5 = 27.5 Mbit: 2.7 Mbit/s brings 27 and passes, 2.8 brings 28 and fails. Two
    // pictures at 5.18 Mbit/s for 0.067 s are only about 0.35 Mbit, while half a second at 8
    // Mbit/s is 4 Mbit, more than 1.25 + 2.5.
    const QList<Case> cases{
        {"two MPEG-4 pictures", "mpeg4", 66733, 5180000, {}},
        {"half a second of MPEG-4 past the buffer", "mpeg4", 500000, 8000000, {"video bit rate 8 Mbit/s above 2.5"}},
        {"a minute of MPEG-4 above the peak", "mpeg4", 60000000, 2600000, {"video bit rate 2.6 Mbit/s above 2.5"}},
        {"two H.264 pictures", "h264", 66733, 6000000, {}},
        {"ten seconds within peak and buffer", "h264", 10000000, 2700000, {}},
        {"ten seconds past them", "h264", 10000000, 2800000, {"video bit rate 2.8 Mbit/s above 2.5"}},
        {"length unknown: the average", "h264", -1, 2600000, {"video bit rate 2.6 Mbit/s above 2.5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMediaFacts facts = ipodOutput();
        facts.VideoCodec = c.codec;
        if (facts.VideoCodec == "mpeg4") {
            facts.VideoProfile = 0;
            facts.VideoProfileName = "Simple Profile";
        }
        facts.VideoDurationUs = c.durationUs;
        facts.VideoBitrate = c.bitrate;
        EXPECT_EQ(CheckAgainstDevice(facts, "iPod").Problems, c.problems);
    }
}

// Without a picture other rules apply: MP3 is accepted as codec and container, and the sound limit
// doubles from 160 to 320 kbit/s. The same facts are changed step by step, so each expectation
// builds on the assignments before it.
TEST(DeviceCheck, SoundAloneTakesMp3AndTwiceTheRate)
{
    TMediaFacts facts = ipodOutput();
    facts.HasVideo = false;
    facts.AudioCodec = "mp3";
    facts.AudioProfile = -1;
    facts.AudioBitrate = 320000;
    facts.FormatName = "mp3";
    EXPECT_TRUE(CheckAgainstDevice(facts, "iPod").passed());
    facts.AudioBitrate = 384000;
    EXPECT_EQ(CheckAgainstDevice(facts, "iPod").Problems, QStringList{"sound bit rate 384 kbit/s above 320"});
    facts.AudioCodec = "flac";
    facts.AudioBitrate = 900000;
    facts.FormatName = "flac";
    EXPECT_EQ(CheckAgainstDevice(facts, "iPod").Problems,
              (QStringList{"container flac, plays MP4, M4V or MOV (M4A) or MP3", "sound codec flac, plays AAC-LC or MP3 only",
                           "sound bit rate 900 kbit/s above 320"}));
}

TEST(DeviceCheck, RowTextNamesTheDevice)
{
    TMediaFacts facts = ipodOutput();
    facts.Level = 40;
    // iPad accepts Main, so only the level is left to report and the row text holds a single
    // problem.
    facts.VideoProfile = 77;
    facts.VideoProfileName = "Main";
    const convert::TDeviceVerdict verdict = CheckAgainstDevice(facts, "iPad");
    EXPECT_EQ(convert::DeviceRowText(verdict), "Device: level 4.0 above 3.1 for iPad");
    // An unknown device fails even for facts that pass on iPod, and the row says so in its own
    // words instead of listing limits.
    const convert::TDeviceVerdict unknown = CheckAgainstDevice(ipodOutput(), "Zune");
    EXPECT_FALSE(unknown.passed());
    EXPECT_EQ(convert::DeviceRowText(unknown), "Device: no limits known for Zune");
}
