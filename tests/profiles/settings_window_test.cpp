// The profile settings dialog and saved profiles on the real main window, on a
// private program folder: live edits of the shown job, "Default", "Cancel",
// "Save as" with its name rules, the "User Defined" submenu, and a saved
// profile surviving a restart all the way into a converted file.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/apptest.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "jobs/jobmodel.h"
#include "jobs/tform_info.h"
#include "profiles/quickselectors.h"
#include "profiles/tform_savepro.h"
#include "profiles/tform_seting.h"
#include "settings/tform_preferences.h"
#include "settings/tinifile.h"
#include "widgets/appstyle.h"
#include "widgets/tyclbutton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using jobs::TTree;

namespace {

using testsupport::waitFor;

// Two tiny source clips in a private temporary folder, made once by the constructor. The test
// reads ok before using the paths, because a and b are set even when the clips could not be made.
struct Clips {
    QTemporaryDir dir;
    QString a, b;
    bool ok = false;
    Clips()
    {
        a = dir.filePath("a.mp4");
        b = dir.filePath("b.mp4");
        // The second clip is tried only if the first succeeded, so ok is true only when both calls
        // report success.
        ok = testsupport::makeClip(a, 1.0, "320x240", 44100, {"-shortest"}) &&
             testsupport::makeClip(b, 1.0, "176x144", 44100, {"-shortest"});
    }
};

// The fixtures are built on the first call and shared by later ones, so the clips are encoded once
// per run. The object is never deleted, which keeps both paths valid for every test. Treat the
// files as read-only: a test that needs a file to vanish copies one first.
const Clips &clips()
{
    static Clips *c = new Clips;
    return *c;
}

// The iPad profile of the small test catalogue with six channels offered and chosen.
QByteArray sixChannelFormatDat()
{
    // The two replacements work differently. The list text is replaced wherever it occurs, while
    // the chosen channel count is replaced only at its first occurrence, found by indexOf.
    // Profiles further down therefore keep their own count of 2.
    QByteArray dat = apptest::validFormatDat();
    dat.replace("<ChannelList>2 Channels Stereo</ChannelList>",
                "<ChannelList>2 Channels Stereo,6 Channels</ChannelList>");
    const int at = dat.indexOf("<Channels>2</Channels>");
    dat.replace(at, int(qstrlen("<Channels>2</Channels>")), "<Channels>6</Channels>");
    return dat;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison
// with expected bytes fails instead of crashing.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A saved slot as "Save as" writes it, based on the first profile.
QByteArray savedSlot(int n, const QString &name, const char *frameRate)
{
    // The number is filled in first, then name and frame rate together in one pass, so a percent
    // sign inside a name is not taken for a placeholder. With 19, "Saved 19" and "29.97" the text
    // starts with [Save_19] and holds Name=Saved 19 and Frame_Rate=29.97.
    return QStringLiteral("[Save_%1]\nIndex=0\nName=%2\ncategoryid=5\nWidth=320\nHeight=240\nVideo_Bitrate=768000\n"
                          "Frame_Rate=%3\nSample_Rate=44100\nAudio_Bitrate=128000\nChannels=2\nInterpolation=0\n"
                          "ResizeStyle=0\nZoom=0\nAudioEncoder=Default\nVideoEncoder=Default\nNorm=0\nFormate=0\n")
        .arg(n)
        .arg(name, QString::fromLatin1(frameRate))
        .toUtf8();
}

// Plays the user on the real window. The usual order is start, add, openSettings, then choose or
// saveAs, and last a click on one of the dialog's closing buttons. Files that start-up reads, such
// as User.ini, have to be written before start.
class SettingsWindowTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so a missing ffmpeg shows
        // up here with its reason and not as a string of odd failures later.
        testrec::ensureApplication();
        ASSERT_TRUE(clips().ok) << "the ffmpeg tool could not make the fixtures";
        ASSERT_TRUE(program.isValid());
    }

    // The main window and the dialogs this test needs, as start-up makes them.
    void start(const QByteArray &formatDat = QByteArray())
    {
        // format.dat is written before the window is made, since the catalogue is loaded at
        // start-up. An empty argument leaves the program folder's file as it is.
        if (!formatDat.isEmpty()) {
            ASSERT_TRUE(apptest::writeFile(program.file("format.dat"), formatDat));
        }
        // The three dialog pointers are filled in for each new window, so a test that drops the
        // window and calls start again gets fresh dialogs as well.
        MainWindowTest::start([](TForm1 &form) {
            form.Form_seting = new TForm_seting(&form);
            form.Form_SavePro = new TForm_SavePro(&form);
            form.Form_info = new TForm_info(&form);
        });
    }

