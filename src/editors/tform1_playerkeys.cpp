// The preview player's keys, while the focus is on the player (the display,
// the position slider or a player button): Space plays or pauses, Left and
// Right go 5 seconds back and on, Home and End go to the start and to the last
// picture, and "." and "," step one picture forward and back while paused.
// On a player button Space keeps pressing that button.
#include "app/tform1.h"
#include "engine/player.h"
#include "widgets/tyclbutton.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QSlider>

#include <algorithm>

namespace {

constexpr int64_t SeekStep = 5000000; // µs

// Hands the player's keys of the controls it watches to the main window.
class PlayerKeys final : public QObject
{
  public:
    explicit PlayerKeys(TForm1 *form) : QObject(form), m_form(form) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto *key = static_cast<QKeyEvent *>(event);
        // With Ctrl, Alt or Shift the key is someone else's (menu shortcuts, focus moves).
        if (key->modifiers() & ~Qt::KeypadModifier) {
            return false;
        }
        if (key->key() == Qt::Key_Space && qobject_cast<QAbstractButton *>(watched)) {
            return false;
        }
        return m_form->PlayerKeyPress(key->key());
    }

  private:
    TForm1 *m_form;
};

} // namespace

void TForm1::setupPlayerKeys()
{
    auto *keys = new PlayerKeys(this);
    for (QWidget *control : std::initializer_list<QWidget *>{Panel1, bsSkinSlider2, YCLButton_play, YCLButton_pause,
                                                             YCLButton_stop, YCLButton_shot, YCLButton_open}) {
        control->installEventFilter(keys);
    }
}

bool TForm1::PlayerKeyPress(int key)
{
    switch (key) {
    case Qt::Key_Space:
        PlayerPlayPause();
        return true;
    case Qt::Key_Left:
        PlayerSeekBy(-SeekStep);
        return true;
    case Qt::Key_Right:
        PlayerSeekBy(SeekStep);
        return true;
    case Qt::Key_Home:
        if (PlayerFileOpen()) {
            SeekPreviewTo(0);
        }
        return true;
    case Qt::Key_End:
        PlayerLastPicture();
        return true;
    case Qt::Key_Period:
        PlayerStep(true);
        return true;
    case Qt::Key_Comma:
        PlayerStep(false);
        return true;
    default:
        return false;
    }
}

bool TForm1::PlayerFileOpen() const
{
    return FFPlayer && (FFPlayer->VideoStreamIndex() != -1 || FFPlayer->AudioStreamIndex() != -1);
}

void TForm1::PlayerPlayPause()
{
    // The buttons say what the player can do now.
    if (YCLButton_pause->isEnabled()) {
        YCLButton_pauseClick();
    } else if (YCLButton_play->isEnabled()) {
        YCLButton_playClick();
    }
}

void TForm1::PlayerSeekBy(int64_t delta)
{
    if (!PlayerFileOpen()) {
        return;
    }
    const int64_t duration = PreviewDuration > 0 ? PreviewDuration : FFPlayer->Duration();
    int64_t target = std::max<int64_t>(0, FFPlayer->Position() + delta);
    if (duration > 0) {
        target = std::min(target, duration);
    }
    SeekPreviewTo(target);
}

void TForm1::PlayerLastPicture()
{
    if (!PlayerFileOpen()) {
        return;
    }
    // Playing on from the last picture would only reach the end and rewind.
    if (!FFPlayer->Paused()) {
        YCLButton_pauseClick();
    }
    // The player shows the last picture for a place at or past the end.
    SeekPreviewTo(PreviewDuration > 0 ? PreviewDuration : FFPlayer->Duration());
}

void TForm1::PlayerStep(bool forward)
{
    if (PlayerFileOpen() && FFPlayer->Paused()) {
        FFPlayer->StepFrame(forward);
    }
}

void TForm1::SeekPreviewTo(int64_t position)
{
    // The slider and the time follow from the position the player reports.
    FFPlayer->Seek(0, position);
}
