// The main window's preview player: play, pause, stop, the position slider with
// its drag rules, volume and mute, snapshots, and the player's three events,
// which go to the clip editor while it shows.
#include "app/tform1.h"
#include "editors/playerdisplay.h"
#include "editors/playtime.h"
#include "editors/sharedplayer.h"
#include "editors/tform_clip.h"
#include "engine/player.h"
#include "engine/snapshot.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "widgets/platformservices.h"
#include "widgets/tyclbutton.h"
#include "widgets/tyclimage.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QThread>

#include <cmath>

namespace {

const QString ZeroPlayTime = QStringLiteral("00:00:00.000");

} // namespace

void TForm1::setupPlayer()
{
    PlayerScreen = new PlayerDisplay(Panel1);
    PlayerScreen->setObjectName(QStringLiteral("PlayerScreen"));
    PlayerScreen->setGeometry(Panel1->contentsRect());
    PlayerScreen->show();
    // The played bar lies over the slider's groove; clicks go through it to the slider.
    PLAY_BAR->setAttribute(Qt::WA_TransparentForMouseEvents);
    PLAY_BAR->raise();

    connect(YCLButton_play, &QAbstractButton::clicked, this, &TForm1::YCLButton_playClick);
    connect(YCLButton_pause, &QAbstractButton::clicked, this, &TForm1::YCLButton_pauseClick);
    connect(YCLButton_stop, &QAbstractButton::clicked, this, &TForm1::YCLButton_stopClick);
    connect(YCLButton_shot, &QAbstractButton::clicked, this, &TForm1::YCLButton_shotClick);
    connect(YCLButton_open, &QAbstractButton::clicked, this, &TForm1::YCLButton_openClick);
    connect(bsSkinSlider2, &QSlider::valueChanged, this, &TForm1::bsSkinSlider2Change);
    connect(bsSkinSlider2, &QSlider::actionTriggered, this, &TForm1::bsSkinSlider2Action);
    connect(bsSkinSlider2, &QSlider::sliderReleased, this, &TForm1::bsSkinSlider2MouseUp);
    connect(SOUND_VOL, &QSlider::valueChanged, this, &TForm1::SOUND_VOLChange);
    connect(SOUND_ON, &TYCLImage::Click, this, &TForm1::SOUND_ONClick);
    connect(SOUND_OFF, &TYCLImage::Click, this, &TForm1::SOUND_OFFClick);

    FFPlayer->OnFileOpen = [this](engine::TFFPlayer *sender, int64_t duration, int frameWidth, int frameHeight,
                                  int &screenWidth, int &screenHeight) {
        FFPlayerFileOpen(sender, duration, frameWidth, frameHeight, screenWidth, screenHeight);
    };
    FFPlayer->OnPosition = [this](engine::TFFPlayer *sender, int64_t pts) { FFPlayerPosition(sender, pts); };
    FFPlayer->OnState = [this](engine::TFFPlayer *sender, engine::TPlayState state) { FFPlayerState(sender, state); };
    FFPlayer->TriggerEventInMainThread = true;
    FFPlayer->SetEventWaker([this] {
        // Runs in a player thread: only posts the delivery to the user-interface thread.
        QMetaObject::invokeMethod(
            this, [this] { FFPlayer->DeliverPendingEvents(); }, Qt::QueuedConnection);
    });
}

bool TForm1::ClipEditorShowing() const
{
    return Form_clip && Form_clip->isVisible();
}

engine::DeinterlaceMode TForm1::PreviewDeinterlace() const
{
    return settings::DeinterlaceModeOf(Form_Preferences ? Form_Preferences->Deinterlace->currentIndex() : 0);
}

void TForm1::YCLButton_playClick()
{
    if (PreviewFileName.isEmpty()) {
        return;
    }
    bool playing = true;
    try {
        const bool nothingOpen = FFPlayer->VideoStreamIndex() == -1 && FFPlayer->AudioStreamIndex() == -1;
        if (QString::fromStdString(FFPlayer->FileName()) != PreviewFileName || nothingOpen) {
            FFPlayer->Close(true);
            FFPlayer->ScreenWidth = 0;
            FFPlayer->ScreenHeight = 0;
            FFPlayer->Deinterlace = PreviewDeinterlace();
            playing = FFPlayer->Open(PreviewFileName.toStdString(), PlayerScreen, false);
        } else {
            FFPlayer->Resume();
        }
    } catch (...) {
        playing = false;
    }
    if (!playing) {
        // Nothing plays: the buttons show the stopped state, so that Play can be
        // tried again and no Pause or Stop is offered for a file that is not open.
        QApplication::beep();
        FFPlayerState(FFPlayer.get(), engine::TPlayState::psStop);
        return;
    }
    bsSkinSlider2->setEnabled(true);
    Panel1->show();
    YCLButton_play->setEnabled(false);
    for (TYCLButton *button : {YCLButton_pause, YCLButton_stop, YCLButton_shot}) {
        button->setEnabled(true);
    }
}

void TForm1::YCLButton_pauseClick()
{
    FFPlayer->Pause();
}

void TForm1::YCLButton_stopClick()
{
    FFPlayer->Close(true);
}

