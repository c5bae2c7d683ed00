// The information dialog: its texts cut from probe reports, then the dialog's
// boxes for files made by ffmpeg, compared with ffprobe's own figures.
#include "../testsupport.h"
#include "app/apptest.h"
#include "engine/probe.h"
#include "jobs/mediainfo.h"
#include "jobs/tform_info.h"
#include "widgets/appstyle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using jobs::MediaInfoTexts;
using jobs::ReportValue;

namespace {

// The file name holds "Duration: " and the title holds "Video: ", both ahead of the lines that
// really carry those keys, so a plain text search would stop too early. Two streams of each kind
// follow, which lets the tests see that the first one is taken.
const QString Report = QStringLiteral("File Name: /media/My Clips/Duration: 77 clip.mp4\r\n"
                                      "Format Name: mov,mp4,m4a,3gp,3g2,mj2\r\n"
                                      "File Size: 1.50 MB\r\n"
                                      "Duration: 00:01:02.500\r\n"
                                      "Bit Rate: 512 kb/s\r\n"
                                      "Metadata:\r\n"
                                      "  title: Video: not a stream, really\r\n"
                                      "Stream #0.0(eng): Video: h264, yuv420p, 320x240, 25.00 fps\r\n"
                                      "Stream #0.1: Video: mjpeg, yuvj420p, 90x90 (attached pic)\r\n"
                                      "Stream #0.2(eng): Audio: aac, 44100 Hz, stereo, fltp\r\n"
                                      "Stream #0.3: Audio: mp3, 22050 Hz, mono, fltp");

// Searching the whole text for "Duration: " would meet the file name first and give "77 clip.mp4".
// A key that the report lacks gives an empty string, not an error.
TEST(MediaInfoTexts, KeysAreReadAtTheStartOfALineOnly)
{
    EXPECT_EQ(ReportValue(Report, "Duration: ", 50), "00:01:02.500");
    EXPECT_EQ(ReportValue(Report, "Bit Rate: ", 50), "512 kb/s");
    EXPECT_EQ(ReportValue(Report, "Nothing: ", 50), "");
    // The title line comes before the streams, so a search without regard to the line would give
    // "not a stream". The codec name ends at the comma, and h264 of stream 0.0 wins over mjpeg of
    // stream 0.1.
    EXPECT_EQ(jobs::StreamCodec(Report, "Video: "), "h264");
    EXPECT_EQ(jobs::StreamCodec(Report, "Audio: "), "aac");
    // A report without stream lines has no codec, even where the key stands in the path.
    EXPECT_EQ(jobs::StreamCodec("File Name: /a/Audio: x.mp4", "Audio: "), "");
}

TEST(MediaInfoTexts, BoxesOfAVideoAndAudioFile)
{
    engine::TVideoStreamInfo v;
    v.Width = 320;
    v.Height = 240;
    // 30000 / 1001 is 29.97003, shown as 29.97. The report's own stream line says 25.00 fps, so
    // edit9 also shows that the rate is taken from this structure and not from the text.
    v.FrameRateNum = 30000;
    v.FrameRateDen = 1001;
    engine::TAudioStreamInfo a;
    // 12200 / 1000 gives the 12.2 kbps of edit11. The 512 in Edit3 is the rate of the whole file
    // and comes from the report, so the two boxes must not be mixed up.
    a.BitRate = 12200;
    a.SampleRate = 44100;
    a.Channels = 2;
    const QDateTime when(QDate(2026, 3, 4), QTime(12, 30, 45));
    const auto t = MediaInfoTexts(Report, &v, &a, when);
    // The path is split after its last slash: edit4 keeps the slash, and the name keeps its colon
    // and spaces.
    EXPECT_EQ(t.Edit1, "Duration: 77 clip.mp4");
    EXPECT_EQ(t.edit4, "/media/My Clips/");
    EXPECT_EQ(t.Edit2, "00:01:02.500");
    EXPECT_EQ(t.Edit3, "512 kbps"); // not "512 kb/s kbps"
    EXPECT_EQ(t.edit5, "1.50 MB");
    EXPECT_EQ(t.edit6, "2026-03-04,12:30:45"); // the seconds once
    EXPECT_EQ(t.edit7, "h264");
    EXPECT_EQ(t.edit8, "320 X 240 pixels");
    EXPECT_EQ(t.edit9, "29.97 fps");
    EXPECT_EQ(t.edit10, "aac");
    EXPECT_EQ(t.edit11, "12.2 kbps");
    EXPECT_EQ(t.edit12, "44100 Hz");
    EXPECT_EQ(t.edit13, "2");
}

// Boxes are filled from two sources, and each may be silent. The frame rate is the trap here: -1 /
// -1 is 1, so dividing without looking at the sign would show a believable rate.
TEST(MediaInfoTexts, WhatTheProbeDoesNotKnowStaysEmpty)
{
    const QString report = "File Name: /x/tone.wav\r\nFile Size: 10 KB\r\nDuration: N/A\r\nBit Rate: N/A\r\n"
                           "Stream #0.0: Audio: pcm_s16le, 8000 Hz, mono, s16";
    engine::TAudioStreamInfo a; // everything -1
    engine::TVideoStreamInfo v; // -1 X -1, -1/-1 fps
    const auto t = MediaInfoTexts(report, &v, &a, QDateTime());
    // "N/A" is passed on as the report has it, and Edit3 adds no "kbps" to it.
    EXPECT_EQ(t.Edit2, "N/A");
    EXPECT_EQ(t.Edit3, "N/A");
    EXPECT_EQ(t.edit6, "");
    EXPECT_EQ(t.edit7, "");
    EXPECT_EQ(t.edit8, ""); // not "-1 X -1 pixels"
    EXPECT_EQ(t.edit9, ""); // not "1 fps"
    // The codec is read from the report, so it is known although the structure is not filled. The
    // report also names 8000 Hz and mono, yet edit12 and edit13 stay empty because they follow the
    // structure alone.
    EXPECT_EQ(t.edit10, "pcm_s16le");
    EXPECT_EQ(t.edit11, "");
    EXPECT_EQ(t.edit12, "");
    EXPECT_EQ(t.edit13, "");
    // Null stream pointers are allowed. A report with no Duration or Bit Rate line gives empty
    // boxes, unlike one that says "N/A".
    const auto none = MediaInfoTexts("File Name: /x/y", nullptr, nullptr, QDateTime());
    EXPECT_EQ(none.Edit3, "");
    EXPECT_EQ(none.Edit2, "");
}

// 24000 / 1001 is 23.976 and rounds up to 23.98. Zeros at the end are dropped, so 25 has no
// decimal point and 12.5 has one decimal.
TEST(MediaInfoTexts, RatesWithAtMostTwoDecimals)
{
    EXPECT_EQ(jobs::ShortRate(25.0), "25");
    EXPECT_EQ(jobs::ShortRate(24000.0 / 1001.0), "23.98");
    EXPECT_EQ(jobs::ShortRate(12.5), "12.5");
}

// The dialog on real files, against ffprobe.
class InfoDialogTest : public ::testing::Test
{
  protected:
    // The application comes first because Qt cannot build a widget without one. A failed ASSERT
    // here keeps the test body from running, so the tests can rely on the folder and on the loaded
    // libraries.
    void SetUp() override
    {
        apptest::application();
        dialog = std::make_unique<TForm_info>();
        ASSERT_TRUE(media.isValid());
        ASSERT_TRUE(probe.LoadAVLib((testsupport::distDir() + "/LibAV").toStdString())) << probe.LastErrMsg();
    }

