// Media as people bring it - phone clips recorded upright, 16:9 disc rips with
// wide pixels, raw camera streams, browser recordings with a varying rate,
// podcasts with cover art, files with two sound tracks and non-ASCII names -
// converted through the real main window with shipped profiles, and checked
// with ffprobe: size, shape, length, picture count and sound.
//
// This executable runs under a comma-decimal locale (LC_ALL=de_DE.UTF-8, see
// tests/CMakeLists.txt): every option the program hands the engine must still
// read with a point.
#include "../engine/convertsupport.h"
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::waitFor;

// The black bars around a picture, found in a grey copy of one frame: rows
// (columns) at an edge whose mean brightness is that of black.
struct Bars {
    int top = -1, bottom = -1, left = -1, right = -1;
};

Bars barsOf(const QString &file, int width, int height, const QString &scratch)
{
    Bars bars;
    const QString raw = scratch + "/frame.gray";
    QFile::remove(raw);
    if (!testsupport::ffmpeg({"-ss", "0.4", "-i", file, "-frames:v", "1", "-pix_fmt", "gray", "-f", "rawvideo", raw})) {
        return bars;
    }
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) {
        return bars;
    }
    const QByteArray b = f.readAll();
    if (b.size() != width * height) {
        return bars;
    }
    auto at = [&](int x, int y) { return static_cast<unsigned char>(b[y * width + x]); };
    // Rows are judged between the side bars, so that a dark part of the
    // picture is not taken for a bar because the side bars darken its row.
    auto rowDark = [&](int y) {
        const int from = bars.left;
        const int to = std::max(from + 1, width - bars.right);
        double sum = 0;
        for (int x = from; x < to; ++x) {
            sum += at(x, y);
        }
        return sum / (to - from) < 24;
    };
    auto columnDark = [&](int x) {
        double sum = 0;
        for (int y = 0; y < height; ++y) {
            sum += at(x, y);
        }
        return sum / height < 24;
    };
    bars.top = bars.bottom = bars.left = bars.right = 0;
    while (bars.left < width && columnDark(bars.left)) {
        ++bars.left;
    }
    while (bars.right < width && columnDark(width - 1 - bars.right)) {
        ++bars.right;
    }
    while (bars.top < height && rowDark(bars.top)) {
        ++bars.top;
    }
    while (bars.bottom < height && rowDark(height - 1 - bars.bottom)) {
        ++bars.bottom;
    }
    return bars;
}

double streamSeconds(const QString &file, const QString &streams)
{
    return testsupport::ffprobe(file, "stream=duration", streams).toDouble();
}

class RealMediaWindowTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        start();
        ASSERT_TRUE(QDir(output).exists());
    }

    // Adds one file with the given profile, as the user does after choosing it.
    jobs::TTree *add(const QString &file, int P)
    {
        form->CurrentProfile = P;
        form->ChooseFiles = [file] { return QStringList{file}; };
        form->N1231Click();
        const int row = form->Tree1Model->jobCount() - 1;
        return row >= 0 ? form->Tree1Model->record(form->Tree1Model->index(row, 0)) : nullptr;
    }

    QString make(const QString &name, const QStringList &args)
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(testsupport::ffmpeg(QStringList(args) << path)) << name.toStdString();
        return path;
    }

    // A phone clip recorded upright: landscape pictures and a "turn by 90" note.
    QString phoneClip(const QString &name)
    {
        const QString stored = media.filePath("stored_" + name);
        EXPECT_TRUE(testsupport::makeClip(stored, 1.0, "320x240", 48000, {"-shortest"}));
        return make(name, {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    }

    // A 16:9 disc rip: 720x576 MPEG-2 with MPEG audio in a program stream.
    QString discRip(const QString &name)
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(
            testsupport::makeClip(path, 1.0, "720x576", 48000,
                                  {"-shortest", "-aspect", "16:9", "-c:v", "mpeg2video", "-c:a", "mp2", "-ac", "2"}));
        return path;
    }

    void shot(const QString &file, const QString &name)
    {
        const QString dir = qEnvironmentVariable("VELTRANO_SHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            testsupport::ffmpeg({"-ss", "0.4", "-i", file, "-frames:v", "1", dir + "/" + name});
        }
    }
};

} // namespace

