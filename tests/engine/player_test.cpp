// The preview player on media generated at test time, with SDL's dummy audio
// driver: states and event order, exact seeking, the end of the file, volume,
// picture geometry and bad files; and the position reports with the dummy
// driver and with SDL's disk driver, a real device that plays in real time.
#include "engine/avlib.h"
#include "engine/player.h"
#include "engine/playerpicture.h"
#include "../testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::Bitmap24;
using engine::TFFPlayer;
using engine::TPlayState;
using namespace std::chrono_literals;

class Display final : public engine::IPlayerDisplay
{
  public:
    int displayWidth() const override { return 160; }
    int displayHeight() const override { return 120; }
    void showPicture(const Bitmap24 &picture) override
    {
        // Runs in the player's video thread.
        std::lock_guard lock(mutex);
        last = picture;
        ++shown;
    }
    std::mutex mutex;
    Bitmap24 last; // guarded by mutex
    int shown = 0; // guarded by mutex
};

// Everything the player reported, in order, as short words.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;  // guarded by mutex
    std::vector<int64_t> positions;   // guarded by mutex: every position reported
    std::atomic<int64_t> duration{-1};
    std::atomic<int64_t> lastPosition{-1};

    void attach(TFFPlayer &player)
    {
        player.OnFileOpen = [this](TFFPlayer *, int64_t d, int, int, int &, int &) {
            duration = d;
            add("open");
        };
        player.OnPosition = [this](TFFPlayer *, int64_t pts) {
            {
                std::lock_guard lock(mutex);
                positions.push_back(pts);
            }
            lastPosition = pts;
            add("pos");
        };
        player.OnState = [this](TFFPlayer *, TPlayState s) {
            static const char *names[] = {"play", "pause", "resume", "step", "stop", "end"};
            add(names[static_cast<int>(s)]);
        };
    }
    void add(const std::string &e)
    {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    // The events with runs of "pos" folded into one.
    std::string summary()
    {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto &e : events) {
            if (e == "pos" && out.size() >= 4 && out.compare(out.size() - 4, 4, "pos ") == 0) {
                continue;
            }
            out += e + " ";
        }
        return out;
    }
    std::size_t positionCount()
    {
        std::lock_guard lock(mutex);
        return positions.size();
    }
    std::vector<int64_t> allPositions()
    {
        std::lock_guard lock(mutex);
        return positions;
    }
    bool has(const std::string &e)
    {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 5000ms,
             TFFPlayer *deliver = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (deliver) {
            deliver->DeliverPendingEvents();
        }
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class PlayerTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(engine::loadLibraries((testsupport::distDir() + "/LibAV").toStdString(), error)) << error;
    }
    std::string path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }
    // A 4 s, 25 fps clip whose picture brightness counts the frames (luma
    // 16 + 2N, lossless), key frames every 2 s, with a tone.
    std::string counterClip()
    {
        const QString file = m_dir.filePath(QStringLiteral("counter.mp4"));
        if (!QFile::exists(file)) {
            EXPECT_TRUE(testsupport::ffmpeg(
                {"-f", "lavfi", "-i", "color=black:s=64x48:r=25:d=4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128",
                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-qp",
                 "0", "-g", "50", "-bf", "2", "-c:a", "aac", "-shortest", file}));
        }
        return file.toStdString();
    }
    // Which frame of the counter clip a picture shows (from its centre pixel).
    static int frameNumber(const Bitmap24 &picture)
    {
        const uint8_t *pixel = picture.scanLine(picture.height() / 2) + 3 * (picture.width() / 2);
        return static_cast<int>(std::lround(pixel[1] * 219.0 / 255.0 / 2.0));
    }

    QTemporaryDir m_dir;
};

