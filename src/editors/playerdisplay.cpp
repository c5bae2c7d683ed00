#include "editors/playerdisplay.h"

#include <QMetaObject>
#include <QPainter>

PlayerDisplay::PlayerDisplay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel under it keeps its own mouse handling; the picture is only shown.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// In the screen's own pixels, so the picture is made as sharp as the screen
// shows it (twice the size on a screen at 2x).
int PlayerDisplay::displayWidth() const
{
    return qRound(width() * devicePixelRatioF());
}

int PlayerDisplay::displayHeight() const
{
    return qRound(height() * devicePixelRatioF());
}

void PlayerDisplay::showPicture(const engine::Bitmap24 &picture)
{
    // Runs in the player's video thread (or the user-interface thread on Close).
    QImage copy;
    if (!picture.isEmpty()) {
        copy = QImage(picture.bits(), picture.width(), picture.height(), picture.stride(), QImage::Format_BGR888)
                   .copy();
    }
    {
        std::lock_guard lock(m_mutex);
        m_picture = std::move(copy);
    }
    // Only a repaint request crosses over; the player outlives no display it draws into.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage PlayerDisplay::picture() const
{
    std::lock_guard lock(m_mutex);
    return m_picture;
}

void PlayerDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QImage shown = picture();
    if (shown.isNull()) {
        return;
    }
    // The player made the picture for the area's size when the file opened; an
    // area resized since (the window grew) shows it fitted, same shape.
    shown.setDevicePixelRatio(devicePixelRatioF());
    const QSizeF made = shown.deviceIndependentSize();
    const QSizeF fitted = made.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    if (fitted != made) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter.drawImage(target, shown);
}
