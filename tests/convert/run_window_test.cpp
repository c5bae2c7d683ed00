// Conversion runs driven through the real main window on a private program
// folder: files are added, profiles of the shipped catalogue given, the run
// button pressed; the outputs are checked with ffprobe.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "convert/finishsound.h"
#include "convert/tform_convert.h"
#include "engine/ffmpegvcl.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/appstyle.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString TaskFailed =
    QStringLiteral("Current file can not be conversion! Please modify its profile settings.\rTip: If your video does "
                   "not contain sound, so the video can not be conversion.");
const QString StopQuestion = QStringLiteral(
    "Are you sure to stop converting?\rUnfinished-conversion file in some formats cannot be played properly.");
// ffprobe reports this whole list for any file its MP4 reader opens, whatever the extension.
const QString Mp4Family = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");

using testsupport::waitFor;

double seconds(const QString &file)
{
    return testsupport::ffprobe(file, "format=duration").toDouble();
}

// The luma of one pixel of the first picture (0 black .. 255 white).
int lumaAt(const QString &file, int x, int y, const QString &scratch)
{
    const QString raw = scratch + "/pixel.gray";
    QFile::remove(raw);
    if (!testsupport::ffmpeg({"-i", file, "-frames:v", "1", "-vf", QStringLiteral("crop=1:1:%1:%2").arg(x).arg(y),
                              "-pix_fmt", "gray", "-f", "rawvideo", raw})) {
        return -1;
    }
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray b = f.readAll();
    // Without the cast a luma above 127 would come out negative where char is signed.
    return b.isEmpty() ? -1 : static_cast<unsigned char>(b[0]);
}

// The tests queue files with add(), then run() presses the button and returns once the progress
// dialog has gone. The names used but not declared here, such as form, media, output, rec and
// states(), come from the base class.
class RunWindowTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        start();
        ASSERT_TRUE(QDir(output).exists());
    }

    // A copy of `file` whose media data is noise: it opens, but no picture decodes.
    QString noiseCopy(const QString &file, const QString &name)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray data = f.readAll();
        // The index has to stand before the media data, as nearly everything from here to the end
        // of the file is overwritten; the clip handed in is made with +faststart for that. The
        // search takes the first occurrence of the box name.
        const int mdat = data.indexOf("mdat");
        EXPECT_GT(mdat, 0);
        quint32 state = 99;
        for (int i = mdat + 8; i < data.size(); ++i) {
            // The unsigned product wraps at 32 bits. The top byte is taken because the low bits of
            // such a generator repeat after short cycles. With the fixed start value the noise is
            // the same on every run.
            state = state * 1664525u + 1013904223u;
            data[i] = static_cast<char>(state >> 24);
        }
        const QString copy = media.filePath(name);
        QFile c(copy);
        EXPECT_TRUE(c.open(QIODevice::WriteOnly));
        c.write(data);
        return copy;
    }

    // Adds one file with the given profile, as the user does after choosing it.
    void add(const QString &file, int P)
    {
        form->CurrentProfile = P;
        // Stands in for the file dialog, so the add command gets its answer at once. The file is
        // captured by value because the function stays in the form after add() returns.
        form->ChooseFiles = [file] { return QStringList{file}; };
        form->N1231Click();
    }

    // What run() saw. shown stays false when the start was refused; finished means the dialog
    // reached its Finish button. statesAtFinish is taken while the dialog is still up and can
    // differ from states() afterwards: a failed job is back to Ready by then.
    struct Run {
        bool shown = false;
        bool finished = false;
        bool timedOut = false;
        QStringList statesAtFinish;
    };

    // Presses the run button and waits for its end. `during` runs every few
    // milliseconds while the progress dialog is up; once it returns true the
    // test has taken over and only the time limit is watched.
    Run run(const std::function<bool()> &during = {}, int timeoutMs = 180000)
    {
        Run result;
        QElapsedTimer clock;
        clock.start();
        bool takenOver = false;
        QTimer poll;
        poll.setInterval(20);
        // The click below returns only when the run is over, so this timer is how the test acts in
        // between: it fires inside the event loop that the run keeps going.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TForm_Convert *dialog = form->Form_Convert;
            // The time limit is tested only while the dialog counts as visible, and a refused
            // start never gets past this check.
            if (!dialog->isVisible()) {
                return;
            }
            result.shown = true;
            // during() is asked before the Finish check, so unless it has already returned true it
            // sees the final state before the dialog closes. Returning true ends only these calls:
            // the Finish button is still pressed and the limit still watched.
            if (!takenOver && during && during()) {
                takenOver = true;
            }
            if (dialog->Button_SP->text() == "Finish" && !result.finished) {
                result.finished = true;
                result.statesAtFinish = states();
                dialog->Button_SP->click();
            } else if (clock.elapsed() > timeoutMs && !result.timedOut) {
                result.timedOut = true;
                // Closing a run in progress asks a question. With OK prepared the dialog can go,
                // and the test gets a result with timedOut set instead of hanging.
                rec.messages.answer = app::IMessages::Answer::Ok;
                dialog->close();
            }
        });
        poll.start();
        // click() on a disabled button does nothing, so the button has to be ready first.
        EXPECT_TRUE(waitFor([&] { return form->YCLButton_RUN->isEnabled(); })) << "run button never enabled";
        form->YCLButton_RUN->click();
        poll.stop();
        QCoreApplication::processEvents();
        return result;
    }

    QString clip(const QString &name, double length, const QString &size, int sampleRate = 44100,
                 const QStringList &extra = {})
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, length, size, sampleRate, extra)) << name.toStdString();
        return path;
    }
};

} // namespace