    // Makes a clip of one second. A null size gives sound without pictures, and a sample rate of 0
    // gives pictures without sound. EXPECT is used since ASSERT cannot stand in a function that
    // returns a value, so the path comes back even after a failure.
    QString make(const QString &name, const QString &size, int sampleRate, const QStringList &extra = {})
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, 1.0, size, sampleRate, extra)) << name.toStdString();
        return path;
    }

    // ffprobe writes rates as fractions: "30000/1001" becomes "29.97 fps". A text without a slash
    // is divided by 1. The rounding is the dialog's own ShortRate, which
    // RatesWithAtMostTwoDecimals checks against fixed figures.
    static QString fps(const QString &rational)
    {
        const QStringList p = rational.split('/');
        return jobs::ShortRate(p.value(0).toDouble() / p.value(1, "1").toDouble()) + " fps";
    }

    // Reads what the dialog shows now, so ShowFile must have been called for the same file. "v:0"
    // asks ffprobe for the first video stream only.
    void expectVideo(const QString &file)
    {
        EXPECT_EQ(dialog->edit7->text(), testsupport::ffprobe(file, "stream=codec_name", "v:0"));
        EXPECT_EQ(dialog->edit8->text(), testsupport::ffprobe(file, "stream=width", "v:0") + " X " +
                                             testsupport::ffprobe(file, "stream=height", "v:0") + " pixels");
        EXPECT_EQ(dialog->edit9->text(), fps(testsupport::ffprobe(file, "stream=r_frame_rate", "v:0")));
    }

    void expectAudio(const QString &file)
    {
        EXPECT_EQ(dialog->edit10->text(), testsupport::ffprobe(file, "stream=codec_name", "a:0"));
        EXPECT_EQ(dialog->edit12->text(), testsupport::ffprobe(file, "stream=sample_rate", "a:0") + " Hz");
        EXPECT_EQ(dialog->edit13->text(), testsupport::ffprobe(file, "stream=channels", "a:0"));
        const QString rate = testsupport::ffprobe(file, "stream=bit_rate", "a:0");
        // Some containers store no rate for a single stream, and then there is nothing to compare.
        // Otherwise the box shows the rate unrounded: 69512 b/s would be "69.512 kbps".
        if (rate != "N/A" && !rate.isEmpty()) {
            EXPECT_EQ(dialog->edit11->text(), QString::number(rate.toDouble() / 1000.0, 'g', 15) + " kbps");
        }
    }

    void expectFile(const QString &file)
    {
        const QFileInfo info(file);
        EXPECT_EQ(dialog->Edit1->text(), info.fileName());
        EXPECT_EQ(dialog->edit4->text(), info.absolutePath() + "/");
        const double seconds = testsupport::ffprobe(file, "format=duration").toDouble();
        const QTime shown = QTime::fromString(dialog->Edit2->text(), "hh:mm:ss.zzz");
        ASSERT_TRUE(shown.isValid()) << dialog->Edit2->text().toStdString();
        // The box ends at milliseconds while ffprobe gives finer fractions, so the two may differ
        // by a rounding step.
        EXPECT_NEAR(shown.msecsSinceStartOfDay() / 1000.0, seconds, 0.002);
        // Whole-number division cuts the rest off: 69999 b/s is 69 kbps, not 70. This differs from
        // the audio rate in edit11, which keeps its decimals.
        const QString kbps = QString::number(testsupport::ffprobe(file, "format=bit_rate").toLongLong() / 1000);
        EXPECT_EQ(dialog->Edit3->text(), kbps + " kbps");
        EXPECT_FALSE(dialog->edit5->text().isEmpty());
        const QDateTime date = QDateTime::fromString(dialog->edit6->text(), "yyyy-MM-dd,hh:mm:ss");
        ASSERT_TRUE(date.isValid()) << dialog->edit6->text().toStdString();
        // The clip was made moments ago, so its date must lie within ten minutes of now, in either
        // direction.
        EXPECT_LE(std::abs(date.secsTo(QDateTime::currentDateTime())), 600);
    }

    // Members are destroyed from the last to the first: the dialog goes before the probe, and the
    // folder with its clips is deleted at the end.
    QTemporaryDir media;
    engine::TAVProbe probe;
    std::unique_ptr<TForm_info> dialog;
};

