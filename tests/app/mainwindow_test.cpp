// The main window's start-up and close in this process: what FormCreate makes
// of a program folder, its failures, and what closing does to the engine.
#include "app/tform1.h"
#include "apptest.h"
#include "engine/ffmpegvcl.h"
#include "engine/player.h"
#include "engine/probe.h"
#include "testsupport.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Each test prepares a temporary program folder, builds a TForm1 on its path and then reads the
// form's public members, so the order is always files first, form second. The fixture writes a
// valid format.dat, which a test may replace or delete, or complement with a Setup.ini, before the
// form is built. Whether start-up worked is read from created(), and the texts of messages raised
// on the way are gathered by the recorder. The closing tests set the engine's Tag by hand, so they
// reach the states of a run without converting anything.
const QString Warning = QStringLiteral("Can not find required files, please reinstall!");

class MainWindowTest : public ::testing::Test
{
protected:
    // The application object has to exist before a test builds its form, since Qt allows no widget
    // without one. The assertions stop a test whose folder could not be prepared, so a disk
    // problem is not mistaken for a start-up failure.
    void SetUp() override
    {
        apptest::application();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(apptest::writeFile(folder.file("format.dat"), apptest::validFormatDat()));
    }

    testsupport::ProgramFolder folder;
    // A successful start must leave this empty; a failed one must leave exactly one entry.
    apptest::MessageRecorder messages;
};

// One way to spoil the catalogue. With remove set the file is deleted and contents is ignored;
// otherwise contents replaces the valid file.
struct CatalogueFailure {
    const char *name;
    bool remove;
    QByteArray contents;
};

class FormCreateFailureTest : public MainWindowTest, public ::testing::WithParamInterface<CatalogueFailure>
{
};

TEST_P(FormCreateFailureTest, WarnsOnceAndReportsFailure)
{
    const CatalogueFailure c = GetParam();
    if (c.remove) {
        // SetUp has already written a valid file, so a failed removal would leave a good catalogue
        // and the form would start normally.
        ASSERT_TRUE(QFile::remove(folder.file("format.dat")));
    } else {
        ASSERT_TRUE(apptest::writeFile(folder.file("format.dat"), c.contents));
    }
    TForm1 form(folder.path());
    // The constructor returns normally even when start-up fails, so callers must ask created()
    // before using the form.
    EXPECT_FALSE(form.created());
    EXPECT_EQ(messages.texts(), QStringList{Warning});
    EXPECT_FALSE(form.isVisible());
    // Nothing after the failed read: the profile menu was never built.
    EXPECT_TRUE(form.PROMenu->actions().isEmpty());
}