    void add(const QString &file, int P)
    {
        form->CurrentProfile = P;
        form->ChooseFiles = [file] { return QStringList{file}; };
        form->N1231Click();
        QCoreApplication::processEvents();
    }

    QModelIndex job(int row) const { return form->Tree1Model->index(row, 0); }
    // This is the live record and not a copy. A test that holds the reference sees each edit the
    // dialog makes; one that needs the old values has to copy the record first.
    TTree &record(int row) const { return *form->Tree1Model->record(job(row)); }

    void select(int row)
    {
        // Makes the row both the current one and the only selected one.
        form->Tree1->selectionModel()->setCurrentIndex(job(row),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }
    void alsoSelect(int row)
    {
        // Adds the row to the selection without moving the current index, so the window goes on
        // showing the job that was current before.
        form->Tree1->selectionModel()->select(job(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    // Opens the settings dialog without its modal loop: the test plays the user.
    TForm_seting *openSettings()
    {
        // show returns at once, where a modal run would block the test. The same dialog object is
        // used at each opening, so the returned pointer stays good for later openings in the same
        // window.
        TForm_seting *d = form->Form_seting;
        d->show();
        QCoreApplication::processEvents();
        return d;
    }

    static void choose(QComboBox *box, const QString &item)
    {
        // findText wants the exact text, letter case included, and gives -1 when the item is
        // missing. Choosing the item already shown emits no index change, so a test has to pick a
        // different one to cause an edit.
        const int i = box->findText(item);
        ASSERT_GE(i, 0) << box->objectName().toStdString() << ": no " << item.toStdString();
        box->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }

    // "Save as" with the name typed into the asking box, which is answered when it shows.
    void saveAs(const QString &name, bool expectAccepted = true)
    {
        bool answered = false;
        // The timer is queued before the click because the click does not return while the asking
        // box is open; the timer then fires inside that box's event loop. It captures locals by
        // reference, which holds only as long as it fires before this function ends.
        QTimer::singleShot(0, [&] {
            TForm_SavePro *ask = form->Form_SavePro;
            if (!ask->isVisible()) {
                return;
            }
            answered = true;
            ask->Edit1->setText(name);
            ask->Button_OK->click();
            // A refused name leaves the box open. Without this cancel, the click that opened the
            // box would never return and the test would hang.
            if (ask->isVisible()) {
                ask->Button_Cancel->click(); // refused: the test leaves it
            }
        });
        form->Form_seting->bsSkinButton3->click();
        EXPECT_TRUE(answered);
        // expectAccepted really means that no message was recorded. Messages pile up, so a caller
        // clears them after a refusal. A save that first asks a question also passes false, even
        // when the answer is OK and the profile is saved.
        EXPECT_EQ(rec.messages.shown.isEmpty(), expectAccepted) << name.toStdString();
    }

    // Category 5 is "User Defined", the same number savedSlot writes as categoryid. The captions
    // come in menu order, which the tests compare with the newest profile first.
    QStringList userDefinedCaptions() const
    {
        QStringList captions;
        for (QAction *a : form->profileCategoryMenu(5)->actions()) {
            captions << a->text();
        }
        return captions;
    }
};

TEST_F(SettingsWindowTest, ChangesReachOnlyTheShownJobWithTwoRowsSelected)
{
    start();
    const int P = profile("iPod MPEG-4 Video (320x240)");
    add(clips().a, P);
    add(clips().b, P);
    select(0);
    select(1); // the selectors and the dialog now show b
    alsoSelect(0);
    ASSERT_EQ(form->selectedRows().size(), 2);
    // A full copy, taken before the dialog opens. A reference would follow the live record and
    // make the comparisons at the end pass no matter what changed.
    const TTree before = record(0);

    TForm_seting *d = openSettings();
    choose(d->Video_FrameRate, "29.97 fps");
    choose(d->Audio_SampleRate, "22050 Hz");
    choose(d->Video_size1, "640*480");
    choose(d->audio_quality1, "96 kbps");
    choose(d->Audio_Volume, "150");
    choose(d->AspectRatio, "16:9");
    d->Button_OK->click();

    const TTree &b = record(1);
    EXPECT_EQ(b.FrameRate, 29.97);
    EXPECT_EQ(b.SampleRate, 22050);
    EXPECT_EQ(b.Width, 640);
    EXPECT_EQ(b.Height, 480);
    EXPECT_EQ(b.AudioBitrate, 96000);
    EXPECT_EQ(b.AudioVolume, 150);
    EXPECT_EQ(b.AspectRatio, "16:9");
    EXPECT_EQ(form->Video_size->currentText(), "640*480");
    // The estimate must follow the edits. The audio bitrate is now 96000, so an estimate left over
    // from the profile's own bitrate would not match this fresh calculation.
    EXPECT_EQ(b.EstimatedSize, profiles::EstimateSize(b.Duration, b.VideoBitrate, b.AudioBitrate));

    // Nothing of it leaked into a.
    const TTree &a = record(0);
    EXPECT_EQ(a.FrameRate, before.FrameRate);
    EXPECT_EQ(a.SampleRate, before.SampleRate);
    EXPECT_EQ(a.Width, before.Width);
    EXPECT_EQ(a.Height, before.Height);
    EXPECT_EQ(a.VideoBitrate, before.VideoBitrate);
    EXPECT_EQ(a.AudioBitrate, before.AudioBitrate);
    EXPECT_EQ(a.AudioVolume, before.AudioVolume);
    EXPECT_EQ(a.AspectRatio, before.AspectRatio);
    EXPECT_EQ(a.Channels, before.Channels);
    EXPECT_EQ(a.VideoEncoder, before.VideoEncoder);
    EXPECT_EQ(a.AudioEncoder, before.AudioEncoder);
}

TEST_F(SettingsWindowTest, OneChangeWritesOnlyItsOwnParameter)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    TTree &j = record(0);
    TForm_seting *d = openSettings();
    // A value the lists do not offer stays in the job while another box changes.
    j.FrameRate = 12.5;
    j.AudioVolume = 200;
    // Only SampleRate may be written here. If one change wrote back every box, 12.5 and 200 would
    // be overwritten by what the other boxes still show, since both were set in the job after the
    // dialog had opened.
    choose(d->Audio_SampleRate, "48000 Hz");
    EXPECT_EQ(j.SampleRate, 48000);
    EXPECT_EQ(j.FrameRate, 12.5);
    EXPECT_EQ(j.AudioVolume, 200);
    d->Button_OK->click();
}

TEST_F(SettingsWindowTest, CancelRestoresTheOpeningValuesAndTheEstimate)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    TTree &j = record(0);
    // The copy holds the values at opening, which "Cancel" must bring back.
    const TTree opened = j;
    TForm_seting *d = openSettings();
    choose(d->Video_FrameRate, "29.97 fps");
    choose(d->video_quality1, "2500 kbps");
    choose(d->audio_quality1, "160 kbps");
    choose(d->Audio_SampleRate, "22050 Hz");
    choose(d->Channels, "1 Channel Mono");
    choose(d->Video_Encoder, "h264");
    choose(d->AspectRatio, "16:9");
    choose(d->Audio_Volume, "50");
    // "2500 kbps" is stored in bits per second: 2500 times 1000 gives 2500000. These two checks
    // prove that the edits reached the job, so the equalities after "Cancel" cannot pass just
    // because nothing had changed.
    ASSERT_EQ(j.VideoBitrate, 2500000);
    ASSERT_NE(j.EstimatedSize, opened.EstimatedSize);

    d->bsSkinButton2->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(j.FrameRate, opened.FrameRate);
    EXPECT_EQ(j.VideoBitrate, opened.VideoBitrate);
    EXPECT_EQ(j.AudioBitrate, opened.AudioBitrate);
    EXPECT_EQ(j.SampleRate, opened.SampleRate);
    EXPECT_EQ(j.Channels, opened.Channels);
    EXPECT_EQ(j.VideoEncoder, opened.VideoEncoder);
    EXPECT_EQ(j.EstimatedSize, opened.EstimatedSize);
    // The job keeps "Auto" as text but an untouched volume as -1, which the dialog shows as "Keep
    // original volume". Record, dialog boxes and the main window's selector must all go back
    // together.
    EXPECT_EQ(j.AspectRatio, "Auto");
    EXPECT_EQ(j.AudioVolume, -1);
    EXPECT_EQ(d->AspectRatio->currentText(), "Auto");
    EXPECT_EQ(d->Audio_Volume->currentText(), "Keep original volume");
    EXPECT_EQ(form->video_quality->currentText(), profiles::VideoBitrateItem(opened.VideoBitrate));
    EXPECT_EQ(d->Video_FrameRate->currentText(), profiles::FrameRateItem(opened.FrameRate));
}

TEST_F(SettingsWindowTest, DefaultShowsDefaultForEmptyEncoders)
{
    start(apptest::validFormatDat()); // its iPad profile names no encoders
    add(clips().a, 0);
    TTree &j = record(0);
    // The encoders are emptied before the dialog opens, so both opening and "Default" have to cope
    // with empty names.
    j.VideoEncoder.clear();
    j.AudioEncoder.clear();
    TForm_seting *d = openSettings();
    choose(d->Video_FrameRate, "29.97 fps");
    d->bsSkinButton1->click();
    EXPECT_TRUE(d->isVisible()); // "Default" leaves the dialog open
    // "Default" takes the values from the job's profile, so 29.97 returns to 25. An empty encoder
    // becomes the word "Default" in the job itself, not only in the box, and that word is then the
    // only item offered.
    EXPECT_EQ(j.FrameRate, 25.0);
    EXPECT_EQ(d->Video_Encoder->currentText(), "Default");
    EXPECT_EQ(d->Audio_Encoder->currentText(), "Default");
    EXPECT_EQ(d->Video_Encoder->count(), 1);
    EXPECT_EQ(j.VideoEncoder, "Default");
    EXPECT_EQ(j.AudioEncoder, "Default");
    EXPECT_EQ(form->Formats[0].AudioEncoderList, "Default");
    d->Button_OK->click();
}

TEST_F(SettingsWindowTest, SixChannelsShowAfterDefaultAndAfterCancel)
{
    start(sixChannelFormatDat());
    add(clips().a, 0);
    TTree &j = record(0);
    // Proves that the changed catalogue was loaded. With 2 channels here, the later checks would
    // say nothing about six.
    ASSERT_EQ(j.Channels, 6);
    TForm_seting *d = openSettings();
    EXPECT_EQ(d->Channels->currentText(), "6 Channels");
    choose(d->Channels, "2 Channels Stereo");
    ASSERT_EQ(j.Channels, 2);
    d->bsSkinButton1->click();
    EXPECT_EQ(j.Channels, 6);
    EXPECT_EQ(d->Channels->currentText(), "6 Channels");
    // The count is lowered again so that "Cancel" has something to undo. The profile and the
    // opening both have 6, so both buttons must lead back to "6 Channels".
    choose(d->Channels, "2 Channels Stereo");
    d->bsSkinButton2->click();
    EXPECT_EQ(j.Channels, 6);
    EXPECT_EQ(d->Channels->currentText(), "6 Channels");
}

TEST_F(SettingsWindowTest, SaveAsNamesAndTheUserDefinedMenu)
{
    start();
    const int P = profile("iPod MPEG-4 Video (320x240)");
    add(clips().a, P);
    TForm_seting *d = openSettings();
    EXPECT_TRUE(d->bsSkinButton3->isEnabled());
    const int before = form->Formats.size();

    saveAs("", false);
    EXPECT_EQ(rec.messages.shown.value(0).text, "Please enter a name for the profile.");
    rec.messages.shown.clear();
    EXPECT_EQ(form->Formats.size(), before);
    // A refused name must not even create the file.
    EXPECT_FALSE(QFile::exists(program.file("User.ini")));

    choose(d->Video_FrameRate, "29.97 fps");
    // The name contains an equals sign, brackets and quotes, which mean something in an ini file,
    // so reading it back unchanged below shows that they survive the writing.
    saveAs("Mine = [best] \"one\"");
    saveAs("Zweite Ünïcødé");
    saveAs("mine = [BEST] \"one\"", false); // the same name, letter case aside
    rec.messages.shown.clear();
    saveAs("Third");
    ASSERT_EQ(form->Formats.size(), before + 3);
    // Each save takes slot 1 and pushes the older ones down. After three saves "Third" is in
    // Save_1 and the first name is in Save_3. The menu follows the slots, while the catalogue in
    // memory appends, so there "Third" is last.
    EXPECT_EQ(userDefinedCaptions(), (QStringList{"Third", "Zweite Ünïcødé", "Mine = [best] \"one\""}));
    for (QAction *a : form->profileCategoryMenu(5)->actions()) {
        EXPECT_TRUE(a->objectName().startsWith('U')) << a->objectName().toStdString();
    }
    const profiles::TFormat &saved = form->Formats.last();
    EXPECT_EQ(saved.Name, "Third");
    EXPECT_EQ(saved.Category, 5);
    EXPECT_EQ(saved.FrameRate, 29.97);
    // A saved profile takes what the dialog does not offer, such as the file extension, from the
    // profile the job was based on.
    EXPECT_EQ(saved.Extension, form->Formats[P].Extension);
    // The job keeps its own profile.
    EXPECT_EQ(record(0).ProfileIndex, P);
    const settings::TIniFile ini(program.file("User.ini"));
    EXPECT_EQ(ini.ReadString("Save_1", "Name", ""), "Third");
    EXPECT_EQ(ini.ReadString("Save_3", "Name", ""), "Mine = [best] \"one\"");
    EXPECT_EQ(ini.ReadString("Save_3", "Frame_Rate", ""), "29.97");
    d->Button_OK->click();

    // A job on a saved profile cannot be saved again; choosing it from the menu applies it.
    QAction *third = form->profileCategoryMenu(5)->actions().first();
    third->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(record(0).ProfileName, "Third");
    EXPECT_EQ(record(0).ProfileIndex, form->Formats.size() - 1);
    openSettings();
    EXPECT_FALSE(d->bsSkinButton3->isEnabled());
    d->Button_OK->click();

    // Pictures are written only when the variable names a folder, so an ordinary run skips this
    // part.
    const QString shots = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (!shots.isEmpty()) {
        app::applyApplicationStyle(*qApp);
        QMenu *menu = form->profileCategoryMenu(5);
        menu->popup(QPoint(40, 40));
        QCoreApplication::processEvents();
        EXPECT_TRUE(menu->grab().save(QDir(shots).filePath("user_defined_menu.png")));
        menu->hide();
    }
}

TEST_F(SettingsWindowTest, TwentySavedProfilesAndOneMoreAsksFirst)
{
    // Twenty saved profiles, the one in Save_19 with 29.97 fps.
    QByteArray ini;
    // Only slot 19 gets 29.97, which lets the end of the test tell whether a slot moved with its
    // values or only with its name.
    for (int n = 1; n <= 20; ++n) {
        ini += savedSlot(n, QStringLiteral("Saved %1").arg(n), n == 19 ? "29.97" : "25");
    }
    ASSERT_TRUE(apptest::writeFile(program.file("User.ini"), ini));
    start();
    QStringList names;
    for (int n = 1; n <= 20; ++n) {
        names << QStringLiteral("Saved %1").arg(n);
    }
    // Slot order is menu order, so "Saved 20" in the last slot is the oldest and the one a further
    // save would drop.
    ASSERT_EQ(userDefinedCaptions(), names);
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    openSettings();
    const int catalogueSize = form->Formats.size();

    // Cancel: the oldest stays, nothing is saved.
    rec.messages.answer = app::IMessages::Answer::Cancel;
    saveAs("Newest", false);
    ASSERT_EQ(rec.messages.shown.size(), 1);
    const auto &question = rec.messages.shown.first();
    EXPECT_EQ(question.kind, app::IMessages::Kind::Warning);
    EXPECT_EQ(question.buttons, app::IMessages::Buttons::OkCancel);
    EXPECT_TRUE(question.text.contains("\"Saved 20\"")) << question.text.toStdString();
    EXPECT_TRUE(question.text.contains("\"Newest\"")) << question.text.toStdString();
    // The file is compared byte for byte: after "Cancel" it must not even be rewritten with the
    // same content.
    EXPECT_EQ(readBytes(program.file("User.ini")), ini);
    EXPECT_EQ(form->Formats.size(), catalogueSize);
    EXPECT_EQ(userDefinedCaptions(), names);

    // OK: saved, and the oldest is gone.
    rec.messages.shown.clear();
    rec.messages.answer = app::IMessages::Answer::Ok;
    saveAs("Newest", false);
    ASSERT_EQ(rec.messages.shown.size(), 1);
    form->Form_seting->Button_OK->click();
    names.removeLast();
    names.prepend("Newest");
    EXPECT_EQ(userDefinedCaptions(), names);
    const settings::TIniFile file(program.file("User.ini"));
    // Every slot moves down by one. "Saved 19" goes from Save_19 to Save_20 and brings its 29.97
    // along, "Saved 20" drops out, and no Save_21 appears.
    EXPECT_EQ(file.ReadString("Save_20", "Name", ""), "Saved 19");
    EXPECT_EQ(file.ReadString("Save_20", "Frame_Rate", ""), "29.97");
    EXPECT_FALSE(file.SectionExists("Save_21"));
}

TEST_F(SettingsWindowTest, FewerThanTwentySavedProfilesSaveWithoutAQuestion)
{
    QByteArray ini;
    for (int n = 1; n <= 19; ++n) {
        ini += savedSlot(n, QStringLiteral("Saved %1").arg(n), "25");
    }
    // An empty last slot drops nothing either.
    ini += "[Save_20]\nIndex=-1\nName=Old\n";
    ASSERT_TRUE(apptest::writeFile(program.file("User.ini"), ini));
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    openSettings();
    // Nineteen slots are filled and the last has Index=-1, which counts as empty although it has a
    // name. The save therefore needs no question, and saveAs checks that none was shown.
    saveAs("Twentieth");
    form->Form_seting->Button_OK->click();
    EXPECT_EQ(userDefinedCaptions().size(), 20);
    EXPECT_EQ(userDefinedCaptions().first(), "Twentieth");
}

// Looking at a job's settings and leaving with "Cancel" must not make a
// converted job convert again.
TEST_F(SettingsWindowTest, CancelNeverChangesTheJobsState)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    TTree &j = record(0);
    // "Done" shows that the old state comes back after an edit; "Ready" shows that cancelling does
    // not mark an unconverted job as converted.
    for (const char *state : {"Done", "Ready"}) {
        SCOPED_TRACE(state);
        j.State = state;
        // Opened and cancelled.
        TForm_seting *d = openSettings();
        d->bsSkinButton2->click();
        EXPECT_EQ(j.State, state);
        // Changed, then cancelled: the values and the state of the opening.
        d = openSettings();
        choose(d->video_quality1, "2500 kbps");
        // An edit sets the state at once, before OK is clicked, so "Cancel" has to restore the
        // state along with the values.
        EXPECT_EQ(j.State, "Ready");
        d->bsSkinButton2->click();
        EXPECT_EQ(j.State, state);
        // The list's own column is read too, since the user sees that and not the record.
        EXPECT_EQ(form->Tree1Model->data(form->Tree1Model->index(0, jobs::JobModel::StatesColumn)).toString(), state);
    }
    // A change kept with OK makes the job ready to convert again.
    j.State = "Done";
    TForm_seting *d = openSettings();
    choose(d->video_quality1, "2500 kbps");
    d->Button_OK->click();
    EXPECT_EQ(j.State, "Ready");
}

// A slot cut short is left out and named in one warning when the window first shows.
TEST_F(SettingsWindowTest, DamagedSavedProfilesAreNamedOnceAtStart)
{
    QByteArray ini = savedSlot(1, "Good", "25");
    QByteArray cut = savedSlot(2, "Cut", "29.97");
    // The text ends right after "Frame_Rate=2". That still reads as a number, so the first thing
    // found missing is the next key, and the warning names Sample_Rate.
    cut.truncate(cut.indexOf("Frame_Rate=") + int(qstrlen("Frame_Rate=2")));
    ini += cut;
    ASSERT_TRUE(apptest::writeFile(program.file("User.ini"), ini));
    start();
    EXPECT_EQ(userDefinedCaptions(), QStringList{"Good"});
    // Loading alone shows nothing; the warning waits until the window is first shown.
    EXPECT_TRUE(messages().isEmpty());
    form->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(rec.messages.shown.first().kind, app::IMessages::Kind::Warning);
    EXPECT_TRUE(messages().first().contains("Save_2 \"Cut\": Sample_Rate is missing")) << messages().first().toStdString();
    // Coming back from the taskbar is no new start.
    form->hide();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages().size(), 1);
    form->hide();
}

