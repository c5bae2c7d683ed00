#include "editors/playerdisplay.h"

#include <QMetaObject>
#include <QPainter>

PlayerDisplay::PlayerDisplay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel under it keeps its own mouse handling; the picture is only shown.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int PlayerDisplay::displayWidth() const
{
    return width();
}

int PlayerDisplay::displayHeight() const
{
    return height();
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
    const QImage shown = picture();
    if (!shown.isNull()) {
        painter.drawImage((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown);
    }
}
