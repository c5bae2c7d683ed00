// The preview player panel, snapshots and the clip editor in the real main
// window on a private program folder, with SDL's dummy audio driver, and with
// its disk driver (a sound device playing in real time) where the sound drives
// the clock.
#include "../settings/recorders.h"
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "editors/playerdisplay.h"
#include "editors/playtime.h"
#include "editors/sharedplayer.h"
#include "editors/tform_clip.h"
#include "engine/player.h"
#include "jobs/jobmodel.h"
#include "settings/tform_preferences.h"
#include "widgets/appstyle.h"
#include "widgets/tyclbutton.h"
#include "widgets/tyclimage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString Zero = QStringLiteral("00:00:00.000");

using testsupport::waitFor;

void shoot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("VELTRANO_SHOT_DIR");
    if (!dir.isEmpty()) {
        window->grab().save(dir + "/" + name);
    }
}

class PlayerWindowTest : public testwindow::MainWindowTest
{
  protected:
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }

    void SetUp() override
    {
        testrec::ensureApplication();
        if (!qEnvironmentVariable("VELTRANO_SHOT_DIR").isEmpty()) {
            app::applyApplicationStyle(*qApp); // pictures as the program looks
        }
        start([](TForm1 &form) {
            form.Form_clip = new TForm_clip(&form);
            form.show();
        });
    }

    QString clip(const QString &name, double seconds, const QString &size = "320x240")
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, seconds, size, 44100, {"-shortest"}));
        return path;
    }

    void add(const QString &file)
    {
        for (int i = 0; i < form->Formats.size(); ++i) {
            if (form->Formats[i].Name == "iPod MPEG-4 Video (320x240)") {
                form->CurrentProfile = i;
            }
        }
        form->ChooseFiles = [file] { return QStringList{file}; };
        form->N1231Click();
        QCoreApplication::processEvents();
    }

    jobs::TTree *job() { return form->Tree1Model->record(form->Tree1Model->index(0, 0)); }

    // The rows under the first job, as text, children indented.
    QStringList rowsUnderJob()
    {
        QStringList rows;
        const QModelIndex jobIndex = form->Tree1Model->index(0, 0);
        for (int i = 0; i < form->Tree1Model->rowCount(jobIndex); ++i) {
            const QModelIndex child = form->Tree1Model->index(i, 0, jobIndex);
            rows << form->Tree1Model->record(child)->FileName;
            for (int j = 0; j < form->Tree1Model->rowCount(child); ++j) {
                rows << "  " + form->Tree1Model->record(form->Tree1Model->index(j, 0, child))->FileName;
            }
        }
        return rows;
    }

    // Opens the clip editor, lets `inside` work in it once its file is open,
    // and returns the dialog's answer.
    int editClip(const std::function<void(TForm_clip &)> &inside)
    {
        TForm_clip &dialog = *form->Form_clip;
        int answer = -1;
        QMetaObject::Connection finished =
            QObject::connect(&dialog, &QDialog::finished, [&](int result) { answer = result; });
        QTimer::singleShot(0, [&] {
            // The main window stopped its preview: an open file is the dialog's own.
            const bool opened = waitFor([&] {
                return answer != -1 || (dialog.isVisible() && (form->FFPlayer->VideoStreamIndex() >= 0 ||
                                                               form->FFPlayer->AudioStreamIndex() >= 0));
            });
            if (answer != -1) {
                return; // closed by itself (the file could not be opened)
            }
            if (!opened) {
                ADD_FAILURE() << "the clip editor never opened its file";
                dialog.reject();
                return;
            }
            inside(dialog);
        });
        form->button_clipClick();
        QObject::disconnect(finished);
        return answer;
    }
};