void TForm1::FFPlayerFileOpen(engine::TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                              int &AScreenWidth, int &AScreenHeight)
{
    if (ClipEditorShowing()) {
        Form_clip->FFPlayerFileOpen(Sender, ADuration, AFrameWidth, AFrameHeight, AScreenWidth, AScreenHeight);
        return;
    }
    // Nothing of the window may be used while the new file's values go in.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    Label7->setText(editors::FormatPlayTime(ADuration));
    PreviewDuration = ADuration;
    SOUND_VOL->setValue(Sender->AudioVolume());
    SOUND_VOL->setEnabled(true);
    PLAY_BAR->resize(0, PLAY_BAR->height());
    bsSkinSlider2->setValue(0);
    bsSkinSlider2->setEnabled(true);
    YCLButton_play->setEnabled(true);
    for (TYCLButton *button : {YCLButton_pause, YCLButton_stop, YCLButton_shot}) {
        button->setEnabled(false);
    }
    setEnabled(wasEnabled);
    // Disabling the window took the keyboard focus away (Space on the display
    // starts playing); it goes back where it was.
    if (focused && focused->isEnabled() && focused->isVisible() && !focused->hasFocus()) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::FFPlayerPosition(engine::TFFPlayer *Sender, int64_t APTS)
{
    if (ClipEditorShowing()) {
        Form_clip->FFPlayerPosition(Sender, APTS);
        return;
    }
    if (PreviewDuration <= 0) {
        return;
    }
    if (!bsSkinSlider2->isSliderDown() && !m_sharedPlayer->seeking()) {
        bsSkinSlider2->setValue(static_cast<int>(
            std::clamp<int64_t>(bsSkinSlider2->maximum() * APTS / PreviewDuration, 0, bsSkinSlider2->maximum())));
    }
    Label8->setText(editors::FormatPlayTime(APTS));
}

void TForm1::FFPlayerState(engine::TFFPlayer *Sender, engine::TPlayState AState)
{
    if (ClipEditorShowing()) {
        Form_clip->FFPlayerState(Sender, AState);
        return;
    }
    switch (AState) {
    case engine::TPlayState::psPause:
    case engine::TPlayState::psStep:
        YCLButton_play->setEnabled(true);
        YCLButton_pause->setEnabled(false);
        YCLButton_stop->setEnabled(true);
        YCLButton_shot->setEnabled(true);
        break;
    case engine::TPlayState::psStop:
        PlayerScreen->repaint();
        YCLButton_play->setEnabled(true);
        YCLButton_pause->setEnabled(false);
        YCLButton_stop->setEnabled(false);
        YCLButton_shot->setEnabled(false);
        Label8->setText(ZeroPlayTime);
        bsSkinSlider2->setEnabled(false);
        PLAY_BAR->resize(1, PLAY_BAR->height());
        bsSkinSlider2->setValue(0);
        break;
    case engine::TPlayState::psEnd:
        // Playback does not stop at the end: it rewinds and waits paused on the start.
        Sender->Seek(0, 0);
        Sender->Pause();
        break;
    case engine::TPlayState::psPlay:
    case engine::TPlayState::psResume:
        break;
    }
}

void TForm1::bsSkinSlider2Change(int value)
{
    PLAY_BAR->resize(static_cast<int>(std::lround(value - value * 0.11)), PLAY_BAR->height());
    if (bsSkinSlider2->isSliderDown()) {
        m_sharedPlayer->dragTo(editors::SliderTime(PreviewDuration, value, bsSkinSlider2->maximum()));
    }
    bsSkinSlider2->update();
}

void TForm1::bsSkinSlider2Action(int action)
{
    // Raised before the new value is taken; a drag (the handle held) seeks in
    // the change handler and at mouse-up instead.
    if (action == QAbstractSlider::SliderNoAction || bsSkinSlider2->isSliderDown() || PreviewDuration <= 0) {
        return;
    }
    FFPlayer->Seek(0, editors::SliderTime(PreviewDuration, bsSkinSlider2->sliderPosition(), bsSkinSlider2->maximum()));
}

void TForm1::bsSkinSlider2MouseUp()
{
    if (!m_sharedPlayer->seeking()) {
        return;
    }
    const QString before = Label8->text();
    FFPlayer->Seek(0, editors::SliderTime(PreviewDuration, bsSkinSlider2->value(), bsSkinSlider2->maximum()));
    // Until the new place has been reported, at most about a second: a file that
    // reports nothing (no picture at that place) must not keep the window waiting.
    for (int pass = 0; pass < 100 && Label8->text() == before; ++pass) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (m_sharedPlayer->endDrag()) {
        YCLButton_play->setEnabled(false);
        for (TYCLButton *button : {YCLButton_pause, YCLButton_stop, YCLButton_shot}) {
            button->setEnabled(true);
        }
    }
}

void TForm1::SOUND_VOLChange(int value)
{
    FFPlayer->SetAudioVolume(value);
}

void TForm1::SOUND_ONClick()
{
    SOUND_OFF->show();
    SOUND_OFF->raise();
    FFPlayer->SetMute(true);
}

void TForm1::SOUND_OFFClick()
{
    SOUND_OFF->hide();
    FFPlayer->SetMute(false);
}

void TForm1::YCLButton_shotClick()
{
    const engine::Bitmap24 picture = FFPlayer->CurrentFrame();
    if (picture.width() == 0 || !Form_Preferences) {
        return;
    }
    const QString fileName =
        editors::SnapshotFileName(Form_Preferences->Edit2->text(), QString::fromStdString(FFPlayer->FileName()),
                                  Form_Preferences->Edit4->value(), Form_Preferences->ComboBox2->currentIndex());
    std::string error;
    if (engine::WritePicture(picture, fileName.toStdString(), error)) {
        Form_Preferences->Edit4->setValue(Form_Preferences->Edit4->value() + 1);
    } else if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Warning,
                       QStringLiteral("Can not found specified folder, picture has not been saved."));
    }
}

void TForm1::YCLButton_openClick()
{
    if (Form_Preferences) {
        openShell(Form_Preferences->Edit2->text());
    }
}
