// The main window as a desktop application, on a private program folder and
// a 1920 x 1080 offscreen screen: the menu shortcuts and the player's keys,
// Tab through every control, names and tips of the picture-only controls, the
// layout as the window grows, and its size, place and maximised state kept in
// Setup.ini from one start to the next.
#include "../settings/inireader.h"
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "app/windowplacement.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "editors/tform_clip.h"
#include "engine/player.h"
#include "jobs/jobmodel.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "widgets/tyclbutton.h"
#include "widgets/tyclimage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::waitFor;

// Each test starts with a shown and active window that has the merge and clip dialogs as well.
// Quitting is only counted and no tray is reported, so a test can end the program and still check
// the window.
class DesktopWindowTest : public testwindow::MainWindowTest
{
  protected:
    // Set before the first window of the suite is made, so that SDL uses its dummy audio output
    // and the player needs no sound device.
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }

    void SetUp() override
    {
        start([](TForm1 &form) {
            form.Form_Merge = new TForm_Merge(&form);
            form.Form_clip = new TForm_clip(&form);
        });
        form->QuitApplication = [this] { ++quits; };
        form->TrayAvailable = [] { return false; };
        showActive(*form);
    }

    // Key presses are meant for the active window, so a test calls this again after a dialog has
    // closed.
    static void showActive(QWidget &window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The offscreen platform may leave a closed dialog as the application's active window.
        if (QApplication::activeWindow() != &window) {
            QApplication::setActiveWindow(&window);
        }
        ASSERT_EQ(QApplication::activeWindow(), &window);
    }

    QString clip(const QString &name, double seconds = 1.0)
    {
        const QString path = media.filePath(name);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the latter; a
        // failed clip is reported and its path returned all the same.
        EXPECT_TRUE(testsupport::makeClip(path, seconds, QStringLiteral("320x240"), 44100, {"-shortest"}));
        return path;
    }

    void add(const QStringList &files)
    {
        form->CurrentProfile = profile(QStringLiteral("iPod MPEG-4 Video (320x240)"));
        // The list is captured by value, since the form keeps this function after add() has
        // returned.
        form->ChooseFiles = [files] { return files; };
        form->N1231Click();
        QCoreApplication::processEvents();
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The focus widget is looked up afresh for each key, as with a real keyboard, so a Tab
        // pressed before decides where the next key goes. With no focus widget the window itself
        // gets the key.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        QCoreApplication::processEvents();
    }

    int quits = 0;
};

TEST_F(DesktopWindowTest, MenusShowTheirShortcuts)
{
    // Pointers to members let the table name the actions apart from any window; the loop applies
    // them to this form.
    const struct {
        QAction *TForm1::*item;
        const char *keys;
    } cases[] = {
        {&TForm1::N1231, "Ctrl+O"},         {&TForm1::N34531, "Ctrl+Shift+O"}, {&TForm1::Information1, "Ctrl+I"},
        {&TForm1::N5671, "Ctrl+,"},         {&TForm1::Exit1, "Ctrl+Q"},        {&TForm1::StartConversion1, "Ctrl+Return"},
        {&TForm1::Remove2, "Del"},          {&TForm1::SelectAll1, "Ctrl+A"},   {&TForm1::Help2, "F1"},
    };
    for (const auto &c : cases) {
        QAction *item = (*form).*(c.item);
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.keys))
            << item->objectName().toStdString();
    }
}

