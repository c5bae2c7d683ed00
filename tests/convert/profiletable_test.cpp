// Every shipped profile against the device it names: a 3 s 1280x720 60 fps
// source with 48 kHz six-channel sound is converted with the profile's own
// values and with the highest entry of each of its lists, and each output is
// read back with ffprobe and held against the device table.
// One test per profile, so that CTest spreads them over the cores.
#include "../testsupport.h"
#include "convert/devicecheck.h"
#include "deviceconvert.h"
#include "engine/probe.h"
#include "profiles/devicelimits.h"
#include "profiles/quickselectors.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The parameter of one test: the index finds the profile in the shipped list, and the name goes
// into the test's name.
struct ProfileCase {
    int index = 0;
    QString name;
};

// Runs while the tests are being registered, before SetUpTestSuite has filled the fixture's list,
// so it loads the profiles itself. Both loads must give the same order, since the index is the
// link between them.
std::vector<ProfileCase> shippedCases()
{
    std::vector<ProfileCase> cases;
    const profiles::TFormats formats = devicetest::shippedProfiles();
    for (int i = 0; i < formats.size(); ++i) {
        cases.push_back({i, formats.at(i).Name});
    }
    return cases;
}

// gtest accepts just letters, digits and underscores in a test name and requires the names to be
// unique. Other runs of characters become one underscore, and the number in front keeps two
// profiles apart even if their names shrink to the same text. Index 4 named "Phone (HD)" gives
// P05_Phone_HD.
std::string caseName(const ::testing::TestParamInfo<ProfileCase> &info)
{
    QString name = QStringLiteral("P%1_").arg(info.param.index + 1, 2, 10, QLatin1Char('0')) + info.param.name;
    name.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
    while (name.endsWith('_')) {
        name.chop(1);
    }
    return name.toStdString();
}

// The last item of a comma list: the lists run from the lowest value up.
QString highest(const QString &list)
{
    // For a list without items the index is -1, and value() then returns an empty string instead
    // of failing as at() would.
    return profiles::SplitList(list).value(profiles::SplitList(list).size() - 1);
}

// Reads a rate such as 30000/1001 as 29.97. Text without exactly one slash, or with a zero
// denominator, gives -1, which no real frame rate matches, so the comparison fails instead of
// dividing by zero.
double rational(const QString &text)
{
    const QStringList parts = text.split('/');
    return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble() : -1;
}

