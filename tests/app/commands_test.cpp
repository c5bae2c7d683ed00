/*
 * Works the main window's commands through its actions, timers and dialogs and reads the results
 * from widget states and from the recorders, which list what reached the shell, the power control
 * and the message boxes. CommandsTest builds a window with three dialogs on a private program
 * folder for each test, and TrayTest goes on from there to a window already in the tray. The
 * dialogs are connected in a later turn of the event loop, so a fresh window is made with
 * makeWindows(). Commands that open a modal dialog block, so their checks are queued beforehand.
 */
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "app/tform1.h"
#include "app/tform_about.h"
#include "convert/tform_convert.h"
#include "engine/ffmpegvcl.h"
#include "engine/player.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "widgets/productinfo.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the event loop until the condition holds or the time is up.
using testsupport::waitFor;

void runEventsFor(int ms)
{
    waitFor([] { return false; }, ms);
}

// Sends the events straight to the widget, so they are handled before click() returns. The button
// state is the one after each event: left on the press, none on the release.
void click(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Each test gets its own recorders, folder and window. The window is declared last and so would be
// destroyed first, while the recorders and the folder it works with still exist.
class CommandsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testrec::ensureApplication();
        // Tests close the main window and go on using the application, so closing the last window
        // must not quit it.
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(program.isValid());
        makeWindows();
    }

    void TearDown() override
    {
        form.reset();
        QCoreApplication::processEvents();
    }

    // The main window and the dialogs this Part uses, made the way start-up makes them.
    void makeWindows()
    {
        form = std::make_unique<TForm1>(program.path());
        form->Form_Convert = new TForm_Convert(form.get());
        form->Form_Preferences = new TForm_Preferences(program.path(), form.get());
        form->Form_About = new TForm_About(form.get());
        QCoreApplication::processEvents(); // the dialogs get connected once the loop turns
        // Messages from start-up must not count in a test. Only this list is cleared: shell and
        // power calls add up across windows until a test clears them itself.
        rec.messages.shown.clear();
    }

    QStringList checkedAfterDoneItems() const
    {
        // Collects all checked items and not just the first, so comparing with a one-name list
        // also fails when two are checked or none is.
        QStringList names;
        for (int i = 0; i < 6; ++i) {
            if (form->afterDoneItem(i)->isChecked()) {
                names.append(form->afterDoneItem(i)->objectName());
            }
        }
        return names;
    }

    testrec::Recorders rec;
    testsupport::ProgramFolder program;
    std::unique_ptr<TForm1> form;
};

// Indexed by the after-done number, which is also the row in ComboBox1. The texts are object names
// compared letter for letter, so their spelling has to stay in step with the menu items.
const char *const AfterDoneNames[] = {
    "NoActions1", "Exit3", "OpenDestinationFolder1", "ExitandOpenDestinaltionFolder1", "RestartComputer1", "ShutDown1"};

} // namespace