TEST_F(DesktopWindowTest, ShortcutsRunTheirCommandsFromAnywhereInTheWindow)
{
    // The steps below share one window and build on each other: the two jobs added first are
    // selected, converted and finally removed, and Ctrl+Q comes last because it closes the window.
    const QString a = clip(QStringLiteral("a.mp4"));
    const QString b = clip(QStringLiteral("b.mp4"));
    int folderAsked = 0;
    form->ChooseFolder = [&](const QString &, const QString &) {
        ++folderAsked;
        return QString();
    };
    form->CurrentProfile = profile(QStringLiteral("iPod MPEG-4 Video (320x240)"));
    form->ChooseFiles = [&] { return QStringList{a, b}; };
    form->Tree1->setFocus();

    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(form->Tree1Model->jobCount(), 2);
    press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(folderAsked, 1);

    // From the output box as well as from the list.
    form->video_name1->setFocus();
    press(Qt::Key_A, Qt::ControlModifier); // the box's own "select all" wins in a text box
    EXPECT_TRUE(form->video_name1->hasSelectedText());
    form->Tree1->setFocus();
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->selectedRows().size(), 2);

    QSignalSpy information(form->Information1, &QAction::triggered);
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(information.count(), 1);

    press(Qt::Key_F1);
    EXPECT_EQ(rec.shell.opened, QStringList{program.file(QStringLiteral("Help.html"))});

    QSignalSpy preferences(form->N5671, &QAction::triggered);
    // press() below blocks while the dialog is open, so the answer is queued first. The timer may
    // fire before the dialog is visible, hence the wait inside it.
    QTimer::singleShot(0, [&] {
        waitFor([&] { return form->Form_Preferences->isVisible(); });
        form->Form_Preferences->Button_OK->click();
    });
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(preferences.count(), 1);

    // Convert: the progress dialog comes up and the run goes to its end.
    bool finished = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Polled from inside the progress dialog's loop, as press() returns only after the dialog
        // has closed. The flag allows one click, though the poll goes on every 20 ms.
        if (form->Form_Convert->isVisible() && form->Form_Convert->Button_SP->text() == "Finish" && !finished) {
            finished = true;
            form->Form_Convert->Button_SP->click();
        }
    });
    poll.start();
    showActive(*form);
    form->Tree1->setFocus();
    press(Qt::Key_Return, Qt::ControlModifier);
    poll.stop();
    EXPECT_TRUE(finished);
    EXPECT_EQ(states(), (QStringList{"Done", "Done"}));

    // Delete follows the Remove button's rules: nothing selected, nothing removed.
    showActive(*form);
    form->Tree1->setFocus();
    // An empty selection disables the Remove button once the loop has turned; Delete must then
    // leave both jobs alone.
    form->Tree1->clearSelection();
    QCoreApplication::processEvents();
    ASSERT_FALSE(form->YCLButton_remove->isEnabled());
    press(Qt::Key_Delete);
    EXPECT_EQ(form->Tree1Model->jobCount(), 2);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Delete);
    EXPECT_EQ(form->Tree1Model->jobCount(), 0);

    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(DesktopWindowTest, PlayerKeysPlaySeekStepAndGoToTheEnds)
{
    // Twelve seconds leave room for two steps of 5 seconds from the start, with the end less than
    // one more step away.
    add({clip(QStringLiteral("twelve.mp4"), 12.0)});
    ASSERT_TRUE(form->YCLButton_play->isEnabled());
    engine::TFFPlayer &player = *form->FFPlayer;
    // A seek may finish after the key press has returned, so both are waited for: the position in
    // microseconds and the label that shows it, such as 5040000 and 00:00:05.040.
    auto at = [&](int64_t position, const char *time) {
        return waitFor([&] { return player.Position() == position && form->Label8->text() == time; });
    };

    form->Panel1->setFocus();
    ASSERT_TRUE(form->Panel1->hasFocus());
    press(Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return !player.Paused() && form->YCLButton_pause->isEnabled(); }));
    // Opening the file did not take the keyboard focus away.
    EXPECT_TRUE(form->Panel1->hasFocus());
    press(Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player.Paused() && form->YCLButton_play->isEnabled(); }));

    press(Qt::Key_Home);
    EXPECT_TRUE(at(0, "00:00:00.000"));
    // Right and Left move by 5 seconds: 0, 5000000, 10000000 and back to 5000000.
    press(Qt::Key_Right);
    EXPECT_TRUE(at(5000000, "00:00:05.000")) << player.Position();
    press(Qt::Key_Right);
    EXPECT_TRUE(at(10000000, "00:00:10.000")) << player.Position();
    press(Qt::Key_Left);
    EXPECT_TRUE(at(5000000, "00:00:05.000")) << player.Position();
    // A full stop steps one picture. At 25 a second that is 1000000 / 25 = 40000, so two steps
    // lead from 5000000 to 5080000 and the comma takes one back.
    press(Qt::Key_Period);
    EXPECT_TRUE(at(5040000, "00:00:05.040")) << player.Position();
    press(Qt::Key_Period);
    EXPECT_TRUE(at(5080000, "00:00:05.080")) << player.Position();
    press(Qt::Key_Comma);
    EXPECT_TRUE(at(5040000, "00:00:05.040")) << player.Position();
    EXPECT_TRUE(form->YCLButton_play->isEnabled());
    EXPECT_FALSE(form->YCLButton_pause->isEnabled());

    // End shows the last picture (25 pictures a second) and stays paused, also when playing.
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !player.Paused(); }));
    // The last picture begins one picture length before the end: 12000000 - 40000 = 11960000.
    press(Qt::Key_End);
    EXPECT_TRUE(at(11960000, "00:00:11.960")) << player.Position();
    EXPECT_TRUE(player.Paused());

    // The same keys on the position slider; Right stops at the end.
    form->bsSkinSlider2->setFocus();
    ASSERT_TRUE(form->bsSkinSlider2->hasFocus());
    press(Qt::Key_Right);
    // The position already has the expected value, so at() would succeed at once; the pause gives
    // a wrong seek time to show.
    QTest::qWait(200);
    EXPECT_TRUE(at(11960000, "00:00:11.960")) << player.Position();
    // Counted from the last picture and not from the end of the file: 11960000 - 5000000 =
    // 6960000.
    press(Qt::Key_Left);
    EXPECT_TRUE(at(6960000, "00:00:06.960")) << player.Position();
    press(Qt::Key_Home);
    EXPECT_TRUE(at(0, "00:00:00.000")) << player.Position();

    // On a player button Space presses that button: Stop closes the file.
    form->YCLButton_stop->setFocus();
    ASSERT_TRUE(form->YCLButton_stop->hasFocus());
    press(Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player.VideoStreamIndex() == -1 && form->YCLButton_play->isEnabled(); }));
    // With nothing open the keys do nothing.
    form->Panel1->setFocus();
    press(Qt::Key_Right);
    press(Qt::Key_Period);
    press(Qt::Key_End);
    EXPECT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_EQ(form->Label8->text(), "00:00:00.000");
}