TEST_F(RunWindowTest, VideoAndAudioProfilesConvertThroughTheWindow)
{
    const QString wide = clip("wide.mp4", 1.0, "320x180", 44100, {"-shortest"});
    const QString tone = clip("tone.wav", 1.0, QString());
    add(wide, profile("iPod MPEG-4 Video (320x240)"));
    add(tone, profile("iPod MP3 Audio (.mp3)"));
    ASSERT_EQ(states(), (QStringList{"Ready", "Ready"}));

    const Run r = run();
    ASSERT_TRUE(r.shown);
    ASSERT_TRUE(r.finished);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.statesAtFinish, (QStringList{"Done", "Done"}));
    EXPECT_EQ(states(), (QStringList{"Done", "Done"}));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    // The Tag is 0 after a completed or stopped run; a start refused for its input leaves -1.
    EXPECT_EQ(form->FFVCL->Tag, 0);
    EXPECT_FALSE(form->Timer_merge->isActive());

    const QString video = output + "/wide_(new).mp4";
    ASSERT_TRUE(QFile::exists(video));
    EXPECT_EQ(testsupport::ffprobe(video, "format=format_name"), Mp4Family);
    EXPECT_EQ(testsupport::ffprobe(video, "stream=codec_name", "v:0"), "mpeg4");
    EXPECT_EQ(testsupport::ffprobe(video, "stream=codec_name", "a:0"), "aac");
    // The 16:9 picture sits in the 4:3 frame with black bars above and below.
    EXPECT_EQ(testsupport::ffprobe(video, "stream=width", "v:0"), "320");
    EXPECT_EQ(testsupport::ffprobe(video, "stream=height", "v:0"), "240");
    // A 320x180 picture in 320x240 leaves (240 - 180) / 2 = 30 rows of bar on each side, rows 0 to
    // 29 and 210 to 239. Rows 4 and 236 lie inside them, clear of the blurred edge, and 24 leaves
    // room for coding error above black.
    EXPECT_LE(lumaAt(video, 160, 4, media.path()), 24);
    EXPECT_LE(lumaAt(video, 160, 236, media.path()), 24);
    EXPECT_NEAR(seconds(video), 1.0, 0.15);

    const QString audio = output + "/tone_(new).mp3";
    ASSERT_TRUE(QFile::exists(audio));
    EXPECT_EQ(testsupport::ffprobe(audio, "format=format_name"), "mp3");
    EXPECT_EQ(testsupport::ffprobe(audio, "stream=codec_name", "a:0"), "mp3");
    EXPECT_TRUE(testsupport::ffprobe(audio, "stream=codec_name", "v").isEmpty());
    EXPECT_NEAR(seconds(audio), 1.0, 0.15);

    // The finish sound was asked for after each file (no sound device here: skipped quietly).
    EXPECT_TRUE(waitFor([&] { return form->finishSound()->handledCount() == 2; }));
    // The list takes the run button back.
    EXPECT_FALSE(form->Form_Convert->isVisible());
    EXPECT_TRUE(form->centralWidget()->isEnabled());
}