TEST_F(CommandsTest, AfterDoneStartsAtNoAction)
{
    EXPECT_EQ(form->Form_Preferences->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(checkedAfterDoneItems(), QStringList{"NoActions1"});
    EXPECT_TRUE(form->AfterDoneGroup->isExclusive());
}

TEST_F(CommandsTest, MenuChoiceShowsInThePreferencesList)
{
    for (int i = 0; i < 6; ++i) {
        form->afterDoneItem(i)->trigger();
        EXPECT_EQ(form->Form_Preferences->ComboBox1->currentIndex(), i) << AfterDoneNames[i];
        EXPECT_EQ(checkedAfterDoneItems(), QStringList{AfterDoneNames[i]});
    }
    form->ShutDown1->trigger();
    EXPECT_EQ(form->Form_Preferences->ComboBox1->currentText(), "Shut Down");
}

TEST_F(CommandsTest, PreferencesListChoiceChecksTheMenuItem)
{
    // Starts at 1 because row 0 is already current and setting it again would signal no change;
    // each number differs from the one before it.
    for (const int i : {1, 4, 2, 5, 3, 0}) {
        form->Form_Preferences->ComboBox1->setCurrentIndex(i);
        EXPECT_EQ(checkedAfterDoneItems(), QStringList{AfterDoneNames[i]});
    }
    // "Default" and "Cancel" set the list from code; the menu follows them too.
    form->Form_Preferences->FormActivate();
    form->Form_Preferences->ComboBox1->setCurrentIndex(1);
    form->Form_Preferences->DefaultButton->click();
    EXPECT_EQ(checkedAfterDoneItems(), QStringList{"NoActions1"});
    // FormActivate() is called by hand because the dialog is not shown. It notes row 5 as the
    // state to go back to, so Cancel drops the later row 2 and the menu returns to ShutDown1.
    form->Form_Preferences->ComboBox1->setCurrentIndex(5);
    form->Form_Preferences->FormActivate();
    form->Form_Preferences->ComboBox1->setCurrentIndex(2);
    form->Form_Preferences->button_cancel->click();
    EXPECT_EQ(checkedAfterDoneItems(), QStringList{"ShutDown1"});
}

TEST_F(CommandsTest, AfterDoneChoiceIsNoActionAfterARestart)
{
    form->ShutDown1->trigger();
    // A second window on the same program folder stands for the next start; a choice kept on disk
    // would show up in it.
    makeWindows();
    EXPECT_EQ(form->Form_Preferences->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(checkedAfterDoneItems(), QStringList{"NoActions1"});
    const QString setup = settings::SetupIni::pathFor(program.path());
    if (QFile::exists(setup)) {
        QFile f(setup);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("AfterDone"));
    }
}

TEST_F(CommandsTest, RunAfterDoneActionForEveryIndex)
{
    // The power text is the call the recorder should list, empty when none is expected. Index 3
    // joins the effects of 1 and 2; 4 and 5 leave the window open and act after a delay.
    struct Case {
        int index;
        bool opensFolder;
        bool closesWindow;
        QString power;
    };
    const Case cases[] = {
        {0, false, false, ""}, {1, false, true, ""},        {2, true, false, ""},
        {3, true, true, ""},   {4, false, false, "reboot"}, {5, false, false, "powerOff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        makeWindows();
        rec.shell.opened.clear();
        rec.power.calls.clear();
        form->video_name1->setText(program.file("Output"));
        form->show();
        form->Form_Convert->show(); // the progress dialog at the end of a run
        form->Form_Convert->Button_SP->setText("Finish");

        QElapsedTimer clock;
        clock.start();
        form->RunAfterDoneAction(c.index);

        EXPECT_EQ(rec.shell.opened, c.opensFolder ? QStringList{program.file("Output")} : QStringList{});
        EXPECT_EQ(form->Timer_close->isActive(), c.closesWindow);
        EXPECT_EQ(form->Form_Convert->isVisible(), !c.closesWindow) << "exiting finishes the progress dialog";
        EXPECT_TRUE(rec.power.calls.isEmpty()) << "nothing happens before the delay";
        if (c.closesWindow) {
            EXPECT_EQ(form->Timer_close->interval(), 1000);
            EXPECT_TRUE(form->isVisible()) << "the window closes after the event returns";
            EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }));
            // A coarse Qt timer, the default kind, may be 5% off, so 1000 ms can end after 950;
            // the bound leaves room for that.
            EXPECT_GE(clock.elapsed(), 900);
        }
        if (!c.power.isEmpty()) {
            ASSERT_NE(form->shutdownNotice(), nullptr);
            auto *notice = qobject_cast<QMessageBox *>(form->shutdownNotice());
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisible());
            EXPECT_EQ(notice->text(), "ShutDown!");
            EXPECT_TRUE(waitFor([&] { return !rec.power.calls.isEmpty(); }));
            EXPECT_GE(clock.elapsed(), 950) << "one second's notice";
            EXPECT_EQ(rec.power.calls, QStringList{c.power});
            EXPECT_TRUE(form->isVisible());
        } else {
            // Index 0 is watched for 1200 ms, longer than the one-second delay of the closing and
            // power cases, to show that nothing was merely late.
            runEventsFor(c.index == 0 ? 1200 : 0);
            EXPECT_TRUE(rec.power.calls.isEmpty());
            EXPECT_EQ(form->shutdownNotice(), nullptr);
        }
        if (c.index == 0) {
            EXPECT_TRUE(form->isVisible());
            EXPECT_FALSE(form->Timer_close->isActive());
        }
    }
}