TEST_F(DesktopWindowTest, TabGoesThroughEveryControlInOrder)
{
    add({clip(QStringLiteral("a.mp4"))});
    // The position slider and the volume have to be enabled to take part in the Tab order, so a
    // file is opened by playing it and then paused.
    form->YCLButton_playClick();
    ASSERT_TRUE(waitFor([&] { return form->bsSkinSlider2->isEnabled() && form->SOUND_VOL->isEnabled(); }));
    form->YCLButton_pauseClick();
    QCoreApplication::processEvents();

    // The full order of 25 controls. Those hidden or disabled are left out below, as Tab passes
    // over them; after a pause, for instance, YCLButton_pause is disabled.
    const QStringList order = {"Tree1",          "profile_bar",    "Video_size",      "video_quality",
                               "audio_quality",  "Button_set",     "video_name1",     "YCLButton5",
                               "bsSkinButton1",  "YCLButton_ADD1", "YCLButton_remove", "YCLButton_RUN",
                               "Panel1",         "bsSkinSlider2",  "YCLButton_play",  "YCLButton_pause",
                               "YCLButton_stop", "YCLButton_shot", "YCLButton_open",  "SOUND_ON",
                               "SOUND_VOL",      "button_clip",    "Button_Crop",     "button_effect",
                               "button_merge"};
    QStringList expected;
    for (const QString &name : order) {
        const QWidget *w = form->findChild<QWidget *>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        if (w->isVisible() && w->isEnabled()) {
            expected << name;
        }
    }
    // If nearly all controls were filtered out, the comparison below would say little, so at least
    // 20 must remain.
    ASSERT_GE(expected.size(), 20) << expected.join(' ').toStdString();

    form->Tree1->setFocus();
    QStringList visited;
    // Ends when the focus is back at the list. The limit of 25 + 3 rounds stops a Tab order that
    // does not return there, and the surplus names then fail the comparison.
    for (int i = 0; i < order.size() + 3; ++i) {
        visited << QApplication::focusWidget()->objectName();
        press(Qt::Key_Tab);
        if (QApplication::focusWidget() == form->Tree1) {
            break;
        }
    }
    EXPECT_EQ(visited, expected);

    // Nothing that takes the focus is left out.
    for (QWidget *w : form->centralWidget()->findChildren<QWidget *>()) {
        // The other direction: a named control that accepts Tab must have been visited. A widget
        // with a focus proxy passes the focus on, and one in another window has its own Tab order,
        // so both are left out.
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            !w->objectName().isEmpty() && w->window() == form.get()) {
            EXPECT_TRUE(visited.contains(w->objectName())) << w->objectName().toStdString();
        }
    }

    // Shift+Tab goes back the same way.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), expected.last());
}

