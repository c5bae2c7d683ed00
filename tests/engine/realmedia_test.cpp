// Media as phones, disc rips and raw recorders make them: rotated pictures,
// wide pixels, streams without times, clipped constant-rate outputs, and the
// empty files a task that never wrote must not leave behind.
#include "convertsupport.h"
#include "engine/probe.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;
using convertsupport::Fixtures;

namespace {

using convertsupport::fastOptions;

class RealMediaTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(convertsupport::loadEngine(vcl));
        vcl.SetProgressInterval(100);
        ASSERT_TRUE(probe.LoadAVLib((testsupport::distDir() + "/LibAV").toStdString())) << probe.LastErrMsg();
    }

    // A 320x240 landscape recording whose metadata says "turn by 90 degrees",
    // as a phone held upright writes it.
    QString portraitPhoneClip()
    {
        const QString stored = fx.path("phone_stored.mp4");
        const QString phone = fx.path("phone.mp4");
        if (!QFile::exists(phone)) {
            EXPECT_TRUE(testsupport::makeClip(stored, 1.0, "320x240", 44100));
            EXPECT_TRUE(testsupport::ffmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", phone}));
        }
        return phone;
    }

    // 720x576 flagged 16:9: pixels 64/45 as wide as high.
    QString anamorphicClip()
    {
        const QString file = fx.path("dvd_wide.mp4");
        if (!QFile::exists(file)) {
            EXPECT_TRUE(testsupport::makeClip(file, 1.0, "720x576", 48000, {"-aspect", "16:9"}));
        }
        return file;
    }

    convertsupport::RunRecord convert(const QString &input, const QString &output, const TOutputOptions &options)
    {
        QFile::remove(output);
        std::string error;
        EXPECT_TRUE(convertsupport::addTask(vcl, {input}, output, options, &error)) << error;
        convertsupport::RunRecord record = convertsupport::runTasks(vcl);
        const TTerminateInfo *notice = record.task(0);
        EXPECT_NE(notice, nullptr);
        if (notice) {
            EXPECT_TRUE(notice->Finished) << notice->ExceptionMsg;
        }
        vcl.ClearTasks();
        return record;
    }

    TFFmpegVCL vcl;
    TAVProbe probe;
    Fixtures &fx = Fixtures::instance();
};

TEST_F(RealMediaTest, ProbeReportsThePictureAsShown)
{
    struct Case {
        QString file;
        int width;
        int height;
        double aspect;
    };
    const Case cases[] = {
        {portraitPhoneClip(), 240, 320, 0.75},
        {anamorphicClip(), 720, 576, 16.0 / 9.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(probe.LoadFile(c.file.toStdString(), "")) << probe.LastErrMsg();
        TVideoStreamInfo info;
        ASSERT_TRUE(probe.GetVideoStreamInfo(info));
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_NEAR(info.DisplayAspect, c.aspect, 0.001);
        ASSERT_TRUE(probe.Decode());
        Bitmap24 picture;
        ASSERT_TRUE(probe.CopyToBitmap(picture));
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
    }
}

// The probe's upright picture is the tool's autorotated one, not a mirror.
TEST_F(RealMediaTest, UprightPictureTurnsTheRightWay)
{
    const QString phone = portraitPhoneClip();
    ASSERT_TRUE(probe.LoadFile(phone.toStdString(), ""));
    ASSERT_TRUE(probe.Decode());
    Bitmap24 ours;
    ASSERT_TRUE(probe.CopyToBitmap(ours));
    const QString raw = fx.path("tool_upright.rgb");
    ASSERT_TRUE(testsupport::ffmpeg({"-i", phone, "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo", raw}));
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray tool = f.readAll();
    ASSERT_EQ(tool.size(), 240 * 320 * 3);
    double diff = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240 * 3; ++x) {
            diff += std::abs(int(ours.scanLine(y)[x]) - int(static_cast<uint8_t>(tool[y * 240 * 3 + x])));
        }
    }
    EXPECT_LT(diff / tool.size(), 6.0);
}