TEST_F(PlayerWindowTest, PlaysPausesRewindsAtTheEndAndStops)
{
    add(clip("one.mp4", 1.5));
    ASSERT_TRUE(form->YCLButton_play->isEnabled());
    EXPECT_FALSE(form->YCLButton_pause->isEnabled());

    form->YCLButton_play->click();
    EXPECT_FALSE(form->YCLButton_play->isEnabled());
    EXPECT_TRUE(form->YCLButton_pause->isEnabled());
    EXPECT_TRUE(form->YCLButton_stop->isEnabled());
    EXPECT_TRUE(form->YCLButton_shot->isEnabled());
    EXPECT_TRUE(form->SOUND_VOL->isEnabled());
    EXPECT_TRUE(form->Label7->text().startsWith("00:00:01.5")) << form->Label7->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return form->bsSkinSlider2->value() > 50; }));
    EXPECT_NE(form->Label8->text(), Zero);
    EXPECT_NEAR(form->PLAY_BAR->width(), form->bsSkinSlider2->value() * 0.89, 1.0);
    EXPECT_FALSE(form->PlayerScreen->picture().isNull());
    shoot(form.get(), "main_window_playing.png");

    form->YCLButton_pause->click();
    EXPECT_TRUE(form->YCLButton_play->isEnabled());
    EXPECT_FALSE(form->YCLButton_pause->isEnabled());
    EXPECT_TRUE(form->FFPlayer->Paused());

    // Play resumes; the end rewinds to the start and waits paused there.
    form->YCLButton_play->click();
    EXPECT_FALSE(form->FFPlayer->Paused());
    ASSERT_TRUE(waitFor([&] { return form->FFPlayer->Paused() && form->YCLButton_play->isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return form->bsSkinSlider2->value() == 0 && form->Label8->text() == Zero; }));
    EXPECT_TRUE(form->YCLButton_stop->isEnabled());
    form->YCLButton_play->click();
    EXPECT_FALSE(form->FFPlayer->Paused());
    ASSERT_TRUE(waitFor([&] { return form->bsSkinSlider2->value() > 0; }));

    form->YCLButton_stop->click();
    EXPECT_TRUE(form->YCLButton_play->isEnabled());
    EXPECT_FALSE(form->YCLButton_pause->isEnabled());
    EXPECT_FALSE(form->YCLButton_stop->isEnabled());
    EXPECT_FALSE(form->YCLButton_shot->isEnabled());
    EXPECT_FALSE(form->bsSkinSlider2->isEnabled());
    EXPECT_EQ(form->Label8->text(), Zero);
    EXPECT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
}

TEST_F(PlayerWindowTest, AFileDeletedAfterAddingDoesNotPlayAndNothingHangs)
{
    const QString file = clip("gone.mp4", 1.0);
    add(file);
    ASSERT_TRUE(QFile::remove(file));
    form->YCLButton_play->click(); // the system beep; the buttons stay as stopped
    EXPECT_TRUE(form->YCLButton_play->isEnabled());
    EXPECT_FALSE(form->YCLButton_pause->isEnabled());
    EXPECT_FALSE(form->YCLButton_stop->isEnabled());
    EXPECT_FALSE(form->YCLButton_shot->isEnabled());
    EXPECT_FALSE(form->bsSkinSlider2->isEnabled());
    EXPECT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
    EXPECT_TRUE(rec.messages.shown.isEmpty());
    form->YCLButton_shotClick(); // no picture: nothing happens
    EXPECT_TRUE(rec.messages.shown.isEmpty());
    // The clip editor cannot open it either: it closes at once, the job unchanged.
    EXPECT_EQ(editClip([](TForm_clip &) { ADD_FAILURE() << "opened a deleted file"; }), QDialog::Rejected);
    EXPECT_FALSE(job()->ClipEnabled);
}