TEST_F(DesktopWindowTest, PictureOnlyControlsHaveNamesAndTips)
{
    const QList<QWidget *> windows = {form.get(), form->Form_Preferences, form->Form_Merge, form->Form_clip,
                                      form->Form_Convert};
    int checked = 0;
    for (QWidget *window : windows) {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->text().isEmpty() || button->objectName().startsWith("qt_")) {
                continue; // its caption names it, or Qt's own (the menu bar's overflow arrow)
            }
            // Counted so that the test cannot pass by finding nothing to check; the end asks for
            // at least 18.
            ++checked;
            EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
            EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();
        }
        for (TYCLImage *image : window->findChildren<TYCLImage *>()) {
            if (image->focusPolicy() == Qt::NoFocus) {
                continue; // a picture, not a control
            }
            ++checked;
            EXPECT_FALSE(image->accessibleName().isEmpty()) << image->objectName().toStdString();
            EXPECT_FALSE(image->toolTip().isEmpty()) << image->objectName().toStdString();
        }
    }
    EXPECT_GE(checked, 18);
    // The two sound pictures take turns: Space on one hands the focus to the other.
    form->SOUND_ON->setFocus();
    press(Qt::Key_Space);
    EXPECT_TRUE(form->FFPlayer->Mute());
    EXPECT_TRUE(form->SOUND_OFF->hasFocus());
    press(Qt::Key_Space);
    EXPECT_FALSE(form->FFPlayer->Mute());
    EXPECT_TRUE(form->SOUND_ON->hasFocus());
}

// Geometry of every control of the work area, by object name.
QMap<QString, QRect> geometries(const TForm1 &form)
{
    QMap<QString, QRect> all;
    for (const QWidget *w : form.centralWidget()->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty()) {
            // Positions are relative to each control's own parent. Controls without a name have no
            // key to be found by and are skipped.
            all.insert(w->objectName(), w->geometry());
        }
    }
    return all;
}