// A comma-decimal locale: the aspect, the 29.97 rate and the volume still
// reach the engine as numbers, and the picture keeps its shape.
TEST_F(RealMediaWindowTest, CommaDecimalLocaleConvertsWithAspectRateAndVolume)
{
    // The environment asks for de_DE.UTF-8; the application object took it
    // for every category but the numbers. A machine without the locale fails
    // here instead of quietly testing nothing.
    const char *messagesLocale = std::setlocale(LC_TIME, nullptr);
    ASSERT_NE(messagesLocale, nullptr);
    ASSERT_EQ(std::string(messagesLocale), "de_DE.UTF-8")
        << "the de_DE.UTF-8 locale is missing: tools/setup-deps.sh generates it";
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "C");

    const QString rip = discRip("Sommerfest – Bühne.mpg");
    jobs::TTree *job = add(rip, profile("iPod MPEG-4 Video (640x480)"));
    ASSERT_NE(job, nullptr);
    EXPECT_NEAR(job->SourceAspect, 16.0 / 9.0, 0.001);
    job->AudioVolume = 128; // half the sound
    ASSERT_TRUE(run());
    EXPECT_EQ(states(), QStringList{"Done"});
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();

    const QString out = output + "/Sommerfest – Bühne_(new).mp4";
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_EQ(testsupport::ffprobe(out, "stream=width", "v:0"), "640");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=height", "v:0"), "480");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=display_aspect_ratio", "v:0"), "4:3");
    const QStringList rate = testsupport::ffprobe(out, "stream=r_frame_rate", "v:0").split('/');
    ASSERT_EQ(rate.size(), 2);
    EXPECT_NEAR(rate[0].toDouble() / rate[1].toDouble(), 29.97, 0.001);
    // 16:9 in 4:3: 640x360 of picture with 60-pixel bars above and below.
    const Bars bars = barsOf(out, 640, 480, media.path());
    EXPECT_NEAR(bars.top, 60, 3);
    EXPECT_NEAR(bars.bottom, 60, 3);
    EXPECT_EQ(bars.left, 0);
    EXPECT_EQ(bars.right, 0);
    const double ratio = convertsupport::audioRms(out) / convertsupport::audioRms(rip);
    EXPECT_NEAR(ratio, 0.5, 0.06);
    shot(out, "anamorphic_4x3_veltrano.png");
}