TEST_F(PlayerWindowTest, DraggingTheSliderPausesSeeksAndResumes)
{
    add(clip("drag.mp4", 4.0));
    form->YCLButton_play->click();
    ASSERT_TRUE(waitFor([&] { return form->bsSkinSlider2->value() > 0; }));
    // While playing: the drag pauses, seeks as it goes, and playback resumes at release.
    form->bsSkinSlider2->setSliderDown(true);
    form->bsSkinSlider2->setValue(135);
    EXPECT_TRUE(form->FFPlayer->Paused());
    EXPECT_TRUE(form->sharedPlayer().seeking());
    EXPECT_TRUE(form->sharedPlayer().resumeAfterSeek());
    form->bsSkinSlider2->setSliderDown(false); // mouse up: waits for the new place, then resumes
    EXPECT_FALSE(form->sharedPlayer().seeking());
    EXPECT_FALSE(form->sharedPlayer().resumeAfterSeek());
    EXPECT_FALSE(form->FFPlayer->Paused());
    EXPECT_FALSE(form->YCLButton_play->isEnabled());
    EXPECT_GE(form->FFPlayer->Position(), 2000000);
    // While paused: the drag seeks and the player stays paused.
    form->YCLButton_pause->click();
    form->bsSkinSlider2->setSliderDown(true);
    form->bsSkinSlider2->setValue(27);
    form->bsSkinSlider2->setSliderDown(false);
    EXPECT_TRUE(form->FFPlayer->Paused());
    EXPECT_TRUE(waitFor([&] { return form->Label8->text() == "00:00:00.400"; }))
        << form->Label8->text().toStdString();

    // The clip editor's slider drags the same player, through the state both windows share.
    editClip([&](TForm_clip &d) {
        d.YCLButton_play->click();
        if (!waitFor([&] { return d.bsSkinSlider2->value() > 0; })) {
            ADD_FAILURE() << "the clip editor does not play";
            d.button_cancel->click();
            return;
        }
        d.bsSkinSlider2->setSliderDown(true);
        d.bsSkinSlider2->setValue(d.bsSkinSlider2->maximum() / 2);
        EXPECT_TRUE(form->FFPlayer->Paused());
        EXPECT_TRUE(form->sharedPlayer().seeking());
        EXPECT_TRUE(form->sharedPlayer().resumeAfterSeek());
        d.bsSkinSlider2->setSliderDown(false);
        EXPECT_FALSE(form->sharedPlayer().seeking());
        EXPECT_FALSE(form->sharedPlayer().resumeAfterSeek());
        EXPECT_FALSE(form->FFPlayer->Paused());
        EXPECT_FALSE(d.YCLButton_play->isEnabled());
        EXPECT_GE(form->FFPlayer->Position(), 1500000);
        d.button_cancel->click();
    });
}

TEST_F(PlayerWindowTest, ClipMarkersKeepSevenPixelsApartWhenDragged)
{
    add(clip("markers.mp4", 4.0));
    editClip([](TForm_clip &d) {
        auto mouse = [](QWidget *w, QEvent::Type type, int dx) {
            const QPointF local(2, 2);
            const QPointF global = w->mapToGlobal(local) + QPointF(dx, 0);
            QMouseEvent event(type, local, global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &event);
        };
        mouse(d.YCLButton_start, QEvent::MouseButtonPress, 0);
        mouse(d.YCLButton_start, QEvent::MouseMove, 100);
        EXPECT_EQ(d.YCLButton_start->x(), 122);
        EXPECT_EQ(d.RangeStart, 100 * d.RangeEnd / 399);
        mouse(d.YCLButton_start, QEvent::MouseMove, 900);
        EXPECT_EQ(d.YCLButton_start->x(), 421 - 7);
        mouse(d.YCLButton_start, QEvent::MouseButtonRelease, 0);
        EXPECT_FALSE(d.MarkerDragging);
        EXPECT_LT(d.RangeStart, d.RangeEnd);
        EXPECT_EQ(d.Image_clip->x(), 421 - 7 + 6);
        EXPECT_EQ(d.Image_clip->width(), 2);
        EXPECT_TRUE(d.YCLButton_play1->isEnabled());
        d.bsSkinButton3->click(); // Reset
        EXPECT_EQ(d.YCLButton_start->x(), 22);
        EXPECT_EQ(d.RangeStart, 0);
        EXPECT_FALSE(d.YCLButton_play1->isEnabled());
        d.button_cancel->click();
    });
}

TEST_F(PlayerWindowTest, VolumeAndMuteReachThePlayer)
{
    add(clip("one.mp4", 1.0));
    form->YCLButton_play->click();
    form->SOUND_VOL->setValue(40);
    EXPECT_EQ(form->FFPlayer->AudioVolume(), 40);
    emit form->SOUND_ON->Click();
    EXPECT_TRUE(form->FFPlayer->Mute());
    EXPECT_FALSE(form->SOUND_OFF->isHidden());
    emit form->SOUND_OFF->Click();
    EXPECT_FALSE(form->FFPlayer->Mute());
    EXPECT_TRUE(form->SOUND_OFF->isHidden());
}

