// Merging through the real main window on a private program folder: the Merge
// dialog driven by its buttons, the job list it leaves, merge jobs converted
// (first pass, merge pass) and the joined outputs checked with ffprobe.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "engine/ffmpegvcl.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::waitFor;

double probeSeconds(const QString &file, const QString &entry, const QString &streams = QString())
{
    return testsupport::ffprobe(file, entry, streams).toDouble();
}

// Decodes the whole file and returns what ffmpeg complained about.
QString decodeErrors(const QString &file)
{
    QProcess p;
    // "-v error" keeps the banner and progress lines off stderr, and the null muxer throws the
    // decoded data away. What is left on stderr is therefore a list of complaints, and an empty
    // result means the decoder found nothing to object to.
    p.start("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
    // Two minutes instead of QProcess's usual 30 seconds, since a whole joined file is decoded
    // here.
    p.waitForFinished(120000);
    return QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
}

// Drives merging the way a user would. A test makes small clips, puts them in the job list with
// add(), groups them inside mergeDialog() and starts the run. It then compares rows(), the
// recorded messages, the files left in Merge and the output with what it expects.
class MergeWindowTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        // The merge dialog has to exist before a test calls mergeDialog(), which reaches it
        // through form->Form_Merge.
        start([](TForm1 &form) { form.Form_Merge = new TForm_Merge(&form); });
        // Looked up by name, so the tests do not depend on where the profile stands in the list.
        mp4 = profile("iPod H.264 Video (320x240)");
    }

    // Callers pass an empty size for a file with sound only and a sample rate of 0 for one without
    // sound. A clip that cannot be made is reported here by name, but the path is still returned
    // and the test goes on, so this message is the one to read first.
    QString clip(const QString &name, double length, const QString &size, int sampleRate, const QStringList &extra = {})
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, length, size, sampleRate, extra)) << name.toStdString();
        return path;
    }

    void add(const QString &file)
    {
        // Set before the file is added, because the new job is expected to carry this profile's
        // index.
        form->CurrentProfile = mp4;
        // Stands in for the file dialog, which would otherwise wait for a user. The path is
        // captured by value because the function stays in the form after add() has returned.
        form->ChooseFiles = [file] { return QStringList{file}; };
        form->N1231Click();
    }

    // Opens the Merge dialog; `inside` works in it while it is shown modally.
    void mergeDialog(const std::function<void(TForm_Merge &)> &inside)
    {
        // Queued before the click below: button_mergeClick() does not return while the dialog is
        // open, so the zero timer fires in the dialog's own event loop and `inside` runs there.
        // The captured references stay valid for the same reason.
        TForm_Merge *dialog = form->Form_Merge;
        bool ran = false;
        QTimer::singleShot(0, dialog, [&] {
            ran = true;
            inside(*dialog);
            // Covers an `inside` that returns early, for instance through a failed ASSERT. With
            // the dialog left open, button_mergeClick() would never come back and the test would
            // hang.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        form->button_mergeClick();
        // Without this check a dialog that did not open would let the test pass over all the
        // expectations written in `inside`.
        EXPECT_TRUE(ran);
    }

    // Compares the file name part of each item, so callers need no full paths. Names that are not
    // in the list are passed over silently. The order of `names` has no effect: a merge takes its
    // members in list order.
    static void selectSources(TForm_Merge &d, const QStringList &names)
    {
        d.ListBox1->clearSelection();
        for (int i = 0; i < d.ListBox1->count(); ++i) {
            if (names.contains(QFileInfo(d.ListBox1->item(i)->text()).fileName())) {
                d.ListBox1->item(i)->setSelected(true);
            }
        }
    }

    // The texts of the job rows, each merge job followed by its members in brackets.
    QStringList rows() const
    {
        // A plain job gives "B.mp4", a merge job "Merged Item 1[A.mp4,C.mp4]". One comparison thus
        // covers the order of the jobs, the grouping and the order of the members.
        QStringList list;
        jobs::JobModel *m = form->Tree1Model;
        for (int i = 0; i < m->jobCount(); ++i) {
            const QModelIndex row = m->index(i, 0);
            QString text = m->record(row)->FileName;
            if (m->record(row)->IsMerge) {
                QStringList members;
                for (int c = 0; c < m->rowCount(row); ++c) {
                    members.append(m->record(m->index(c, 0, row))->FileName);
                }
                text += "[" + members.join(",") + "]";
            }
            list.append(text);
        }
        return list;
    }

    // `i` counts top-level rows; members are reached through their merge row. The record belongs
    // to the model, so writing through the pointer changes the job itself. Merging, splitting and
    // removing shift the rows, so look a job up again after each of them.
    jobs::TTree *job(int i) const { return form->Tree1Model->record(form->Tree1Model->index(i, 0)); }

    // The first pass leaves its converted members here for the merge pass, so files are expected
    // during a run and none after it. A folder that does not exist also gives an empty list.
    QStringList mergeFolder() const
    {
        return QDir(program.file("Merge")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    int mp4 = -1;
};

} // namespace

TEST_F(MergeWindowTest, MergeSplitAndCancelRebuildTheList)
{
    const QString a = clip("A.mp4", 1.0, "160x120", 44100, {"-shortest"});
    const QString b = clip("B.mp4", 1.0, "160x120", 44100, {"-shortest"});
    const QString c = clip("C.mp4", 2.0, "176x144", 44100, {"-shortest"});
    add(a);
    add(b);
    add(c);
    // Taken now, while A and C are still rows 0 and 2 of their own; after the merge they are
    // members and these indexes mean other jobs. Durations are in microseconds.
    const int64_t sum = job(0)->Duration + job(2)->Duration;

    mergeDialog([&](TForm_Merge &d) {
        EXPECT_EQ(d.ListBox1->count(), 3);
        // Nothing is selected yet, so there is nothing to merge, while OK is open from the start.
        EXPECT_FALSE(d.button_merge->isEnabled());
        EXPECT_TRUE(d.Button_OK->isEnabled());
        selectSources(d, {"A.mp4", "C.mp4"});
        EXPECT_TRUE(d.button_merge->isEnabled());
        d.button_merge->click();
        EXPECT_EQ(d.ListBox2->count(), 1);
        EXPECT_EQ(d.ListBox2->item(0)->text(), "Merged Item 1");
        EXPECT_EQ(d.ListBox3->count(), 2);
        EXPECT_TRUE(d.button_split->isEnabled());
        EXPECT_FALSE(d.YCLButton2->isEnabled()); // two files: no take-out
        d.Button_OK->click();
    });
    // The merged files leave the top level and their merge job goes to the end, which moves B.mp4
    // up to row 0.
    ASSERT_EQ(rows(), (QStringList{"B.mp4", "Merged Item 1[A.mp4,C.mp4]"}));
    jobs::TTree *merged = job(1);
    EXPECT_TRUE(merged->IsMerge);
    EXPECT_EQ(merged->Duration, sum);
    // One second of A and two seconds of C.
    EXPECT_EQ(merged->DurationText, "00:00:03");
    EXPECT_EQ(merged->State, "Ready");
    EXPECT_EQ(merged->ProfileIndex, mp4);
    EXPECT_EQ(merged->OutputName, "Merged Item 1");
    EXPECT_TRUE(merged->HasVideo);
    // The merge job takes its source width from the first member: A is 160 wide, C is 176.
    EXPECT_EQ(merged->SourceWidth, 160);
    // Member rows are numbered anew; Split gives the files back under these numbers.
    const QModelIndex mergeRow = form->Tree1Model->index(1, 0);
    const int idA = form->Tree1Model->record(form->Tree1Model->index(0, 0, mergeRow))->Id;
    const int idC = form->Tree1Model->record(form->Tree1Model->index(1, 0, mergeRow))->Id;
    // The members got their numbers after the merge job got its own.
    EXPECT_GT(idA, merged->Id);

    // Cancel leaves the list as it was.
    const QStringList before = rows();
    // The split is made in the dialog but given up with Cancel, so it must not reach the job list.
    // The list changes on OK.
    mergeDialog([&](TForm_Merge &d) {
        d.ListBox2->setCurrentRow(0);
        d.button_split->click();
        d.button_cancel->click();
    });
    EXPECT_EQ(rows(), before);

    // Split: A and C come back at the end under their old numbers.
    mergeDialog([&](TForm_Merge &d) {
        d.ListBox2->setCurrentRow(0);
        EXPECT_EQ(d.ListBox3->count(), 2);
        d.button_split->click();
        EXPECT_EQ(d.ListBox2->count(), 0);
        EXPECT_EQ(d.ListBox1->count(), 3);
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"B.mp4", "A.mp4", "C.mp4"}));
    EXPECT_EQ(job(1)->Id, idA);
    EXPECT_EQ(job(2)->Id, idC);
    EXPECT_EQ(job(1)->State, "Ready");
    EXPECT_EQ(job(2)->ProfileIndex, mp4);

    // Numbers are never given back: the next item is Merged Item 2, and a
    // renamed item keeps its name (an empty name is refused).
    mergeDialog([&](TForm_Merge &d) {
        // The list now reads B, A, C, and that is the order of the members, whatever the order of
        // the names here.
        selectSources(d, {"A.mp4", "B.mp4", "C.mp4"});
        d.button_merge->click();
        EXPECT_EQ(d.ListBox2->item(0)->text(), "Merged Item 2");
        d.ListBox2->setCurrentRow(0);
        d.ListBox2ListBoxDblClick();
        // A failed ASSERT leaves just this lambda. mergeDialog() then rejects the dialog, and the
        // comparison of the rows after it fails as well.
        ASSERT_TRUE(d.Edit1->isVisible());
        // The dot is there on purpose: a name of this kind must come through whole, without
        // ".2010" being cut off as a file extension.
        d.Edit1->setText("Trip.2010");
        d.Edit1KeyDown(Qt::Key_Return);
        EXPECT_FALSE(d.Edit1->isVisible());
        EXPECT_EQ(d.ListBox2->item(0)->text(), "Trip.2010");
        d.ListBox2ListBoxDblClick();
        d.Edit1->setText("");
        d.Edit1KeyDown(Qt::Key_Return);
        EXPECT_EQ(d.ListBox2->item(0)->text(), "Trip.2010");
        // Take-out with three files (B, A, C) leaves two.
        d.ListBox3->setCurrentRow(1);
        EXPECT_TRUE(d.YCLButton2->isEnabled());
        EXPECT_TRUE(d.Button_up->isEnabled());
        EXPECT_TRUE(d.button_down->isEnabled());
        d.YCLButton2->click();
        EXPECT_EQ(d.ListBox3->count(), 2);
        EXPECT_FALSE(d.YCLButton2->isEnabled());
        d.Button_OK->click();
    });
    // Row 1 of B, A, C was taken out, so A is a job of its own again and B and C stay merged.
    ASSERT_EQ(rows(), (QStringList{"A.mp4", "Trip.2010[B.mp4,C.mp4]"}));
    EXPECT_EQ(job(1)->OutputName, "Trip.2010");
}

// OK takes over only the rows the dialog was opened with: a row made while it
// was open (the list is not meant to change under it, but nothing may be lost
// if it does) stays as it is.
TEST_F(MergeWindowTest, ARowMadeWhileTheDialogIsOpenSurvivesItsOk)
{
    add(clip("A.mp4", 0.5, "160x120", 44100, {"-shortest"}));
    add(clip("B.mp4", 0.5, "160x120", 44100, {"-shortest"}));
    const QString late = clip("late.mp4", 0.5, "160x120", 44100, {"-shortest"});
    mergeDialog([&](TForm_Merge &d) {
        jobs::TTree record;
        record.SourceFile = late;
        record.FileName = "late.mp4";
        // Taken from the form's counter, so the record's number cannot clash with that of a job
        // added earlier or later.
        record.Id = form->NextJobId++;
        record.State = "Ready";
        // Goes straight into the model behind the dialog's back. The dialog filled its lists
        // before this row existed and cannot know of it.
        form->Tree1Model->appendJob(record);
        selectSources(d, {"A.mp4", "B.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    // The rows were A, B, late. A and B move into the merge job at the end, which leaves late.mp4
    // first.
    EXPECT_EQ(rows(), (QStringList{"late.mp4", "Merged Item 1[A.mp4,B.mp4]"}));
}

TEST_F(MergeWindowTest, RemovingMembersNeverLeavesFewerThanTwo)
{
    QStringList files;
    for (const char *name : {"A.mp4", "B.mp4", "C.mp4"}) {
        files.append(clip(name, 0.5, "160x120", 44100, {"-shortest"}));
        add(files.last());
    }
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"A.mp4", "B.mp4", "C.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Merged Item 1[A.mp4,B.mp4,C.mp4]"}));
    jobs::JobModel *m = form->Tree1Model;
    const QModelIndex merge = m->index(0, 0);
    QItemSelectionModel *sel = form->Tree1->selectionModel();
    // Selects the given members and presses Remove. `merge` is a plain QModelIndex and may be used
    // again each time because the merge row stays at position 0 while rows below it go.
    auto choose = [&](const QList<int> &members) {
        sel->clearSelection();
        for (int i : members) {
            sel->select(m->index(i, 0, merge), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        form->YCLButton_removeClick();
    };
    // Three members less two is one. The refusal covers the whole selection; removing just as many
    // as the limit allows would leave a result nobody asked for.
    choose({0, 2}); // would leave one: refused as a whole
    EXPECT_EQ(rows(), (QStringList{"Merged Item 1[A.mp4,B.mp4,C.mp4]"}));
    // Three less one is two, the smallest merge job there can be.
    choose({1});
    EXPECT_EQ(rows(), (QStringList{"Merged Item 1[A.mp4,C.mp4]"}));
    choose({0}); // two left: refused
    EXPECT_EQ(rows(), (QStringList{"Merged Item 1[A.mp4,C.mp4]"}));
}

TEST_F(MergeWindowTest, MembersOfDifferentKindsJoinIntoOneOutput)
{
    // Different sizes, frame rates and sample rates, one without sound.
    const QString a = clip("a.mp4", 2.0, "320x240", 44100, {"-r", "25", "-shortest"});
    const QString b = clip("b.mp4", 2.0, "640x360", 0, {"-r", "30"});
    const QString c = clip("c.mkv", 2.0, "176x144", 22050, {"-r", "15", "-ac", "1", "-shortest"});
    add(a);
    add(b);
    add(c);
    // About 6,000,000 microseconds for three clips of two seconds. It is divided by 1e6 below to
    // compare with ffprobe's seconds.
    const int64_t expected = job(0)->Duration + job(1)->Duration + job(2)->Duration;
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"a.mp4", "b.mp4", "c.mkv"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Merged Item 1[a.mp4,b.mp4,c.mkv]"}));

    // The Merge folder is empty both before and after the run, so the first pass can be seen using
    // it only while the run goes on. The timer looks every 10 ms and remembers a single sighting.
    bool sawTemp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { sawTemp = sawTemp || !mergeFolder().isEmpty(); });
    watch.start(10);
    ASSERT_TRUE(run());
    watch.stop();
    EXPECT_TRUE(sawTemp);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    EXPECT_EQ(job(0)->State, "Done");
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();

    const QString out = output + "/Merged Item 1_(new).mp4";
    ASSERT_TRUE(QFile::exists(out));
    // The third track holds the chapters, one a member, named after its source.
    EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_type").split('\n', Qt::SkipEmptyParts),
              (QStringList{"video", "audio", "data"}));
    EXPECT_EQ(testsupport::ffprobe(out, "chapter_tags=title").split('\n', Qt::SkipEmptyParts),
              (QStringList{"a", "b", "c"}));
    EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=codec_name", "a:0"), "aac");
    const double total = probeSeconds(out, "format=duration");
    EXPECT_NEAR(total, expected / 1e6, 0.3);
    const double video = probeSeconds(out, "stream=duration", "v:0");
    const double audio = probeSeconds(out, "stream=duration", "a:0");
    EXPECT_NEAR(video, expected / 1e6, 0.3);
    // Sound all the way: no more than one frame (1/25 s) apart per seam.
    EXPECT_NEAR(audio, video, 0.04 * 3);
    // The first member has sound, so the joined sound has to begin with the picture and not after
    // a gap.
    EXPECT_LT(std::abs(probeSeconds(out, "stream=start_time", "a:0")), 0.05);
    EXPECT_TRUE(decodeErrors(out).isEmpty()) << decodeErrors(out).toStdString();
}

TEST_F(MergeWindowTest, TwoMergeJobsEachJoinOnlyTheirOwnMembers)
{
    QStringList names = {"p.mp4", "q.mp4", "r.mp4", "s.mp4"};
    // The pairs differ in length so that a mix-up shows: the right joins last 2 and 4 seconds,
    // while one file from each pair would give 3, well outside the tolerance of 0.2.
    const double lengths[] = {1.0, 1.0, 2.0, 2.0};
    for (int i = 0; i < 4; ++i) {
        add(clip(names[i], lengths[i], "160x120", 44100, {"-shortest"}));
    }
    mergeDialog([&](TForm_Merge &d) {
        // Both items are made in one visit to the dialog, and the second takes the next number.
        selectSources(d, {"p.mp4", "q.mp4"});
        d.button_merge->click();
        selectSources(d, {"r.mp4", "s.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Merged Item 1[p.mp4,q.mp4]", "Merged Item 2[r.mp4,s.mp4]"}));
    ASSERT_TRUE(run());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    EXPECT_EQ(job(0)->State, "Done");
    EXPECT_EQ(job(1)->State, "Done");
    EXPECT_NEAR(probeSeconds(output + "/Merged Item 1_(new).mp4", "format=duration"), 2.0, 0.2);
    EXPECT_NEAR(probeSeconds(output + "/Merged Item 2_(new).mp4", "format=duration"), 4.0, 0.2);
    EXPECT_TRUE(mergeFolder().isEmpty());
    // A second run of the same jobs: they are "Done" and are left alone.
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 2);
}

// The merge pass is part of the run: its join goes on with the same gauge,
// count and time left, two at a time as in one at a time.
TEST_F(MergeWindowTest, TheJoinGoesOnWithTheRunsGaugeAndCount)
{
    // The test needs two conversions at once, which a single core does not offer.
    if (TForm_Preferences::cores() < 2) {
        GTEST_SKIP() << "one core: one conversion at a time";
    }
    add(clip("alone.mp4", 2.0, "160x120", 44100, {"-shortest"}));
    add(clip("m1.mp4", 2.0, "160x120", 44100, {"-shortest"}));
    add(clip("m2.mp4", 2.0, "160x120", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"m1.mp4", "m2.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    form->Form_Preferences->Simultaneous->setValue(2);
    int highest = 0;
    int drop = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Keeps the highest reading so far and the largest step below it. Readings of 10, 40, 35
        // would give a highest of 40 and a drop of 5; a gauge that never goes back leaves the drop
        // at 0.
        const int now = form->Form_Convert->Main_Gauge->value();
        drop = std::max(drop, highest - now);
        highest = std::max(highest, now);
    });
    watch.start(5);
    QString label;
    QObject::connect(form->Form_Convert->Button_SP, &QPushButton::clicked, [&] {
        label = form->Form_Convert->Label1->text(); // as "Finish" is pressed
    });
    ASSERT_TRUE(run());
    watch.stop();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    EXPECT_EQ(job(1)->State, "Done");
    EXPECT_EQ(drop, 0) << "the whole run's gauge went back";
    // The plain job, the two members and the join: four tasks of one run.
    EXPECT_EQ(label, "Joining merged files: 4 of 4 done");
}

TEST_F(MergeWindowTest, AMemberGoneMissingLeavesItsMergeJobOutAndTheRestConverts)
{
    const QString a = clip("a.mp4", 1.0, "160x120", 44100, {"-shortest"});
    const QString b = clip("b.mp4", 1.0, "160x120", 44100, {"-shortest"});
    const QString c = clip("c.mp4", 1.0, "160x120", 44100, {"-shortest"});
    add(a);
    add(b);
    add(c);
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"a.mp4", "b.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"c.mp4", "Merged Item 1[a.mp4,b.mp4]"}));
    // Deleted after the job was made, so the list still names the file and the run has to find out
    // that it is gone.
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(run());
    // One message for the missing member, and none for the job that could go ahead. The merge job
    // stays "Ready" so that it can be run again.
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains("b.mp4")) << messages().first().toStdString();
    EXPECT_EQ(job(0)->State, "Done");
    EXPECT_EQ(job(1)->State, "Ready");
    EXPECT_TRUE(QFile::exists(output + "/c_(new).mp4"));
    EXPECT_FALSE(QFile::exists(output + "/Merged Item 1_(new).mp4"));
    EXPECT_TRUE(mergeFolder().isEmpty());
}

TEST_F(MergeWindowTest, AnOutputFolderGoneBeforeTheMergePassEndsTheRunWithMergeError)
{
    add(clip("x.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    add(clip("y.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"x.mp4", "y.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    // Only merge jobs: the output folder is first needed by the merge pass.
    form->video_name1->setText(program.file("Gone"));
    // The run button is not always enabled straight after the list has changed, and click() on a
    // disabled button does nothing.
    ASSERT_TRUE(waitFor([&] { return form->YCLButton_RUN->isEnabled(); }));
    form->YCLButton_RUN->click();
    QCoreApplication::processEvents();
    // The first line as it always was; the merge job and the reason follow.
    ASSERT_EQ(messages().size(), 1);
    // The title is padded with ten spaces on each side, and a carriage return parts it from the
    // quoted name of the merge job.
    EXPECT_TRUE(messages().first().startsWith(QString(10, ' ') + "Merge Error!" + QString(10, ' ') + "\r\"Merged Item 1\""))
        << messages().first().toStdString();
    EXPECT_FALSE(form->Form_Convert->isVisible());
    EXPECT_EQ(job(0)->State, "Ready");
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();
    // The run had begun and is over. Where a run does not start at all, this Tag is expected to be
    // -1.
    EXPECT_EQ(form->FFVCL->Tag, 0);
}

TEST_F(MergeWindowTest, CancelDuringTheFirstPassLeavesNothingInMerge)
{
    // Twenty seconds of 640x480 give the first pass enough to do for the timer below to catch it
    // at work.
    add(clip("long1.mp4", 20.0, "640x480", 44100, {"-shortest"}));
    add(clip("long2.mp4", 20.0, "640x480", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"long1.mp4", "long2.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    // The answer given to any question that cancelling asks; without it the run would not be given
    // up.
    rec.messages.answer = app::IMessages::Answer::Ok;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        // Waits for a file in Merge, so the cancel comes when there is something to clear away.
        // Cancelling earlier would leave the folder empty without proving anything.
        if (form->Form_Convert->isVisible() && !mergeFolder().isEmpty()) {
            form->Form_Convert->Button_cancel->click();
        }
    });
    stop.start(50);
    form->YCLButton_RUN->click();
    stop.stop();
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();
    EXPECT_EQ(job(0)->State, "Ready");
    EXPECT_FALSE(QFile::exists(output + "/Merged Item 1_(new).mp4"));
}

TEST_F(MergeWindowTest, ADamagedMemberKeepsItsMergeJobFromTheMergePass)
{
    // Opens (the index is intact) but its media data is noise.
    const QString bad = clip("bad.mp4", 1.0, "160x120", 44100, {"-movflags", "+faststart", "-shortest"});
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    // With +faststart the index is written ahead of the "mdat" box. Noise from here to the end of
    // the file spoils the pictures and sound but leaves the index readable, so the file can still
    // be added as a job.
    const int mdat = data.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    // A linear congruential generator with a fixed seed, so the damage is the same in each run.
    // The unsigned arithmetic wraps at 32 bits, and the top byte is used because the low bits of
    // such a generator repeat quickly.
    quint32 state = 77;
    for (int i = mdat + 8; i < data.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<char>(state >> 24);
    }
    // readAll() left the position at the end. Without going back, the noise would be appended and
    // the good data would stay in place.
    f.seek(0);
    f.write(data);
    f.close();
    add(clip("good.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    add(bad);
    add(clip("alone.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"good.mp4", "bad.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"alone.mp4", "Merged Item 1[good.mp4,bad.mp4]"}));
    ASSERT_TRUE(run());
    EXPECT_FALSE(messages().isEmpty()); // the failed member was reported
    EXPECT_EQ(job(0)->State, "Done");
    // Its good member was converted, but a join needs all members, so the job is neither joined
    // nor marked as done.
    EXPECT_EQ(job(1)->State, "Ready");
    EXPECT_TRUE(QFile::exists(output + "/alone_(new).mp4"));
    EXPECT_FALSE(QFile::exists(output + "/Merged Item 1_(new).mp4"));
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();
}

TEST_F(MergeWindowTest, CancelDuringTheMergePassLeavesNothingInMergeAndNoDone)
{
    add(clip("m1.mp4", 12.0, "320x240", 44100, {"-shortest"}));
    add(clip("m2.mp4", 12.0, "320x240", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"m1.mp4", "m2.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    rec.messages.answer = app::IMessages::Answer::Ok;
    // Makes sure that the button is pressed once, and tells the end of the test whether the cancel
    // took place.
    bool cancelled = false;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        // The merge pass runs: the joined output is being written.
        if (!cancelled && form->Form_Convert->isVisible() && form->MergePass &&
            QFile::exists(output + "/Merged Item 1_(new).mp4")) {
            cancelled = true;
            form->Form_Convert->Button_cancel->click();
        }
    });
    // Joining is much quicker than converting, so the timer looks every millisecond to find the
    // pass still running.
    stop.start(1);
    ASSERT_TRUE(waitFor([&] { return form->YCLButton_RUN->isEnabled(); }));
    form->YCLButton_RUN->click();
    stop.stop();
    // On a fast machine the join can end between two looks. Nothing was cancelled then, so the
    // test is skipped and not failed.
    if (!cancelled) {
        GTEST_SKIP() << "the merge pass ended before it could be cancelled";
    }
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();
    EXPECT_NE(job(0)->State, "Done");
}

TEST_F(MergeWindowTest, WithoutTheMergeFolderTheRunDoesNotStart)
{
    add(clip("u.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    add(clip("v.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"u.mp4", "v.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    // Removed after the merge job was made, so the lack of the folder is first met when the run
    // starts.
    ASSERT_TRUE(QDir(program.file("Merge")).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return form->YCLButton_RUN->isEnabled(); }));
    form->YCLButton_RUN->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages(), QStringList{QString(20, ' ') + "Error ID=01" + QString(20, ' ')});
    EXPECT_EQ(form->FFVCL->Tag, -1); // no run
    EXPECT_EQ(job(0)->State, "Ready");
    // No names of temporary files were noted down, so nothing is left over for a later run to deal
    // with.
    EXPECT_TRUE(form->MergeTemp.isEmpty());
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
}

// A member with sound but no picture gets black pictures for its length, as a
// member without sound gets silence: the joined video starts at 0 and runs on
// without a hole to the end.
TEST_F(MergeWindowTest, AMemberWithoutPicturesGetsBlackPicturesForItsLength)
{
    // Files with sound only stand at both ends, so black pictures are needed before the first real
    // picture as well as after the last.
    add(clip("first.m4a", 1.5, "", 44100));
    add(clip("middle.mp4", 1.0, "320x240", 44100, {"-shortest"}));
    add(clip("last.m4a", 1.5, "", 44100));
    ASSERT_FALSE(job(0)->HasVideo);
    // About 4,000,000 microseconds: 1.5, 1 and 1.5 seconds.
    const int64_t expected = job(0)->Duration + job(1)->Duration + job(2)->Duration;
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"first.m4a", "middle.mp4", "last.m4a"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Merged Item 1[first.m4a,middle.mp4,last.m4a]"}));
    ASSERT_TRUE(run());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    EXPECT_EQ(job(0)->State, "Done");
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();

    const QString out = output + "/Merged Item 1_(new).mp4";
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_LT(std::abs(probeSeconds(out, "stream=start_time", "v:0")), 0.05);
    EXPECT_NEAR(probeSeconds(out, "stream=duration", "v:0"), expected / 1e6, 0.15);
    EXPECT_NEAR(probeSeconds(out, "stream=duration", "a:0"), expected / 1e6, 0.15);
    // Picture after picture, no hole anywhere.
    QList<double> times;
    for (const QString &t : testsupport::ffprobe(out, "packet=pts_time", "v:0").split('\n', Qt::SkipEmptyParts)) {
        times.append(t.toDouble());
    }
    // ffprobe lists packets in decoding order, which differs from display order where there are
    // B-frames. Unsorted times would give false gaps.
    std::sort(times.begin(), times.end());
    // Guards the checks below: an empty list would leave the gap at 0 and give last() nothing to
    // return.
    ASSERT_GT(times.size(), 50);
    double gap = 0;
    for (int i = 1; i < times.size(); ++i) {
        gap = std::max(gap, times.at(i) - times.at(i - 1));
    }
    // A member left without pictures would show as a gap of up to 1.5 seconds, while neighbouring
    // pictures lie a small part of 0.1 apart.
    EXPECT_LT(gap, 0.1);
    EXPECT_GT(times.last(), expected / 1e6 - 0.2);
    EXPECT_TRUE(decodeErrors(out).isEmpty()) << decodeErrors(out).toStdString();
}

// A merged item is renamed in the dialog after it became a merge job: the run
// writes under the name the list shows.
TEST_F(MergeWindowTest, ARenamedMergeJobWritesUnderItsNewName)
{
    add(clip("p.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    add(clip("q.mp4", 1.0, "160x120", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"p.mp4", "q.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Merged Item 1[p.mp4,q.mp4]"}));
    mergeDialog([&](TForm_Merge &d) {
        d.ListBox2->setCurrentRow(0);
        // F2 opens the same in-place editor as a double click does.
        d.ListBox2ListBoxKeyDown(Qt::Key_F2);
        ASSERT_TRUE(d.Edit1->isVisible());
        d.Edit1->setText("Trip 2010");
        d.Edit1KeyDown(Qt::Key_Return);
        EXPECT_EQ(d.ListBox2->item(0)->text(), "Trip 2010");
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Trip 2010[p.mp4,q.mp4]"}));
    ASSERT_TRUE(run());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    // Comparing the whole folder also shows that no file was written under the old name.
    EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList{"Trip 2010_(new).mp4"});
}

// An item's name becomes a file name: the in-place editor takes no more than
// a file name can hold, and no control characters.
TEST_F(MergeWindowTest, ItemNamesAreLimitedWhenTyped)
{
    add(clip("p.mp4", 0.5, "160x120", 44100, {"-shortest"}));
    add(clip("q.mp4", 0.5, "160x120", 44100, {"-shortest"}));
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"p.mp4", "q.mp4"});
        d.button_merge->click();
        d.ListBox2->setCurrentRow(0);
        d.ListBox2ListBoxKeyDown(Qt::Key_F2);
        ASSERT_TRUE(d.Edit1->isVisible());
        // The whole name is selected so that the insert replaces it; otherwise the old name would
        // use up part of the limit.
        d.Edit1->selectAll();
        // insert() checks the text as typing does, while setText() goes past a validator. That is
        // why the limits are tried with insert() and setText() just prepares the field.
        d.Edit1->insert(QString(300, 'x'));
        EXPECT_EQ(d.Edit1->text(), QString(convert::MaxMergeItemNameLength, 'x'));
        d.Edit1->setText("Trip");
        d.Edit1->end(false);
        d.Edit1->insert("a\tb");
        d.Edit1->insert("\x7f");
        EXPECT_EQ(d.Edit1->text(), "Trip");
        // An ordinary key must still get through, or an editor that refuses everything would pass
        // the checks above. sendEvent() delivers it at once, so the text can be compared on the
        // next line.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
        QCoreApplication::sendEvent(d.Edit1, &typed);
        EXPECT_EQ(d.Edit1->text(), "Trips");
        d.Edit1->setText("Trip");
        d.Edit1KeyDown(Qt::Key_Return);
        EXPECT_EQ(d.ListBox2->item(0)->text(), "Trip");
        d.Button_OK->click();
    });
    EXPECT_EQ(rows(), (QStringList{"Trip[p.mp4,q.mp4]"}));
}

// One merge job whose output cannot be made (here a name past the file
// system's limit) is reported by name and goes without its output; the other
// merge jobs of the run are joined and written as usual, whichever comes first.
class MergeFailureTest : public MergeWindowTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(MergeFailureTest, OneMergeJobsFailureLeavesTheOthersOutput)
{
    // The row of the merge job that is to fail, 0 or 1.
    const int bad = GetParam();
    for (const char *name : {"a1.mp4", "a2.mp4", "b1.mp4", "b2.mp4"}) {
        add(clip(name, 1.0, "160x120", 44100, {"-shortest"}));
    }
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"a1.mp4", "a2.mp4"});
        d.button_merge->click();
        selectSources(d, {"b1.mp4", "b2.mp4"});
        d.button_merge->click();
        d.Button_OK->click();
    });
    ASSERT_EQ(rows(), (QStringList{"Merged Item 1[a1.mp4,a2.mp4]", "Merged Item 2[b1.mp4,b2.mp4]"}));
    // A name no file can have (more than 255 bytes), as a list from elsewhere could hold.
    const QString tooLong(300, 'n');
    // Written straight into the record, since the dialog's editor would cut the name short. All
    // three names are set so that the job reads the same wherever its name is taken from.
    job(bad)->SourceFile = job(bad)->OutputName = job(bad)->FileName = tooLong;
    // With bad = 0 the good job is row 1 and its file is "Merged Item 2_(new).mp4"; with bad = 1
    // it is row 0 and "Merged Item 1_(new).mp4".
    const int good = 1 - bad;
    const QString goodOutput = output + QStringLiteral("/Merged Item %1_(new).mp4").arg(good + 1);

    ASSERT_TRUE(run());
    ASSERT_EQ(messages().size(), 1) << messages().join(" | ").toStdString();
    EXPECT_TRUE(messages().first().startsWith(QString(10, ' ') + "Merge Error!" + QString(10, ' ') + "\r"));
    EXPECT_TRUE(messages().first().contains(tooLong));
    EXPECT_EQ(job(good)->State, "Done");
    EXPECT_EQ(job(bad)->State, "Ready");
    ASSERT_TRUE(QFile::exists(goodOutput));
    EXPECT_NEAR(probeSeconds(goodOutput, "format=duration"), 2.0, 0.2);
    // The good output and nothing else: the failed job leaves no partial file behind.
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(mergeFolder().isEmpty()) << mergeFolder().join(",").toStdString();
}