TEST_F(PlayerTest, OpensPausedShowsTheFirstPictureAndReportsStatesInOrder)
{
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    player.SetEventWaker([] {});
    Display display;
    ASSERT_TRUE(player.Open(counterClip(), &display, true)) << player.LastErrMsg();
    EXPECT_NEAR(rec.duration.load(), 4000000, 100000);
    EXPECT_TRUE(player.Paused());
    EXPECT_GE(player.VideoStreamIndex(), 0);
    EXPECT_GE(player.AudioStreamIndex(), 0);
    EXPECT_EQ(player.FrameWidth(), 64);
    // The first picture, and its report (from the player's report thread, a moment later).
    ASSERT_TRUE(waitFor([&] { return !player.CurrentFrame().isEmpty() && rec.lastPosition == 0; }, 5000ms, &player));
    EXPECT_EQ(player.CurrentFrame().width(), 160);
    EXPECT_EQ(frameNumber(player.CurrentFrame()), 0);

    player.Resume();
    ASSERT_TRUE(waitFor([&] { return rec.lastPosition > 300000; }, 5000ms, &player));
    EXPECT_FALSE(player.Paused());
    player.Pause();
    EXPECT_TRUE(player.Paused());
    player.Close(true);
    player.DeliverPendingEvents();
    EXPECT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_EQ(player.AudioStreamIndex(), -1);
    EXPECT_TRUE(player.Paused());
    EXPECT_EQ(rec.summary(), "open pos resume pos pause stop ");
}

TEST_F(PlayerTest, SeekShowsTheFirstPictureAtOrAfterThePosition)
{
    TFFPlayer player;
    Display display;
    ASSERT_TRUE(player.Open(counterClip(), &display, true)) << player.LastErrMsg();
    struct Case {
        int64_t position;
        int frame;
    };
    // 40 ms per frame; key frames at 0 and 2 s.
    const Case cases[] = {{1520000, 38}, {1530000, 39}, {2000000, 50}, {3999000, 99}, {40000, 1},
                          {2960000, 74}, {0, 0},        {9000000, 99}};
    for (const Case &c : cases) {
        player.Seek(0, c.position);
        const bool landed = waitFor([&] {
            const Bitmap24 frame = player.CurrentFrame();
            return !frame.isEmpty() && frameNumber(frame) == c.frame;
        });
        EXPECT_TRUE(landed) << "seek to " << c.position << " shows frame " << frameNumber(player.CurrentFrame());
        EXPECT_TRUE(player.Paused());
    }
}

TEST_F(PlayerTest, StepsGoOnePictureForwardAndBackWhilePaused)
{
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    player.SetEventWaker([] {});
    Display display;
    ASSERT_TRUE(player.Open(counterClip(), &display, true)) << player.LastErrMsg();
    auto shows = [&](int frame) {
        return waitFor(
            [&] {
                const Bitmap24 picture = player.CurrentFrame();
                return !picture.isEmpty() && frameNumber(picture) == frame &&
                       rec.lastPosition == frame * 40000;
            },
            5000ms, &player);
    };
    ASSERT_TRUE(shows(0));
    // From where each row starts, one step (true: forward); key frames at 0 and 50.
    struct Case {
        int from;
        bool forward;
        int to;
    };
    const Case cases[] = {{0, true, 1},   {1, true, 2},   {2, false, 1},  {1, false, 0},  {0, false, 0},
                          {50, false, 49}, {49, true, 50}, {51, false, 50}, {74, false, 73}, {99, true, 99},
                          {99, false, 98}};
    for (const Case &c : cases) {
        player.Seek(0, c.from * 40000);
        ASSERT_TRUE(shows(c.from)) << "seek to " << c.from;
        player.StepFrame(c.forward);
        EXPECT_TRUE(shows(c.to)) << "from " << c.from << (c.forward ? " forward" : " back") << " shows "
                                 << frameNumber(player.CurrentFrame());
        EXPECT_TRUE(player.Paused());
    }
    // Several steps in a row, then play: playing goes on from the stepped picture.
    player.Seek(0, 400000);
    ASSERT_TRUE(shows(10));
    for (int k = 0; k < 5; ++k) {
        player.StepFrame(true);
    }
    EXPECT_TRUE(shows(15));
    EXPECT_TRUE(rec.has("step"));
    player.Resume();
    ASSERT_TRUE(waitFor([&] { return rec.lastPosition >= 20 * 40000; }, 5000ms, &player));
    EXPECT_GE(frameNumber(player.CurrentFrame()), 16);
    // While playing a step does nothing.
    const size_t before = [&] {
        std::lock_guard lock(rec.mutex);
        return std::count(rec.events.begin(), rec.events.end(), std::string("step"));
    }();
    player.StepFrame(true);
    player.StepFrame(false);
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(static_cast<size_t>(std::count(rec.events.begin(), rec.events.end(), std::string("step"))), before);
}