// Two conversions at once, of two files with the same name: the outputs are
// named in list order whichever ends first, each row of the dialog follows
// one of them, and the whole queue's gauge ends at 100 %.
TEST_F(RunWindowTest, TwoAtOnceWithTheSameNameNeverCollide)
{
    if (TForm_Preferences::cores() < 2) {
        GTEST_SKIP() << "one core: one conversion at a time";
    }
    ASSERT_TRUE(QDir(media.path()).mkpath("a") && QDir(media.path()).mkpath("b"));
    // Twenty seconds against one, so the second job can end while the first still has most of its
    // work ahead.
    const QString longer = clip("a/clip.mp4", 20.0, "640x480");
    const QString shorter = clip("b/clip.mp4", 1.0, "320x240");
    const int P = profile("iPod MPEG-4 Video (320x240)");
    add(longer, P);
    add(shorter, P);
    form->Form_Preferences->Simultaneous->setValue(2);

    bool bothRan = false;
    int rows = 0;
    QStringList doneOrder;
    const Run r = run([&] {
        TForm_Convert *dialog = form->Form_Convert;
        rows = static_cast<int>(dialog->Job_gauges.size());
        const QStringList now = states();
        // The second done while the first still converts: they ran side by side.
        bothRan = bothRan || now == QStringList{"Converting", "Done"};
        // Notes rows in the order they are first seen Done. Polls are 20 ms apart, and two rows
        // finishing within one poll would be noted in list order.
        for (int i = 0; i < now.size(); ++i) {
            if (now[i] == "Done" && !doneOrder.contains(QString::number(i))) {
                doneOrder.append(QString::number(i));
            }
        }
        return false;
    });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(bothRan) << "the two never converted at the same time";
    EXPECT_EQ(doneOrder.value(0), "1") << "the short file should end first";
    EXPECT_EQ(r.statesAtFinish, (QStringList{"Done", "Done"}));
    // The dialog object survives its closing, so the final gauge value can still be read.
    EXPECT_EQ(form->Form_Convert->Main_Gauge->value(), 100);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    // The first job of the list has the plain name, the second the numbered one.
    EXPECT_NEAR(seconds(output + "/clip_(new).mp4"), 20.0, 0.2);
    EXPECT_NEAR(seconds(output + "/clip_(new_1).mp4"), 1.0, 0.2);
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 2);
}

TEST_F(RunWindowTest, CorruptSourceWarnsOnceAndTheRestConverts)
{
    // Opens (the index is intact) but its media data is noise.
    const QString good = clip("good.mp4", 1.0, "160x120", 44100, {"-movflags", "+faststart", "-shortest"});
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    const int mdat = data.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    quint32 state = 2024;
    for (int i = mdat + 8; i < data.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<char>(state >> 24);
    }
    const QString corrupt = media.filePath("corrupt.mp4");
    QFile c(corrupt);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(data);
    c.close();

    const int P = profile("iPod MPEG-4 Video (320x240)");
    add(corrupt, P);
    add(good, P);
    // The damaged file is accepted into the list; its noise shows only once the run tries to
    // decode it.
    ASSERT_EQ(form->Tree1Model->jobCount(), 2);

    const Run r = run();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(messages(), QStringList{TaskFailed});
    ASSERT_EQ(r.statesAtFinish.size(), 2);
    EXPECT_NE(r.statesAtFinish[0], "Done");
    EXPECT_EQ(r.statesAtFinish[1], "Done");
    // The failed job, not Done while the dialog was up, reads Ready again once the dialog has
    // gone.
    EXPECT_EQ(states(), (QStringList{"Ready", "Done"}));
    const QString converted = output + "/good_(new).mp4";
    ASSERT_TRUE(QFile::exists(converted));
    EXPECT_NEAR(seconds(converted), 1.0, 0.15);
    EXPECT_EQ(testsupport::ffprobe(converted, "stream=width", "v:0"), "320");
}

// Two at a time, one of which fails: the dialog's count says so rather than
// counting it done.
TEST_F(RunWindowTest, TwoAtOnceAFailedFileIsCountedAsFailed)
{
    if (TForm_Preferences::cores() < 2) {
        GTEST_SKIP() << "one core: one conversion at a time";
    }
    const QString good = clip("fine.mp4", 1.0, "160x120", 44100, {"-movflags", "+faststart", "-shortest"});
    const int P = profile("iPod MPEG-4 Video (320x240)");
    add(noiseCopy(good, "noise.mp4"), P);
    add(good, P);
    form->Form_Preferences->Simultaneous->setValue(2);
    QString label;
    const Run r = run([&] {
        label = form->Form_Convert->Label1->text();
        return false;
    });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.statesAtFinish.value(1), "Done");
    EXPECT_EQ(form->Form_Convert->Label1->text(), "Converting 2 at a time: 1 of 2 done, 1 failed");
}