TEST_F(CommandsTest, FileExitClosesTheMainWindow)
{
    form->show();
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(rec.messages.shown.isEmpty());
}

TEST_F(CommandsTest, HelpMenuAsksTheShell)
{
    const app::ProductInfo product = app::productInfo(program.path());
    form->HomePage1->trigger();
    form->ProductPage1->trigger();
    form->Help2->trigger();
    form->Email1->trigger();
    // The recorder keeps the order of the calls, so each command is checked against its own
    // address. The comparison is case-sensitive, so the upper-case prefix counts.
    EXPECT_EQ(rec.shell.opened, (QStringList{product.homePage, product.productPage, program.file("Help.html"),
                                             "MAILTO:" + product.supportEmail}));
    EXPECT_TRUE(rec.messages.shown.isEmpty());
}

TEST_F(CommandsTest, ProductAddressesComeFromProductIni)
{
    // The file is written after the window was made and the commands still use it, so the values
    // are read when a command runs and not at start-up.
    QFile f(program.file("Product.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Product]\nHomePage=https://home.test/\nSupportEmail=help@home.test\nProductPage=\n");
    f.close();
    form->HomePage1->trigger();
    form->Email1->trigger();
    form->ProductPage1->trigger();
    // ProductPage is blank and the update host is not in the file at all; both fall back to the
    // defaults.
    EXPECT_EQ(rec.shell.opened,
              (QStringList{"https://home.test/", "MAILTO:help@home.test", app::defaultProductInfo().productPage}));
    EXPECT_EQ(app::productInfo(program.path()).updateHost, app::defaultProductInfo().updateHost);
}

TEST_F(CommandsTest, AboutIsShownModallyInTheMiddleOfTheScreen)
{
    QRect shownAt;
    bool wasModal = false;
    // trigger() below does not return until the dialog is closed. The timer is queued first and
    // fires inside the dialog's own loop, where it takes its readings and then presses OK; without
    // that press the test would hang.
    QTimer::singleShot(0, [&] {
        wasModal = form->Form_About->isModal() && form->Form_About->isVisible();
        // The window's outer position, placed with the dialog's own size.
        shownAt = QRect(form->Form_About->frameGeometry().topLeft(), form->Form_About->size());
        form->Form_About->Button_OK->click();
    });
    form->About1->trigger();
    EXPECT_TRUE(wasModal);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Both halves are rounded down separately: a dialog 301 wide on a screen of 1920 stands at 960
    // - 150 = 810, where (1920 - 301) / 2 would give 809.
    EXPECT_EQ(shownAt.x(), screen.width() / 2 - shownAt.width() / 2);
    EXPECT_EQ(shownAt.y(), screen.height() / 2 - shownAt.height() / 2);
    EXPECT_FALSE(form->Form_About->isVisible());
}

TEST_F(CommandsTest, PreferencesMenuShowsTheDialogModally)
{
    bool wasShown = false;
    QTimer::singleShot(0, [&] {
        wasShown = form->Form_Preferences->isVisible() && form->Form_Preferences->isModal();
        form->Form_Preferences->Button_OK->click();
    });
    form->N5671->trigger();
    EXPECT_TRUE(wasShown);
}

TEST_F(CommandsTest, TrayIconIsHiddenAtLoadAndAnyButtonOpensItsMenu)
{
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    EXPECT_EQ(form->TrayIcon1->contextMenu(), nullptr) << "the menu is never opened by the icon itself";
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        SCOPED_TRACE(int(reason));
        // Hidden before each round, so that a visible menu is the work of this signal and not of
        // the last one.
        form->TrayPopupMenu2->hide();
        emit form->TrayIcon1->activated(reason);
        EXPECT_TRUE(form->TrayPopupMenu2->isVisible());
    }
    QStringList items;
    for (QAction *a : form->TrayPopupMenu2->actions()) {
        if (!a->isSeparator()) {
            items.append(a->text());
        }
    }
    EXPECT_EQ(items, (QStringList{"Open Window", "Pause", "Exit"}));
    // The menu is still open from the last round, so this also shows that a double click closes
    // it.
    emit form->TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(form->TrayPopupMenu2->isVisible());
}