TEST_F(SettingsWindowTest, UnwritableUserIniChangesNothing)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    // A folder where the file should be: it can never be written.
    ASSERT_TRUE(QDir(program.path()).mkdir("User.ini"));
    const int before = form->Formats.size();
    openSettings();
    saveAs("Mine", false);
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_TRUE(rec.messages.shown.first().text.startsWith("Unable to write to"));
    // A failed write must leave memory as it was. A profile added to the catalogue or menu before
    // the file is written would appear now and be gone after a restart.
    EXPECT_EQ(form->Formats.size(), before);
    EXPECT_TRUE(userDefinedCaptions().isEmpty());
    form->Form_seting->Button_OK->click();
}

TEST_F(SettingsWindowTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (shots.isEmpty()) {
        GTEST_SKIP() << "set VELTRANO_SHOT_DIR to write the pictures";
    }
    // The style is applied before the window is made, so the dialogs are built with it.
    app::applyApplicationStyle(*qApp);
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    TForm_seting *d = openSettings();
    choose(d->Video_FrameRate, "29.97 fps");
    EXPECT_TRUE(d->grab().save(QDir(shots).filePath("settings_dialog.png")));
    TForm_SavePro *ask = form->Form_SavePro;
    ask->Edit1->setText(record(0).ProfileName);
    ask->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ask->grab().save(QDir(shots).filePath("save_dialog.png")));
    ask->hide();
    d->Button_OK->click();
}