// The second case is well-formed but has the Id "x" where a number belongs; the third keeps the
// first half of the valid bytes. The lambda turns name into the test's suffix, so names must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, FormCreateFailureTest,
    ::testing::Values(CatalogueFailure{"Missing", true, {}},
                      CatalogueFailure{"NotANumber", false,
                                       QByteArrayLiteral("<Product>\n<Profile Id=\"x\" Extension=\".mp4\" "
                                                         "FormatTag=\"a\" IconName=\"ICONIPAD\" Category=\"1\">\n"
                                                         "<Name>A</Name>\n</Profile>\n</Product>\n")},
                      CatalogueFailure{"Truncated", false,
                                       apptest::validFormatDat().left(apptest::validFormatDat().size() / 2)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, FormCreateFillsTheWindowFromTheProgramFolder)
{
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Veltrano"));
    EXPECT_EQ(form.centralWidget()->size(), QSize(824, 528));
    // It opens at its smallest size and may grow from there.
    EXPECT_EQ(form.size(), form.minimumSize());
    EXPECT_EQ(form.centralWidget()->minimumSize(), QSize(824, 528));
    EXPECT_GT(form.maximumWidth(), 824);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A Tag of -1 marks an engine that has not run yet; the close tests below start from the same
    // value.
    EXPECT_EQ(form.FFVCL->Tag, -1);
    EXPECT_NE(form.Probe, nullptr);
    EXPECT_EQ(form.NextJobId, 0);

    // No Setup.ini: the output folder is the program folder's Output, profile 0 is current.
    EXPECT_EQ(form.video_name1->text(), folder.path() + QStringLiteral("/Output"));
    EXPECT_EQ(form.CurrentProfile, 0);
    // Category 1 follows from profile 0, which is found as C0 in the menu of R1 below.
    EXPECT_EQ(form.CurrentCategory, 1);
    EXPECT_EQ(form.CurrentProfileName, QStringLiteral("iPad H.264 Video"));
    EXPECT_EQ(form.Formats.size(), 2);

    // The logo panel lies over the list where the list's rows begin.
    EXPECT_EQ(form.MAIN_LOGO->pos(), QPoint(299, 23));
    EXPECT_TRUE(form.Tree1->geometry().contains(form.MAIN_LOGO->geometry()));

    // Six categories, each profile under its own.
    const QList<QAction *> categories = form.PROMenu->actions();
    // An assertion rather than an expectation, because the lines below index into this list.
    ASSERT_EQ(categories.size(), 6);
    QStringList names;
    for (QAction *category : categories) {
        names << category->objectName();
    }
    EXPECT_EQ(names, (QStringList{"R0", "R1", "R2", "R3", "R4", "R5"}));
    EXPECT_EQ(categories[1]->text(), QStringLiteral("iPad Video"));
    ASSERT_EQ(categories[1]->menu()->actions().size(), 1);
    EXPECT_EQ(categories[1]->menu()->actions()[0]->objectName(), QStringLiteral("C0"));
    EXPECT_EQ(categories[2]->menu()->actions()[0]->objectName(), QStringLiteral("C1"));
    // R0 holds the recent profiles, and without a Setup.ini there are none.
    EXPECT_TRUE(categories[0]->menu()->actions().isEmpty());
}

TEST_F(MainWindowTest, FormCreateReadsTheSettingsFile)
{
    // The catalogue has two profiles, 0 and 1. Slot 1 gives H1, slot 2 is empty with -1, slot 3
    // names 7, which does not exist, and slot 4 gives H0, so the menu reads H1, H0.
    ASSERT_TRUE(apptest::writeFile(folder.file("Setup.ini"), "[Setup]\r\nOutputDir=/srv/videos/out\r\n"
                                                             "[ProFiles]\r\nDefault=1\r\nRecent_1=1\r\n"
                                                             "Recent_2=-1\r\nRecent_3=7\r\nRecent_4=0\r\n"));
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    EXPECT_EQ(form.video_name1->text(), QStringLiteral("/srv/videos/out"));
    EXPECT_EQ(form.CurrentProfile, 1);
    EXPECT_EQ(form.CurrentCategory, 2);
    EXPECT_EQ(form.CurrentProfileName, QStringLiteral("iPod MP3 Audio"));
    // Recent slots in order; an empty slot and one naming no profile are left out.
    QStringList recent;
    for (QAction *item : form.PROMenu->actions()[0]->menu()->actions()) {
        recent << item->objectName();
    }
    EXPECT_EQ(recent, (QStringList{"H1", "H0"}));
}

TEST_F(MainWindowTest, ControlsAndMenusStartInTheirLoadStates)
{
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    // An action with the caption and enabled state expected right after start-up, while the job
    // list is still empty.
    struct Item {
        QAction *action;
        const char *caption;
        bool enabled;
    };
    const Item items[] = {
        {form.N1231, "Add Files", true},
        {form.N34531, "Add Folder", true},
        {form.Information1, "Information", false},
        {form.N5671, "Preferences...", true},
        {form.SendToTray1, "Send to Tray", true},
        {form.Exit1, "Exit", true},
        {form.Remove2, "Remove", false},
        {form.Clear1, "Clear", false},
        {form.SelectAll1, "Select All", false},
        {form.ProfileSettings1, "Profile Settings", false},
        {form.CheckAll1, "Check All", false},
        {form.UncheckAll1, "Uncheck All", false},
        {form.casdf1, "Add Profile", false},
        {form.Merge1, "Merge", false},
        {form.Clip1, "Clip", false},
        {form.Crop1, "Crop", false},
        {form.Effects1, "Effects", false},
        {form.StartConversion1, "Start Conversion", true},
        {form.HomePage1, "Home Page", true},
        {form.ProductPage1, "Product Page", true},
        {form.Help2, "Help", true},
        {form.Email1, "Email", true},
        {form.About1, "About", true},
    };
    for (const Item &item : items) {
        // Stops here on a null action, as the next lines dereference it.
        ASSERT_NE(item.action, nullptr) << item.caption;
        EXPECT_EQ(item.action->text(), QString::fromLatin1(item.caption));
        EXPECT_EQ(item.action->isEnabled(), item.enabled) << item.caption;
        // Finding the same pointer by name shows that the action belongs to the form's object tree
        // and that its object name leads to no other action.
        EXPECT_EQ(form.findChild<QAction *>(item.action->objectName()), item.action);
    }
    // After Done: six radio items, "No Action" checked at every start.
    const QList<QAction *> afterDone = form.AfterDone1->actions();
    ASSERT_EQ(afterDone.size(), 6);
    EXPECT_TRUE(form.NoActions1->isChecked());
    EXPECT_TRUE(form.AfterDoneGroup->isExclusive());
    EXPECT_EQ(form.ExitandOpenDestinaltionFolder1->text(), QStringLiteral("Exit and Open Destination Folder"));

    // Job list columns: captions and the fixed widths.
    QStringList captions;
    for (int column = 0; column < 6; ++column) {
        captions << form.Tree1->model()->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(captions, (QStringList{"File Name", "Duration", "Size", "Profile", "Estimated Size", "States"}));
    EXPECT_EQ(form.Tree1->header()->sectionSize(0), 180);
    EXPECT_EQ(form.Tree1->header()->sectionSize(1), 60);
    EXPECT_EQ(form.Tree1->header()->sectionSize(2), 60);
    EXPECT_EQ(form.Tree1->header()->sectionSize(4), 86);

    // Picture buttons: only the run and snapshot-folder buttons animate.
    for (TYCLButton *button : form.findChildren<TYCLButton *>()) {
        const bool animated = button == form.YCLButton_RUN || button == form.YCLButton_open;
        EXPECT_EQ(button->Ani(), animated) << button->objectName().toStdString();
    }
    EXPECT_EQ(form.Panel1->size(), QSize(280, 209));
    EXPECT_FALSE(form.YCLButton_play->isEnabled());
    EXPECT_TRUE(form.YCLButton_open->isEnabled());
    // The form is never shown here, so isVisible() would be false for every child; isHidden()
    // tells whether this one was hidden explicitly.
    EXPECT_TRUE(form.mmoLog->isHidden());
    EXPECT_FALSE(form.Timer_close->isActive());
    EXPECT_EQ(form.Timer_close->interval(), 1000);
}

// The engine's Tag at the moment of closing, and whether closing must then release the engine.
struct CloseCase {
    const char *name;
    int tag;
    bool engineReleased;
};

class FormCloseTest : public MainWindowTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(FormCloseTest, MutesThePlayerAndReleasesTheEngineOnlyAfterARun)
{
    const CloseCase c = GetParam();
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    // Stands in for a real run: only the Tag tells FormClose's code which state it is in.
    form.FFVCL->Tag = c.tag;
    // A volume other than 0 first, so that the 0 read after closing proves the muting.
    form.FFPlayer->SetAudioVolume(100);
    bool terminateHandlerKept = false;
    // The flag turns true only if the handler is called, which closing must not do. Whether the
    // handler is still installed is checked separately, through OnTerminate itself.
    form.FFVCL->OnTerminate = [&terminateHandlerKept](engine::TFFmpegVCL *, const engine::TTerminateInfo &) {
        terminateHandlerKept = true;
    };

    form.close();

    EXPECT_EQ(form.FFPlayer->AudioVolume(), 0);
    EXPECT_EQ(form.FFVCL->Tag, -1);
    // A release shows in two places: Probe becomes null and OnTerminate is emptied. With Tag -1
    // both stay as they were, while Tag ends at -1 in all three cases.
    EXPECT_EQ(form.Probe == nullptr, c.engineReleased);
    EXPECT_EQ(static_cast<bool>(form.FFVCL->OnTerminate), !c.engineReleased);
    EXPECT_FALSE(terminateHandlerKept);
}

INSTANTIATE_TEST_SUITE_P(Tags, FormCloseTest,
                         ::testing::Values(CloseCase{"NeverStarted", -1, false}, CloseCase{"RunEnded", 0, true},
                                           CloseCase{"RunGoing", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CloseTimerClosesTheWindow)
{
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    form.show();
    ASSERT_TRUE(form.isVisible());
    // Calls the timer's handler directly instead of waiting out its 1000 ms interval. The window
    // was shown first, so its disappearance can only come from this call.
    form.Timer_closeTimer();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.FFPlayer->AudioVolume(), 0);
}

} // namespace

namespace {

TEST_F(MainWindowTest, StartUpRemovesTemporaryFilesOfAnInterruptedSettingsWrite)
{
    ASSERT_TRUE(apptest::writeFile(folder.file("Setup.ini"), "[Setup]\nOutputDir=/videos/out\n"));
    // Both extra files begin with Setup.ini and end in six characters, so neither the prefix nor
    // the length of the suffix is enough to tell the leftover from a file that must be kept.
    ASSERT_TRUE(apptest::writeFile(folder.file("Setup.ini.Xy12Ab"), "[Setup]\nOutputDir=/half"));
    ASSERT_TRUE(apptest::writeFile(folder.file("Setup.ini.backup"), "kept"));
    TForm1 form(folder.path());
    ASSERT_TRUE(form.created());
    EXPECT_FALSE(QFile::exists(folder.file("Setup.ini.Xy12Ab")));
    EXPECT_TRUE(QFile::exists(folder.file("Setup.ini.backup")));
    // The complete settings file survives the clean-up and is the one read, not the leftover with
    // /half.
    EXPECT_EQ(form.video_name1->text(), "/videos/out");
}

} // namespace