TEST_F(PlayerTest, StepsDoNothingWithoutPictures)
{
    const std::string file = path("tone.m4a");
    ASSERT_TRUE(testsupport::makeClip(QString::fromStdString(file), 1.0, QString(), 44100));
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    Display display;
    ASSERT_TRUE(player.Open(file, &display, true));
    player.StepFrame(true);
    player.StepFrame(false);
    EXPECT_FALSE(rec.has("step"));
    player.Close(true);
    player.StepFrame(true); // nothing open
    EXPECT_FALSE(rec.has("step"));
}

TEST_F(PlayerTest, SeekWhilePlayingGoesOnFromThere)
{
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    Display display;
    ASSERT_TRUE(player.Open(counterClip(), &display, false));
    std::this_thread::sleep_for(200ms);
    player.Seek(0, 3000000);
    ASSERT_TRUE(waitFor([&] { return rec.lastPosition >= 3000000; }));
    EXPECT_GE(frameNumber(player.CurrentFrame()), 75);
}

TEST_F(PlayerTest, TheEndIsReportedOnceAndASeekOpensTheFileAgain)
{
    const std::string file = path("short.mp4");
    ASSERT_TRUE(testsupport::makeClip(QString::fromStdString(file), 0.5));
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    Display display;
    ASSERT_TRUE(player.Open(file, &display, false));
    ASSERT_TRUE(waitFor([&] { return rec.has("end"); }));
    EXPECT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_EQ(player.AudioStreamIndex(), -1);
    player.Seek(0, 0);
    player.Pause();
    EXPECT_GE(player.VideoStreamIndex(), 0);
    std::this_thread::sleep_for(200ms);
    // The landing of the seek is reported as a position. It comes from a playback
    // thread while Pause runs on this one, so it may come before the pause; the
    // pause itself always ends with a report.
    const std::string summary = rec.summary();
    const std::string ended = "open play pos end ";
    ASSERT_EQ(summary.rfind(ended, 0), 0u) << summary;
    const std::string after = summary.substr(ended.size());
    EXPECT_TRUE(after == "pause pos " || after == "pos pause pos ") << summary;
}

TEST_F(PlayerTest, AudioOnlyVideoOnlyAndTinyFilesPlayToTheEnd)
{
    struct Case {
        const char *name;
        double seconds;
        const char *size;
        int rate;
    };
    const Case cases[] = {{"audio.m4a", 1.0, "", 44100}, {"video.mp4", 1.0, "320x240", 0},
                          {"three.mp4", 0.12, "320x240", 0}};
    for (const Case &c : cases) {
        const std::string file = path(c.name);
        ASSERT_TRUE(testsupport::makeClip(QString::fromStdString(file), c.seconds, QString::fromLatin1(c.size),
                                          c.rate));
        TFFPlayer player;
        Recorder rec;
        rec.attach(player);
        Display display;
        ASSERT_TRUE(player.Open(file, &display, false)) << c.name << player.LastErrMsg();
        EXPECT_EQ(player.VideoStreamIndex() >= 0, c.size[0] != 0) << c.name;
        EXPECT_EQ(player.AudioStreamIndex() >= 0, c.rate != 0) << c.name;
        EXPECT_TRUE(waitFor([&] { return rec.has("end"); })) << c.name;
        EXPECT_TRUE(rec.has("pos")) << c.name;
    }
}

