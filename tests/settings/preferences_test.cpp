/*
 * Drives the preferences dialog through its own controls and checks two things after each step:
 * the values on display and the keys in the Setup section of the file on disk. The fixture gives
 * each test its own temporary folder, replaces the folder and sound pickers with prepared answers,
 * and records message boxes and shell requests. A test writes its starting file first, then builds
 * the dialog, which loads it. Tests of Cancel also need an activation before the changes, because
 * Cancel goes back to the values held at that moment.
 */
#include "inireader.h"
#include "recorders.h"
#include "settings/radiogroup.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "widgets/tyclbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using settings::SetupIni;

namespace {

// Collects the texts in list order, so that one comparison covers wording, order and number of
// items.
QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items.append(list->itemText(i));
    }
    return items;
}

// What a user sees, in one comparable value.
struct Shown {
    // List position, not text: 0 is "No Action". It has no key in the file.
    int afterDone;
    // Position of the chosen button, 0 for "Idle" up to 5 for "Highest"; ThreadMode stores the
    // same number.
    int threadMode;
    QString snapshot;
    int format;
    int count;
    bool sound;
    QString soundFile;
    // Both halves of the clip choice are kept, although one key stores them, so that a state with
    // both or neither checked fails the comparison.
    bool accuracy;
    bool speed;
    bool update;
    // Position in the interval list: 0 is "Every Day", 1 "Every Week", 2 "Every Month".
    int interval;
    // Compares member by member, so a new field joins the comparison by itself; shown() and the
    // expected values still have to supply it.
    bool operator==(const Shown &) const = default;
};

// GoogleTest finds this operator through the namespace of Shown and prints both values with it
// when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << "{after " << s.afterDone << " prio " << s.threadMode << " snap " << s.snapshot.toStdString() << " fmt "
              << s.format << " count " << s.count << " sound " << s.sound << ' ' << s.soundFile.toStdString()
              << " clip " << s.accuracy << '/' << s.speed << " update " << s.update << ' ' << s.interval << '}';
}

// Fills Shown by position, so the order here must follow the order of its fields. Swapping two of
// the bool entries would still compile and compare the wrong controls.
Shown shown(const TForm_Preferences &d)
{
    return {d.ComboBox1->currentIndex(),
            d.grpPriority->itemIndex(),
            d.Edit2->text(),
            d.ComboBox2->currentIndex(),
            d.Edit4->value(),
            d.Sound_complete->isChecked(),
            d.Edit3->text(),
            d.Clip_1->isChecked(),
            d.Clip_2->isChecked(),
            d.update_check->isChecked(),
            d.ComboBox3->currentIndex()};
}

// GoogleTest builds a new fixture for each test, so no file, recorded call or prepared answer
// passes from one test to the next.
class PreferencesTest : public ::testing::Test
{
  protected:
    // The members are already built when this runs. The application object must exist before
    // create() makes the first widget, and a failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        testrec::ensureApplication();
        ASSERT_TRUE(dir.isValid());
    }

    QString path() const { return SetupIni::pathFor(dir.path()); }

    // Replaces the whole file, since opening for writing alone truncates it. The text reaches the
    // disk when f is closed at the end of the function, so a dialog created afterwards sees all of
    // it.
    void writeSetup(const QByteArray &text)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Reads the file again on each call, so it shows what is stored now. A missing file or section
    // gives an empty map, and a missing key an empty string.
    QMap<QString, QString> setupKeys() const { return testrec::readIniText(path()).values.value("Setup"); }

    // The picker lambdas hold a pointer to the fixture, so the dialog must not outlive it. They
    // read the prepared answers at the moment of the click, which lets a test set an answer after
    // the dialog is built.
    std::unique_ptr<TForm_Preferences> create()
    {
        auto dialog = std::make_unique<TForm_Preferences>(dir.path());
        // No test may open a real file dialog.
        dialog->pickFolder = [this](QWidget *, const QString &start) {
            folderStarts.append(start);
            return nextFolder;
        };
        dialog->pickSoundFile = [this](QWidget *, const QString &) { return nextSoundFile; };
        return dialog;
    }

    QTemporaryDir dir;
    // Being a member, it is in place before a test body creates its dialog and stays until that
    // dialog is gone.
    testrec::Recorders rec;
    // The folder each folder picker was asked to start in, in order.
    QStringList folderStarts;
    // Stays in force until the test changes it; an empty string plays the part of a cancelled
    // picker.
    QString nextFolder;
    QString nextSoundFile;
};

} // namespace