TEST_F(DesktopWindowTest, TheListAndThePictureGrowTheRestKeepsItsPlace)
{
    const QMap<QString, QRect> smallest = geometries(*form);
    const QRect picture0 = form->Panel1->geometry();
    const QRect run0 = form->YCLButton_RUN->geometry();
    const QSize area0 = form->centralWidget()->size();
    // The sums below take 824 x 528 as the smallest work area, so another start size must stop the
    // test.
    ASSERT_EQ(area0, QSize(824, 528));

    const QSize sizes[] = {{1300, 900}, {1800, 700}, {900, 1000}, {1900, 1040}};
    for (const QSize &size : sizes) {
        form->resize(size);
        QCoreApplication::processEvents();
        // resize() sets the size of the whole window, menu bar included, so the extra is measured
        // on the work area: one 1300 wide gives dx = 1300 - 824 = 476.
        const QSize area = form->centralWidget()->size();
        const int dx = area.width() - 824;
        const int dy = area.height() - 528;
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(area.width()).arg(area.height()).toStdString());
        ASSERT_GT(dx, 0);
        ASSERT_GT(dy, 0);

        // The list reaches the right edge and grows down by all the extra height.
        const QRect list = form->Tree1->geometry();
        // QRect::right() is x + width - 1, so touching the edge means the area's width less 1.
        EXPECT_EQ(list.right(), area.width() - 1);
        EXPECT_EQ(list.height(), 330 + dy);
        EXPECT_GT(list.width(), 532);
        // The picture grows with its shape, beside the list.
        const QRect picture = form->Panel1->geometry();
        EXPECT_GE(picture.width(), picture0.width());
        // Whole pixels cannot keep the ratio exactly, so a difference of 0.01 is allowed.
        EXPECT_NEAR(double(picture.width()) / picture.height(), double(picture0.width()) / picture0.height(), 0.01);
        EXPECT_LT(picture.right(), list.left());
        EXPECT_LE(picture.bottom(), 6 + 209 + dy);
        // The rest keeps its size and its distance from the list's and the window's edges.
        EXPECT_EQ(form->profile_bar->size(), smallest["profile_bar"].size());
        EXPECT_EQ(form->profile_bar->y(), smallest["profile_bar"].y() + dy);
        // Measured from the list's left edge, which moves when the picture takes more width.
        EXPECT_EQ(form->profile_bar->x() - list.left(), smallest["profile_bar"].x() - smallest["Tree1"].x());
        const QRect run = form->YCLButton_RUN->geometry();
        EXPECT_EQ(run.size(), run0.size());
        // Both sides use right(), so its missing 1 cancels out and the distances to the edge
        // compare exactly.
        EXPECT_EQ(area.width() - run.right(), area0.width() - run0.right());
        EXPECT_EQ(area.height() - run.bottom(), area0.height() - run0.bottom());
        EXPECT_EQ(form->Button_set->size(), smallest["Button_set"].size());
        EXPECT_EQ(area.width() - form->bsSkinButton1->geometry().right(),
                  area0.width() - smallest["bsSkinButton1"].right());
        EXPECT_EQ(form->video_name1->height(), smallest["video_name1"].height());
        EXPECT_LT(form->video_name1->geometry().right(), form->YCLButton5->x());
        // The player's controls stay under the picture, the tools above the product name.
        EXPECT_EQ(form->YCLButton_play->y() - picture.bottom(), smallest["YCLButton_play"].y() - picture0.bottom());
        EXPECT_LT(form->button_merge->geometry().bottom(), form->findChild<QWidget *>("brand")->y());
        EXPECT_EQ(area.height() - form->findChild<QWidget *>("brand")->geometry().bottom(),
                  area0.height() - smallest["brand"].bottom());
        // The empty-list panel fills the list below its header, with its add button on it.
        EXPECT_TRUE(list.contains(form->MAIN_LOGO->geometry()));
        // The button lies on the panel, so its place is in the panel's own coordinates and is
        // compared with rect(), not geometry().
        EXPECT_TRUE(form->MAIN_LOGO->rect().contains(form->YCLButton_add->geometry()));
    }

    // Back at today's size every control is where it was; smaller is not possible.
    form->resize(form->minimumSize());
    QCoreApplication::processEvents();
    // Comparing the whole map shows that four resizes leave no rounding drift in any named
    // control.
    EXPECT_EQ(geometries(*form), smallest);
    form->resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->centralWidget()->size(), QSize(824, 528));
}