TEST_F(PlayerTest, FilesThatCannotBePlayedFailOpenWithAReason)
{
    QFile text(m_dir.filePath(QStringLiteral("notes.mp4")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a video at all\n");
    text.close();
    const std::string names[] = {path("notes.mp4"), path("missing.mp4"), std::string()};
    for (const std::string &name : names) {
        TFFPlayer player;
        Recorder rec;
        rec.attach(player);
        Display display;
        EXPECT_FALSE(player.Open(name, &display, false)) << name;
        EXPECT_FALSE(player.LastErrMsg().empty());
        EXPECT_TRUE(player.Paused());
        EXPECT_EQ(player.VideoStreamIndex(), -1);
        EXPECT_EQ(rec.summary(), "");
        player.Close(true);
    }
}

TEST_F(PlayerTest, CutShortVariableRateAndLargeFilesPlayAndSeek)
{
    // A file cut in half ends where its data ends, as the end of the file does.
    const QString whole = m_dir.filePath(QStringLiteral("whole.ts"));
    ASSERT_TRUE(testsupport::makeClip(whole, 2.0, QStringLiteral("320x240"), 44100, {"-shortest"}));
    QFile full(whole);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray half = full.read(full.size() / 2);
    QFile cut(m_dir.filePath(QStringLiteral("cut.ts")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(half);
    cut.close();
    // Variable frame rate: frames at irregular times.
    const QString vfr = m_dir.filePath(QStringLiteral("vfr.mkv"));
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2", "-vf",
                                     "select='not(mod(n\\,3))+not(mod(n\\,7))',setpts=N/TB/30*1.5",
                                     "-fps_mode", "vfr", "-c:v", "libx264", vfr}));
    const QString large = m_dir.filePath(QStringLiteral("uhd.mp4"));
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25:duration=0.4", "-c:v",
                                     "libx264", "-preset", "ultrafast", large}));
    for (const QString &file : {m_dir.filePath(QStringLiteral("cut.ts")), vfr, large}) {
        TFFPlayer player;
        Recorder rec;
        rec.attach(player);
        Display display;
        ASSERT_TRUE(player.Open(file.toStdString(), &display, false)) << file.toStdString();
        EXPECT_TRUE(waitFor([&] { return rec.has("end"); }, 10000ms)) << file.toStdString();
        player.Seek(0, player.Duration() / 2);
        player.Pause();
        EXPECT_TRUE(waitFor([&] { return rec.lastPosition > 0 && player.VideoStreamIndex() >= 0; }))
            << file.toStdString();
        player.Close(true);
    }
}

TEST_F(PlayerTest, QuickCallsInAnyOrderNeverHang)
{
    TFFPlayer player;
    Display display;
    const std::string file = counterClip();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(player.Open(file, &display, i % 2 == 0));
        player.Seek(0, 1000000 * i);
        player.Resume();
        player.Seek(0, 500000);
        player.Pause();
        player.Close(i % 2 == 0);
    }
    ASSERT_TRUE(player.Open(file, &display, false));
    // Destroyed while playing: the destructor ends the threads.
}

TEST_F(PlayerTest, InterlacedPicturesAreShownDeinterlaced)
{
    // A camcorder-like interlaced clip panning 7 pixels a picture: shown at its
    // own size, the combs of the woven fields are gone with Automatic. Key
    // pictures as often as a camcorder's, so that the seek finds one. The same
    // woven pictures coded as progressive say nothing in their stream: the
    // comb count beside the playback decides, and the pictures shown after its
    // verdict are clean.
    const QString flagged = m_dir.filePath(QStringLiteral("interlaced.mts"));
    const QString unflagged = m_dir.filePath(QStringLiteral("woven.mp4"));
    for (const QString &file : {flagged, unflagged}) {
        const bool flags = file == flagged;
        QStringList args{"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=50,scroll=horizontal=0.02", "-t", "1", "-vf",
                         flags ? "tinterlace=mode=interleave_top,setfield=tff" : "tinterlace=mode=interleave_top",
                         "-c:v", "libx264", "-preset", "ultrafast", "-crf", "14", "-g", "10"};
        if (flags) {
            args << "-flags" << "+ilme+ildct" << "-x264-params" << "tff=1" << "-f" << "mpegts";
        }
        ASSERT_TRUE(testsupport::ffmpeg(args << file));
    }
    auto combsOf = [](const Bitmap24 &picture) {
        double sum = 0;
        for (int y = 1; y + 1 < picture.height(); ++y) {
            for (int x = 0; x < picture.width() * 3; ++x) {
                sum += std::abs(2 * picture.scanLine(y)[x] - picture.scanLine(y - 1)[x] - picture.scanLine(y + 1)[x]);
            }
        }
        return sum / std::max(1, picture.width() * picture.height());
    };
    auto open = [](TFFPlayer &player, Display &display, const QString &file, engine::DeinterlaceMode mode) {
        player.Deinterlace = mode;
        player.ScreenWidth = 352;
        player.ScreenHeight = 288;
        EXPECT_TRUE(player.Open(file.toStdString(), &display, true)) << player.LastErrMsg();
        player.Seek(0, 400000);
        EXPECT_TRUE(waitFor([&] { return player.Position() >= 400000 && !player.CurrentFrame().isEmpty(); }, 5000ms,
                            &player));
    };
    for (const QString &file : {flagged, unflagged}) {
        SCOPED_TRACE(file.toStdString());
        double combed = 0;
        {
            TFFPlayer player;
            Display display;
            open(player, display, file, engine::DeinterlaceMode::Never);
            combed = combsOf(player.CurrentFrame());
            player.Close(true);
        }
        TFFPlayer player;
        Display display;
        open(player, display, file, engine::DeinterlaceMode::Automatic);
        // Flags settle it before the first picture; a count may land a moment
        // after it, so the place is shown again until its verdict is in.
        int looks = 0;
        double clean = combsOf(player.CurrentFrame());
        const bool cleaned = waitFor(
            [&] {
                clean = combsOf(player.CurrentFrame());
                if (clean >= combed / 2 && file != flagged && ++looks % 20 == 0) {
                    player.Seek(0, 400000);
                }
                return clean < combed / 2;
            },
            file == flagged ? 0ms : 10000ms, &player);
        EXPECT_TRUE(cleaned) << "combs " << combed << ", deinterlaced " << clean;
        player.Close(true);
    }
}