TEST_F(RunWindowTest, ARunEndingWhileTheUserIsElsewhereTellsTheDesktop)
{
    // One job converts, one cannot (its media data is noise).
    const QString good = clip("good.mp4", 1.0, "160x120", 44100, {"-movflags", "+faststart", "-shortest"});
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    const int mdat = data.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    for (int i = mdat + 8; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 7919) >> 3);
    }
    const QString corrupt = media.filePath("noise.mp4");
    QFile c(corrupt);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(data);
    c.close();
    const int P = profile("iPod MPEG-4 Video (320x240)");
    add(good, P);
    add(corrupt, P);
    // Drops anything recorded while the files were added, so calls.first() below belongs to the
    // run.
    rec.desktop.calls.clear();

    // The user works in another program's window while the run goes on.
    QWidget elsewhere;
    // Repeated until the other window really is the active one. After that run() only waits for
    // Finish and presses it, leaving the focus where it is.
    const Run r = run([&] {
        elsewhere.show();
        elsewhere.activateWindow();
        QApplication::setActiveWindow(&elsewhere);
        return QApplication::activeWindow() == &elsewhere;
    });
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(states(), (QStringList{"Done", "Ready"}));

    const QStringList calls = rec.desktop.calls;
    ASSERT_FALSE(calls.isEmpty());
    // The icon shows the run from its start, two files to go, to its end.
    EXPECT_EQ(calls.first(), "progress 0.00 2");
    // Takes 0.10 to 0.99 and 1.00 but not 0.0x, so a run that reported only its start would fail.
    EXPECT_GT(calls.filter(QRegularExpression("^progress 0\\.[1-9]|^progress 1\\.00")).size(), 0)
        << calls.join(" | ").toStdString();
    // One job done, one failed, and the folder of the outputs.
    const int ended = static_cast<int>(calls.indexOf("ended 1 1 " + output));
    ASSERT_GE(ended, 0) << calls.join(" | ").toStdString();
    EXPECT_EQ(calls.value(ended - 1), "progress-ended");
    EXPECT_EQ(calls.count("ended 1 1 " + output), 1);
    // Percentages only grow.
    double last = -1;
    for (const QString &call : calls) {
        // The trailing space leaves out progress-ended, which carries no fraction.
        if (call.startsWith("progress ")) {
            const double fraction = call.section(' ', 1, 1).toDouble();
            EXPECT_GE(fraction, last) << call.toStdString();
            last = fraction;
        }
    }
}

TEST_F(RunWindowTest, ARunEndingInFrontOfTheUserNeedsNoNotification)
{
    add(clip("a.mp4", 1.0, "160x120"), profile("iPod MPEG-4 Video (320x240)"));
    rec.desktop.calls.clear();
    form->show();
    // Here the progress dialog itself is made the active window, so the user is looking at the run
    // when it ends.
    const Run r = run([&] {
        QApplication::setActiveWindow(form->Form_Convert);
        return QApplication::activeWindow() == form->Form_Convert;
    });
    ASSERT_TRUE(r.finished);
    const QStringList calls = rec.desktop.calls;
    EXPECT_EQ(calls.first(), "progress 0.00 1");
    EXPECT_TRUE(calls.contains("progress-ended"));
    for (const QString &call : calls) {
        // Matches only the notification: progress-ended starts with another word.
        EXPECT_FALSE(call.startsWith("ended")) << call.toStdString();
    }
}