// Each file of a small real-world set, through the window with two profiles.
TEST_F(RealMediaWindowTest, RealWorldFilesKeepSizeShapeLengthAndSound)
{
    struct Source {
        QString file;
        double seconds;
        double aspect; // shown shape of the picture
        bool sound;
        int frames = 0; // of the source, when it counts them exactly
    };
    const QString stored = media.filePath("web_source.mp4");
    ASSERT_TRUE(testsupport::makeClip(stored, 2.0, "640x360", 48000, {"-shortest"}));
    const Source sources[] = {
        {phoneClip("Handy – Urlaub.mp4"), 1.0, 3.0 / 4.0, true},
        {discRip("dvd_wide.mpg"), 1.0, 16.0 / 9.0, true},
        {make("camera.h264", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "125", "-c:v",
                              "libx264", "-preset", "ultrafast", "-bf", "2", "-f", "h264"}),
         5.0, 4.0 / 3.0, false, 125},
        // A browser recording: pictures at irregular times.
        {make("browser.mkv", {"-i", stored, "-vf", "select='not(mod(n\\,3))+eq(n\\,1)+eq(n\\,7)'", "-vsync", "vfr",
                              "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libvorbis"}),
         2.0, 16.0 / 9.0, true},
        // Two sound tracks, odd size.
        {make("two tracks 322x182.mkv", {"-f",      "lavfi",     "-i",   "testsrc2=size=322x182:rate=25:duration=1",
                                         "-f",      "lavfi",     "-i",   "sine=frequency=440:duration=1",
                                         "-f",      "lavfi",     "-i",   "sine=frequency=880:duration=1",
                                         "-map",    "0",         "-map", "1",
                                         "-map",    "2",         "-c:v", "libx264",
                                         "-preset", "ultrafast", "-c:a", "aac"}),
         1.0, 322.0 / 182.0, true},
    };
    const struct {
        const char *name;
        int width, height;
    } profiles[] = {{"iPod MPEG-4 Video (320x240)", 320, 240}, {"iPhone H.264 Video (640x360)", 640, 360}};

    QStringList outputs;
    for (const auto &p : profiles) {
        for (const Source &s : sources) {
            ASSERT_NE(add(s.file, profile(p.name)), nullptr) << s.file.toStdString();
            outputs << output + "/" + QFileInfo(s.file).completeBaseName() + "_(new" +
                           (p.width == 320 ? QString(")") : QString("_1)")) + ".mp4";
        }
    }
    // A podcast with its cover picture, with the audio profiles.
    const QString cover = make("cover.png", {"-f", "lavfi", "-i", "color=red:size=300x300", "-frames:v", "1"});
    const QString podcast =
        make("podcast.mp3", {"-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-i", cover, "-map", "0", "-map",
                             "1", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic"});
    add(podcast, profile("iPod MP3 Audio (.mp3)"));
    add(podcast, profile("iPhone AAC Audio (.m4a)"));

    ASSERT_TRUE(run());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    for (const QString &state : states()) {
        EXPECT_EQ(state, "Done");
    }

    int n = 0;
    for (const auto &p : profiles) {
        for (const Source &s : sources) {
            const QString out = outputs[n++];
            SCOPED_TRACE(out.toStdString());
            ASSERT_TRUE(QFile::exists(out));
            EXPECT_EQ(testsupport::ffprobe(out, "stream=width", "v:0").toInt(), p.width);
            EXPECT_EQ(testsupport::ffprobe(out, "stream=height", "v:0").toInt(), p.height);
            // The picture inside the bars has the source's shown shape.
            const Bars bars = barsOf(out, p.width, p.height, media.path());
            const double shown = double(p.width - bars.left - bars.right) / (p.height - bars.top - bars.bottom);
            EXPECT_NEAR(shown / s.aspect, 1.0, 0.03)
                << bars.top << " " << bars.bottom << " " << bars.left << " " << bars.right;
            const double length = testsupport::ffprobe(out, "format=duration").toDouble();
            EXPECT_NEAR(length, s.seconds, 0.15);
            // 29.97 pictures a second, whatever came in.
            EXPECT_NEAR(convertsupport::frameCount(out), s.seconds * 30000 / 1001, 2);
            if (s.sound) {
                EXPECT_NEAR(streamSeconds(out, "a:0"), s.seconds, 0.15);
                EXPECT_GT(convertsupport::audioRms(out), 500);
            } else {
                EXPECT_TRUE(testsupport::ffprobe(out, "stream=codec_type", "a").isEmpty());
            }
            if (p.width == 320 && n <= 2) {
                shot(out, QStringLiteral("%1_4x3_veltrano.png").arg(n == 1 ? "phone" : "anamorphic_mpg"));
            }
        }
    }
    for (const QString &name : {QStringLiteral("podcast_(new).mp3"), QStringLiteral("podcast_(new).m4a")}) {
        const QString out = output + "/" + name;
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::exists(out));
        EXPECT_NEAR(testsupport::ffprobe(out, "format=duration").toDouble(), 2.0, 0.15);
        EXPECT_GT(convertsupport::audioRms(out), 500);
    }
}