TEST_F(InfoDialogTest, VideoAndAudioFile)
{
    const QString file = make("clip both.mp4", "320x240", 44100, {"-shortest"});
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    expectFile(file);
    expectVideo(file);
    expectAudio(file);
}

TEST_F(InfoDialogTest, TheScanOfThePictures)
{
    // A camcorder's interlaced pictures say so in the stream; woven pictures
    // coded as progressive ones are found by their combs; the rest is progressive.
    const QString woven = "tinterlace=mode=interleave_top";
    // tinterlace weaves two of the 50 source pictures into one, so moving parts show combs at 25
    // pictures a second. Only the first case also marks the stream as interlaced; the second must
    // be judged by its pictures, and its interleave_bottom puts the lower field first in time. The
    // sources never end by themselves, hence "-t 1".
    const struct {
        QString name;
        QStringList args;
        QString scan;
    } cases[] = {
        {"camcorder.mts",
         {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=50", "-t", "1", "-vf", woven + ",setfield=tff", "-c:v",
          "libx264", "-preset", "ultrafast", "-flags", "+ilme+ildct", "-x264-params", "tff=1"},
         "Interlaced (top field first)"},
        {"woven.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=50", "-t", "1", "-vf",
          "tinterlace=mode=interleave_bottom", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12"},
         "Interlaced (bottom field first)"},
        {"progressive.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast"},
         "Progressive"},
    };
    for (const auto &c : cases) {
        const QString file = media.filePath(c.name);
        ASSERT_TRUE(testsupport::ffmpeg(c.args + QStringList{file}));
        ASSERT_TRUE(dialog->ShowFile(probe, file));
        EXPECT_EQ(dialog->edit14->text(), c.scan) << c.name.toStdString();
    }
    // Shown straight after a progressive video, so an empty box also proves that the last file's
    // scan was cleared.
    const QString tone = make("tone only.mp3", QString(), 22050);
    ASSERT_TRUE(dialog->ShowFile(probe, tone));
    EXPECT_EQ(dialog->edit14->text(), "");
}