TEST_F(RealMediaTest, RotatedSourceConvertsUprightAndTheHookSeesItUpright)
{
    std::atomic<int> hookWidth{0};
    std::atomic<int> hookHeight{0};
    vcl.OnCustomHook = [&](TFFmpegVCL *, PHookInfo info) {
        hookWidth = info->Bitmap->width();
        hookHeight = info->Bitmap->height();
    };
    TOutputOptions o = fastOptions();
    o.Hook = true;
    // Crop acts on the upright picture: 40 rows off the top of 320.
    o.ExtOptions += "\ncroptop=40";
    const QString out = fx.scratch("phone_upright.mp4");
    convert(portraitPhoneClip(), out, o);
    EXPECT_EQ(hookWidth.load(), 240);
    EXPECT_EQ(hookHeight.load(), 320);
    EXPECT_EQ(testsupport::ffprobe(out, "stream=width", "v:0"), "240");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=height", "v:0"), "280");
    // Written upright, so nothing may turn it again.
    EXPECT_EQ(testsupport::ffprobe(out, "stream_side_data=rotation", "v:0"), "");

    // The crop is checked against the upright picture too: 250 of 320 rows
    // is fine, although the stored picture has 240.
    TOutputOptions deep = fastOptions();
    deep.ExtOptions += "\ncroptop=250";
    std::string error;
    EXPECT_TRUE(convertsupport::addTask(vcl, {portraitPhoneClip()}, fx.scratch("phone_deep.mp4"), deep, &error))
        << error;
    vcl.ClearTasks();
}

TEST_F(RealMediaTest, StreamCopyKeepsTheRotationNote)
{
    TOutputOptions o = fastOptions();
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    const QString out = fx.scratch("phone_copy.mp4");
    convert(portraitPhoneClip(), out, o);
    ASSERT_TRUE(probe.LoadFile(out.toStdString(), ""));
    TVideoStreamInfo info;
    ASSERT_TRUE(probe.GetVideoStreamInfo(info));
    EXPECT_EQ(info.Width, 240);
    EXPECT_EQ(info.Height, 320);
}

TEST_F(RealMediaTest, RawStreamWithoutTimesKeepsEveryPicture)
{
    // x264's reordered pictures in a bare stream: the pictures carry no times.
    const QString raw = fx.path("camera.h264");
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "125", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-bf", "2", "-f", "h264", raw}));
    for (const char *name : {"raw.mp4", "raw.avi"}) {
        SCOPED_TRACE(name);
        const QString out = fx.scratch(name);
        convert(raw, out, fastOptions());
        EXPECT_EQ(convertsupport::frameCount(out), 125);
        EXPECT_NEAR(convertsupport::probeDouble(out, "format=duration"), 5.0, 0.1);
    }
}

TEST_F(RealMediaTest, TimedConstantRateOutputKeepsItsLastPicture)
{
    struct Case {
        const char *rate; // empty: the source's 25 fps
        int frames;
    };
    // 1.5 s: 38 pictures at 25 fps (the last starts at 1.48 s), 45 at 29.97.
    const Case cases[] = {{"", 38}, {"29.97", 45}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        TOutputOptions o = fastOptions();
        o.RecordingTime = 1500000;
        o.FrameRate = c.rate;
        const QString out = fx.scratch(QStringLiteral("timed_%1.mp4").arg(c.rate));
        convert(fx.clip(3.0), out, o);
        EXPECT_EQ(convertsupport::frameCount(out), c.frames);
        EXPECT_NEAR(convertsupport::probeDouble(out, "stream=duration", "a:0"), 1.5, 0.03);
    }
}