// gtest builds a new fixture object for each test, so the folder and source clip belong to one
// test and go away with it. The profile list is static and shared by the tests of a process.
class ProfileTable : public ::testing::TestWithParam<ProfileCase>
{
  protected:
    static void SetUpTestSuite()
    {
        formats = devicetest::shippedProfiles();
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no conversion is tried
        // without a folder or a source clip.
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath("source.mp4");
        // 3 s, 1280x720 at 60 fps, 48 kHz sound in six channels.
        ASSERT_TRUE(testsupport::ffmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=60:duration=3", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=3", "-filter_complex",
             "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]", "-map", "0:v", "-map", "[a]", "-c:v", "libx264",
             "-preset", "ultrafast", "-c:a", "aac", "-b:a", "384k", source}));
    }

    // The output's facts held against the device table and against the values the job asked for.
    void expectPlays(const devicetest::Conversion &c, const profiles::TFormat &profile)
    {
        // A fatal assertion leaves just this function, not the test that called it. After a failed
        // first conversion the second one is therefore still tried.
        ASSERT_TRUE(c.ok) << c.error.toStdString();
        const jobs::TTree &job = c.job;
        const profiles::TDeviceLimits *device = profiles::DeviceLimits(profile.Device);
        ASSERT_NE(device, nullptr);
        const devicetest::Probed p = devicetest::probe(c.output);
        // These refer into p, which has to stay alive until the end of the checks.
        const QJsonObject &v = p.video;
        const QJsonObject &a = p.audio;
        EXPECT_TRUE(p.format.value("format_name").toString().contains(profile.Extension == ".mp3" ? "mp3" : "mp4"));

        // Width 0 marks a sound-only profile, for which the output must have no video stream at
        // all.
        if (profile.Width == 0) {
            EXPECT_TRUE(v.isEmpty()) << "a sound-only profile writes no picture";
        } else {
            ASSERT_FALSE(v.isEmpty());
            // Two encoder choices produce the same codec, so both are held against the H.264
            // limits; other choices are expected to give MPEG-4 Part 2.
            const bool h264 = job.VideoEncoder == "h264" || job.VideoEncoder == "x264";
            EXPECT_EQ(v.value("codec_name").toString(), h264 ? "h264" : "mpeg4");
            int64_t ceiling = profiles::Mpeg4MaxBitrate;
            if (h264) {
                // ffprobe reports this kind of baseline stream as "Constrained Baseline", so that
                // name is spelled out and the other profiles use their usual text.
                const QString want = device->Profile == profiles::H264Profile::Baseline ? "Constrained Baseline"
                                                                                         : profiles::ProfileText(device->Profile);
                EXPECT_EQ(v.value("profile").toString(), want);
                EXPECT_LE(v.value("level").toInt(), device->Level);
                EXPECT_GT(v.value("level").toInt(), 0);
                // The device's own bit rate limit wins when it has one; zero means the ceiling
                // follows from its level and profile.
                ceiling = device->MaxH264Bitrate > 0 ? device->MaxH264Bitrate
                                                     : profiles::H264MaxBitrate(device->Level, device->Profile);
            } else {
                EXPECT_EQ(v.value("profile").toString(), "Simple Profile");
                EXPECT_EQ(v.value("has_b_frames").toInt(), 0);
            }
            // The frame the job asked for, its rate, within the device's.
            EXPECT_EQ(v.value("width").toInt(), job.Width);
            EXPECT_EQ(v.value("height").toInt(), job.Height);
            EXPECT_TRUE(profiles::PictureFits(job.Width, job.Height, device->MaxWidth, device->MaxHeight));
            const double rate = rational(v.value("r_frame_rate").toString());
            EXPECT_NEAR(rate, job.FrameRate, 0.01);
            // The small margin absorbs the rounding of a rate computed from a fraction.
            EXPECT_LE(rate, device->MaxFrameRate + 0.001);
            // ffprobe writes bit rates as strings, hence the detour through text. A missing entry
            // converts to 0 and is caught by the next check.
            const int64_t bits = v.value("bit_rate").toString().toLongLong();
            EXPECT_GT(bits, 0);
            EXPECT_LE(bits, ceiling) << "video bit rate";
            EXPECT_EQ(v.value("pix_fmt").toString(), "yuv420p");
            EXPECT_EQ(v.value("color_primaries").toString(), "bt709");
            EXPECT_EQ(v.value("color_transfer").toString(), "bt709");
            EXPECT_EQ(v.value("color_space").toString(), "bt709");
        }

        ASSERT_FALSE(a.isEmpty());
        if (job.AudioEncoder == "mp3") {
            EXPECT_EQ(a.value("codec_name").toString(), "mp3");
        } else {
            EXPECT_EQ(a.value("codec_name").toString(), "aac");
            EXPECT_EQ(a.value("profile").toString(), "LC");
        }
        // The sample rate is a string in ffprobe's JSON while the channel count is a number.
        // Calling toInt directly on the string value would give 0.
        EXPECT_EQ(a.value("sample_rate").toString().toInt(), job.SampleRate);
        EXPECT_LE(a.value("sample_rate").toString().toInt(), device->MaxSampleRate);
        EXPECT_EQ(a.value("channels").toInt(), job.Channels);
        EXPECT_LE(a.value("channels").toInt(), device->MaxChannels);
        const int64_t soundBits = a.value("bit_rate").toString().toLongLong();
        // Sound that stands alone has its own limit; sound beside a picture is held to the
        // device's.
        EXPECT_LE(soundBits, profile.Width == 0 ? profiles::AudioOnlyMaxBitrate : device->MaxAudioBitrate)
            << "sound bit rate";

        // The program's own check agrees.
        engine::TAVProbe probe;
        // Judges the same file through the program's code, so the checks above and the program's
        // verdict cannot drift apart unnoticed.
        const convert::TDeviceVerdict verdict = convert::CheckFileForDevice(probe, c.output, profile.Device);
        EXPECT_TRUE(verdict.passed()) << convert::DeviceRowText(verdict).toStdString();
    }

    static profiles::TFormats formats;
    QTemporaryDir dir;
    QString source;
};

profiles::TFormats ProfileTable::formats;

} // namespace

TEST_P(ProfileTable, DefaultsAndHighestEntriesPlayOnTheDevice)
{
    const int index = GetParam().index;
    // Must be fatal, because at() below requires an index inside the list.
    ASSERT_LT(index, formats.size());
    const profiles::TFormat &profile = formats.at(index);
    SCOPED_TRACE(profile.Name.toStdString());

    {
        SCOPED_TRACE("the profile's own values");
        const devicetest::Conversion c = devicetest::convert(source, formats, index, dir.path());
        expectPlays(c, profile);
    }
    {
        SCOPED_TRACE("the highest entry of every list");
        // The callback overwrites the job's settings with the last item of each list, which is the
        // highest as the lists run upwards. expectPlays then compares the output with these
        // changed values, as it reads them from the returned job.
        const devicetest::Conversion c = devicetest::convert(source, formats, index, dir.path(), [&](jobs::TTree &job) {
            profiles::ParseSize(highest(profile.SizeList), job.Width, job.Height);
            job.FrameRate = profiles::ParseFrameRate(highest(profile.FrameRateList), job.FrameRate);
            job.VideoBitrate = profiles::ParseVideoBitrate(highest(profile.VideoBitrateList), job.VideoBitrate);
            job.AudioBitrate = profiles::ParseAudioBitrate(highest(profile.AudioBitrateList), job.AudioBitrate);
            job.SampleRate = profiles::ParseSampleRate(highest(profile.SampleRateList), job.SampleRate);
            job.Channels = profiles::ParseChannels(highest(profile.ChannelList), job.Channels);
            // A sound-only profile has no picture to encode, so its video encoder is left alone.
            if (profile.Width != 0) {
                job.VideoEncoder = highest(profile.VideoEncoderList);
            }
            job.AudioEncoder = highest(profile.AudioEncoderList);
        });
        expectPlays(c, profile);
    }
}

// Creates one test per shipped profile, named by caseName, so a single profile can be picked with
// a test filter.
INSTANTIATE_TEST_SUITE_P(Shipped, ProfileTable, ::testing::ValuesIn(shippedCases()), caseName);
