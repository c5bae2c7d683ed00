// The kept job list through the real main window: a list with every kind of
// job setting written and read back by the next window; a damaged file set
// aside with a message; and a program killed (SIGKILL) in the middle of a run,
// whose next start shows the same list with the interrupted job "Ready" again
// and its half-written output gone.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "editors/editfit.h"
#include "editors/picturearea.h"
#include "editors/playtime.h"
#include "editors/tform_clip.h"
#include "editors/tform_crop.h"
#include "editors/tform_effect.h"
#include "engine/player.h"
#include "jobs/joblistfile.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

using testsupport::waitFor;

const QString IpodVideo = QStringLiteral("iPod MPEG-4 Video (320x240)");

class KeptListTest : public testwindow::MainWindowTest
{
  protected:
    void add(const QStringList &files)
    {
        form->CurrentProfile = profile(IpodVideo);
        form->ChooseFiles = [files] { return files; };
        form->N1231Click();
    }

    QString clip(const QString &name, double length, const QString &size = QStringLiteral("320x240"))
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, length, size)) << name.toStdString();
        return path;
    }

    QString listFile() const { return program.file(QStringLiteral("JobList.json")); }

    std::optional<jobs::TJobListState> readList() const
    {
        QFile f(listFile());
        if (!f.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return jobs::ParseJobList(f.readAll());
    }

    // Ends this window as the program ends, then starts the next one on the same folder.
    void restart()
    {
        form->QuitApplication = [] {};
        form->close();
        form.reset();
        QCoreApplication::processEvents();
        start();
    }
};

// Starts KeptListChild.RunUntilKilled in a process of its own: the window of
// the program folder `folder` converts `files` (the first `merged` of them
// joined into one merge job) until the test kills it.
void startRunUntilKilled(QProcess &child, const QString &folder, const QStringList &files, int merged = 0)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRANO_KEPT_PROGRAM"), folder);
    env.insert(QStringLiteral("VELTRANO_KEPT_FILES"), files.join(QLatin1Char('\n')));
    if (merged > 0) {
        env.insert(QStringLiteral("VELTRANO_KEPT_MERGE"), QString::number(merged));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=KeptListChild.DISABLED_RunUntilKilled")});
}

} // namespace