TEST_F(SettingsWindowTest, TheSourcesTracksAreListedChosenAndCancelled)
{
    // A film with English (default) and French sound, English subtitles and a
    // forced English track, and a subtitle file beside it.
    QTemporaryDir dir;
    const QString film = dir.filePath("film.mkv");
    const QString full = dir.filePath("full.srt");
    const QString forced = dir.filePath("forced.srt");
    ASSERT_TRUE(apptest::writeFile(full, "1\n00:00:00,100 --> 00:00:00,500\nHello\n\n"));
    ASSERT_TRUE(apptest::writeFile(forced, "1\n00:00:00,300 --> 00:00:00,600\nBonjour\n\n"));
    // The maps keep the input order: picture, two sounds, two subtitles. Tracks are counted from 1
    // within each kind, so French sound is audio track 2 and the forced subtitles are subtitle
    // track 2.
    ASSERT_TRUE(testsupport::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-f",
         "lavfi", "-i", "sine=frequency=880:duration=1", "-i", full, "-i", forced, "-map", "0", "-map", "1", "-map", "2",
         "-map", "3", "-map", "4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt",
         "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", "-disposition:a:0", "default",
         "-disposition:a:1", "0", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=eng",
         "-disposition:s:0", "0", "-disposition:s:1", "forced", film}));
    // This file shares the film's base name and is offered in the list. The files full.srt and
    // forced.srt lie in the same folder but are not.
    ASSERT_TRUE(apptest::writeFile(dir.filePath("film.srt"), "1\n00:00:00,000 --> 00:00:00,500\nBeside\n\n"));

    start();
    add(film, profile("iPod MPEG-4 Video (320x240)"));
    TTree &j = record(0);
    TForm_seting *d = openSettings();
    auto items = [](QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    };
    // The first entry names the track the automatic choice would take: the default one for sound
    // and the forced one for subtitles.
    EXPECT_EQ(items(d->Audio_Track), (QStringList{"Automatic: 1: eng, aac, mono (default)", "1: eng, aac, mono (default)",
                                                  "2: fra, aac, mono", "All tracks"}));
    EXPECT_EQ(items(d->Subtitle_Track),
              (QStringList{"Automatic: 2: eng, subrip (forced)", "None", "1: eng, subrip", "2: eng, subrip (forced)",
                           "File: film.srt"}));
    EXPECT_EQ(d->Audio_Track->currentIndex(), 0);
    EXPECT_EQ(d->Subtitle_Track->currentIndex(), 0);

    choose(d->Audio_Track, "2: fra, aac, mono");
    choose(d->Subtitle_Track, "File: film.srt");
    choose(d->Subtitle_Mode, "Burned into the picture");
    EXPECT_EQ(j.AudioTrack, 2);
    EXPECT_EQ(j.AudioLanguage, "fra");
    EXPECT_EQ(j.SubtitleFile, dir.filePath("film.srt"));
    EXPECT_TRUE(j.SubtitleBurn);
    // The chosen track's language is what a saved profile keeps.
    saveAs("French sound");
    // The language is kept and not the track number, because track 2 of another film may be in a
    // different language.
    EXPECT_TRUE(readBytes(program.file("User.ini")).contains("Language=fra"));
    d->Button_OK->click();
    QCoreApplication::processEvents();
    QStringList rows;
    // The choices appear as child rows of the job, with their text in the FileName field.
    for (int i = 0; i < form->Tree1Model->rowCount(job(0)); ++i) {
        rows << form->Tree1Model->record(form->Tree1Model->index(i, 0, job(0)))->FileName;
    }
    EXPECT_EQ(rows, (QStringList{"Audio: 2: fra, aac, mono", "Subtitles: file film.srt [burned in]"}));

    // Changed again, then cancelled: the choice of the opening comes back.
    d = openSettings();
    EXPECT_EQ(d->Audio_Track->currentText(), "2: fra, aac, mono");
    choose(d->Audio_Track, "All tracks");
    choose(d->Subtitle_Track, "None");
    d->Subtitle_Forced->setChecked(true);
    // For sound -1 means all tracks, for subtitles it means none. With a subtitle file chosen,
    // SubtitleTrack is 0, as the checks after "Cancel" show.
    EXPECT_EQ(j.AudioTrack, -1);
    EXPECT_EQ(j.SubtitleTrack, -1);
    d->bsSkinButton2->click();
    EXPECT_EQ(j.AudioTrack, 2);
    EXPECT_EQ(j.SubtitleTrack, 0);
    EXPECT_EQ(j.SubtitleFile, dir.filePath("film.srt"));
    EXPECT_FALSE(j.SubtitleForcedOnly);

    const QString shots = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (!shots.isEmpty()) {
        app::applyApplicationStyle(*qApp);
        d = openSettings();
        EXPECT_TRUE(d->grab().save(QDir(shots).filePath("real-settings.png")));
        d->Button_OK->click();
    }
}