TEST_F(RunWindowTest, StoppingLeavesRowsReadyAndNoMergePass)
{
    // Long enough that the stop comes during the first job, before the merge job has its turn.
    const QString longer = clip("long.mp4", 20.0, "320x240", 44100, {"-shortest"});
    const QString a = clip("a.mp4", 1.0, "160x120");
    const QString b = clip("b.mp4", 1.0, "160x120");
    const int P = profile("iPad H.264 Video (1024x768)");
    add(longer, P);
    add(a, P);
    add(b, P);

    // A merge job of the two short files, after the long one.
    jobs::JobModel *model = form->Tree1Model;
    // The merge job starts as a copy of a file job's record and so keeps the fields not set below.
    // It takes a fresh Id, or two jobs would share one.
    jobs::TTree merge = *model->record(model->index(1, 0));
    merge.IsMerge = true;
    merge.Id = form->NextJobId++;
    merge.FileName = "Merged Item 1";
    merge.OutputName = "Merged Item 1";
    const QModelIndex mergeRow = model->appendJob(merge, true);
    for (int row : {1, 2}) {
        // The members are copies; the rows they came from stay in the list and are unchecked
        // below, so the run consists of the long file and the merge job.
        jobs::TTree member = *model->record(model->index(row, 0));
        model->appendChild(mergeRow, member);
    }
    for (int row : {1, 2}) {
        model->setChecked(model->index(row, 0), false);
    }
    ASSERT_EQ(states(), (QStringList{"Ready", "Ready", "Ready", "Ready"}));

    bool paused = false;
    bool resumed = false;
    QStringList duringRun;
    QStringList mergeTemp;
    const Run r = run([&] {
        TForm_Convert *dialog = form->Form_Convert;
        // Tried again at every poll until the first job runs and its gauge shows a percentage, so
        // the pause hits a conversion under way.
        if (states().value(0) != "Converting" || !dialog->Gauge->format().endsWith('%')) {
            return false;
        }
        duringRun = states();
        // Copied before the stop, which empties MergeTemp.
        mergeTemp = form->MergeTemp;
        // Pausing from the tray shows on the dialog; resuming there shows in the tray.
        form->Pause1->trigger();
        paused =
            dialog->Button_SP->text() == "Resume" && !dialog->Timer1->isActive() && form->Pause1->text() == "Resume";
        dialog->Button_SP->click();
        resumed = dialog->Button_SP->text() == "Pause" && dialog->Timer1->isActive() && form->Pause1->text() == "Pause";
        // Prepared before the click, because cancelling asks StopQuestion and needs the answer.
        rec.messages.answer = app::IMessages::Answer::Ok;
        dialog->Button_cancel->click();
        // The stop has been made; a further call would press these buttons on a run that is
        // ending.
        return true;
    });
    ASSERT_TRUE(r.shown);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(duringRun.value(0), "Converting");
    EXPECT_EQ(messages(), QStringList{StopQuestion});

    // The clips were named in the Merge folder; the stop removed them again.
    EXPECT_EQ(mergeTemp.size(), 3);
    // Two clip names followed by an entry of one blank, which mid(0, 2) leaves out.
    EXPECT_EQ(mergeTemp.value(2), " ");
    for (const QString &file : mergeTemp.mid(0, 2)) {
        EXPECT_TRUE(file.startsWith(program.file("Merge/Merge_Temp_(new"))) << file.toStdString();
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    }
    EXPECT_EQ(states(), (QStringList{"Ready", "Ready", "Ready", "Ready"}));
    // The timer idle, MergePass false and both lists empty: nothing of the merge is left pending.
    EXPECT_FALSE(form->Timer_merge->isActive());
    EXPECT_FALSE(form->MergePass);
    EXPECT_TRUE(form->MergeTemp.isEmpty());
    EXPECT_TRUE(form->Merge_ID_LIST.isEmpty());
    EXPECT_EQ(form->FFVCL->Tag, 0);
    // Late notices of the stopped tasks change nothing.
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(states(), (QStringList{"Ready", "Ready", "Ready", "Ready"}));
    EXPECT_EQ(messages(), QStringList{StopQuestion});
}