TEST_F(PlayerWindowTest, SnapshotsInTheSixFormatsCountAndWarnOnAMissingFolder)
{
    add(clip("shot.mp4", 2.0));
    form->YCLButton_play->click();
    form->YCLButton_pause->click();
    ASSERT_TRUE(waitFor([&] { return !form->FFPlayer->CurrentFrame().isEmpty(); }));
    TForm_Preferences &prefs = *form->Form_Preferences;
    const QString folder = media.filePath("snaps");
    ASSERT_TRUE(QDir().mkpath(folder));
    prefs.Edit2->setText(folder);
    prefs.Edit4->setValue(0);
    const std::pair<const char *, const char *> formats[] = {{"shot_1.JPG", "mjpeg"}, {"shot_2.BMP", "bmp"},
                                                             {"shot_3.TGA", "targa"}, {"shot_4.TIFF", "tiff"},
                                                             {"shot_5.GIF", "gif"},   {"shot_6.PNG", "png"}};
    int index = 0;
    for (const auto &[name, codec] : formats) {
        prefs.ComboBox2->setCurrentIndex(index++);
        form->YCLButton_shot->click();
        const QString file = folder + "/" + name;
        ASSERT_TRUE(QFile::exists(file)) << name;
        EXPECT_EQ(testsupport::ffprobe(file, "stream=codec_name"), codec) << name;
        EXPECT_EQ(testsupport::ffprobe(file, "stream=width"), "280") << name;
        EXPECT_EQ(prefs.Edit4->value(), index);
    }
    EXPECT_TRUE(rec.messages.shown.isEmpty());

    // After "Zero" the same name comes again and the file is replaced.
    prefs.Edit4->setValue(0);
    prefs.ComboBox2->setCurrentIndex(0);
    QFile::resize(folder + "/shot_1.JPG", 0);
    form->YCLButton_shot->click();
    EXPECT_GT(QFileInfo(folder + "/shot_1.JPG").size(), 0);

    prefs.Edit2->setText(media.filePath("missing"));
    form->YCLButton_shot->click();
    ASSERT_EQ(rec.messages.shown.size(), 1);
    EXPECT_EQ(rec.messages.shown[0].text, "Can not found specified folder, picture has not been saved.");
    EXPECT_EQ(prefs.Edit4->value(), 1);

    form->YCLButton_open->click();
    ASSERT_FALSE(rec.shell.opened.isEmpty());
    EXPECT_EQ(rec.shell.opened.last(), media.filePath("missing"));
}