TEST_F(InfoDialogTest, VideoOnlyFileLeavesTheAudioBoxesEmpty)
{
    const QString file = make("silent.mp4", "176x144", 0);
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    expectFile(file);
    expectVideo(file);
    for (QLineEdit *e : {dialog->edit10, dialog->edit11, dialog->edit12, dialog->edit13}) {
        EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
    }
}

TEST_F(InfoDialogTest, AudioOnlyFileLeavesTheVideoBoxesEmpty)
{
    const QString file = make("tone.mp3", QString(), 22050);
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    expectFile(file);
    expectAudio(file);
    for (QLineEdit *e : {dialog->edit7, dialog->edit8, dialog->edit9}) {
        EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
    }
}

TEST_F(InfoDialogTest, SeveralStreamsShowTheFirstOfEachKind)
{
    // This clip is only the source for the next one. The "-map" order puts its 320x240 picture and
    // 48000 Hz sound ahead of the 64x48 picture and the second sound, so a dialog that took the
    // last stream would show other figures.
    const QString two = make("two.mkv", "320x240", 48000);
    // Letters outside ASCII and spaces check that the path reaches the probe unharmed.
    const QString file = media.filePath("Ünïcødé name with spaces.mkv");
    // A second, smaller picture and a second, mono sound after the first ones.
    ASSERT_TRUE(testsupport::ffmpeg({"-i",   two,
                                     "-f",   "lavfi",
                                     "-i",   "testsrc=size=64x48:rate=10:duration=1",
                                     "-f",   "lavfi",
                                     "-i",   "sine=sample_rate=8000:duration=1",
                                     "-map", "0:v",
                                     "-map", "0:a",
                                     "-map", "1:v",
                                     "-map", "2:a",
                                     "-c:v", "mpeg4",
                                     "-c:a", "mp2",
                                     file}));
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    EXPECT_EQ(dialog->Edit1->text(), "Ünïcødé name with spaces.mkv");
    EXPECT_EQ(dialog->edit8->text(), "320 X 240 pixels");
    EXPECT_EQ(dialog->edit12->text(), "48000 Hz");
    expectVideo(file);
    expectAudio(file);
}

TEST_F(InfoDialogTest, AFileGoneMeanwhileLeavesNothingOfTheLastFile)
{
    const QString file = make("first.mp4", "320x240", 44100, {"-shortest"});
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    ASSERT_FALSE(dialog->Edit1->text().isEmpty());
    const QString gone = media.filePath("gone.mp4");
    // ShowFile answers false for a file it cannot open, and still has to empty the boxes. Going
    // through all line edits of the dialog covers boxes added later too.
    EXPECT_FALSE(dialog->ShowFile(probe, gone));
    for (QLineEdit *e : dialog->findChildren<QLineEdit *>()) {
        EXPECT_EQ(e->text(), "") << e->objectName().toStdString();
    }
    // And a file without audio after one with audio: no stale audio figures.
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    const QString silent = make("silent2.mp4", "176x144", 0);
    ASSERT_TRUE(dialog->ShowFile(probe, silent));
    EXPECT_EQ(dialog->edit12->text(), "");
    EXPECT_EQ(dialog->edit8->text(), "176 X 144 pixels");
}

TEST_F(InfoDialogTest, ScreenshotOfTheDialog)
{
    const QString dir = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the picture";
    }
    app::applyApplicationStyle(*qApp);
    const QString file = make("Holiday clip.mp4", "320x240", 44100, {"-shortest"});
    ASSERT_TRUE(dialog->ShowFile(probe, file));
    dialog->show();
    // Lets Qt handle the events of showing the dialog before its picture is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->grab().save(QDir(dir).filePath("information_dialog.png")));
    dialog->hide();
}

} // namespace