TEST_F(PlayerTest, RotatedAndNonSquareSourcesAreShownUpright)
{
    // A phone-style file: the rotation is a display matrix written on remuxing.
    const QString plain = m_dir.filePath(QStringLiteral("plain.mp4"));
    const QString rotated = m_dir.filePath(QStringLiteral("rotated.mp4"));
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "color=red:s=320x160:r=25:d=0.4", "-c:v", "libx264", plain}));
    ASSERT_TRUE(testsupport::ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated}));
    ASSERT_EQ(testsupport::ffprobe(rotated, "stream_side_data=rotation", "v:0").toInt() % 180, 90);
    const QString wide = m_dir.filePath(QStringLiteral("wide.mp4"));
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "color=red:s=160x160:r=25:d=0.4", "-vf", "setsar=2",
                                     "-c:v", "libx264", wide}));
    struct Case {
        QString file;
        int frameWidth, frameHeight;
        double aspect;
        int pictureWidth, pictureHeight; // of the red part in a 160x120 area
    };
    const Case cases[] = {{rotated, 160, 320, 0.5, 60, 120}, {wide, 160, 160, 2.0, 160, 80}};
    for (const Case &c : cases) {
        TFFPlayer player;
        Display display;
        ASSERT_TRUE(player.Open(c.file.toStdString(), &display, true));
        EXPECT_EQ(player.FrameWidth(), c.frameWidth);
        EXPECT_EQ(player.FrameHeight(), c.frameHeight);
        EXPECT_NEAR(player.AspectRatio(), c.aspect, 0.01);
        ASSERT_TRUE(waitFor([&] { return !player.CurrentFrame().isEmpty(); }));
        const Bitmap24 frame = player.CurrentFrame();
        int redColumns = 0;
        int redRows = 0;
        for (int x = 0; x < frame.width(); ++x) {
            redColumns += frame.scanLine(60)[3 * x + 2] > 128 ? 1 : 0;
        }
        for (int y = 0; y < frame.height(); ++y) {
            redRows += frame.scanLine(y)[3 * 80 + 2] > 128 ? 1 : 0;
        }
        EXPECT_NEAR(redColumns, c.pictureWidth, 2) << c.file.toStdString();
        EXPECT_NEAR(redRows, c.pictureHeight, 2) << c.file.toStdString();
    }
}

