// The splash window: fades in, holds, fades out and closes itself; a click on
// the picture shortens the show.
#pragma once

#include <QDialog>

class QTimer;
class TYCLImage;

class Tlogo_flash : public QDialog
{
    Q_OBJECT

public:
    explicit Tlogo_flash(QWidget *parent = nullptr);

    TYCLImage *Image1 = nullptr;
    QTimer *Timer1 = nullptr; // 30 ms fade step, disabled at load
    QTimer *Timer2 = nullptr; // 2000 ms hold, disabled at load

    // The running opacity value (it may leave 0..255 for one tick) and the direction.
    int SplashAlpha = 0;
    bool SplashFadingOut = false;

    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Image1MouseDown();
    void Image1MouseUp();

    // The opacity last given to the window, 0..255.
    int shownAlpha() const { return m_shownAlpha; }

signals:
    // The first fade step has been taken: the window is on the screen.
    void fadeStarted();
    // The picture has reached full opacity and holds (by the fade or by a click).
    void holdStarted();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyAlpha(int alpha);
    void clickPicture();
    void startHold();
    void startFadeOut();

    int m_shownAlpha = 0;
    bool m_fadeStarted = false;
};