TEST_F(SettingsWindowTest, AnUnusableSubtitleFileLeavesANoteUnderItsJob)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    const QString empty = media.filePath("a.srt");
    ASSERT_TRUE(apptest::writeFile(empty, QByteArray()));
    // The file is set straight in the record, without the dialog, so the conversion itself has to
    // deal with the empty file. The job still ends as "Done" and the note tells what was left out.
    record(0).SubtitleFile = empty;
    ASSERT_TRUE(run());
    EXPECT_EQ(record(0).State, "Done");
    QStringList rows;
    for (int i = 0; i < form->Tree1Model->rowCount(job(0)); ++i) {
        rows << form->Tree1Model->record(form->Tree1Model->index(i, 0, job(0)))->FileName;
    }
    EXPECT_EQ(rows, QStringList{"Note: a.srt is empty; converted without subtitles"});
    EXPECT_TRUE(QFile::exists(program.file("Output/a_(new).mp4")));
}

TEST_F(SettingsWindowTest, AddProfileOpensTheProfileMenu)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    // Triggering a disabled action does nothing, so this check separates that case from a menu
    // that fails to open.
    ASSERT_TRUE(form->casdf1->isEnabled());
    form->casdf1->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->PROMenu->isVisible());
    form->PROMenu->hide();
}