// The position reports with SDL's dummy driver (the system clock drives
// playback) and its disk driver (a device that takes the sound in real time and
// drives the clock; it writes into the test's own folder).
class PlayerClockTest : public PlayerTest, public ::testing::WithParamInterface<const char *>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setenv("SDL_AUDIODRIVER", GetParam(), 1);
        setenv("SDL_DISKAUDIOFILE", path("sdl-output.raw").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    bool realDevice() const { return std::string(GetParam()) == "disk"; }
    // With the disk driver the sound really went to the device.
    void expectSoundWritten()
    {
        if (realDevice()) {
            EXPECT_GT(QFileInfo(QString::fromStdString(path("sdl-output.raw"))).size(), 0);
        }
    }
    // Every report within the file: from 0 to its duration.
    static void expectWithin(Recorder &rec, int64_t duration)
    {
        for (int64_t pts : rec.allPositions()) {
            EXPECT_GE(pts, 0);
            EXPECT_LE(pts, duration);
        }
    }
};

TEST_P(PlayerClockTest, SoundWithoutPictureReportsWhilePlayingAndAfterAPausedSeek)
{
    const std::string file = path("tone.m4a");
    ASSERT_TRUE(testsupport::makeClip(QString::fromStdString(file), 3.0, QString(), 44100));
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    Display display;
    ASSERT_TRUE(player.Open(file, &display, false)) << player.LastErrMsg();
    ASSERT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_TRUE(waitFor([&] { return rec.lastPosition >= 1000000; }, 15000ms))
        << "last report " << rec.lastPosition;
    expectSoundWritten();

    // Paused, a seek is reported as soon as it is done (the slider's release waits for it).
    player.Pause();
    player.Seek(0, 2000000);
    EXPECT_EQ(player.Position(), 2000000);
    EXPECT_TRUE(waitFor([&] { return rec.lastPosition == 2000000; }, 5000ms)) << "last report " << rec.lastPosition;
    EXPECT_TRUE(player.Paused());

    // Playing on from there, the reports go on to the end.
    player.Resume();
    EXPECT_TRUE(waitFor([&] { return rec.has("end"); }, 15000ms));
    EXPECT_GE(rec.lastPosition, 2500000);
    expectWithin(rec, player.Duration());
}

TEST_P(PlayerClockTest, SoundOutlastingThePictureKeepsReportingToItsEnd)
{
    // Two seconds of picture, six of sound.
    const QString file = QString::fromStdString(path("longsound.mp4"));
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-c:a", "aac", file}));
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    Display display;
    ASSERT_TRUE(player.Open(file.toStdString(), &display, false)) << player.LastErrMsg();
    ASSERT_NEAR(player.Duration(), 6000000, 100000);
    EXPECT_TRUE(waitFor([&] { return rec.lastPosition >= 3000000; }, 15000ms))
        << "last report " << rec.lastPosition;
    EXPECT_GE(player.Position(), 3000000);
    expectSoundWritten();

    // Paused in the part without picture, a seek there reports the place asked
    // for, not the last picture that stays on show.
    player.Pause();
    player.Seek(0, 4500000);
    EXPECT_TRUE(waitFor([&] { return rec.lastPosition == 4500000; }, 5000ms)) << "last report " << rec.lastPosition;
    EXPECT_EQ(player.Position(), 4500000);
    EXPECT_GE(player.VideoStreamIndex(), 0);
    player.Resume();
    EXPECT_TRUE(waitFor([&] { return rec.has("end"); }, 15000ms));
    EXPECT_GE(rec.lastPosition, 5000000);
    expectWithin(rec, player.Duration());
}

TEST_P(PlayerClockTest, PauseReportsThePictureOnShow)
{
    TFFPlayer player;
    Recorder rec;
    rec.attach(player);
    Display display;
    ASSERT_TRUE(player.Open(counterClip(), &display, false)) << player.LastErrMsg();
    // Pauses at three places: each ends with a report of the picture on show,
    // the same time the player gives as its position.
    for (int64_t place : {400000, 1300000, 2100000}) {
        ASSERT_TRUE(waitFor([&] { return rec.lastPosition >= place; }, 15000ms)) << place;
        const std::size_t before = rec.positionCount();
        player.Pause();
        const bool reported = waitFor([&] {
            const Bitmap24 frame = player.CurrentFrame();
            return rec.positionCount() > before && !frame.isEmpty() &&
                   rec.lastPosition == int64_t{40000} * frameNumber(frame) && player.Position() == rec.lastPosition;
        });
        EXPECT_TRUE(reported) << "paused after " << place << ": last report " << rec.lastPosition << ", picture "
                              << frameNumber(player.CurrentFrame()) << ", position " << player.Position();
        player.Resume();
    }
    expectSoundWritten();
}

