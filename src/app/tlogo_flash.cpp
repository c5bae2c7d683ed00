#include "app/tlogo_flash.h"

#include "widgets/artwork.h"
#include "widgets/startuptrace.h"
#include "widgets/tyclimage.h"

#include <QCoreApplication>
#include <QShowEvent>
#include <QTimer>

Tlogo_flash::Tlogo_flash(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LOGO_FLASH"));
    setWindowTitle(QStringLiteral("Veltrano"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(450, 227);
    setWindowOpacity(0.0);

    Image1 = new TYCLImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 450, 227);
    Image1->setPicture(artwork::splashPicture(QCoreApplication::applicationDirPath() + QStringLiteral("/data")));
    connect(Image1, &TYCLImage::MouseDown, this, [this](Qt::MouseButton, QPoint) { Image1MouseDown(); });
    connect(Image1, &TYCLImage::MouseUp, this, [this](Qt::MouseButton, QPoint) { Image1MouseUp(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(30);
    // Thirty-odd steps per fade: a coarse timer's rounding would add up.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Tlogo_flash::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(2000);
    connect(Timer2, &QTimer::timeout, this, &Tlogo_flash::Timer2Timer);
}

void Tlogo_flash::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    app::startuptrace::mark("splash-shown");
    if (!event->spontaneous()) {
        FormShow();
    }
}

void Tlogo_flash::applyAlpha(int alpha)
{
    m_shownAlpha = alpha & 0xFF;
    setWindowOpacity(m_shownAlpha / 255.0);
}

void Tlogo_flash::FormShow()
{
    Timer1->start();
    SplashAlpha = 0;
    SplashFadingOut = false;
}

void Tlogo_flash::Timer1Timer()
{
    if (SplashAlpha > 255) {
        SplashAlpha = 255;
        startHold();
    }
    applyAlpha(SplashAlpha);
    if (!m_fadeStarted) {
        m_fadeStarted = true;
        emit fadeStarted();
    }
    SplashAlpha += SplashFadingOut ? -10 : 15;
    if (SplashAlpha < 0) {
        // Nothing may tick on into a closed splash.
        Timer1->stop();
        Timer2->stop();
        done(QDialog::Accepted);
    }
}

void Tlogo_flash::Timer2Timer()
{
    startFadeOut();
}

void Tlogo_flash::startHold()
{
    Timer1->stop();
    Timer2->start();
    emit holdStarted();
}

// The fade-out starts from full opacity. The rise overshoots to 270 before it
// is clamped; fading out from there would clamp once more on the first tick
// and hold a second time (two seconds more on every start, and a click during
// the first hold would only start that second hold).
void Tlogo_flash::startFadeOut()
{
    SplashFadingOut = true;
    SplashAlpha = 255;
    Timer2->stop();
    Timer1->start();
}

void Tlogo_flash::clickPicture()
{
    if (Timer1->isActive() && !SplashFadingOut) {
        SplashAlpha = 255;
        applyAlpha(255);
        startHold();
    } else if (Timer2->isActive()) {
        startFadeOut();
    }
}

void Tlogo_flash::Image1MouseDown()
{
    clickPicture();
}

void Tlogo_flash::Image1MouseUp()
{
    clickPicture();
}