TEST_F(SettingsWindowTest, InformationFromTheMenusShowsThePreviewFile)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    ASSERT_EQ(form->PreviewFileName, clips().a);
    for (QAction *item : {form->Information1, form->INFO1}) {
        QString shownName;
        // trigger does not return while the information dialog is open, so a timer looks every 10
        // ms and closes it from inside. If the dialog never shows, shownName stays empty and the
        // check below fails.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (form->Form_info->isVisible()) {
                poll.stop();
                shownName = form->Form_info->Edit1->text();
                // This button opens the file's folder through the recorded shell. It is clicked
                // once per menu entry, which is why the same folder is expected twice at the end.
                form->Form_info->bsSkinButton1->click();
                form->Form_info->Button_OK->click();
            }
        });
        poll.start();
        item->trigger();
        poll.stop();
        EXPECT_EQ(shownName, "a.mp4") << item->objectName().toStdString();
    }
    EXPECT_EQ(rec.shell.opened, (QStringList{clips().dir.path() + "/", clips().dir.path() + "/"}));

    // The file went away after it was added: a message, no dialog.
    const QString copy = program.file("gone.mp4");
    // A copy is used because the shared clip must survive for the other tests.
    ASSERT_TRUE(QFile::copy(clips().b, copy));
    add(copy, profile("iPod MPEG-4 Video (320x240)"));
    ASSERT_EQ(form->PreviewFileName, copy);
    ASSERT_TRUE(QFile::remove(copy));
    form->Information1->trigger();
    EXPECT_FALSE(form->Form_info->isVisible());
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_TRUE(rec.messages.shown.first().text.startsWith("Unable to read the file:"));
}