TEST_F(RunWindowTest, EveryShippedProfileConvertsAShortSource)
{
    const QString source = clip("src.mp4", 0.5, "160x120", 44100, {"-shortest"});
    const int count = form->Formats.size();
    ASSERT_GE(count, 28);
    for (int i = 0; i < count; ++i) {
        // Padded to two digits: p00.mp4, p01.mp4 and so on. A copy per profile gives every output
        // a name of its own, by which the checks below find it from the index.
        const QString copy = media.filePath(QStringLiteral("p%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(source, copy));
        add(copy, i);
    }
    ASSERT_EQ(form->Tree1Model->jobCount(), count);

    // All profiles go in a single run, hence fifteen minutes (900000 ms) instead of the usual
    // three.
    const Run r = run({}, 900000);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    EXPECT_EQ(states(), QStringList(count, "Done"));

    for (int i = 0; i < count; ++i) {
        const profiles::TFormat &f = form->Formats[i];
        SCOPED_TRACE(f.Name.toStdString());
        const QString out = output + QStringLiteral("/p%1_(new)").arg(i, 2, 10, QLatin1Char('0')) + f.Extension;
        ASSERT_TRUE(QFile::exists(out));
        const QString format = testsupport::ffprobe(out, "format=format_name");
        EXPECT_EQ(format, f.Extension == ".mp3" ? QStringLiteral("mp3") : Mp4Family);
        // Whatever encoder other than mp3 a profile names for its sound, the stream has to read
        // back as aac.
        EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_name", "a:0"), f.AudioEncoder == "mp3" ? "mp3" : "aac");
        // A width above 0 marks a profile with pictures; the output of the others must hold no
        // video stream at all.
        if (f.Width > 0) {
            EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_name", "v:0"), f.VideoEncoder);
            EXPECT_EQ(testsupport::ffprobe(out, "stream=width", "v:0"), QString::number(f.Width));
            EXPECT_EQ(testsupport::ffprobe(out, "stream=height", "v:0"), QString::number(f.Height));
        } else {
            EXPECT_TRUE(testsupport::ffprobe(out, "stream=codec_name", "v").isEmpty());
        }
        EXPECT_NEAR(seconds(out), 0.5, 0.15);
    }
}

TEST_F(RunWindowTest, RefusedInputStopsTheStart)
{
    const QString gone = clip("gone.mp4", 0.5, "160x120");
    add(gone, profile("iPod MPEG-4 Video (320x240)"));
    // Removed after it was added: the list accepts the job, and the start is what finds the file
    // gone.
    ASSERT_TRUE(QFile::remove(gone));
    const Run r = run();
    EXPECT_FALSE(r.shown);
    // The text is padded with twenty spaces on both sides, and the comparison includes them.
    EXPECT_EQ(messages(), QStringList{QString(20, ' ') + "Error ID=01" + QString(20, ' ')});
    EXPECT_EQ(form->FFVCL->Tag, -1);
    EXPECT_EQ(states(), QStringList{"Ready"});
}

TEST_F(RunWindowTest, MissingOldFilmClipStopsTheStart)
{
    const QString source = clip("clip.mp4", 0.5, "160x120");
    add(source, profile("iPod MPEG-4 Video (320x240)"));
    // The source is intact; the start is refused for the program's own missing file alone.
    ASSERT_TRUE(QFile::remove(program.file("data/oldfilm.dat")));
    const Run r = run();
    EXPECT_FALSE(r.shown);
    EXPECT_EQ(messages(), QStringList{"Can not find required files, please reinstall!"});
    EXPECT_TRUE(waitFor([&] { return form->YCLButton_RUN->isEnabled(); }));
}

// A picture of the dialog in the middle of a run, for looking at.
TEST_F(RunWindowTest, ScreenshotDuringARun)
{
    const QString dir = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the picture";
    }
    app::applyApplicationStyle(*qApp);
    const QString source = clip("Holiday at the Sea.mp4", 12.0, "640x360", 44100, {"-shortest"});
    add(source, profile("iPhone H.264 Video (640x360)"));
    add(source, profile("iPod MPEG-4 Video (320x240)"));
    bool saved = false;
    const Run r = run([&] {
        TForm_Convert *dialog = form->Form_Convert;
        const QImage preview = dialog->Image_preview->pixmap().toImage();
        // A point well inside the preview; anything but black there means a decoded picture has
        // arrived.
        const bool hasPicture = !preview.isNull() && QColor(preview.pixel(139, 105)) != QColor(Qt::black);
        // The shot waits until the dialog has something to show: a picture, 20 % of the whole
        // queue, a time in Label5 other than zero and a text in Label7 without the leading
        // question mark.
        if (!hasPicture || dialog->Main_Gauge->value() < 20 || dialog->Label5->text() == "00:00:00" ||
            dialog->Label7->text().startsWith('?')) {
            return false;
        }
        saved = dialog->grab().save(QDir(dir).filePath("shot-convert.png"));
        rec.messages.answer = app::IMessages::Answer::Ok;
        dialog->Button_cancel->click();
        return true;
    });
    EXPECT_TRUE(saved);
}

TEST_F(RunWindowTest, TrayExitDuringARun)
{
    const int P = profile("iPad H.264 Video (1024x768)");
    // Two minutes of video keep the first job converting through both exits.
    add(clip("first.mp4", 120.0, "320x240"), P);
    add(clip("second.mp4", 1.0, "320x240"), P);
    int phase = 0;
    int totalAtCancel = -1;
    bool resumed = false;
    const Run r = run([&] {
        TForm_Convert *dialog = form->Form_Convert;
        if (phase == 0 && states().value(0) == "Converting" && dialog->Gauge->format().endsWith('%')) {
            // Cancel: the run goes on where it paused.
            rec.messages.answer = app::IMessages::Answer::Cancel;
            form->Exit2->trigger();
            // Checked right after the trigger returns, which is when the question has been
            // answered.
            resumed = !form->FFVCL->Paused() && dialog->isVisible() && dialog->Button_SP->text() == "Pause";
            // The reference for the next phase: a gauge that grows past it proves the conversion
            // is moving again, beyond the flags checked above.
            totalAtCancel = dialog->Gauge->value();
            phase = 1;
        } else if (phase == 1 && dialog->Gauge->value() > totalAtCancel) {
            // OK: the run stops and the dialog goes without asking again.
            rec.messages.answer = app::IMessages::Answer::Ok;
            form->Exit2->trigger();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.timedOut);
    // One question for each Exit and none from the closing dialog.
    EXPECT_EQ(messages(), (QStringList{StopQuestion, StopQuestion}));
    EXPECT_FALSE(form->Form_Convert->isVisible());
    EXPECT_EQ(states(), (QStringList{"Ready", "Ready"}));
    EXPECT_EQ(form->FFVCL->Tag, 0);
    // The tasks may need a moment to wind down after the stop, so this is awaited.
    EXPECT_TRUE(waitFor([&] { return !form->FFVCL->Working(); }));
}

namespace {

// Counts the times Qt tells a window it is blocked by a modal one.
class BlockedCounter final : public QObject
{
  public:
    int blocked = 0;

  protected:
    // Only counts; passing the event on lets the window handle it as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked) {
            ++blocked;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Sent to the tray with "Background" during a run: the icon (a window of its
// own on desktops with the older tray protocol) keeps taking clicks, "Open
// Window" brings the program back, and "Exit" answered OK ends the program
// once the run has stopped.
TEST_F(RunWindowTest, FromTheTrayDuringARunTheIconWorksAndExitEndsTheProgram)
{
    int quits = 0;
    // Replaced so that quitting is counted and the test program keeps running.
    form->QuitApplication = [&quits] { ++quits; };
    form->TrayAvailable = [] { return true; };
    QWidget trayWindow; // stands in for the tray icon's own window
    BlockedCounter counter;
    // Watching starts before the run, as the block would be sent when the dialog opens.
    trayWindow.installEventFilter(&counter);
    trayWindow.show();

    const int P = profile("iPad H.264 Video (1024x768)");
    add(clip("long.mp4", 60.0, "320x240"), P);
    int phase = 0;
    bool backFromTray = false;
    const Run r = run([&] {
        // Phase 0 sends the window to the tray, 1 brings it back and sends it off again, 2 exits
        // from the tray, one step a poll. The steps advance only if the dialog still counts as
        // visible while in the tray, since run() skips during() otherwise.
        TForm_Convert *dialog = form->Form_Convert;
        if (phase == 0 && states().value(0) == "Converting") {
            dialog->Button2->click(); // "Background"
            // 9 matches no branch: the steps stop there and the phase check at the end fails.
            phase = form->isInTray() ? 1 : 9;
        } else if (phase == 1) {
            form->OpenWindow1->trigger();
            backFromTray = !form->isInTray() && form->isVisible() && dialog->isVisible();
            dialog->Button2->click();
            phase = 2;
        } else if (phase == 2 && form->isInTray()) {
            rec.messages.answer = app::IMessages::Answer::Ok;
            form->Exit2->trigger();
            return true;
        }
        return false;
    });
    EXPECT_EQ(phase, 2);
    EXPECT_TRUE(backFromTray);
    EXPECT_FALSE(r.timedOut);
    // A dialog modal to the whole application would block the icon's window too; one modal to the
    // main window leaves it alone.
    EXPECT_EQ(counter.blocked, 0) << "the progress dialog blocked windows outside the main window";
    EXPECT_EQ(quits, 1) << "the program stayed alive in the tray";
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    EXPECT_TRUE(waitFor([&] { return !form->FFVCL->Working(); }));
}