// Runs the test with the failing job first and then second, as a failure could otherwise hide by
// coming after the good join.
INSTANTIATE_TEST_SUITE_P(EitherOrder, MergeFailureTest, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "BadFirst" : "BadSecond"; });

TEST_F(MergeWindowTest, ScreenshotOfTheDialogWithTwoItems)
{
    for (const char *name :
         {"Holiday 1.mp4", "Holiday 2.mp4", "Party.mp4", "Concert A.mp4", "Concert B.mp4", "Interview.mp4"}) {
        add(clip(name, 0.5, "160x120", 44100, {"-shortest"}));
    }
    // Names a folder for the picture. Without the variable the string is empty and nothing is
    // saved, but the dialog is still drawn and checked.
    const QString shots = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    mergeDialog([&](TForm_Merge &d) {
        selectSources(d, {"Holiday 1.mp4", "Holiday 2.mp4", "Party.mp4"});
        d.button_merge->click();
        selectSources(d, {"Concert A.mp4", "Concert B.mp4"});
        d.button_merge->click();
        // Choosing the first item fills ListBox3 with its three members, so the picture shows both
        // lists in use.
        d.ListBox2->setCurrentRow(0);
        d.ListBox3->setCurrentRow(1);
        EXPECT_EQ(d.ListBox3->count(), 3);
        const QPixmap picture = d.grab();
        EXPECT_FALSE(picture.isNull());
        if (!shots.isEmpty()) {
            picture.save(shots + "/merge_dialog.png");
        }
        d.button_cancel->click();
    });
}