TEST_F(KeptListTest, EveryKindOfJobSettingComesBackInTheNextWindow)
{
    start();
    add({clip("one.mp4", 1.0), clip("two.mp4", 1.0), clip("three.mp4", 1.0)});
    jobs::JobModel &model = *form->Tree1Model;
    ASSERT_EQ(model.jobCount(), 3);

    // The first job: picture settings, a clip range, a crop and effects, each with its marker row.
    const QModelIndex one = model.index(0, 0);
    jobs::TTree *r = model.record(one);
    r->Width = 176;
    r->Height = 144;
    r->VideoBitrate = 123456;
    r->FrameRate = 29.97;
    r->AudioVolume = 300;
    r->ClipEnabled = true;
    r->ClipStart = 250000;
    r->ClipEnd = 750000;
    r->CropEnabled = true;
    r->CropLeft = 8;
    r->CropRectRight = 312;
    r->CropScaleX = 1.25;
    r->EffectEnabled = true;
    r->Brightness = 40;
    r->OldFilm = 1;
    r->EffectWholeFrame = true;
    r->State = QStringLiteral("Done");
    jobs::TTree marker;
    for (const char *name : {"Clip", "Crop", "Effect"}) {
        marker.FileName = QLatin1String(name);
        const QModelIndex m = model.appendChild(one, marker, true, QLatin1String(name) != QLatin1String("Crop"));
        jobs::TTree detail;
        detail.FileName = QStringLiteral("StartTime = 00:00:00.250");
        model.appendChild(m, detail);
    }
    model.recordChanged(one);
    // The third unchecked; the second focused and selected with the first.
    model.setChecked(model.index(2, 0), false);
    form->Tree1->expand(one);
    form->Tree1->expand(model.index(0, 0, one));
    form->Tree1->selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
    form->Tree1->selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, jobs::JobModel::ColumnCount - 1)),
                                          QItemSelectionModel::ClearAndSelect);
    form->Tree1->header()->resizeSection(1, 97);
    const int nextId = form->NextJobId;
    form->SaveJobList();
    // The columns are compared by their widths below: the last one stretches to the view.
    const auto withoutHeader = [](jobs::TJobListState state) {
        state.Header.clear();
        return jobs::SerializeJobList(state);
    };
    const QByteArray before = withoutHeader(form->JobListState());

    restart();
    EXPECT_EQ(withoutHeader(form->JobListState()), before);
    EXPECT_EQ(form->NextJobId, nextId);
    EXPECT_EQ(states(), (QStringList{"Done", "Ready", "Ready"}));
    const QModelIndex back = form->Tree1Model->index(0, 0);
    EXPECT_EQ(form->Tree1Model->rowCount(back), 3);
    EXPECT_FALSE(form->Tree1Model->isChecked(form->Tree1Model->index(1, 0, back))); // "Crop" switched off
    EXPECT_TRUE(form->Tree1->isExpanded(back));
    EXPECT_FALSE(form->Tree1Model->isChecked(form->Tree1Model->index(2, 0)));
    EXPECT_EQ(form->Tree1->currentIndex().row(), 1);
    EXPECT_EQ(form->Tree1->header()->sectionSize(1), 97);
    EXPECT_FALSE(form->MAIN_LOGO->isVisible());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();

    // Nothing was probed again: a source that changed meanwhile is.
    testsupport::makeClip(media.filePath("two.mp4"), 2.0);
    restart();
    EXPECT_EQ(form->Tree1Model->record(form->Tree1Model->index(1, 0))->DurationText, "00:00:02");
    EXPECT_EQ(form->Tree1Model->record(form->Tree1Model->index(0, 0))->DurationText, "00:00:01");
}

// A source replaced by another file of the same name, shorter and smaller:
// the next start probes it again and fits the job's edits to it, saying so
// under the job; a file replaced while the window is open is fitted when the
// run starts, and the conversion gives what the list shows.
TEST_F(KeptListTest, EditsOfAReplacedSourceAreFittedAndTheJobSaysSo)
{
    constexpr int64_t S = 1000000;
    start();
    const QString movie = clip("movie.mp4", 4.0, QStringLiteral("640x360"));
    add({movie});
    jobs::JobModel &model = *form->Tree1Model;
    const QModelIndex row = model.index(0, 0);
    jobs::TTree *job = model.record(row);
    job->ClipEnabled = true;
    job->ClipStart = S / 2;
    job->ClipEnd = 3 * S;
    job->CropEnabled = true;
    job->CropLeft = 40;
    job->CropRight = 600;
    job->CropBottom = 340;
    const std::pair<const char *, QStringList> markers[] = {
        {"Clip", editors::ClipDetailTexts(job->ClipStart, job->ClipEnd)}, {"Crop", {QStringLiteral("Right   = 600")}}};
    for (const auto &[name, details] : markers) {
        jobs::TTree marker;
        marker.FileName = QLatin1String(name);
        const QModelIndex m = model.appendChild(row, marker, true, true);
        for (const QString &text : details) {
            jobs::TTree detail;
            detail.FileName = text;
            model.appendChild(m, detail);
        }
    }
    form->SaveJobList();
    ASSERT_TRUE(testsupport::makeClip(movie, 2.0, QStringLiteral("320x180")));

    const auto children = [&] {
        QStringList texts;
        const QModelIndex r = form->Tree1Model->index(0, 0);
        for (int i = 0; i < form->Tree1Model->rowCount(r); ++i) {
            texts.append(form->Tree1Model->record(form->Tree1Model->index(i, 0, r))->FileName);
        }
        return texts;
    };
    restart();
    job = form->Tree1Model->record(form->Tree1Model->index(0, 0));
    EXPECT_EQ(job->SourceWidth, 320);
    EXPECT_TRUE(job->ClipEnabled);
    EXPECT_EQ(job->ClipStart, S / 2);
    EXPECT_EQ(job->ClipEnd, job->Duration);
    EXPECT_FALSE(job->CropEnabled);
    EXPECT_EQ(job->CropRight, 0);
    QStringList rows = children();
    ASSERT_EQ(rows.size(), 3) << rows.join(" | ").toStdString();
    EXPECT_EQ(rows.at(0), "Clip");
    EXPECT_TRUE(rows.at(1).startsWith("Source changed: the clip 00:00:00.500 - 00:00:03.000 now ends")) << rows.at(1).toStdString();
    EXPECT_TRUE(rows.at(2).startsWith("Source changed: the crop was removed")) << rows.at(2).toStdString();
    const QModelIndex clipRow = form->Tree1Model->index(0, 0, form->Tree1Model->index(0, 0));
    EXPECT_EQ(form->Tree1Model->record(form->Tree1Model->index(1, 0, clipRow))->FileName,
              "EndTime   = " + editors::FormatPlayTime(job->ClipEnd));
    form->SaveJobList();
    ASSERT_EQ(readList()->Jobs.at(0).Children.size(), 3);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();

    // Replaced again while the window is open: fitted as the run starts.
    ASSERT_TRUE(testsupport::makeClip(movie, 1.0, QStringLiteral("320x180")));
    ASSERT_TRUE(run());
    EXPECT_EQ(job->ClipEnd, job->Duration);
    EXPECT_EQ(states(), QStringList{"Done"});
    EXPECT_NEAR(testsupport::ffprobe(output + "/movie_(new).mp4", "format=duration").toDouble(),
                (job->ClipEnd - job->ClipStart) / 1e6, 0.15);
    EXPECT_EQ(children().size(), 4) << children().join(" | ").toStdString();
}