// Files cut short, as a broken download or a full memory card leaves them:
// an MP4 with its index at the front and a Matroska file still promise 6 s.
// Their conversion fails, says where the source ends, and keeps all there was.
TEST_F(RealMediaTest, ASourceCutShortFailsAndKeepsItsOutput)
{
    struct Case {
        const char *name;
        int64_t start, length; // µs; 0: not set
        double known;          // the length asked for; 0: converts without failure
    };
    const Case cases[] = {
        {"whole", 0, 0, 6.0},
        {"clip past the cut", 1000000, 3000000, 3.0},
        {"clip before the cut", 500000, 1500000, 0},
    };
    for (const QString ext : {"mp4", "mkv"}) {
        const QString whole = fx.path("six." + ext);
        const QString cut = fx.path("six_cut." + ext);
        ASSERT_TRUE(testsupport::makeCutShort(whole, cut, 6.0, "160x120"));

        std::vector<std::pair<QString, Case>> runs{{whole, Case{"uncut", 0, 0, 0}}};
        for (const Case &c : cases) {
            runs.emplace_back(cut, c);
        }
        for (const auto &[source, c] : runs) {
            SCOPED_TRACE(ext.toStdString() + " " + c.name);
            TInputOptions inOptions;
            InitInputOptions(inOptions);
            TOutputOptions o = fastOptions();
            if (c.start > 0) {
                inOptions.StartTime = c.start;
                o.RecordingTime = c.length;
            }
            const QString out = fx.scratch("cut_out." + ext);
            QFile::remove(out);
            std::string error;
            ASSERT_TRUE(convertsupport::addTask(vcl, {source}, out, o, &error, inOptions)) << error;
            const convertsupport::RunRecord record = convertsupport::runTasks(vcl);
            vcl.ClearTasks();
            const TTerminateInfo *notice = record.task(0);
            ASSERT_NE(notice, nullptr);
            const double written = convertsupport::probeDouble(out, "format=duration");
            if (c.known == 0) {
                EXPECT_TRUE(notice->Finished && !notice->Exception) << notice->ExceptionMsg;
                EXPECT_FALSE(notice->SourceCutShort);
                continue;
            }
            EXPECT_FALSE(notice->Finished);
            EXPECT_TRUE(notice->Exception);
            EXPECT_TRUE(notice->SourceCutShort);
            const QRegularExpressionMatch m =
                QRegularExpression(
                    R"(^the source ends early at ([0-9]+\.[0-9]) s of ([0-9]+\.[0-9]) s \(damaged file\)$)")
                    .match(QString::fromStdString(notice->ExceptionMsg));
            ASSERT_TRUE(m.hasMatch()) << notice->ExceptionMsg;
            EXPECT_EQ(m.captured(2).toDouble(), c.known);
            // Where it ends is where the output ends, well before the length asked for.
            EXPECT_NEAR(m.captured(1).toDouble(), written, 0.25);
            EXPECT_GT(written, 0.5);
            EXPECT_LT(written, c.known - 0.5);
        }
    }
}

TEST_F(RealMediaTest, OutputsThatWereNeverWrittenAreRemoved)
{
    const QString dir = fx.scratch("unwritten");
    ASSERT_TRUE(QDir().mkpath(dir));
    const TOutputOptions o = fastOptions();
    auto add = [&](const QString &name) {
        std::string error;
        EXPECT_TRUE(convertsupport::addTask(vcl, {fx.clip(1.0)}, dir + "/" + name, o, &error)) << error;
        EXPECT_TRUE(QFile::exists(dir + "/" + name)) << "made at once, so the next name is chosen after it";
    };

    // Removed before the run, and all cleared.
    add("removed.mp4");
    vcl.RemoveTask(0);
    EXPECT_FALSE(QFile::exists(dir + "/removed.mp4"));
    add("cleared.mp4");
    vcl.ClearTasks();
    EXPECT_FALSE(QFile::exists(dir + "/cleared.mp4"));

    // A task that fails before writing, and one stopped before its turn.
    TOutputOptions h263 = o;
    h263.VideoCodec = "h263"; // refuses 320x240 when the task starts
    h263.ExtOptions.clear();
    std::string error;
    ASSERT_TRUE(convertsupport::addTask(vcl, {fx.clip(1.0)}, dir + "/refused.3gp", h263, &error)) << error;
    // The first picture task is slowed down by its hook so that it is
    // surely running when the stop comes.
    vcl.OnCustomHook = [](TFFmpegVCL *, PHookInfo) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    TOutputOptions slow = o;
    slow.Hook = true;
    ASSERT_TRUE(convertsupport::addTask(vcl, {fx.wide()}, dir + "/first.mp4", slow, &error)) << error;
    add("never_started.mp4");
    bool stopAsked = false;
    const auto record = convertsupport::runTasks(vcl, [&](const TProgressInfo &info) {
        if (info.TaskIndex == 1 && !stopAsked) {
            stopAsked = true;
            vcl.Stop(false);
        }
    });
    ASSERT_NE(record.task(0), nullptr);
    EXPECT_TRUE(record.task(0)->Exception);
    EXPECT_FALSE(QFile::exists(dir + "/refused.3gp"));
    EXPECT_TRUE(QFileInfo(dir + "/first.mp4").size() > 0) << "a stopped task keeps what it wrote";
    ASSERT_NE(record.task(2), nullptr);
    EXPECT_FALSE(record.task(2)->Finished);
    EXPECT_FALSE(QFile::exists(dir + "/never_started.mp4"));
    vcl.ClearTasks();

    // A file that was there before is the user's: it stays.
    QFile before(dir + "/existing.mp4");
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.close();
    add("existing.mp4");
    vcl.ClearTasks();
    EXPECT_TRUE(QFile::exists(dir + "/existing.mp4"));
}

} // namespace