TEST_F(DesktopWindowTest, SizePlaceAndMaximisedAreKeptFromOneStartToTheNext)
{
    // Four starts follow each other on one program folder. The second and third read what the end
    // before them wrote to Setup.ini; the fourth finds a place that the test writes itself.
    const QRect placed(130, 95, 1100, 760);
    form->setGeometry(placed);
    QCoreApplication::processEvents();
    form->EndProgram();
    {
        const testrec::IniText ini = testrec::readIniText(program.file(QStringLiteral("Setup.ini")));
        EXPECT_TRUE(ini.badLines.isEmpty());
        const QMap<QString, QString> window = ini.values.value("Window");
        EXPECT_EQ(window, (QMap<QString, QString>{
                              {"Left", "130"}, {"Top", "95"}, {"Width", "1100"}, {"Height", "760"}, {"Maximized", "0"}}));
    }

    // The next start comes back there, and its first showing does not centre it.
    auto second = std::make_unique<TForm1>(program.path());
    ASSERT_TRUE(second->created());
    EXPECT_TRUE(second->placementRestored());
    EXPECT_EQ(second->geometry(), placed);
    // Each later window needs this before EndProgram(), which would otherwise reach the real quit.
    second->QuitApplication = [] {};
    second->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(second->geometry(), placed);
    // The list gets the extra height of the work area. With a menu bar of 22, say, the area is 760
    // - 22 = 738 high, 210 more than 528, and the list is 330 + 210 = 540.
    EXPECT_EQ(second->Tree1->height(), 330 + (760 - second->menuBar()->height() - 528));

    // Maximised: kept as such, with the place it returns to.
    second->showMaximized();
    ASSERT_TRUE(waitFor([&] { return second->isMaximized(); }));
    second->EndProgram();
    {
        const QMap<QString, QString> window =
            testrec::readIniText(program.file(QStringLiteral("Setup.ini"))).values.value("Window");
        // While maximised, the kept numbers are those of the normal window and not of the screen,
        // so that showNormal() has a place to return to.
        EXPECT_EQ(window.value("Maximized"), "1");
        EXPECT_EQ(window.value("Left"), "130");
        EXPECT_EQ(window.value("Width"), "1100");
        EXPECT_EQ(window.value("Height"), "760");
    }
    second.reset();
    auto third = std::make_unique<TForm1>(program.path());
    third->QuitApplication = [] {};
    // The state is already set by the constructor, before the window is shown.
    EXPECT_TRUE(third->windowState() & Qt::WindowMaximized);
    third->show();
    ASSERT_TRUE(waitFor([&] { return third->isMaximized(); }));
    third->showNormal();
    ASSERT_TRUE(waitFor([&] { return !third->isMaximized(); }));
    EXPECT_EQ(third->geometry(), placed);
    third->EndProgram();
    third.reset();

    // A place left on a screen that is gone: the window is centred as on a first start.
    settings::SetupIni(program.path()).setWindowPlacement({QRect(-4000, 300, 1000, 700), false});
    auto fourth = std::make_unique<TForm1>(program.path());
    fourth->QuitApplication = [] {};
    // From -4000 and 1000 wide the window would end near -3000, left of the screen. The kept size
    // is dropped along with the place, and the smallest is taken.
    EXPECT_FALSE(fourth->placementRestored());
    EXPECT_EQ(fourth->size(), fourth->minimumSize());
}

TEST(WindowPlacement, TheKeptPlaceIsFittedToTheScreensThereAreNow)
{
    const QSize minimum(824, 550);
    const QList<QRect> one = {QRect(0, 0, 1920, 1080)};
    // The second screen begins where the first ends, at x = 1920, and is 1280 wide, up to 3200.
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char *name;
        QRect kept;
        QList<QRect> screens;
        // No value means that the kept place is not used and the window is centred as on a first
        // start.
        std::optional<QRect> expected;
    };
    // The size is fitted, the place is not: 300 x 200 grows to 824 x 550 and 3000 x 2000 shrinks
    // to 1920 x 1080 at the same corner, but a top at -20 is refused. Sideways the window may hang
    // over the edge if enough shows: starting at 1900 on a 1920 screen leaves 20 columns and is
    // refused, 1800 leaves 120 and is kept.
    const Case cases[] = {
        {"AsItWas", QRect(100, 80, 1000, 700), one, QRect(100, 80, 1000, 700)},
        {"OnTheSecondScreen", QRect(2000, 50, 1000, 700), two, QRect(2000, 50, 1000, 700)},
        {"SecondScreenGone", QRect(2000, 50, 1000, 700), one, std::nullopt},
        {"TooSmallGrowsToTheSmallest", QRect(100, 80, 300, 200), one, QRect(100, 80, 824, 550)},
        {"TooBigShrinksToTheScreen", QRect(0, 0, 3000, 2000), one, QRect(0, 0, 1920, 1080)},
        {"TooBigForItsScreen", QRect(1920, 0, 1900, 1100), two, QRect(1920, 0, 1280, 1024)},
        {"TopAboveTheScreen", QRect(100, -20, 1000, 700), one, std::nullopt},
        {"OnlyAnEdgeShows", QRect(1900, 100, 1000, 700), one, std::nullopt},
        {"EnoughOfTheTopShows", QRect(1800, 100, 1000, 700), one, QRect(1800, 100, 1000, 700)},
        {"NoSize", QRect(100, 100, 0, 0), one, std::nullopt},
        {"NoScreens", QRect(100, 80, 1000, 700), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(app::FitWindowPlacement(c.kept, minimum, c.screens), c.expected) << c.name;
    }
}

} // namespace