TEST_F(KeptListTest, ADamagedListIsSetAsideWithAMessage)
{
    ASSERT_TRUE(program.isValid());
    QFile damaged(listFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"Format\": \"Veltrano job list\", \"Version\": 1, \"Jobs\": [{\"Rec");
    damaged.close();
    start();
    form->show();
    ASSERT_TRUE(waitFor([&] { return !messages().isEmpty(); }));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().at(0).startsWith("The saved job list could not be read")) << messages().at(0).toStdString();
    EXPECT_EQ(form->Tree1Model->jobCount(), 0);
    const QStringList aside = QDir(program.path()).entryList({QStringLiteral("JobList-damaged-*.json")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(messages().at(0).contains(aside.at(0)));
    QFile kept(program.file(aside.at(0)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().endsWith("[{\"Rec"));

    // The new list is kept beside it.
    add({clip("new.mp4", 1.0)});
    form->SaveJobList();
    ASSERT_TRUE(readList().has_value());
    EXPECT_EQ(readList()->Jobs.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(program.file(aside.at(0))));
}

// Runs in a child process started by the test below: adds the files named in
// the environment and starts a run, which the parent ends with SIGKILL.
TEST(KeptListChild, DISABLED_RunUntilKilled)
{
    const QString folder = qEnvironmentVariable("VELTRANO_KEPT_PROGRAM");
    ASSERT_FALSE(folder.isEmpty());
    testrec::ensureApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    testrec::Recorders rec;
    TForm1 form(folder);
    ASSERT_TRUE(form.created());
    form.Form_Convert = new TForm_Convert(&form);
    form.Form_Preferences = new TForm_Preferences(folder, &form);
    QCoreApplication::processEvents();
    form.video_name1->setText(QDir(folder).filePath(QStringLiteral("Output")));
    for (int i = 0; i < form.Formats.size(); ++i) {
        if (form.Formats[i].Name == IpodVideo) {
            form.CurrentProfile = i;
        }
    }
    QStringList files = qEnvironmentVariable("VELTRANO_KEPT_FILES").split(QLatin1Char('\n'));
    // The first files named by VELTRANO_KEPT_MERGE become one merge job, first in the list.
    const int merged = qEnvironmentVariableIntValue("VELTRANO_KEPT_MERGE");
    if (merged > 0) {
        form.Form_Merge = new TForm_Merge(&form);
        const QStringList members = files.mid(0, merged);
        files = files.mid(merged);
        form.ChooseFiles = [members] { return members; };
        form.N1231Click();
        QTimer::singleShot(0, form.Form_Merge, [&form] {
            TForm_Merge &d = *form.Form_Merge;
            for (int i = 0; i < d.ListBox1->count(); ++i) {
                d.ListBox1->item(i)->setSelected(true);
            }
            d.button_merge->click();
            d.Button_OK->click();
        });
        form.button_mergeClick();
        ASSERT_EQ(form.Tree1Model->jobCount(), 1);
    }
    form.ChooseFiles = [files] { return files; };
    form.N1231Click();
    ASSERT_TRUE(waitFor([&] { return form.YCLButton_RUN->isEnabled(); }));
    form.SaveJobList(); // as the list's timer would have by the time the user presses the button
    form.YCLButton_RUN->click(); // returns only when the run ends: the parent kills first
    FAIL() << "the run ended before it was killed";
}

// Killed while the run's tasks are still being built: the outputs made so far
// (empty files the engine opens for each task) and the merge's temporary files,
// its silence filler included, are known to the next start, which removes them.
TEST_F(KeptListTest, KilledWhileARunIsBuiltTheNextStartRemovesWhatItMade)
{
    ASSERT_TRUE(program.isValid() && media.isValid());
    testrec::ensureApplication();
    // A merge job first (one member without sound gets silence), then enough
    // files that building their tasks takes a while.
    QStringList files{clip("voice.mp4", 1.0), media.filePath("mute.mp4")};
    ASSERT_TRUE(testsupport::makeClip(files.last(), 1.0, QStringLiteral("320x240"), 0));
    for (int i = 0; i < 12; ++i) {
        files.append(clip(QStringLiteral("part%1.mp4").arg(i), 1.0));
    }

    QProcess child;
    startRunUntilKilled(child, program.path(), files, 2);
    ASSERT_TRUE(child.waitForStarted());

    // Killed as soon as the silence and a first output are there.
    const QDir merge(program.file(QStringLiteral("Merge")));
    const QDir out(program.file(QStringLiteral("Output")));
    QElapsedTimer clock;
    clock.start();
    bool made = false;
    while (!made && clock.elapsed() < 120000 && child.state() == QProcess::Running) {
        made = !merge.entryList({QStringLiteral("Merge_Silence_*")}, QDir::Files).isEmpty() &&
               !out.entryList(QDir::Files).isEmpty();
        if (!made) {
            QThread::usleep(200);
        }
    }
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(made) << "the run never made its files";
    const QStringList leftInMerge = merge.entryList(QDir::Files);
    const QStringList leftInOutput = out.entryList(QDir::Files);
    ASSERT_FALSE(leftInMerge.isEmpty());
    ASSERT_FALSE(leftInOutput.isEmpty());
    // Made while the tasks were built, before the list could name them.
    const std::optional<jobs::TJobListState> list = readList();
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->RunOutputs.isEmpty() && list->RunTemporary.isEmpty()) << "killed after the list named them";

    start();
    EXPECT_TRUE(merge.entryList(QDir::Files).isEmpty()) << merge.entryList(QDir::Files).join(", ").toStdString();
    EXPECT_TRUE(out.entryList(QDir::Files).isEmpty()) << out.entryList(QDir::Files).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(program.file(QStringLiteral("JobListRun.json"))));
    EXPECT_EQ(form->Tree1Model->jobCount(), 13);
    EXPECT_FALSE(states().contains("Converting"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

TEST_F(KeptListTest, KilledDuringARunTheNextStartShowsTheSameList)
{
    ASSERT_TRUE(program.isValid() && media.isValid());
    testrec::ensureApplication(); // the child is this test program again
    const QString done = clip("done.mp4", 1.0);
    const QString cut = clip("cut.mp4", 120.0, QStringLiteral("640x480"));
    const QString later = clip("later.mp4", 1.0);

    QProcess child;
    startRunUntilKilled(child, program.path(), {done, cut, later});
    ASSERT_TRUE(child.waitForStarted());

    // Killed once the first job is done and the second is being written.
    QString partial;
    const bool midRun = waitFor(
        [&] {
            const std::optional<jobs::TJobListState> list = readList();
            if (!list || list->Jobs.size() != 3 || list->Jobs[0].Record.State != "Done" ||
                list->Jobs[1].Record.State != "Converting") {
                return false;
            }
            partial = list->RunOutputs.value(list->Jobs[1].Record.Id);
            return !partial.isEmpty() && QFileInfo(partial).size() > 0;
        },
        180000);
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(midRun) << "the run never reached its second job";
    const QString finished = program.file(QStringLiteral("Output/done_(new).mp4"));
    ASSERT_TRUE(QFileInfo::exists(finished));
    ASSERT_TRUE(QFileInfo::exists(partial));
    ASSERT_TRUE(QFile::remove(later)); // gone while the program was not running

    start();
    EXPECT_EQ(states(), (QStringList{"Done", "Ready", "Ready"}));
    EXPECT_FALSE(QFileInfo::exists(partial)) << "the half-written output stayed";
    EXPECT_TRUE(QFileInfo::exists(finished));
    EXPECT_NEAR(testsupport::ffprobe(finished, "format=duration").toDouble(), 1.0, 0.15);
    // The job whose source went is still there, shown missing, and takes no part in a run.
    const QModelIndex missing = form->Tree1Model->index(2, 0);
    EXPECT_TRUE(form->Tree1Model->isMissing(missing));
    EXPECT_EQ(form->Tree1Model->data(missing.siblingAtColumn(jobs::JobModel::StatesColumn)).toString(), "Missing");
    EXPECT_TRUE(QFileInfo::exists(cut) && QFileInfo::exists(done));
    // The file says so too once written again.
    form->SaveJobList();
    EXPECT_TRUE(readList()->RunOutputs.isEmpty());
    EXPECT_EQ(readList()->Jobs[1].Record.State, "Ready");
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

namespace {

// The dialogs that make rows of the list anew when they close with OK.
enum class RowDialog { Merge, Clip, Crop, Effect };

std::string dialogName(const ::testing::TestParamInfo<RowDialog> &info)
{
    static const char *const names[] = {"Merge", "Clip", "Crop", "Effect"};
    return names[static_cast<int>(info.param)];
}

class HandOverTest : public KeptListTest, public ::testing::WithParamInterface<RowDialog>
{
  protected:
    QStringList jobNames() const
    {
        QStringList names;
        for (int i = 0; i < form->Tree1Model->jobCount(); ++i) {
            names.append(form->Tree1Model->record(form->Tree1Model->index(i, 0))->FileName);
        }
        return names;
    }

    // The dialog is on screen and has done what it does when it opens.
    bool dialogReady(RowDialog kind) const
    {
        switch (kind) {
        case RowDialog::Merge:
            return form->Form_Merge->isVisible();
        case RowDialog::Clip:
            return form->Form_clip->isVisible() && form->FFPlayer->VideoStreamIndex() >= 0;
        case RowDialog::Crop:
            return form->Form_crop->isVisible() && form->Form_crop->Activated &&
                   form->Form_crop->Image32->hasPicture();
        case RowDialog::Effect:
            return form->Form_effect->isVisible() && form->Form_effect->Activated &&
                   form->Form_effect->Image32->hasPicture();
        }
        return false;
    }

    void pressOk(RowDialog kind)
    {
        switch (kind) {
        case RowDialog::Merge: {
            TForm_Merge &d = *form->Form_Merge;
            for (int i = 0; i < d.ListBox1->count(); ++i) {
                d.ListBox1->item(i)->setSelected(true);
            }
            d.button_merge->click();
            d.Button_OK->click();
            break;
        }
        case RowDialog::Clip:
            form->Form_clip->Button_OK->click();
            break;
        case RowDialog::Crop:
            form->Form_crop->Button_OK->click();
            break;
        case RowDialog::Effect:
            form->Form_effect->Button_OK->click();
            break;
        }
    }

    void open(RowDialog kind)
    {
        switch (kind) {
        case RowDialog::Merge:
            form->button_mergeClick();
            break;
        case RowDialog::Clip:
            form->button_clipClick();
            break;
        case RowDialog::Crop:
            form->Button_CropClick();
            break;
        case RowDialog::Effect:
            form->button_effectClick();
            break;
        }
    }
};

} // namespace

// A second copy hands a file over while a dialog that rebuilds rows is open:
// the file waits for the dialog, and its row is neither lost to the dialog's
// OK nor missing from the kept list afterwards.
TEST_P(HandOverTest, AFileHandedOverWhileADialogIsOpenIsAddedAfterIt)
{
    const RowDialog kind = GetParam();
    start([](TForm1 &f) {
        f.Form_Merge = new TForm_Merge(&f);
        f.Form_clip = new TForm_clip(&f);
        f.Form_crop = new TForm_crop(&f);
        f.Form_effect = new TForm_effect(&f);
    });
    form->show();
    add({clip("a.mp4", 1.0), clip("b.mp4", 1.0)});
    const QString handed = clip("handed.mp4", 1.0);
    ASSERT_TRUE(waitFor([&] { return form->Tree1Model->jobCount() == 2 && !form->isAdding(); }));

    bool inside = false;
    QTimer::singleShot(0, form.get(), [&] {
        if (!waitFor([&] { return dialogReady(kind); })) {
            ADD_FAILURE() << "the dialog never opened";
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                dialog->reject();
            }
            return;
        }
        inside = true;
        form->OpenPaths({handed}, {});
        // Tried, and put off while the dialog is open.
        QTimer *pending = form->findChild<QTimer *>(QStringLiteral("pendingPathsTimer"));
        ASSERT_TRUE(pending);
        waitFor([&] {
            return form->Tree1Model->jobCount() != 2 || (pending->isActive() && pending->interval() > 0);
        });
        EXPECT_EQ(jobNames(), (QStringList{"a.mp4", "b.mp4"}));
        pressOk(kind);
    });
    open(kind);
    ASSERT_TRUE(inside);

    ASSERT_TRUE(waitFor([&] { return jobNames().contains("handed.mp4") && !form->isAdding(); }));
    const QStringList names = jobNames();
    EXPECT_EQ(names.size(), kind == RowDialog::Merge ? 2 : 3) << names.join(", ").toStdString();
    EXPECT_EQ(names.last(), "handed.mp4");
    if (kind == RowDialog::Merge) {
        EXPECT_EQ(names.first(), "Merged Item 1");
    } else {
        // The dialog's own rows were made as well.
        const char *marker = kind == RowDialog::Clip ? "Clip" : kind == RowDialog::Crop ? "Crop" : "Effect";
        const QModelIndex edited = form->Tree1Model->index(1, 0);
        ASSERT_GT(form->Tree1Model->rowCount(edited), 0);
        EXPECT_EQ(form->Tree1Model->record(form->Tree1Model->index(0, 0, edited))->FileName, marker);
    }
    form->SaveJobList();
    const std::optional<jobs::TJobListState> list = readList();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->Jobs.size(), names.size());
    EXPECT_EQ(list->Jobs.last().Record.SourceFile, handed);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}


INSTANTIATE_TEST_SUITE_P(EveryDialog, HandOverTest,
                         ::testing::Values(RowDialog::Merge, RowDialog::Clip, RowDialog::Crop, RowDialog::Effect),
                         dialogName);