// Change the frame rate and sample rate, save, restart the program on the same
// folder, give a new job the saved profile from "User Defined" and convert it.
TEST_F(SettingsWindowTest, SavedProfileSurvivesARestartIntoTheOutput)
{
    start();
    add(clips().a, profile("iPod MPEG-4 Video (320x240)"));
    TForm_seting *d = openSettings();
    choose(d->Video_FrameRate, "15 fps");
    choose(d->Audio_SampleRate, "22050 Hz");
    saveAs("Slow and low");
    d->Button_OK->click();

    // The old window is destroyed before the new one starts on the same folder, so the profile can
    // only come from User.ini. Pointers taken from the old window, such as d, must not be used
    // from here on.
    form.reset();
    QCoreApplication::processEvents();
    start();
    QMenu *user = form->profileCategoryMenu(5);
    ASSERT_EQ(user->actions().size(), 1);
    EXPECT_EQ(user->actions().first()->text(), "Slow and low");

    add(clips().b, profile("iPod MPEG-4 Video (320x240)"));
    user->actions().first()->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(record(0).ProfileName, "Slow and low");
    // The job was added with the plain iPod profile, so 15 and 22050 can only come from choosing
    // the saved one. Checking them before the conversion tells a profile fault from a conversion
    // fault.
    ASSERT_EQ(record(0).FrameRate, 15.0);
    ASSERT_EQ(record(0).SampleRate, 22050);

    ASSERT_TRUE(run());
    const QString out = program.file("Output/b_(new).mp4");
    ASSERT_TRUE(QFile::exists(out)) << QDir(program.file("Output")).entryList().join(",").toStdString();
    // ffprobe gives the frame rate as a fraction, so 15 fps reads "15/1".
    EXPECT_EQ(testsupport::ffprobe(out, "stream=r_frame_rate", "v:0"), "15/1");
    EXPECT_EQ(testsupport::ffprobe(out, "stream=sample_rate", "a:0"), "22050");
}

} // namespace