TEST_F(CommandsTest, OpenWindowBringsTheProgramAndItsProgressDialogBack)
{
    form->show();
    form->Form_Convert->show();
    form->sendToTray();
    // Without a tray on the platform the window does not go into it, so these two checks are made
    // only when it did. What follows OpenWindow1 must hold in both cases.
    if (form->isInTray()) {
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(form->TrayIcon1->isVisible());
    }
    form->OpenWindow1->trigger();
    EXPECT_FALSE(form->isInTray());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    EXPECT_TRUE(form->Form_Convert->isVisible());
    EXPECT_FALSE(form->Form_Convert->isMinimized());

    // A progress dialog that was not open stays closed.
    form->Form_Convert->hide();
    form->sendToTray();
    emit form->TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Form_Convert->isVisible());
}

TEST_F(CommandsTest, TrayExitWithoutARunEndsWithoutAQuestion)
{
    // The exit command tells from Tag whether a run is on: -1 and 0 both count as none and close
    // the window at once, while 1 leads to the question.
    for (const int tag : {-1, 0}) {
        makeWindows();
        form->show();
        form->FFVCL->Tag = tag;
        form->Exit2->trigger();
        EXPECT_FALSE(form->isVisible()) << tag;
        EXPECT_TRUE(rec.messages.shown.isEmpty()) << tag;
    }
}

TEST_F(CommandsTest, TrayExitDuringARunAsksWhilePausedAndCancelGoesOn)
{
    form->show();
    form->Form_Convert->show();
    form->FFVCL->Tag = 1;
    bool pausedWhileAsking = false;
    rec.messages.answer = app::IMessages::Answer::Cancel;
    // The pause lasts only while the question is up, so it is read from inside the message; once
    // trigger() returns, Cancel has already resumed the run.
    rec.messages.onShow = [&] { pausedWhileAsking = form->FFVCL->Paused(); };
    form->Exit2->trigger();
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(rec.messages.shown[0].kind, app::IMessages::Kind::Warning);
    EXPECT_EQ(rec.messages.shown[0].buttons, app::IMessages::Buttons::OkCancel);
    EXPECT_EQ(rec.messages.shown[0].text, "Are you sure to stop converting?\rUnfinished-conversion file in some "
                                          "formats cannot be played properly.");
    EXPECT_TRUE(pausedWhileAsking);
    EXPECT_FALSE(form->FFVCL->Paused());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Form_Convert->isVisible());
}

TEST_F(CommandsTest, TrayExitDuringARunAnsweredOkStopsAndClosesTheProgressDialog)
{
    form->show();
    form->Form_Convert->show();
    form->FFVCL->Tag = 1;
    rec.messages.answer = app::IMessages::Answer::Ok;
    form->Exit2->trigger();
    EXPECT_EQ(rec.messages.shown.size(), 1);
    EXPECT_FALSE(form->Form_Convert->isVisible());
    EXPECT_FALSE(form->FFVCL->Working());
}

