// The job list and the quick selectors driven through the real main window on
// the offscreen platform, with generated media and a private program folder.
#include "app/apptest.h"
#include "app/tform1.h"
#include "jobs/jobmodel.h"
#include "jobs/jobrules.h"
#include "profiles/quickselectors.h"
#include "profiles/tform_seting.h"
#include "settings/tinifile.h"
#include "testsupport.h"
#include "widgets/appstyle.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using jobs::TTree;

namespace {

// Media made once for the whole run: three short clips with picture and
// sound, one sound-only file and one file that is no media at all.
struct Media {
    // The five paths below lie inside this folder, and the destructor of QTemporaryDir deletes it.
    // The clips therefore last exactly as long as the Media object does.
    QTemporaryDir dir;
    QString a, b, c, sound, broken;
    bool ok = false;

    // The clips get different picture sizes so that a test can tell from a job's record which file
    // it came from: b.mp4, for example, must read as 176 by 144.
    Media()
    {
        a = dir.filePath("a.mp4");
        b = dir.filePath("b.mp4");
        c = dir.filePath("c.mp4");
        sound = dir.filePath("d.wav");
        broken = dir.filePath("broken.avi");
        // The chain stops at the first file that cannot be made, so when ok is false the later
        // files may not exist. SetUp checks the flag before a test uses the paths.
        ok = testsupport::makeClip(a, 2.0, "160x120") && testsupport::makeClip(b, 2.0, "176x144") &&
             testsupport::makeClip(c, 2.0, "128x96") && testsupport::makeClip(sound, 2.0, QString()) &&
             apptest::writeFile(broken, QByteArray(4096, 'x'));
    }
};

const Media &media()
{
    // The first call generates the files and later calls return the same object, which spares each
    // test the encoding time. The object is never deleted, so its folder is not removed between
    // tests. Treat the files as read-only: tests that need another name or extension copy them
    // first.
    static Media *m = new Media;
    return *m;
}

// Stands in for the platform's shell while a test runs. Opening a path only notes it in a list the
// test can compare, and starting a program reports success without starting anything.
class RecordingShell final : public app::IShell
{
  public:
    void open(const QString &pathOrUrl) override { opened.append(pathOrUrl); }
    bool startDetached(const QString &, const QStringList &, QString *) override { return true; }
    QStringList opened;
};

// Lets events run until the condition holds or the time is up.
void waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before each round, so one that already holds costs no waiting. A
    // timeout is not reported to the caller: whoever waits must assert the condition again
    // afterwards. A condition that never holds turns the call into a plain pause that still
    // handles events.
    while (!condition() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Builds the record for a row below a job. Marker and detail rows leave the source empty, while
// members of a merge job pass their file, which is what the preview uses when such a row is
// selected.
TTree childRow(const QString &text, const QString &source = QString())
{
    TTree r;
    r.FileName = text;
    r.SourceFile = source;
    return r;
}

// Each test gets its own program folder and its own main window, while the media files are shared
// by all. The window's two dialog hooks are replaced, so a test chooses files or a folder by
// filling a member first and then calling the same handler a click would reach.
class JobListWidgetTest : public ::testing::Test
{
  protected:
    // The order matters. The Qt application must exist before any widget, and both format.dat and
    // the recording shell are in place before the window is constructed, so that its construction
    // already finds them. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        apptest::application();
        ASSERT_TRUE(media().ok) << "the ffmpeg tool could not make the fixtures";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(apptest::writeFile(folder.file("format.dat"), apptest::validFormatDat()));
        previousShell = app::platform().shell;
        app::platform().shell = &shell;
        form = std::make_unique<TForm1>(folder.path());
        ASSERT_TRUE(form->created());
        form->Form_seting = new TForm_seting(form.get());
        // The lambdas read the members at the moment of the call, so a test can change its answer
        // between two clicks. A member left empty acts as a cancelled dialog.
        form->ChooseFiles = [this] { return chosenFiles; };
        form->ChooseFolder = [this](const QString &title, const QString &start) {
            // The title and the start folder are noted for each call, so a test can check how
            // often the dialog was asked for and where it would have opened.
            folderTitles.append(title);
            folderStarts.append(start);
            return chosenFolder;
        };
        model = form->Tree1Model;
    }

    void TearDown() override
    {
        // The window goes first, while the recording shell is still installed, so nothing it does
        // on closing reaches the real one. The former shell is then put back, because the recorder
        // dies with this fixture.
        form.reset();
        app::platform().shell = previousShell;
    }

    void add(const QStringList &files)
    {
        // Runs the real add handler with the given files. The events handled afterwards let queued
        // updates of buttons, selectors and preview finish before the caller looks at them.
        chosenFiles = files;
        form->YCLButton_addClick();
        QCoreApplication::processEvents();
    }

    // Looks the row up anew on each call. That is needed after a removal, when the jobs behind it
    // move up and an index kept from before no longer fits.
    QModelIndex job(int row) const { return model->index(row, 0); }
    // The reference points into the model, so later changes show through it without another
    // lookup. The index must name an existing row, as the pointer is not tested, and the reference
    // must not be used once its row is removed.
    TTree &record(const QModelIndex &index) const { return *model->record(index); }

    // Moves the current row and replaces the selection, as a plain click does. The Rows flag
    // selects all columns, so the row counts once among the selected rows.
    void select(const QModelIndex &row)
    {
        form->Tree1->selectionModel()->setCurrentIndex(row,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }
    // Adds a row to the selection, like a click with Ctrl held, but leaves the current row where
    // it was. Tests rely on this difference to have several rows selected while the selectors
    // still show an earlier one.
    void alsoSelect(const QModelIndex &row)
    {
        form->Tree1->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    testsupport::ProgramFolder folder;
    apptest::MessageRecorder messages;
    RecordingShell shell;
    app::IShell *previousShell = nullptr;
    // Declared after the folder, the message recorder and the shell, so it would be destroyed
    // before them even if TearDown had not already released it. The model pointer below comes from
    // this window and must not be used after it is gone.
    std::unique_ptr<TForm1> form;
    jobs::JobModel *model = nullptr;
    QStringList chosenFiles;
    QString chosenFolder;
    QStringList folderTitles;
    QStringList folderStarts;
};

TEST_F(JobListWidgetTest, AddingThreeFilesSelectsOnlyTheThirdAndAllCarryTheProfile)
{
    add({media().a, media().b, media().c});
    ASSERT_EQ(model->jobCount(), 3);
    // Comparing with a list of one entry also proves that the first two jobs are not selected.
    EXPECT_EQ(form->selectedRows(), QModelIndexList{job(2)});
    const QStringList names{"a.mp4", "b.mp4", "c.mp4"};
    for (int i = 0; i < 3; ++i) {
        const TTree &r = record(job(i));
        // Numbers are given in the order of adding and start at 0, so three files get 0, 1 and 2,
        // and the next number checked below is 3.
        EXPECT_EQ(r.Id, i);
        EXPECT_EQ(r.FileName, names.at(i));
        EXPECT_EQ(r.ProfileIndex, form->CurrentProfile);
        EXPECT_EQ(r.ProfileName, form->Formats.at(form->CurrentProfile).Name);
        EXPECT_EQ(r.State, "Ready");
        EXPECT_EQ(r.DurationText, "00:00:02");
        EXPECT_TRUE(r.SizeText.endsWith(" KB")) << r.SizeText.toStdString();
        EXPECT_TRUE(r.HasVideo && r.HasAudio);
        EXPECT_TRUE(model->isChecked(job(i)));
        // The value -1 stands for keeping the original volume, the same value the selector entry
        // of that name stores.
        EXPECT_EQ(r.AudioVolume, -1);
    }
    EXPECT_EQ(record(job(1)).SourceWidth, 176);
    EXPECT_EQ(record(job(1)).SourceHeight, 144);
    EXPECT_EQ(form->NextJobId, 3);
    EXPECT_FALSE(form->Updating);
    // The last row is previewed and shown in the selectors.
    EXPECT_EQ(form->PreviewFileName, media().c);
    // Only the whole seconds are compared. An encoded clip asked to last 2.0 s can run a few
    // milliseconds over, so the digits after the point are left open.
    EXPECT_TRUE(form->Label7->text().startsWith("00:00:02."));
    // The selectors show the output settings of the job, not the source: the selected clip itself
    // is only 128 by 96.
    EXPECT_EQ(form->Video_size->currentText(), "1024*768");
    EXPECT_EQ(form->video_quality->currentText(), "1500 kbps");
    EXPECT_EQ(form->audio_quality->currentText(), "128 kbps");
    EXPECT_EQ(form->Form_seting->Video_size1->currentText(), "1024*768");
    EXPECT_EQ(form->Form_seting->Channels->currentText(), "2 Channels Stereo");
    EXPECT_TRUE(form->Button_set->isEnabled());
    EXPECT_TRUE(form->MAIN_LOGO->isHidden());
    EXPECT_TRUE(form->YCLButton_add->isEnabled());
    EXPECT_TRUE(form->YCLButton_ADD1->isEnabled());
    // The enabling rules follow the list.
    EXPECT_TRUE(form->YCLButton_RUN->isEnabled());
    EXPECT_TRUE(form->YCLButton_remove->isEnabled());
    EXPECT_TRUE(form->Clear1->isEnabled());
    EXPECT_TRUE(form->button_effect->isEnabled());
    EXPECT_TRUE(form->YCLButton_play->isEnabled());
}

TEST_F(JobListWidgetTest, AddingLetsPendingEventsRunBetweenFiles)
{
    bool ranDuringAdd = false;
    bool adding = false;
    // A timer of zero length fires only when events are handled. The test passes if that happens
    // inside the add handler: the flag rules out an earlier moment, and isAdding is no longer true
    // when the helper handles events after the handler has returned.
    QTimer::singleShot(0, [&] { ranDuringAdd = adding && form->isAdding(); });
    adding = true;
    add({media().a, media().b});
    adding = false;
    EXPECT_TRUE(ranDuringAdd);
}

TEST_F(JobListWidgetTest, FilesTheProbeCannotOpenGoToTheLog)
{
    // The unreadable file comes first, so the test also proves that it does not stop the files
    // after it. It leaves a line in the log and no message box, and it takes up no row.
    add({media().broken, media().a});
    ASSERT_EQ(model->jobCount(), 1);
    EXPECT_EQ(record(job(0)).FileName, "a.mp4");
    EXPECT_TRUE(form->mmoLog->toPlainText().contains("broken.avi"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(JobListWidgetTest, SoundOnlyFileKeepsNoProfileUnderAPictureProfile)
{
    add({media().sound});
    ASSERT_EQ(model->jobCount(), 1);
    // The record is held by reference, so the checks after the change of profile below read the
    // new values from the same variable.
    const TTree &r = record(job(0));
    EXPECT_FALSE(r.HasVideo);
    EXPECT_EQ(r.ProfileName, "---");
    EXPECT_EQ(r.State, "---");
    EXPECT_EQ(r.EstimatedSize, "---");
    EXPECT_FALSE(form->Button_set->isEnabled());
    EXPECT_FALSE(form->YCLButton_RUN->isEnabled());
    EXPECT_FALSE(form->button_effect->isEnabled());
    EXPECT_FALSE(form->Button_Crop->isEnabled());

    // An audio profile suits it.
    form->ApplyProfile(1);
    // ApplyProfile is called directly here instead of through a command of the window, so the test
    // sets this flag back itself.
    form->Updating = false;
    EXPECT_EQ(r.ProfileName, "iPod MP3 Audio");
    EXPECT_EQ(r.State, "Ready");
    EXPECT_EQ(form->Video_size->count(), 0);
    EXPECT_EQ(form->audio_quality->currentText(), "128 kbps");
}

TEST_F(JobListWidgetTest, AddFolderTakesTheMediaEntriesOnly)
{
    QTemporaryDir dir;
    // Five entries, of which one counts. The capital extension is accepted. The text file, the
    // clip without an extension, the hidden clip and the folder named like a clip are passed over,
    // and the clip inside that folder is not searched for, so the job count must be 1.
    ASSERT_TRUE(QFile::copy(media().a, dir.filePath("a.AVI")));
    ASSERT_TRUE(apptest::writeFile(dir.filePath("b.txt"), "text"));
    ASSERT_TRUE(QFile::copy(media().b, dir.filePath("c")));
    ASSERT_TRUE(QFile::copy(media().b, dir.filePath(".hidden.mp4")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.mp4"));
    ASSERT_TRUE(QFile::copy(media().c, dir.filePath("sub.mp4/inner.mp4")));
    chosenFolder = dir.path();
    // Read before the click, because choosing a folder changes what this call returns.
    const QString startBefore = form->AddStartFolder();
    form->N34531Click();
    EXPECT_EQ(folderTitles, QStringList{"Please Select Folder..."});
    EXPECT_EQ(folderStarts, QStringList{startBefore});
    EXPECT_EQ(form->AddStartFolder(), dir.path()) << "the next dialog starts where this one ended";
    ASSERT_EQ(model->jobCount(), 1);
    EXPECT_EQ(record(job(0)).FileName, "a.AVI");
    EXPECT_EQ(record(job(0)).SourceFile, dir.filePath("a.AVI"));
    EXPECT_EQ(record(job(0)).State, "Ready");
    EXPECT_EQ(form->PreviewFileName, dir.filePath("a.AVI"));
    EXPECT_EQ(form->Video_size->currentText(), "1024*768");
    EXPECT_FALSE(form->Updating);
}

TEST_F(JobListWidgetTest, AddFolderCancelledOrEmptyAddsNothing)
{
    // Three ways to end up with nothing: no folder chosen, a folder without entries, and a path
    // that does not exist. In each case the list must stay empty.
    form->N34531Click();
    EXPECT_EQ(model->jobCount(), 0);
    QTemporaryDir empty;
    chosenFolder = empty.path();
    form->N34531Click();
    EXPECT_EQ(model->jobCount(), 0);
    EXPECT_EQ(form->Video_size->count(), 0);
    EXPECT_FALSE(form->Button_set->isEnabled());
    chosenFolder = empty.filePath("gone");
    form->N34531Click();
    EXPECT_EQ(model->jobCount(), 0);
}

TEST_F(JobListWidgetTest, SelectingAMarkerRowPreviewsItsJobsFile)
{
    add({media().a, media().b});
    const QModelIndex clip = model->appendChild(job(0), childRow("Clip"), true, true);
    model->appendChild(clip, childRow("StartTime = 00:00:00.500"));
    // Adding selects the last file, so the preview starts on b. This makes sure that the change to
    // a below really comes from selecting the marker row, which has no file of its own and must
    // use that of the job above it.
    ASSERT_EQ(form->PreviewFileName, media().b);
    select(clip);
    EXPECT_EQ(form->PreviewFileName, media().a);
    EXPECT_EQ(form->Video_size->currentText(), "1024*768");
    EXPECT_TRUE(form->Button_set->isEnabled());
}

TEST_F(JobListWidgetTest, MergeJobPreviewsItsFirstMember)
{
    add({media().a});
    TTree merged;
    merged.FileName = "Merged.mp4";
    merged.IsMerge = true;
    merged.HasVideo = true;
    // An index of -1 means that no profile has been chosen for the job. The selectors then have
    // nothing to list, although the job does have a picture.
    merged.ProfileIndex = -1;
    const QModelIndex mergeRow = model->appendJob(merged);
    // The merge row itself has no source file. The preview takes the file of its first child, so
    // the order in which members are appended decides what is shown.
    model->appendChild(mergeRow, childRow("b.mp4", media().b));
    const QModelIndex second = model->appendChild(mergeRow, childRow("c.mp4", media().c));
    select(mergeRow);
    EXPECT_EQ(form->PreviewFileName, media().b);
    // No profile yet: the selectors are empty and "Advanced" is off.
    EXPECT_EQ(form->Video_size->count(), 0);
    EXPECT_FALSE(form->Button_set->isEnabled());
    // A merge job cannot be clipped, cropped or given effects.
    EXPECT_FALSE(form->button_clip->isEnabled());
    EXPECT_FALSE(form->Button_Crop->isEnabled());
    EXPECT_FALSE(form->button_effect->isEnabled());
    EXPECT_TRUE(form->button_merge->isEnabled());
    select(second);
    EXPECT_EQ(form->PreviewFileName, media().c);
}

TEST_F(JobListWidgetTest, SelectingTwoRowsLeavesTheSelectorsAlone)
{
    add({media().a, media().b});
    select(job(0));
    // Changing the box is all the test does here. The window's own connections must carry the
    // choice into the selected job and into the matching box of the dialog.
    form->Video_size->setCurrentIndex(form->Video_size->findText("640*480"));
    EXPECT_EQ(record(job(0)).Width, 640);
    EXPECT_EQ(record(job(0)).Height, 480);
    EXPECT_EQ(form->Form_seting->Video_size1->currentText(), "640*480");
    select(job(1));
    ASSERT_EQ(form->Video_size->currentText(), "1024*768");
    // Job a now has 640*480 and job b has 1024*768. If the selectors followed the added row, the
    // size would switch to 640*480 and the check below would fail.
    alsoSelect(job(0));
    ASSERT_EQ(form->selectedRows().size(), 2);
    EXPECT_EQ(form->Video_size->currentText(), "1024*768");
    EXPECT_EQ(form->PreviewFileName, media().b);
    // A change goes to the job the selectors show (b), not to the first selected one.
    form->video_quality->setCurrentIndex(form->video_quality->findText("1000 kbps"));
    EXPECT_EQ(record(job(1)).VideoBitrate, 1000000);
    EXPECT_EQ(record(job(0)).VideoBitrate, 1500000);
    EXPECT_EQ(record(job(0)).Width, 640);
}

// One row of the table: which box to change, which entry to pick, and how to read the result. The
// reader turns the field into a whole number so that sizes, rates and texts fit one type. As it is
// a plain function pointer, the lambdas given for it must not capture anything.
struct SelectorCase {
    const char *box;
    const char *item;
    int64_t (*read)(const TTree &);
    int64_t expected;
};

class SelectorChangeTest : public JobListWidgetTest, public ::testing::WithParamInterface<SelectorCase>
{
};

TEST_P(SelectorChangeTest, ChoiceChangesTheJobAndItsEstimate)
{
    const SelectorCase &c = GetParam();
    add({media().a});
    TTree &r = record(job(0));
    // Marks the job as already converted. The later check for Ready then proves that changing a
    // setting makes it due for conversion again, which a fresh job could not show.
    r.State = "Done";
    // The box is found by its object name, in the main window or in the dialog below it. An
    // unknown name gives null and an unknown entry gives -1, and both end the test with the name
    // that failed.
    QComboBox *box = form->findChild<QComboBox *>(QString::fromLatin1(c.box));
    ASSERT_TRUE(box) << c.box;
    const int position = box->findText(QString::fromLatin1(c.item));
    ASSERT_GE(position, 0) << c.item;
    box->setCurrentIndex(position);
    // The settings dialog hands its lists' changes to the main window itself.
    if (box->window() == form->Form_seting) {
        form->Video_sizeChange(box);
    }
    EXPECT_EQ(c.read(r), c.expected);
    EXPECT_EQ(r.State, "Ready");
    // The expected text is worked out from the record after the change, so the check fails if the
    // window keeps an estimate made with the old bit rates.
    EXPECT_EQ(r.EstimatedSize, profiles::EstimateSize(r.Duration, r.VideoBitrate, r.AudioBitrate));
}

// A size is packed into one number as width times 10000 plus height, so 640*480 becomes 6400480.
// The aspect ratio is read as 1 when the text matches. The test name ends in the index because
// some boxes occur twice and gtest needs distinct names.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SelectorChangeTest,
    ::testing::Values(
        SelectorCase{"Video_size", "640*480", [](const TTree &t) -> int64_t { return t.Width * 10000 + t.Height; },
                     6400480},
        SelectorCase{"Video_size1", "640*480", [](const TTree &t) -> int64_t { return t.Width * 10000 + t.Height; },
                     6400480},
        SelectorCase{"video_quality", "1000 kbps", [](const TTree &t) { return t.VideoBitrate; }, 1000000},
        SelectorCase{"video_quality1", "1000 kbps", [](const TTree &t) { return t.VideoBitrate; }, 1000000},
        SelectorCase{"Video_FrameRate", "29.97 fps", [](const TTree &t) -> int64_t { return t.FrameRate * 100; }, 2997},
        SelectorCase{"Audio_Volume", "150", [](const TTree &t) -> int64_t { return t.AudioVolume; }, 150},
        SelectorCase{"Audio_Volume", "Keep original volume", [](const TTree &t) -> int64_t { return t.AudioVolume; },
                     -1},
        SelectorCase{"AspectRatio", "16:9", [](const TTree &t) -> int64_t { return t.AspectRatio == "16:9"; }, 1}),
    [](const auto &info) { return std::string(info.param.box) + std::to_string(info.index); });

TEST_F(JobListWidgetTest, DialogMirrorsFollowTheMainSelectors)
{
    add({media().a});
    form->Video_size->setCurrentIndex(1);
    EXPECT_EQ(form->Form_seting->Video_size1->currentIndex(), 1);
    // Clears the choice in the dialog and then calls the change handler by hand, as the dialog
    // does for its lists. The main box must follow to -1, while the job keeps its 128000.
    form->Form_seting->audio_quality1->setCurrentIndex(-1);
    form->Video_sizeChange(form->Form_seting->audio_quality1);
    EXPECT_EQ(form->audio_quality->currentIndex(), -1);
    // An empty text keeps the rate.
    EXPECT_EQ(record(job(0)).AudioBitrate, 128000);
}

TEST_F(JobListWidgetTest, RemovingMarkerRowsSwitchesTheirEditsOff)
{
    add({media().a, media().b});
    TTree &a = record(job(0));
    // The marker rows below are put straight into the model, so the flags they stand for have to
    // be set here. Without this the later checks for false would pass even if removal changed
    // nothing.
    a.EffectEnabled = true;
    a.ClipEnabled = true;
    a.CropEnabled = true;
    const QModelIndex effect = model->appendChild(job(0), childRow("Effect"), true, true);
    const QModelIndex clip = model->appendChild(job(0), childRow("Clip"), true, true);
    model->appendChild(clip, childRow("StartTime = 00:00:00.500"));
    model->appendChild(job(0), childRow("Crop"), true, true);
    // Effect and Clip are selected and Crop is not. Removal must therefore clear two flags and
    // leave the third, and Crop moves up to be the only child row.
    select(effect);
    alsoSelect(clip);
    form->YCLButton_removeClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(a.EffectEnabled);
    EXPECT_FALSE(a.ClipEnabled);
    EXPECT_TRUE(a.CropEnabled);
    ASSERT_EQ(model->jobCount(), 2);
    ASSERT_EQ(model->rowCount(job(0)), 1);
    EXPECT_EQ(record(model->index(0, 0, job(0))).FileName, "Crop");
    // The last row of the list is selected afterwards, and shown.
    EXPECT_EQ(form->selectedRows(), QModelIndexList{job(1)});
    EXPECT_EQ(form->PreviewFileName, media().b);
    EXPECT_EQ(form->Label8->text(), "00:00:00.000");
    EXPECT_FALSE(form->Updating);
}

TEST_F(JobListWidgetTest, RemovingJobsDeselectsDetailRowsAndForgetsTheEditedJob)
{
    add({media().a, media().b, media().c});
    const QModelIndex clip = model->appendChild(job(2), childRow("Clip"), true, true);
    const QModelIndex detail = model->appendChild(clip, childRow("StartTime = 00:00:00.500"));
    // Points the window at the record of b, which is about to be removed. The window has to drop
    // this pointer together with the row, or it would refer to a record that no longer exists.
    form->CurrentJob = &record(job(1));
    select(job(1));
    // This row belongs to c, not to the job being removed. A detail row cannot be removed by
    // itself, so it only loses its selection.
    alsoSelect(detail);
    form->YCLButton_removeClick();
    QCoreApplication::processEvents();
    ASSERT_EQ(model->jobCount(), 2);
    // With b gone, c has moved from row 2 to row 1. The helper is called again for this reason, as
    // the indexes taken above were made for the old order.
    EXPECT_EQ(record(job(1)).FileName, "c.mp4");
    // The detail row stayed, under its marker row.
    EXPECT_EQ(model->rowCount(model->index(0, 0, job(1))), 1);
    EXPECT_EQ(form->CurrentJob, nullptr);

    form->SelectAll1Click();
    form->YCLButton_removeClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->jobCount(), 0);
    EXPECT_FALSE(form->YCLButton_remove->isEnabled());
    EXPECT_FALSE(form->button_merge->isEnabled());
    EXPECT_FALSE(form->Button_set->isEnabled());
    EXPECT_EQ(form->Video_size->count(), 0);
    EXPECT_TRUE(form->PreviewFileName.isEmpty());
    EXPECT_FALSE(form->YCLButton_RUN->isEnabled());
}

TEST_F(JobListWidgetTest, MergeJobOfTwoMembersKeepsBoth)
{
    TTree merged;
    merged.FileName = "Merged.mp4";
    merged.IsMerge = true;
    const QModelIndex mergeRow = model->appendJob(merged);
    const QModelIndex first = model->appendChild(mergeRow, childRow("a.mp4", media().a));
    model->appendChild(mergeRow, childRow("b.mp4", media().b));
    // A merge job needs at least two members. With exactly two the remove command has no effect,
    // and with three it takes one away and stops at two again.
    select(first);
    form->YCLButton_removeClick();
    EXPECT_EQ(model->rowCount(mergeRow), 2);
    // With three members one may go.
    model->appendChild(mergeRow, childRow("c.mp4", media().c));
    select(first);
    form->YCLButton_removeClick();
    EXPECT_EQ(model->rowCount(mergeRow), 2);
    // The count alone would not show which member went. Finding b in front proves that it was the
    // selected one, a.
    EXPECT_EQ(record(model->index(0, 0, mergeRow)).FileName, "b.mp4");
}

TEST_F(JobListWidgetTest, CheckAllLeavesMarkerRowsAlone)
{
    add({media().a, media().b});
    TTree &a = record(job(0));
    a.CropEnabled = false;
    // The last argument is the state of the check box. Crop starts unchecked, so the command that
    // checks all jobs would be caught if it touched marker rows as well.
    const QModelIndex crop = model->appendChild(job(0), childRow("Crop"), true, false);
    form->UncheckAll1Click();
    EXPECT_FALSE(model->isChecked(job(0)));
    EXPECT_FALSE(model->isChecked(job(1)));
    EXPECT_FALSE(model->isChecked(crop));
    // The run button is brought up to date when events are handled, so it is read only after this
    // call.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->YCLButton_RUN->isEnabled());
    form->CheckAll2Click();
    EXPECT_TRUE(model->isChecked(job(0)));
    EXPECT_TRUE(model->isChecked(job(1)));
    EXPECT_FALSE(model->isChecked(crop));
    EXPECT_FALSE(a.CropEnabled);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->YCLButton_RUN->isEnabled());

    // The user's own click on the marker's box switches the crop.
    model->setData(crop, Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(a.CropEnabled);
    form->UncheckAll2Click();
    EXPECT_TRUE(model->isChecked(crop));
    EXPECT_TRUE(a.CropEnabled);
    model->setData(crop, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(a.CropEnabled);
}

TEST_F(JobListWidgetTest, DetailRowCannotTakeTheFocus)
{
    add({media().a});
    const QModelIndex clip = model->appendChild(job(0), childRow("Clip"), true, true);
    const QModelIndex detail = model->appendChild(clip, childRow("StartTime = 00:00:00.500"));
    // The tree has to be shown and fully expanded, since a row inside a closed branch has no
    // rectangle to click on.
    form->show();
    form->Tree1->expandAll();
    QCoreApplication::processEvents();
    select(clip);
    QWidget *viewport = form->Tree1->viewport();
    const QRect rect = form->Tree1->visualRect(detail.sibling(detail.row(), 2));
    ASSERT_TRUE(rect.isValid());
    const QPointF at = rect.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Item views receive the mouse through their viewport, so the events go there, with positions
    // relative to it. Press and release are sent as a pair to make a complete click.
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
    QCoreApplication::processEvents();
    // The current index may lie in any column of its row. It is moved to the first column before
    // comparing, because the index of the marker row was taken there.
    EXPECT_EQ(form->Tree1->currentIndex().sibling(form->Tree1->currentIndex().row(), 0), clip);
    EXPECT_EQ(form->selectedRows(), QModelIndexList{clip});
    EXPECT_EQ(form->PreviewFileName, media().a);
}

TEST_F(JobListWidgetTest, ListMenuFollowsTheRowUnderTheMouse)
{
    add({media().a, media().sound});
    TTree merged;
    merged.FileName = "Merged.mp4";
    merged.IsMerge = true;
    merged.HasVideo = true;
    const QModelIndex mergeRow = model->appendJob(merged);
    select(job(0));

    // The flags follow the order of the checks in the loop below. A row that is not selected gets
    // everything off, and so does the empty area, while the commands for the whole list stay on in
    // all cases.
    struct Expect {
        QModelIndex node;
        bool profile, effect, clip, crop, remove, info;
    };
    const QModelIndex sound = job(1);
    const Expect cases[] = {
        {job(0), true, true, true, true, true, true},
        {sound, false, false, false, false, false, false}, // not selected
        {QModelIndex(), false, false, false, false, false, false},
    };
    for (const Expect &e : cases) {
        QMenu *menu = form->Tree1GetPopupMenu(e.node);
        EXPECT_EQ(menu, form->TreePopupMenu);
        EXPECT_EQ(form->ChangeProfile1->isEnabled(), e.profile);
        EXPECT_EQ(form->Effect1->isEnabled(), e.effect);
        EXPECT_EQ(form->AddClip1->isEnabled(), e.clip);
        EXPECT_EQ(form->AddCrop1->isEnabled(), e.crop);
        EXPECT_EQ(form->Remove1->isEnabled(), e.remove);
        EXPECT_EQ(form->INFO1->isEnabled(), e.info);
        EXPECT_TRUE(form->Clear2->isEnabled());
        EXPECT_TRUE(form->CheckAll2->isEnabled());
        EXPECT_TRUE(form->UncheckAll2->isEnabled());
    }
    // Once selected, the sound file can be clipped, but it has no picture to crop or to give
    // effects to.
    select(sound);
    form->Tree1GetPopupMenu(sound);
    EXPECT_FALSE(form->Effect1->isEnabled());
    EXPECT_FALSE(form->AddCrop1->isEnabled());
    EXPECT_TRUE(form->AddClip1->isEnabled());
    // A merge row has several sources, so clipping, cropping and the information command, which
    // concern one file, are off for it.
    select(mergeRow);
    form->Tree1GetPopupMenu(mergeRow);
    EXPECT_TRUE(form->Effect1->isEnabled());
    EXPECT_FALSE(form->AddClip1->isEnabled());
    EXPECT_FALSE(form->AddCrop1->isEnabled());
    EXPECT_FALSE(form->INFO1->isEnabled());
}

TEST_F(JobListWidgetTest, ClearEmptiesTheListButKeepsCounting)
{
    add({media().a, media().b});
    form->Clear1Click();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->jobCount(), 0);
    EXPECT_FALSE(form->MAIN_LOGO->isHidden());
    EXPECT_EQ(form->Video_size->count(), 0);
    EXPECT_FALSE(form->Button_set->isEnabled());
    EXPECT_FALSE(form->Clear1->isEnabled());
    EXPECT_FALSE(form->SelectAll1->isEnabled());
    EXPECT_FALSE(form->YCLButton_play->isEnabled());
    EXPECT_TRUE(form->PreviewFileName.isEmpty());
    add({media().c});
    // The counter goes on after clearing: a and b had 0 and 1, so the next file gets 2. A number
    // is therefore not given to a second job while the window lives.
    EXPECT_EQ(record(job(0)).Id, 2);
}

TEST_F(JobListWidgetTest, NothingSelectedSwitchesTheEditCommandsOff)
{
    add({media().a});
    // Clearing the selection leaves the current row of the selection model in place. The window
    // must go by the selected rows, or the preview and the edit commands would stay on.
    form->Tree1->selectionModel()->clearSelection();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->PreviewFileName.isEmpty());
    // The type of the list is written out because the widgets are of different classes, from which
    // no common element type could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{form->YCLButton_remove, form->button_effect, form->button_clip,
                                                       form->Button_Crop, form->YCLButton_play, form->SOUND_VOL}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    for (QAction *a : {form->Remove2, form->Information1, form->casdf1, form->Effects1, form->Clip1, form->Crop1}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_EQ(form->Video_size->count(), 0);
    EXPECT_FALSE(form->Button_set->isEnabled());
    // Checked and ready: the run stays possible.
    EXPECT_TRUE(form->YCLButton_RUN->isEnabled());
    EXPECT_TRUE(form->StartConversion1->isEnabled());
}

TEST_F(JobListWidgetTest, OutputFolderIsChosenStoredAndOpened)
{
    const QString before = form->video_name1->text();
    EXPECT_EQ(before, folder.file("Output"));
    // No folder has been chosen yet, so this click acts as a cancelled dialog. The path must stay,
    // and the dialog must have been offered the current folder as its start.
    form->YCLButton5Click();
    EXPECT_EQ(form->video_name1->text(), before);
    EXPECT_EQ(folderStarts, QStringList{before});
    QTemporaryDir out;
    chosenFolder = out.path();
    form->YCLButton5Click();
    EXPECT_EQ(form->video_name1->text(), out.path());
    // A separate reader opens Setup.ini here while the window is still alive, which shows that the
    // choice is stored at once and not on closing.
    EXPECT_EQ(settings::TIniFile(folder.file("Setup.ini")).ReadString("Setup", "OutputDir", QString()), out.path());
    form->bsSkinButton1->click();
    EXPECT_EQ(shell.opened, QStringList{out.path()});
}

// The darkest pixel of a cell as drawn (its text's colour, as a grey level),
// and its most coloured one (the check box and the picture are coloured).
int darkestIn(const QImage &picture, const QRect &cell)
{
    // Starts from white and keeps the lowest grey level found. The loops are limited to the
    // picture, as a cell can reach beyond the visible area, and a cell wholly outside gives 255.
    int darkest = 255;
    for (int y = std::max(0, cell.top()); y <= std::min(picture.height() - 1, cell.bottom()); ++y) {
        for (int x = std::max(0, cell.left()); x <= std::min(picture.width() - 1, cell.right()); ++x) {
            darkest = std::min(darkest, qGray(picture.pixel(x, y)));
        }
    }
    return darkest;
}

int mostColouredIn(const QImage &picture, const QRect &cell)
{
    int most = 0;
    for (int y = std::max(0, cell.top()); y <= std::min(picture.height() - 1, cell.bottom()); ++y) {
        for (int x = std::max(0, cell.left()); x <= std::min(picture.width() - 1, cell.right()); ++x) {
            const QRgb p = picture.pixel(x, y);
            // The distance between the strongest and the weakest channel measures colour
            // regardless of brightness. Any pure grey gives 0, and a pixel of 200, 120, 40 gives
            // 160.
            most = std::max(most, std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}));
        }
    }
    return most;
}

// A job whose file has gone is drawn greyed (text, check box and picture),
// selected or not, with the program's style sheet as the user sees it and
// without; its detail rows with it. The other jobs keep their ink.
TEST_F(JobListWidgetTest, AMissingJobIsDrawnGreyed)
{
    struct Case {
        const char *name;
        bool styled;
        bool missingSelected;
    };
    // The program's style stays once applied: the plain case comes first.
    for (const Case &c : {Case{"plain", false, false}, Case{"styled", true, false}, Case{"styled, selected", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.styled) {
            app::applyApplicationStyle(*qApp);
        }
        form->show();
        // The same window serves all three rounds, so the rows of the round before are taken out
        // first and the row numbers used below fit again.
        model->clear();
        add({media().a, media().b, media().c});
        model->appendChild(job(1), childRow("Clip"), true, true);
        form->Tree1->expandAll();
        model->setMissing(job(1), true);
        // Row 2 is selected in none of the rounds, so it serves as the normal row to compare with,
        // free of the selection's colours.
        select(c.missingSelected ? job(1) : job(0));
        QCoreApplication::processEvents();
        // Both the picture and the rectangles are relative to the viewport. They match pixel for
        // pixel as long as the platform draws at a device pixel ratio of 1.
        const QImage picture = form->Tree1->viewport()->grab().toImage();
        const QModelIndex detail = model->index(0, 0, job(1));
        ASSERT_TRUE(detail.isValid());
        for (const int column : {int(jobs::JobModel::DurationColumn), int(jobs::JobModel::ProfileColumn),
                                 int(jobs::JobModel::StatesColumn)}) {
            // The two limits leave a gap: normal text must be darker than 90 and greyed text
            // lighter than 110. A shade in between satisfies neither check, so a faint difference
            // is not enough.
            EXPECT_LT(darkestIn(picture, form->Tree1->visualRect(job(2).siblingAtColumn(column))), 90)
                << "column " << column;
            EXPECT_GT(darkestIn(picture, form->Tree1->visualRect(job(1).siblingAtColumn(column))), 110)
                << "column " << column;
        }
        // The check box and the picture: coloured on a job's row, grey on the missing one.
        EXPECT_GT(mostColouredIn(picture, form->Tree1->visualRect(job(2))), 90);
        EXPECT_LT(mostColouredIn(picture, form->Tree1->visualRect(job(1))), 60);
        EXPECT_LT(mostColouredIn(picture, form->Tree1->visualRect(detail)), 60);
        EXPECT_GT(darkestIn(picture, form->Tree1->visualRect(detail)), 110);
    }
}

// A picture of the main window with a few jobs, written when VELTRANO_SHOT_DIR
// names a folder (for looking at, not comparing).
TEST_F(JobListWidgetTest, Screenshot)
{
    const QString shotDir = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (shotDir.isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the picture";
    }
    app::applyApplicationStyle(*qApp);
    form->show();
    add({media().a, media().b, media().sound, media().c});
    const QModelIndex clip = model->appendChild(job(0), childRow("Clip"), true, true);
    model->appendChild(clip, childRow("StartTime = 00:00:00.500"));
    model->appendChild(job(0), childRow("Effect"), true, true);
    form->Tree1->expandAll();
    select(job(1));
    QCoreApplication::processEvents();
    const QPixmap picture = form->grab();
    EXPECT_TRUE(picture.save(QDir(shotDir).filePath("shot-jobs.png")));
}

// Files and folders dropped from a file manager, as the offscreen platform
// delivers them to the widget under the mouse.
bool dragOnto(QWidget *target, const QList<QUrl> &urls, QEvent::Type type)
{
    // The data lives on the stack, which works because sendEvent returns only after the widget has
    // handled the event. Any type other than DragEnter is delivered as a drop, and the result
    // tells whether the widget accepted it.
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    if (type == QEvent::DragEnter) {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    }
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(JobListWidgetTest, DroppedFilesAndFolderAreAddedAsAddFilesAndAddFolderAddThem)
{
    QTemporaryDir dropped;
    ASSERT_TRUE(QFile::copy(media().c, dropped.filePath("c.MP4")));
    ASSERT_TRUE(apptest::writeFile(dropped.filePath("notes.txt"), "text"));
    ASSERT_TRUE(QDir(dropped.path()).mkdir("sub.mp4"));
    // Four addresses that must give three jobs: two files, a folder of which only c.MP4 counts,
    // and a web address, which is skipped because it is not a local file.
    const QList<QUrl> urls{QUrl::fromLocalFile(media().a), QUrl::fromLocalFile(media().b),
                           QUrl::fromLocalFile(dropped.path()), QUrl("https://example.com/clip.mp4")};

    // First onto the empty-list panel, with the highlight while over it.
    form->show();
    ASSERT_TRUE(form->MAIN_LOGO->isVisible());
    EXPECT_FALSE(dragOnto(form->MAIN_LOGO, {QUrl("https://example.com/clip.mp4")}, QEvent::DragEnter))
        << "nothing local to add";
    EXPECT_FALSE(form->DropHighlight->isVisible());
    EXPECT_TRUE(dragOnto(form->MAIN_LOGO, urls, QEvent::DragEnter));
    EXPECT_TRUE(form->DropHighlight->isVisible());
    if (const QString shotDir = qEnvironmentVariable("VELTRANO_SHOT_DIR"); !shotDir.isEmpty()) {
        app::applyApplicationStyle(*qApp);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(QDir(shotDir).filePath("shot-drop.png")));
    }
    EXPECT_TRUE(dragOnto(form->MAIN_LOGO, urls, QEvent::Drop));
    EXPECT_FALSE(form->DropHighlight->isVisible());
    // The drop is accepted before its files have all been added. The count can reach 3 while the
    // last file is still being finished, so the end of adding is awaited too.
    waitUntil([this] { return model->jobCount() == 3 && !form->isAdding(); });

    ASSERT_EQ(model->jobCount(), 3);
    EXPECT_EQ(record(job(0)).SourceFile, media().a);
    EXPECT_EQ(record(job(1)).SourceFile, media().b);
    EXPECT_EQ(record(job(2)).SourceFile, dropped.filePath("c.MP4")) << "the folder's media entries only";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record(job(i)).ProfileIndex, form->CurrentProfile);
        EXPECT_EQ(record(job(i)).State, "Ready");
    }
    // As after Add Folder: its last file is selected and previewed.
    EXPECT_EQ(form->selectedRows(), QModelIndexList{job(2)});
    EXPECT_EQ(form->PreviewFileName, dropped.filePath("c.MP4"));
    EXPECT_TRUE(form->MAIN_LOGO->isHidden());
    EXPECT_FALSE(form->Updating);

    // Then onto the list itself: a file the probe cannot open goes to the log, as with Add Files.
    QWidget *list = form->Tree1->viewport();
    EXPECT_TRUE(
        dragOnto(list, {QUrl::fromLocalFile(media().sound), QUrl::fromLocalFile(media().broken)}, QEvent::DragEnter));
    EXPECT_TRUE(
        dragOnto(list, {QUrl::fromLocalFile(media().sound), QUrl::fromLocalFile(media().broken)}, QEvent::Drop));
    // The sound file alone brings the count to 4. Waiting for the end of adding as well makes sure
    // that the broken file has been tried before the log is read.
    waitUntil([this] { return model->jobCount() == 4 && !form->isAdding(); });
    ASSERT_EQ(model->jobCount(), 4);
    EXPECT_EQ(record(job(3)).SourceFile, media().sound);
    EXPECT_EQ(form->selectedRows(), QModelIndexList{job(3)});
    EXPECT_TRUE(form->mmoLog->toPlainText().contains("broken.avi")) << form->mmoLog->toPlainText().toStdString();
}

TEST_F(JobListWidgetTest, AddFilesDialogOffersMediaFirstAndStartsWhereTheUserLastAddedFrom)
{
    const QStringList filters = form->OpenDialog1->nameFilters();
    ASSERT_EQ(filters.size(), 3);
    EXPECT_TRUE(filters[0].startsWith("All media files ("));
    // The patterns spell out both cases of each letter, so that files such as CLIP.MP4 are also
    // matched where file names are case sensitive.
    for (const char *pattern : {"*.[Mm][Pp]4", "*.[Mm][Kk][Vv]", "*.[Aa][Vv][Ii]", "*.[Mm][Pp]3", "*.[Ff][Ll][Vv]",
                                "*.[Ww][Mm][Vv]", "*.[Mm][Oo][Vv]", "*.[Ff][Ll][Aa][Cc]", "*.3[Gg][Pp]"}) {
        EXPECT_TRUE(filters[0].contains(QLatin1String(pattern))) << pattern;
    }
    EXPECT_EQ(filters[1], "YouTube Video *.FLV (*.[Ff][Ll][Vv])");
    EXPECT_EQ(filters[2], "All files (*)");
    // Shown without its long pattern list.
    EXPECT_TRUE(form->OpenDialog1->selectedNameFilter().startsWith("All media files"))
        << form->OpenDialog1->selectedNameFilter().toStdString();
    // Every extension Add Folder takes is offered.
    for (const QString &extension : jobs::MediaExtensions()) {
        EXPECT_TRUE(jobs::IsFolderCandidate("x." + extension)) << extension.toStdString();
    }

    // No folder yet: the user's Videos folder, else home; never the program folder.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString first = form->AddStartFolder();
    EXPECT_TRUE(first == videos || first == QDir::homePath()) << first.toStdString();
    EXPECT_NE(first, folder.path());

    add({media().a});
    EXPECT_EQ(form->AddStartFolder(), QFileInfo(media().a).absolutePath());
    EXPECT_EQ(settings::TIniFile(folder.file("Setup.ini")).ReadString("Setup", "AddFolder", QString()),
              QFileInfo(media().a).absolutePath());
    // A remembered folder that went away is not offered.
    settings::TIniFile(folder.file("Setup.ini")).WriteString("Setup", "AddFolder", folder.file("gone"));
    EXPECT_EQ(form->AddStartFolder(), first);
}

// The add-files dialog under the application's style, written when
// VELTRANO_SHOT_DIR names a folder: media files shown by default, a readable side panel.
TEST_F(JobListWidgetTest, AddFilesDialogScreenshot)
{
    const QString shotDir = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (shotDir.isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the picture";
    }
    app::applyApplicationStyle(*qApp);
    QTemporaryDir shown;
    for (const char *name : {"Holiday.mp4", "Concert.MKV", "Interview.avi", "Song.mp3", "notes.txt", "setup.exe"}) {
        // One byte of content is enough, because the dialog filters by name and does not open the
        // files. The text file and the program are there to show that they are hidden.
        ASSERT_TRUE(apptest::writeFile(shown.filePath(name), "x"));
    }
    form->OpenDialog1->setDirectory(shown.path());
    form->OpenDialog1->resize(760, 460);
    form->OpenDialog1->show();
    // This condition never holds, so the call is a pause of 800 ms in which the dialog can read
    // the folder and lay itself out before the picture is taken.
    waitUntil([] { return false; }, 800);
    const QPixmap picture = form->OpenDialog1->grab();
    EXPECT_TRUE(picture.save(QDir(shotDir).filePath("shot-addfiles.png")));
    form->OpenDialog1->hide();
}

} // namespace
