// The kept job list through the real main window: a list with every kind of
// job setting written and read back by the next window; a damaged file set
// aside with a message; and a program killed (SIGKILL) in the middle of a run,
// whose next start shows the same list with the interrupted job "Ready" again
// and its half-written output gone.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "app/tyclbutton.h"
#include "convert/tform_convert.h"
#include "jobs/joblistfile.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QThread>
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
    const QStringList files = qEnvironmentVariable("VELTRANO_KEPT_FILES").split(QLatin1Char('\n'));
    form.ChooseFiles = [files] { return files; };
    form.N1231Click();
    ASSERT_TRUE(waitFor([&] { return form.YCLButton_RUN->isEnabled(); }));
    form.YCLButton_RUN->click(); // returns only when the run ends: the parent kills first
    FAIL() << "the run ended before it was killed";
}

TEST_F(KeptListTest, KilledDuringARunTheNextStartShowsTheSameList)
{
    ASSERT_TRUE(program.isValid() && media.isValid());
    testrec::ensureApplication(); // the child is this test program again
    const QString done = clip("done.mp4", 1.0);
    const QString cut = clip("cut.mp4", 120.0, QStringLiteral("640x480"));
    const QString later = clip("later.mp4", 1.0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRANO_KEPT_PROGRAM"), program.path());
    env.insert(QStringLiteral("VELTRANO_KEPT_FILES"), QStringList{done, cut, later}.join(QLatin1Char('\n')));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=KeptListChild.DISABLED_RunUntilKilled")});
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