TEST(AboutDialog, ShowsVersionAndAddresses)
{
    testrec::ensureApplication();
    testrec::Recorders rec;
    TForm_About about;
    const app::ProductInfo product = app::productInfo();
    EXPECT_EQ(about.objectName(), "Form_About");
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.ver->text(), "2.0");
    bool hasVersionCaption = false;
    for (const QLabel *label : about.findChildren<QLabel *>()) {
        hasVersionCaption = hasVersionCaption || label->text() == "Version";
    }
    EXPECT_TRUE(hasVersionCaption);
    EXPECT_EQ(about.Label1->text(), product.supportEmail);
    EXPECT_EQ(about.Label2->text(), product.homePage);
    EXPECT_EQ(about.Button_OK->text(), "OK");
    EXPECT_FALSE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinMaxButtonsHint);
    about.show();
    EXPECT_EQ(about.minimumSize(), about.maximumSize()) << "fixed size";
    about.accept();
}

TEST(AboutDialog, AddressLabelsAreLinksThatLightUpUnderTheMouse)
{
    testrec::ensureApplication();
    testrec::Recorders rec;
    TForm_About about;
    about.show();
    // A style's colours reach the palette only once the widget is polished, so that is forced
    // before reading the colour of the role the label paints its text with.
    const auto colourOf = [](QLabel *label) {
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    };
    for (QLabel *label : {about.Label1, about.Label2}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_TRUE(label->font().underline());
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(colourOf(label), QColor(115, 137, 202));
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(label, &enter);
        EXPECT_EQ(colourOf(label), QColor(185, 207, 252));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(label, &leave);
        EXPECT_EQ(colourOf(label), QColor(115, 137, 202));
    }
    click(about.Label1);
    click(about.Label2);
    // The label shows the bare address and the click puts the prefix in front, in lower case here,
    // unlike the Email1 command.
    EXPECT_EQ(rec.shell.opened, (QStringList{"mailto:" + about.Label1->text(), about.Label2->text()}));
    about.Button_OK->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

namespace {

// The main window sent to the tray on a desktop that has one (the offscreen
// platform has none: the answer is put in place), its quitting recorded.
class TrayTest : public CommandsTest
{
  protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        prepare();
    }

    // Kept apart from SetUp() because a window made later by makeWindows() has none of these hooks
    // and is not in the tray; a test calls prepare() again for it.
    void prepare()
    {
        quits = 0;
        form->TrayAvailable = [] { return true; };
        form->QuitApplication = [this] { ++quits; };
        form->show();
        // A volume other than 0, so that the 0 read after an exit shows that closing changed it.
        form->FFPlayer->SetAudioVolume(90);
        form->sendToTray();
        ASSERT_TRUE(form->isInTray());
        ASSERT_FALSE(form->isVisible());
        ASSERT_TRUE(form->TrayIcon1->isVisible());
    }

    int quits = 0;
};

} // namespace