INSTANTIATE_TEST_SUITE_P(Drivers, PlayerClockTest, ::testing::Values("dummy", "disk"),
                         [](const auto &info) { return std::string(info.param); });

TEST(PlayerPicture, FitKeepsTheDisplayAspectInsideTheArea)
{
    struct Case {
        int w, h;
        double sar;
        int rotation, areaW, areaH, wantW, wantH;
    };
    const Case cases[] = {
        {1280, 720, 1, 0, 280, 209, 280, 158}, {640, 480, 1, 0, 280, 209, 279, 209},
        {1080, 1920, 1, 0, 400, 300, 169, 300}, {1920, 1080, 1, 90, 400, 300, 169, 300},
        {720, 576, 16.0 / 15, 0, 400, 300, 400, 300}, {100, 100, 0, 270, 50, 80, 50, 50},
    };
    for (const Case &c : cases) {
        const engine::PictureSize size = engine::fitPicture(c.w, c.h, c.sar, c.rotation, c.areaW, c.areaH);
        EXPECT_EQ(size.width, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.wantH) << c.w << "x" << c.h;
    }
    EXPECT_EQ(engine::fitPicture(0, 0, 1, 0, 100, 100).width, 0);
}

TEST(PlayerPicture, TurnsPicturesClockwiseIntoTheCentre)
{
    Bitmap24 source(2, 1); // two pixels: blue left, green right
    source.scanLine(0)[0] = 255;
    source.scanLine(0)[4] = 255;
    struct Case {
        int rotation;
        int blueX, blueY, greenX, greenY;
    };
    const Case cases[] = {{0, 1, 1, 2, 1}, {90, 1, 1, 1, 2}, {180, 2, 1, 1, 1}, {270, 1, 2, 1, 1}};
    for (const Case &c : cases) {
        Bitmap24 area(4, 4);
        engine::placePicture(source, c.rotation, area);
        EXPECT_EQ(area.scanLine(c.blueY)[3 * c.blueX], 255) << c.rotation;
        EXPECT_EQ(area.scanLine(c.greenY)[3 * c.greenX + 1], 255) << c.rotation;
    }
}

TEST(PlayerVolume, VolumeAndMuteScaleTheSamples)
{
    struct Case {
        int volume;
        bool mute;
        int16_t in, out;
    };
    const Case cases[] = {{128, false, 1000, 1000}, {64, false, 1000, 500}, {0, false, 1000, 0},
                          {128, true, 1000, 0},     {32, false, -32768, -8192}, {127, false, 32767, 32511}};
    for (const Case &c : cases) {
        int16_t sample = c.in;
        engine::applyVolume(&sample, 1, c.volume, c.mute);
        EXPECT_EQ(sample, c.out) << c.volume << " " << c.mute;
    }
}

} // namespace

// An HDR source shows as its device conversion makes it: tone-mapped by the
// ffmpeg tool's zscale and tonemap chain, not its PQ numbers read as SDR.
TEST_F(PlayerTest, HdrPicturesShowToneMapped)
{
    const QString hdr = m_dir.filePath("orange_pq.mkv");
    const QString sdr = m_dir.filePath("orange_sdr.mkv");
    ASSERT_TRUE(testsupport::makeHdrAndToneMapped(hdr, sdr, 1));
    auto centre = [&](const QString &file) {
        TFFPlayer player;
        Display display;
        EXPECT_TRUE(player.Open(file.toStdString(), &display, true)) << player.LastErrMsg();
        EXPECT_TRUE(waitFor([&] { return !player.CurrentFrame().isEmpty(); }, 5000ms, &player));
        const Bitmap24 picture = player.CurrentFrame();
        player.Close(true);
        if (picture.isEmpty()) {
            return std::vector<int>{-1, -1, -1};
        }
        const uint8_t *p = picture.scanLine(picture.height() / 2) + 3 * (picture.width() / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> shown = centre(hdr);
    const std::vector<int> reference = centre(sdr);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(shown[c], reference[c], 4) << "channel " << c;
    }
}