// Covers the start with no file at all. Filling the controls must not count as a change by the
// user, or the defaults would be stored and the file would exist at the end.
TEST_F(PreferencesTest, WithoutSetupIniShowsTheDefaultsAndWritesNothing)
{
    auto d = create();
    const QString p = dir.path();
    const Shown expected{0, 3, p + "/Snapshot", 0, 0, true, p + "/Complete.wav", true, false, true, 1};
    EXPECT_EQ(shown(*d), expected);
    EXPECT_EQ(d->ComboBox1->currentText(), "No Action");
    EXPECT_EQ(d->grpPriority->button(3)->text(), "Normal");
    EXPECT_EQ(d->ComboBox3->currentText(), "Every Week");
    EXPECT_TRUE(d->Edit3->isEnabled());
    EXPECT_TRUE(d->ComboBox3->isEnabled());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(rec.messages.shown.isEmpty());
}

// Compares texts to the letter, including the space after "Graphics Interchange Format GIF", so a
// caption changed in the dialog has to be changed here too.
TEST_F(PreferencesTest, ControlsCarryTheCaptionsAndItemsExactly)
{
    auto d = create();
    EXPECT_EQ(d->objectName(), "Form_Preferences");
    EXPECT_EQ(d->windowTitle(), "Preferences");
    EXPECT_EQ(itemsOf(d->ComboBox1),
              (QStringList{"No Action", "Exit", "Open Destination Folder", "Exit and Open Destinaltion Folder",
                           "Restart Computer", "Shut Down"}));
    // The order matters beyond looks: Snapshot_format stores the position, so moving an item would
    // change what existing files mean. The same goes for the interval list and the priority
    // buttons.
    EXPECT_EQ(itemsOf(d->ComboBox2), (QStringList{"JPEG (High Quality)", "Windows Bitmap BMP", "Tagged Graphics TGA",
                                                  "Tagged Image File Format TIFF", "Graphics Interchange Format GIF ",
                                                  "Portable Network Graphic PNG"}));
    EXPECT_EQ(itemsOf(d->ComboBox3), (QStringList{"Every Day", "Every Week", "Every Month"}));
    QStringList priorities;
    for (int i = 0; i < d->grpPriority->count(); ++i) {
        priorities.append(d->grpPriority->button(i)->text());
    }
    EXPECT_EQ(priorities, (QStringList{"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"}));
    EXPECT_EQ(d->grpPriority->title(), "Thread Priority");
    EXPECT_EQ(d->Sound_complete->text(), "Play sound then the conversion finished.");
    EXPECT_EQ(d->update_check->text(), "Check for updates automatically:");
    EXPECT_EQ(d->Clip_1->text(), "Accuracy");
    EXPECT_EQ(d->Clip_2->text(), "Speed");
    EXPECT_EQ(d->bsSkinButton4->text(), "Open");
    EXPECT_EQ(d->bsSkinButton1->text(), "Zero");
    EXPECT_EQ(d->Button_now->text(), "Update Now");
    EXPECT_EQ(d->DefaultButton->text(), "Default");
    EXPECT_EQ(d->Button_OK->text(), "OK");
    EXPECT_EQ(d->button_cancel->text(), "Cancel");
    EXPECT_TRUE(d->Edit2->isReadOnly());
    EXPECT_TRUE(d->Edit3->isReadOnly());
    EXPECT_TRUE(d->Edit4->isReadOnly());
    // findChild searches by object name, so this pins the name given to each widget at run time
    // and not just the member that points to it.
    for (const char *name :
         {"ComboBox1", "grpPriority", "Edit2", "YCLButton1", "bsSkinButton4", "ComboBox2", "Edit4", "bsSkinButton1",
          "Sound_complete", "Edit3", "YCLButton2", "Clip_1", "Clip_2", "update_check", "ComboBox3", "Button_now",
          "DefaultButton", "Button_OK", "button_cancel", "splash_check"}) {
        EXPECT_NE(d->findChild<QWidget *>(name), nullptr) << name;
    }
    // No title-bar buttons: OK and Cancel are the only ways out.
    const Qt::WindowFlags flags = d->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

// Each value in the file differs from its default, so a key that was not loaded would show up. The
// leading 0 in the expected value is the after-done choice, which is not in the file.
TEST_F(PreferencesTest, LoadsEveryKeyFromTheFile)
{
    writeSetup("[Setup]\nSnapshot=/media/shots\nSoundFile=/media/ding.wav\nSnapshot_count=41\n"
               "Snapshot_format=4\nThreadMode=5\nSound=0\nClipMode=0\nUpdate=0\nAutoupdate=2\n");
    auto d = create();
    const Shown expected{0, 5, "/media/shots", 4, 41, false, "/media/ding.wav", false, true, false, 2};
    EXPECT_EQ(shown(*d), expected);
    // The enabling rules hold for loaded values too.
    EXPECT_FALSE(d->Edit3->isEnabled());
    EXPECT_FALSE(d->YCLButton2->isEnabled());
    EXPECT_FALSE(d->ComboBox3->isEnabled());
}

// A lone ClipMode key has to set both buttons: 0 clears Accuracy and checks Speed.
TEST_F(PreferencesTest, ClipModeZeroShowsSpeed)
{
    writeSetup("[Setup]\nClipMode=0\n");
    auto d = create();
    EXPECT_FALSE(d->Clip_1->isChecked());
    EXPECT_TRUE(d->Clip_2->isChecked());
}

// Compares the whole section with a map of one entry, so a change that also stored some other key
// fails just as one that stored nothing.
TEST_F(PreferencesTest, EachChangeStoresItsOwnKeyAtOnce)
{
    struct Case {
        const char *what;
        std::function<void(TForm_Preferences &)> change;
        QString key;
        QString value;
    };
    // Each change moves away from the default, because setting a control to the value it already
    // has sends no change signal. The count, for example, goes from 0 to 1 and the priority from 3
    // to 0.
    const Case cases[] = {
        {"priority", [](TForm_Preferences &d) { d.grpPriority->button(0)->click(); }, "ThreadMode", "0"},
        {"format", [](TForm_Preferences &d) { d.ComboBox2->setCurrentIndex(5); }, "Snapshot_format", "5"},
        {"sound off", [](TForm_Preferences &d) { d.Sound_complete->click(); }, "Sound", "0"},
        {"speed", [](TForm_Preferences &d) { d.Clip_2->click(); }, "ClipMode", "0"},
        {"update off", [](TForm_Preferences &d) { d.update_check->click(); }, "Update", "0"},
        {"interval", [](TForm_Preferences &d) { d.ComboBox3->setCurrentIndex(2); }, "Autoupdate", "2"},
        {"no splash", [](TForm_Preferences &d) { d.splash_check->click(); }, "ShowSplash", "0"},
        {"snapshot taken", [](TForm_Preferences &d) { d.Edit4->setValue(d.Edit4->value() + 1); }, "Snapshot_count",
         "1"},
        {"folder", [](TForm_Preferences &d) { d.Edit2->setText("/media/shots"); }, "Snapshot", "/media/shots"},
        {"sound file", [](TForm_Preferences &d) { d.Edit3->setText("/media/ding.wav"); }, "SoundFile",
         "/media/ding.wav"},
    };
    for (const Case &c : cases) {
        // Must come before create(): a key left by the previous case would be loaded by the new
        // dialog and would also spoil the comparison.
        QFile::remove(path());
        auto d = create();
        c.change(*d);
        const QMap<QString, QString> expected{{c.key, c.value}};
        EXPECT_EQ(setupKeys(), expected) << c.what;
    }
}

// The choice goes out through the signal alone: both changes arrive in order, and no file appears.
TEST_F(PreferencesTest, AfterDoneChoiceIsNeverStored)
{
    auto d = create();
    QList<int> mirrored;
    QObject::connect(d.get(), &TForm_Preferences::afterDoneChanged, [&](int i) { mirrored.append(i); });
    d->ComboBox1->setCurrentIndex(5);
    d->ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(mirrored, (QList<int>{5, 1}));
    EXPECT_FALSE(QFile::exists(path()));
}

// Goes both ways, as switching the sound on again must enable the two widgets and store "1" rather
// than leave the "0".
TEST_F(PreferencesTest, SoundBoxEnablesItsFileBoxAndButton)
{
    auto d = create();
    d->Sound_complete->click();
    EXPECT_FALSE(d->Edit3->isEnabled());
    EXPECT_FALSE(d->YCLButton2->isEnabled());
    EXPECT_EQ(setupKeys().value("Sound"), "0");
    d->Sound_complete->click();
    EXPECT_TRUE(d->Edit3->isEnabled());
    EXPECT_TRUE(d->YCLButton2->isEnabled());
    EXPECT_EQ(setupKeys().value("Sound"), "1");
}

// The stored key is checked for the off state; the second click shows that the list comes back.
TEST_F(PreferencesTest, UpdateBoxEnablesTheIntervalList)
{
    auto d = create();
    d->update_check->click();
    EXPECT_FALSE(d->ComboBox3->isEnabled());
    EXPECT_EQ(setupKeys().value("Update"), "0");
    d->update_check->click();
    EXPECT_TRUE(d->ComboBox3->isEnabled());
}

// Shown has no field for this box, so its whole course is followed here: the file starts with 0,
// the click stores 1, Cancel writes 0 back and Default stores 1.
TEST_F(PreferencesTest, ShowSplashAtStartIsKeptRestoredByCancelAndOnByDefault)
{
    auto fresh = create();
    EXPECT_EQ(fresh->splash_check->text(), "Show splash at start");
    EXPECT_TRUE(fresh->splash_check->isChecked());
    EXPECT_TRUE(SetupIni(dir.path()).showSplash());

    writeSetup("[Setup]\nShowSplash=0\n");
    // A second dialog is needed, because the first one loaded its values before the file was
    // written.
    auto d = create();
    EXPECT_FALSE(d->splash_check->isChecked());
    d->FormActivate();
    d->splash_check->click();
    EXPECT_EQ(setupKeys().value("ShowSplash"), "1");
    d->button_cancel->click();
    EXPECT_FALSE(d->splash_check->isChecked());
    EXPECT_EQ(setupKeys().value("ShowSplash"), "0");
    EXPECT_FALSE(SetupIni(dir.path()).showSplash());

    d->DefaultButton->click();
    EXPECT_TRUE(d->splash_check->isChecked());
    EXPECT_EQ(setupKeys().value("ShowSplash"), "1");
}

// Shown leaves this list out as well. Besides the control and the key, the test checks that the
// stored number turns into the right engine mode: 0 into Automatic and 1 into Always.
TEST_F(PreferencesTest, DeinterlaceIsKeptRestoredByCancelAndAutomaticByDefault)
{
    auto fresh = create();
    const QStringList items{"Automatic", "Always", "Never"};
    // Stops the test on a wrong count, so that the loop compares complete lists.
    ASSERT_EQ(fresh->Deinterlace->count(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(fresh->Deinterlace->itemText(i), items[i]);
    }
    EXPECT_EQ(fresh->Deinterlace->currentIndex(), 0);
    EXPECT_EQ(settings::DeinterlaceModeOf(SetupIni(dir.path()).deinterlace()), engine::DeinterlaceMode::Automatic);

    writeSetup("[Setup]\nDeinterlace=2\n");
    auto d = create();
    EXPECT_EQ(d->Deinterlace->currentText(), "Never");
    d->FormActivate();
    d->Deinterlace->setCurrentIndex(1);
    EXPECT_EQ(setupKeys().value("Deinterlace"), "1");
    EXPECT_EQ(settings::DeinterlaceModeOf(SetupIni(dir.path()).deinterlace()), engine::DeinterlaceMode::Always);
    d->button_cancel->click();
    EXPECT_EQ(d->Deinterlace->currentText(), "Never");
    EXPECT_EQ(setupKeys().value("Deinterlace"), "2");

    // A value out of the list (a hand-edited file) reads as the default.
    writeSetup("[Setup]\nDeinterlace=7\n");
    EXPECT_EQ(create()->Deinterlace->currentText(), "Automatic");
}

TEST_F(PreferencesTest, CancelPutsControlsAndFileBackButKeepsTheZeroedCount)
{
    writeSetup("[Setup]\nSnapshot=/media/shots\nSnapshot_count=7\nThreadMode=1\n");
    auto d = create();
    // Takes the values that Cancel goes back to. It is called directly because this dialog is not
    // shown, and it has to come before the first change.
    d->FormActivate();
    const Shown atActivation = shown(*d);
    const QMap<QString, QString> fileAtActivation = setupKeys();

    d->ComboBox1->setCurrentIndex(4);
    d->grpPriority->button(5)->click();
    d->ComboBox2->setCurrentIndex(2);
    // The sound file is picked before the sound is switched off: the box disables YCLButton2, and
    // click() does nothing on a disabled button.
    nextSoundFile = "/media/bell.wav";
    d->YCLButton2->click();
    d->Sound_complete->click();
    d->Clip_2->click();
    d->ComboBox3->setCurrentIndex(0);
    d->update_check->click();
    nextFolder = "/media/elsewhere";
    d->YCLButton1->click();
    d->bsSkinButton1->click(); // "Zero"
    // These assertions prove that the changes took hold; otherwise a Cancel that did nothing could
    // pass.
    ASSERT_EQ(d->Edit2->text(), "/media/elsewhere");
    ASSERT_EQ(d->Edit3->text(), "/media/bell.wav");
    ASSERT_EQ(setupKeys().value("Snapshot_count"), "0");

    // Connected only now, so the list holds what Cancel sends and not the earlier change to 4.
    QList<int> mirrored;
    QObject::connect(d.get(), &TForm_Preferences::afterDoneChanged, [&](int i) { mirrored.append(i); });
    d->button_cancel->click();

    // The count is the one exception to the return: it was 7 at activation, "Zero" made it 0, and
    // 0 it stays.
    Shown expected = atActivation;
    expected.count = 0;
    EXPECT_EQ(shown(*d), expected);
    EXPECT_TRUE(d->Edit3->isEnabled()) << "the enabling rules follow the restored values";
    EXPECT_TRUE(d->ComboBox3->isEnabled());
    EXPECT_EQ(mirrored, QList<int>{0}) << "the menu follows the restored choice";
    // The starting file had three keys, yet the restored values of the other controls are in it
    // now: Cancel stores the old value instead of removing the key.
    const QMap<QString, QString> file = setupKeys();
    EXPECT_EQ(file.value("Snapshot_count"), "0");
    EXPECT_EQ(file.value("Snapshot"), "/media/shots");
    EXPECT_EQ(file.value("ThreadMode"), "1");
    EXPECT_EQ(file.value("Snapshot_format"), "0");
    EXPECT_EQ(file.value("Sound"), "1");
    EXPECT_EQ(file.value("ClipMode"), "1");
    EXPECT_EQ(file.value("Update"), "1");
    EXPECT_EQ(file.value("Autoupdate"), "1");
    EXPECT_EQ(file.value("SoundFile"), dir.path() + "/Complete.wav");
    // The file held 7 at activation, so the "0" found above comes from the button and not from the
    // starting text.
    EXPECT_NE(fileAtActivation.value("Snapshot_count"), "0");
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

// Runs in both directions, since one key stands for two buttons and either of them may be the one
// to be checked again. The file is rewritten at the start of each round.
TEST_F(PreferencesTest, CancelRestoresTheClipModeAsAPair)
{
    for (const bool accuracy : {true, false}) {
        writeSetup(accuracy ? "[Setup]\nClipMode=1\n" : "[Setup]\nClipMode=0\n");
        auto d = create();
        d->FormActivate();
        (accuracy ? d->Clip_2 : d->Clip_1)->click();
        d->button_cancel->click();
        EXPECT_EQ(d->Clip_1->isChecked(), accuracy);
        EXPECT_EQ(d->Clip_2->isChecked(), !accuracy);
        EXPECT_EQ(setupKeys().value("ClipMode"), accuracy ? "1" : "0");
    }
}

// Starts with the loaded values away from their defaults, so each one has to move. The count is
// left out: 41 is still shown and still stored afterwards.
TEST_F(PreferencesTest, DefaultSetsTheDefaultsLeavesTheCountAndStaysOpen)
{
    writeSetup("[Setup]\nSnapshot=/media/shots\nSoundFile=/media/ding.wav\nSnapshot_count=41\n"
               "Snapshot_format=4\nThreadMode=5\nSound=0\nClipMode=0\nUpdate=0\nAutoupdate=2\n");
    auto d = create();
    // Shown for real, so that the visibility check after the click can tell whether the dialog
    // stayed open.
    d->show();
    d->ComboBox1->setCurrentIndex(3);
    d->DefaultButton->click();
    const QString p = dir.path();
    const Shown expected{0, 3, p + "/Snapshot", 0, 41, true, p + "/Complete.wav", true, false, true, 1};
    EXPECT_EQ(shown(*d), expected);
    EXPECT_TRUE(d->isVisible());
    // The full section is compared, including three keys the starting file did not have. The value
    // of Simultaneous depends on the cores of the machine, so it is computed with the program's
    // own function instead of being written as a number.
    const QMap<QString, QString> file{{"Snapshot", p + "/Snapshot"},
                                      {"SoundFile", p + "/Complete.wav"},
                                      {"Snapshot_count", "41"},
                                      {"Snapshot_format", "0"},
                                      {"ThreadMode", "3"},
                                      {"Sound", "1"},
                                      {"ClipMode", "1"},
                                      {"Update", "1"},
                                      {"Autoupdate", "1"},
                                      {"ShowSplash", "1"},
                                      {"Simultaneous", QString::number(settings::setupdefaults::SimultaneousFor(
                                                           TForm_Preferences::cores()))},
                                      {"Deinterlace", "0"}};
    EXPECT_EQ(setupKeys(), file);
    d->hide();
}

TEST_F(PreferencesTest, DefaultThenCancelRestoresTheActivationValues)
{
    writeSetup("[Setup]\nSnapshot=/media/shots\nSoundFile=/media/ding.wav\nSnapshot_format=4\n"
               "ThreadMode=5\nSound=0\nClipMode=0\nUpdate=0\nAutoupdate=2\n");
    auto d = create();
    // Set before the activation on purpose: this choice is not in the file, so only the values
    // taken at activation can bring back the 2 after Default has set it to 0.
    d->ComboBox1->setCurrentIndex(2);
    d->FormActivate();
    const Shown atActivation = shown(*d);
    d->DefaultButton->click();
    // Without a visible change by Default, the comparison after Cancel would prove nothing.
    ASSERT_NE(shown(*d), atActivation);
    d->button_cancel->click();
    EXPECT_EQ(shown(*d), atActivation);
    // The last three keys were not in the starting file; they stay after Cancel with the values
    // the controls had at activation. Snapshot_count is absent because neither button stores it.
    const QMap<QString, QString> file{{"Snapshot", "/media/shots"},
                                      {"SoundFile", "/media/ding.wav"},
                                      {"Snapshot_format", "4"},
                                      {"ThreadMode", "5"},
                                      {"Sound", "0"},
                                      {"ClipMode", "0"},
                                      {"Update", "0"},
                                      {"Autoupdate", "2"},
                                      {"ShowSplash", "1"},
                                      {"Simultaneous", QString::number(settings::setupdefaults::SimultaneousFor(
                                                           TForm_Preferences::cores()))},
                                      {"Deinterlace", "0"}};
    EXPECT_EQ(setupKeys(), file);
}

// The click has already stored the key, so this checks that OK closes the dialog without undoing
// anything.
TEST_F(PreferencesTest, OkClosesAndKeepsTheChanges)
{
    auto d = create();
    d->show();
    d->grpPriority->button(4)->click();
    d->Button_OK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->grpPriority->itemIndex(), 4);
    EXPECT_EQ(setupKeys().value("ThreadMode"), "4");
}

// QDialog answers the Escape key by calling reject(), so the test calls it directly. There was no
// file at the start, and Cancel stores the default 3 over the 0 from the click.
TEST_F(PreferencesTest, EscapeMeansCancel)
{
    auto d = create();
    d->show();
    d->FormActivate();
    d->grpPriority->button(0)->click();
    d->reject();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->grpPriority->itemIndex(), 3);
    EXPECT_EQ(setupKeys().value("ThreadMode"), "3");
}

// Follows the saved priority: 3 at the first activation, still 3 at the second although the
// control is at 1 by then, and 1 once the dialog has been closed and shown again.
TEST_F(PreferencesTest, TheSnapshotIsTakenAtTheFirstActivationOfEachShowing)
{
    auto d = create();
    d->show();
    // Sent by hand, so the test does not depend on the window system giving the window focus.
    // sendEvent does not take ownership, so one event on the stack serves for all three calls.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(d.get(), &activate);
    EXPECT_EQ(d->savedValues().ThreadMode, 3);

    // Coming back from the folder picker is no new activation.
    d->grpPriority->button(1)->click();
    QApplication::sendEvent(d.get(), &activate);
    EXPECT_EQ(d->savedValues().ThreadMode, 3);

    // Closing ends this showing, and the next activation takes new values.
    d->Button_OK->click();
    d->show();
    QApplication::sendEvent(d.get(), &activate);
    EXPECT_EQ(d->savedValues().ThreadMode, 1);
    const tsave &s = d->savedValues();
    EXPECT_EQ(s.AfterDone, 0);
    EXPECT_EQ(s.Snapshot, dir.path() + "/Snapshot");
    EXPECT_EQ(s.Snapshot_format, 0);
    EXPECT_EQ(s.SoundFile, dir.path() + "/Complete.wav");
    EXPECT_TRUE(s.Sound);
    EXPECT_TRUE(s.ClipMode);
    EXPECT_TRUE(s.Update);
    EXPECT_EQ(s.Autoupdate, 1);
    d->hide();
}

// An empty answer must leave both text and file alone; the missing file shows that not even the
// unchanged value was stored.
TEST_F(PreferencesTest, PickersStoreTheChoiceAndACancelledPickerChangesNothing)
{
    auto d = create();
    nextFolder = "";
    d->YCLButton1->click();
    // The picker starts in the folder on display, here the default one.
    EXPECT_EQ(folderStarts, QStringList{dir.path() + "/Snapshot"});
    EXPECT_EQ(d->Edit2->text(), dir.path() + "/Snapshot");
    nextSoundFile = "";
    d->YCLButton2->click();
    EXPECT_EQ(d->Edit3->text(), dir.path() + "/Complete.wav");
    EXPECT_FALSE(QFile::exists(path()));

    nextFolder = "/media/shots";
    d->YCLButton1->click();
    nextSoundFile = "/media/ding.wav";
    d->YCLButton2->click();
    EXPECT_EQ(d->Edit2->text(), "/media/shots");
    EXPECT_EQ(d->Edit3->text(), "/media/ding.wav");
    EXPECT_EQ(setupKeys().value("Snapshot"), "/media/shots");
    EXPECT_EQ(setupKeys().value("SoundFile"), "/media/ding.wav");
}

// The path goes to the shell as it stands, even though the folder does not exist, and the dialog
// shows no message of its own.
TEST_F(PreferencesTest, OpenAsksTheShellForTheSnapshotFolder)
{
    writeSetup("[Setup]\nSnapshot=/no/such/folder\n");
    auto d = create();
    d->bsSkinButton4->click();
    EXPECT_EQ(rec.shell.opened, QStringList{"/no/such/folder"});
    EXPECT_TRUE(rec.messages.shown.isEmpty());
}

TEST_F(PreferencesTest, AFailedWriteIsReportedAndTheControlKeepsItsValue)
{
    // A folder with the name of the settings file makes each write fail, while loading simply
    // finds no keys.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Setup.ini"));
    auto d = create();
    EXPECT_TRUE(rec.messages.shown.isEmpty()) << "loading never writes";
    d->grpPriority->button(0)->click();
    // Ends the test on a wrong count, since the next lines read the first entry.
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(rec.messages.shown[0].kind, app::IMessages::Kind::Error);
    EXPECT_EQ(rec.messages.shown[0].text, "Unable to write to " + path());
    EXPECT_EQ(d->grpPriority->itemIndex(), 0);

    // "Default" writes ten keys; the failure is told once.
    rec.messages.shown.clear();
    d->DefaultButton->click();
    EXPECT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(d->grpPriority->itemIndex(), 3);
}