TEST_F(TrayTest, EveryExitFromTheTrayEndsTheProgram)
{
    struct Way {
        const char *name;
        std::function<void(TForm1 &)> exit;
    };
    const Way ways[] = {
        {"tray Exit", [](TForm1 &f) { f.Exit2->trigger(); }},
        {"File > Exit", [](TForm1 &f) { f.Exit1->trigger(); }},
        {"close timer after an exiting after-done action", [](TForm1 &f) { f.Timer_closeTimer(); }},
        {"tray Exit during a run answered OK, then the run's end",
         [](TForm1 &f) {
             f.FFVCL->Tag = 1;
             f.Exit2->trigger();
             // The progress dialog closed; what follows its modal showing.
             if (f.isInTray()) {
                 // Called just when the window is still in the tray, so the end is not run a
                 // second time if Exit2 already did it.
                 f.EndProgram();
             }
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        makeWindows();
        prepare();
        way.exit(*form);
        EXPECT_EQ(quits, 1) << "the event loop must end";
        EXPECT_EQ(form->FFPlayer->AudioVolume(), 0) << "FormClose ran";
        EXPECT_FALSE(form->TrayIcon1->isVisible());
        EXPECT_FALSE(form->isInTray());
        // "Open Window" cannot bring back a closed window.
        form->OpenWindow1->trigger();
        EXPECT_FALSE(form->isVisible());
        form->EndProgram();
        EXPECT_EQ(quits, 1) << "ends once";
    }
}

TEST_F(TrayTest, TrayExitLeavesTheRealEventLoop)
{
    form->QuitApplication = [] { QCoreApplication::quit(); };
    bool timedOut = false;
    // quit() works only on a running loop, so the exit is queued first and runs once exec() has
    // started.
    QTimer::singleShot(0, form.get(), [this] { form->Exit2->trigger(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    // Guards against a hang: if Exit2 does not end the loop, this does so after 5 seconds and
    // marks the test as failed.
    safety.start(5000);
    QCoreApplication::exec();
    EXPECT_FALSE(timedOut) << "the program stayed alive in the tray";
}

TEST_F(TrayTest, SecondStartRestoresTheProgramFromTheTray)
{
    form->restoreAndActivate();
    EXPECT_FALSE(form->isInTray());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
}

TEST_F(TrayTest, RestoringIsNotANewShowing)
{
    form->restoreFromTray();
    // Moves the window away from its centred place. After another trip to the tray it must still
    // stand there; a showing that centred it again would give a different position.
    form->move(form->pos() + QPoint(37, 23));
    const QPoint moved = form->pos();
    form->sendToTray();
    form->restoreFromTray();
    EXPECT_EQ(form->pos(), moved) << "FormShow ran again and re-centred the window";
}

TEST_F(CommandsTest, SendToTrayFromTheFileMenuAndByMinimising)
{
    int quits = 0;
    form->QuitApplication = [&quits] { ++quits; };
    const QList<QAction *> file = form->File1->actions();
    const qsizetype at = file.indexOf(form->SendToTray1);
    // indexOf() gives -1 for a missing entry, which would pass the comparison with Exit1 below.
    ASSERT_GE(at, 0);
    EXPECT_EQ(form->SendToTray1->text(), "Send to Tray");
    EXPECT_LT(at, file.indexOf(form->Exit1));

    // With a tray the window is hidden and the icon shown; without one it is just minimised. Both
    // must come back through the same restoreFromTray().
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        form->TrayAvailable = [tray] { return tray; };
        form->show();
        form->SendToTray1->trigger();
        EXPECT_EQ(form->isInTray(), tray);
        EXPECT_EQ(form->TrayIcon1->isVisible(), tray);
        EXPECT_TRUE(tray ? !form->isVisible() : form->isMinimized());
        form->restoreFromTray();
        ASSERT_TRUE(form->isVisible());
        ASSERT_FALSE(form->isMinimized());

        form->showMinimized();
        // The change of state is acted on when its event arrives, so the loop needs a moment.
        runEventsFor(50);
        EXPECT_EQ(form->isInTray(), tray) << "minimising";
        // Qt counts a minimised window as visible, so without a tray this is true although the
        // window is minimised.
        EXPECT_EQ(form->isVisible(), !tray);
        form->restoreFromTray();
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->isMinimized());
    }
    EXPECT_EQ(quits, 0);
}

TEST_F(CommandsTest, PlayerAndClipEntriesWithNoJobDoNothing)
{
    // Even when enabled by force, with no job focused these entries neither
    // open anything nor show a message.
    for (QWidget *w : std::initializer_list<QWidget *>{form->YCLButton_play, form->YCLButton_shot, form->button_clip}) {
        // click() and trigger() do nothing on a disabled control, so without this the test would
        // pass without reaching the handlers.
        w->setEnabled(true);
    }
    form->Clip1->setEnabled(true);
    form->AddClip1->setEnabled(true);
    const std::function<void()> uses[] = {
        [this] { form->YCLButton_play->click(); }, [this] { form->YCLButton_shot->click(); },
        [this] { form->button_clip->click(); },    [this] { form->Clip1->trigger(); },
        [this] { form->AddClip1->trigger(); },
    };
    for (const auto &use : uses) {
        rec.messages.shown.clear();
        use();
        EXPECT_TRUE(rec.messages.shown.isEmpty());
        EXPECT_TRUE(form->FFPlayer->Paused());
        EXPECT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
    }
}