TEST_F(PlayerWindowTest, ClipEditorCancelOkAndOkAgain)
{
    add(clip("long.mp4", 6.0));
    const jobs::TTree before = *job();
    // Cancel after moving the start leaves the job alone.
    EXPECT_EQ(editClip([](TForm_clip &d) {
                  d.Edit1->setText("0:0:1");
                  d.bsSkinButton1->click();
                  d.button_cancel->click();
              }),
              QDialog::Rejected);
    EXPECT_EQ(job()->ClipStart, before.ClipStart);
    EXPECT_EQ(job()->ClipEnd, before.ClipEnd);
    EXPECT_FALSE(job()->ClipEnabled);
    EXPECT_TRUE(rowsUnderJob().isEmpty());

    // OK with the markers untouched still clips to the whole file.
    int64_t wholeEnd = 0;
    EXPECT_EQ(editClip([&](TForm_clip &d) {
                  EXPECT_EQ(d.YCLButton_start->x(), 22);
                  EXPECT_EQ(d.YCLButoon_end->x(), 421);
                  wholeEnd = d.RangeEnd;
                  EXPECT_FALSE(d.YCLButton_play1->isEnabled());
                  // Typed times that are not times, or not before the end, go back.
                  for (const char *bad : {"abc", "1:2", "0:0:59", "0:0:-3"}) {
                      d.Edit1->setText(bad);
                      d.bsSkinButton1->click();
                      EXPECT_EQ(d.Edit1->text(), Zero) << bad;
                  }
                  d.Button_OK->click();
              }),
              QDialog::Accepted);
    EXPECT_NEAR(wholeEnd, 6000000, 200);
    EXPECT_TRUE(job()->ClipEnabled);
    EXPECT_EQ(job()->ClipEnd, wholeEnd);

    // Again with a range: the rows are replaced, not added.
    EXPECT_EQ(editClip([](TForm_clip &d) {
                  EXPECT_EQ(d.RangeEnd, d.Job->ClipEnd); // the stored clip comes back
                  d.Edit1->setText("0:0:2");
                  d.bsSkinButton1->click();
                  d.Edit2->setText("0:0:5");
                  d.bsSkinButton2->click();
                  EXPECT_EQ(d.Label3->text(), "00:00:03.000");
                  EXPECT_EQ(d.YCLButton_start->x(), 22 + 133);
                  EXPECT_TRUE(d.YCLButton_play1->isEnabled());
                  d.Button_OK->click();
              }),
              QDialog::Accepted);
    EXPECT_EQ(job()->ClipStart, 2000000);
    EXPECT_EQ(job()->ClipEnd, 5000000);
    EXPECT_EQ(job()->EstimatedSize,
              QString::number(3.0 * (job()->VideoBitrate + job()->AudioBitrate) / 8.0 / 1000.0 / 1000.0, 'f', 2) + " MB");
    EXPECT_EQ(rowsUnderJob(), (QStringList{"Clip", "  StartTime = 00:00:02.000", "  EndTime   = 00:00:05.000",
                                           "  TotalTime = 00:00:03.000"}));
    // Back on the main window the player starts from the stopped state.
    EXPECT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(PlayerWindowTest, ClipDoesNothingForAMergeJob)
{
    add(clip("merged.mp4", 1.0));
    job()->IsMerge = true;
    form->button_clip->setEnabled(true);
    form->button_clipClick(); // returns at once: no dialog is shown
    form->Clip1->trigger();
    EXPECT_FALSE(form->Form_clip->isVisible());
    EXPECT_FALSE(job()->ClipEnabled);
    EXPECT_TRUE(rowsUnderJob().isEmpty());
}

TEST_F(PlayerWindowTest, ClipEditorPlaysTheRangeAndPausesAtItsEnd)
{
    add(clip("range.mp4", 4.0));
    editClip([&](TForm_clip &d) {
        d.Edit1->setText("0:0:1");
        d.bsSkinButton1->click();
        d.Edit2->setText("0:0:1.6");
        d.bsSkinButton2->click();
        d.YCLButton_play1->click();
        EXPECT_TRUE(d.PlayRangeOnly);
        EXPECT_TRUE(waitFor([&] { return form->FFPlayer->Paused() && d.YCLButton_play->isEnabled(); }));
        EXPECT_GE(form->FFPlayer->Position(), 1600000);
        EXPECT_LT(form->FFPlayer->Position(), 2200000);
        // Mark in at the current place moves the start there.
        d.Edit1->setText("0:0:0");
        d.bsSkinButton1->click();
        d.YCLButton2->setEnabled(true);
        d.YCLButton2->click();
        EXPECT_EQ(d.RangeEnd, form->FFPlayer->Position());
        shoot(&d, "clip_editor_range.png");
        d.button_cancel->click();
    });
}

// Presses a key on a widget as the keyboard would (the event goes on to the
// parents while nobody takes it).
void press(QWidget *widget, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

// A click of the left button at x (pixels from the left), half way down.
void clickAt(QWidget *widget, int x)
{
    const QPointF local(x, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

TEST_F(PlayerWindowTest, EveryChangeOfTheSliderByTheUserSeeks)
{
    // Sound alone: a report of the place asked for maps back onto the very slider value.
    const QString tone = media.filePath("tone.m4a");
    ASSERT_TRUE(testsupport::makeClip(tone, 3.0, QString(), 44100));
    add(tone);
    form->YCLButton_play->click();
    form->YCLButton_pause->click();
    ASSERT_TRUE(form->FFPlayer->Paused());
    QSlider *slider = form->bsSkinSlider2;
    const int start = slider->value();
    // Single steps (the wheel's; on the slider the arrow keys are the player's
    // 5-second seeks): each is a seek, and the handle stays where it went.
    for (int step = 1; step <= 3; ++step) {
        const QString before = form->Label8->text();
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        const int64_t place = editors::SliderTime(form->PreviewDuration, start + step, slider->maximum());
        EXPECT_TRUE(waitFor([&] { return form->Label8->text() == editors::FormatPlayTime(place); }))
            << "step " << step << ": " << form->Label8->text().toStdString() << " after " << before.toStdString();
        EXPECT_EQ(slider->value(), start + step);
        EXPECT_EQ(form->FFPlayer->Position(), place);
    }
    // Page keys.
    press(slider, Qt::Key_PageUp);
    const int paged = start + 3 + slider->pageStep();
    EXPECT_EQ(slider->value(), paged);
    const int64_t pagedPlace = editors::SliderTime(form->PreviewDuration, paged, slider->maximum());
    EXPECT_TRUE(waitFor([&] { return form->Label8->text() == editors::FormatPlayTime(pagedPlace); }))
        << form->Label8->text().toStdString();
    EXPECT_TRUE(form->FFPlayer->Paused());

    // A picture: a click in the groove right of the handle moves it there (a
    // page at a time) and the picture there is shown; playing goes on from it.
    add(clip("groove.mp4", 4.0));
    form->Tree1->selectionModel()->setCurrentIndex(form->Tree1Model->index(1, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->PreviewFileName.endsWith("groove.mp4"));
    form->YCLButton_play->click();
    form->YCLButton_pause->click();
    const int before = slider->value();
    clickAt(slider, slider->width() - 4);
    const int clicked = slider->value();
    EXPECT_GT(clicked, before);
    const int64_t asked = editors::SliderTime(form->PreviewDuration, clicked, slider->maximum());
    EXPECT_TRUE(waitFor([&] {
        return form->FFPlayer->Position() >= asked - 1000 &&
               form->Label8->text() == editors::FormatPlayTime(form->FFPlayer->Position());
    })) << form->FFPlayer->Position() << " for " << asked;
    EXPECT_GE(slider->value(), clicked - 1);
    form->YCLButton_play->click();
    // The reports go on from there.
    EXPECT_TRUE(waitFor([&] { return slider->value() > clicked; }));
}

TEST_F(PlayerWindowTest, ClipEditorEnterAppliesTheTypedTimeAndRefusesNegativeTimes)
{
    add(clip("enter.mp4", 6.0));
    editClip([&](TForm_clip &d) {
        d.Edit1->setText("0:0:2");
        press(d.Edit1, Qt::Key_Return);
        EXPECT_EQ(d.RangeStart, 2000000);
        EXPECT_EQ(d.Edit1->text(), "00:00:02.000");
        EXPECT_EQ(d.YCLButton_start->x(), 22 + 133);
        // Nothing else was pressed: the player did not start, the dialog is open.
        EXPECT_TRUE(form->FFPlayer->Paused());
        EXPECT_TRUE(d.isVisible());
        d.Edit2->setText("0:0:5");
        press(d.Edit2, Qt::Key_Enter);
        EXPECT_EQ(d.RangeEnd, 5000000);
        // A time before the file's start is no time.
        for (const char *negative : {"0:0:-3", "-1:0:0", "0:-1:90"}) {
            d.Edit1->setText(negative);
            press(d.Edit1, Qt::Key_Return);
            EXPECT_EQ(d.RangeStart, 2000000) << negative;
            EXPECT_EQ(d.Edit1->text(), "00:00:02.000") << negative;
            EXPECT_EQ(d.YCLButton_start->x(), 22 + 133) << negative;
        }
        EXPECT_TRUE(d.isVisible());
        d.button_cancel->click();
    });
}

TEST_F(PlayerWindowTest, PlayRangeOfAFileThatCannotBeOpenedAgainIsNoRange)
{
    const QString file = clip("vanishing.mp4", 2.0);
    add(file);
    editClip([&](TForm_clip &d) {
        d.YCLButton_play->click();
        d.YCLButton_stop->click();
        ASSERT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
        ASSERT_TRUE(QFile::remove(file));
        d.YCLButton_play1->setEnabled(true);
        d.YCLButton_play1->click(); // the system beep
        EXPECT_FALSE(d.PlayRangeOnly);
        EXPECT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
        EXPECT_TRUE(d.YCLButton_play->isEnabled());
        EXPECT_FALSE(d.YCLButton_pause->isEnabled());
        d.button_cancel->click();
    });
}

// Sound without picture with SDL's dummy driver and its disk driver (the
// device then drives the clock; it writes into the test's own folder).
class PlayerSoundTest : public PlayerWindowTest, public ::testing::WithParamInterface<const char *>
{
  protected:
    void SetUp() override
    {
        qputenv("SDL_AUDIODRIVER", GetParam());
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(media.filePath("sdl-output.raw")));
        PlayerWindowTest::SetUp();
    }
    void TearDown() override
    {
        PlayerWindowTest::TearDown();
        qputenv("SDL_AUDIODRIVER", "dummy");
        qunsetenv("SDL_DISKAUDIOFILE");
    }
};

TEST_P(PlayerSoundTest, SoundOnlyFileMovesTheSliderSeeksPausedAndPlaysTheRange)
{
    const QString tone = media.filePath("tone.m4a");
    ASSERT_TRUE(testsupport::makeClip(tone, 3.0, QString(), 44100));
    add(tone);
    form->YCLButton_play->click();
    ASSERT_EQ(form->FFPlayer->VideoStreamIndex(), -1);
    EXPECT_TRUE(waitFor([&] { return form->bsSkinSlider2->value() > 0 && form->Label8->text() != Zero; }));
    if (QByteArray(GetParam()) == "disk") {
        // Written through a buffer: it shows once a few blocks of sound went out.
        EXPECT_TRUE(waitFor([&] { return QFileInfo(media.filePath("sdl-output.raw")).size() > 0; }))
            << "the sound went to the device";
    }

    // A drag while paused: the release finds the new place reported at once
    // instead of waiting out its second.
    form->YCLButton_pause->click();
    form->bsSkinSlider2->setSliderDown(true);
    form->bsSkinSlider2->setValue(135);
    form->bsSkinSlider2->setSliderDown(false);
    const int64_t place = editors::SliderTime(form->PreviewDuration, 135, 270);
    EXPECT_EQ(form->Label8->text(), editors::FormatPlayTime(place));
    EXPECT_EQ(form->bsSkinSlider2->value(), 135);
    EXPECT_TRUE(form->FFPlayer->Paused());

    // The clip editor: the reports enable Mark In and Out, and the range stops at its end.
    editClip([&](TForm_clip &d) {
        d.Edit1->setText("0:0:0.5");
        d.bsSkinButton1->click();
        d.Edit2->setText("0:0:1.2");
        d.bsSkinButton2->click();
        d.YCLButton_play1->click();
        EXPECT_TRUE(d.PlayRangeOnly);
        EXPECT_TRUE(waitFor([&] { return d.YCLButton2->isEnabled(); })) << "mark out";
        EXPECT_TRUE(waitFor([&] { return form->FFPlayer->Paused() && d.YCLButton_play->isEnabled(); }));
        EXPECT_GE(form->FFPlayer->Position(), 1200000);
        EXPECT_LT(form->FFPlayer->Position(), 2000000);
        EXPECT_NE(d.Label8->text(), Zero);
        d.button_cancel->click();
    });
}

INSTANTIATE_TEST_SUITE_P(Drivers, PlayerSoundTest, ::testing::Values("dummy", "disk"),
                         [](const auto &info) { return std::string(info.param); });

class ClipConversionTest : public PlayerWindowTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ClipConversionTest, TwoToFiveSecondsGiveAThreeSecondOutput)
{
    const bool accuracy = GetParam();
    (accuracy ? form->Form_Preferences->Clip_1 : form->Form_Preferences->Clip_2)->setChecked(true);
    add(clip("source.mp4", 8.0));
    ASSERT_EQ(editClip([](TForm_clip &d) {
                  d.Edit1->setText("0:0:2");
                  d.bsSkinButton1->click();
                  d.Edit2->setText("0:0:5");
                  d.bsSkinButton2->click();
                  d.Button_OK->click();
              }),
              QDialog::Accepted);
    ASSERT_TRUE(job()->ClipEnabled);

    ASSERT_TRUE(run());
    const QString output = program.file("Output") + "/source_(new).mp4";
    ASSERT_TRUE(QFile::exists(output));
    const double frameRate = 25.0;
    EXPECT_NEAR(testsupport::ffprobe(output, "stream=duration", "v:0").toDouble(), 3.0, 1.0 / frameRate + 0.001);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ClipConversionTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Accuracy" : "Speed"; });

} // namespace
