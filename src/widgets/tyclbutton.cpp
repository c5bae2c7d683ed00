/*
 * Draws a button from one picture holding four equally wide frames side by side, and fades between
 * its normal and hovered look. Mouse events set m_pressed, m_level and m_direction; a timer then
 * moves m_level between 0 and 255, and paintEvent() turns it into the opacity of the hovered
 * frame. Code that puts the button into a fixed state stops the timer as well, so that no later
 * tick changes the level.
 */
#include "widgets/tyclbutton.h"

#include "widgets/artwork.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int AnimationInterval = 10; // ms
// A full fade takes 26 ticks, about 260 ms: after 25 steps from 0 the level is 250, and the next
// value, 260, is cut to 255.
constexpr int AnimationStep = 10;     // of 256 per tick
} // namespace

TYCLButton::TYCLButton(QWidget *parent) : QAbstractButton(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(AnimationInterval);
    connect(m_timer, &QTimer::timeout, this, &TYCLButton::animationTick);
    // Reached with Tab (Space presses it), not taken by a click, so clicking a
    // picture button leaves the focus where the user works.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

TYCLButton::TYCLButton(const QPixmap &picture, bool ani, QWidget *parent) : TYCLButton(parent)
{
    assignPicture(picture);
    m_ani = ani;
}

// Fading is switched on here even if the constructor turned it off; assignPicture() leaves that
// setting alone.
void TYCLButton::setPicture(const QPixmap &picture)
{
    assignPicture(picture);
    m_ani = true;
}

void TYCLButton::assignPicture(const QPixmap &picture)
{
    m_picture = picture;
    // The button is sized in logical pixels: a 400x80 picture at scale 2 counts as 200x40, so the
    // button becomes 50x40, while frameRect() cuts out 100x80 device pixels.
    const QSize full = picture.deviceIndependentSize().toSize();
    if (!picture.isNull()) {
        resize(full.width() / 4, full.height());
    }
    update();
}

QSize TYCLButton::sizeHint() const
{
    const QSize full = m_picture.deviceIndependentSize().toSize();
    return QSize(full.width() / 4, full.height());
}

// Disabled wins over pressed. A fade under way still counts as normal, since HoveredFrame needs
// the full level.
TYCLButton::Frame TYCLButton::currentFrame() const
{
    if (!isEnabled()) {
        return DisabledFrame;
    }
    if (m_pressed) {
        return PressedFrame;
    }
    return m_level >= 255 ? HoveredFrame : NormalFrame;
}

bool TYCLButton::animating() const
{
    return m_timer->isActive();
}

void TYCLButton::animationTick()
{
    if (m_direction > 0) {
        m_level += AnimationStep;
        if (m_level > 255) {
            m_level = 255;
            m_direction = 0;
            m_timer->stop();
        }
    } else if (m_direction < 0) {
        m_level -= AnimationStep;
        if (m_level < 0) {
            m_level = 0;
            m_direction = 0;
            m_timer->stop();
        }
    } else {
        m_timer->stop();
    }
    update();
}

QRect TYCLButton::frameRect(Frame frame) const
{
    // Source rectangles are in device pixels of the picture.
    const int w = m_picture.width() / 4;
    return QRect(w * frame, 0, w, m_picture.height());
}

void TYCLButton::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    // A picture drawn for another scale than this screen's is resampled, not picked.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target(0, 0, width(), height());
    const Frame frame = currentFrame();
    if (frame == DisabledFrame || frame == PressedFrame) {
        painter.drawPixmap(target, m_picture, frameRect(frame));
        paintFocus(painter);
        return;
    }
    painter.drawPixmap(target, m_picture, frameRect(NormalFrame));
    if (m_level > 0) {
        // The hovered frame is laid over the normal one, so level 51 shows it at 0.2. Opacity must
        // return to 1 afterwards, or the focus ring would be faded too.
        painter.setOpacity(m_level / 255.0);
        painter.drawPixmap(target, m_picture, frameRect(HoveredFrame));
        painter.setOpacity(1.0);
    }
    paintFocus(painter);
}

void TYCLButton::paintFocus(QPainter &painter) const
{
    if (!hasFocus()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(artwork::accentLight(), 2));
    painter.setBrush(Qt::NoBrush);
    const double radius = std::min(width(), height()) * 0.25;
    // Moved in by 1 pixel so that the 2 pixel pen, centred on the outline, is not clipped at the
    // widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

void TYCLButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    if (!isEnabled()) {
        return;
    }
    if (m_ani) {
        // The fade starts from the current level, so coming back halfway through a fade-out causes
        // no jump.
        m_direction = 1;
        m_timer->start();
    } else {
        m_timer->stop();
        m_level = 255;
    }
    update();
    emit MouseEnter();
}

void TYCLButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (!isEnabled()) {
        return;
    }
    m_pressed = false;
    if (m_ani) {
        m_direction = -1;
        m_timer->start();
    } else {
        m_timer->stop();
        m_level = 0;
    }
    update();
    emit MouseLeave();
}

void TYCLButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        m_timer->stop();
        m_direction = 0;
        m_level = 255;
        m_pressed = true;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void TYCLButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // The state is settled before the base class runs, because that can emit clicked(), and
        // its slots may look at or change this button.
        m_timer->stop();
        m_direction = 0;
        m_level = 255;
        m_pressed = false;
        update();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void TYCLButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A button disabled under the mouse must not come back hovered or pressed.
        m_timer->stop();
        m_direction = 0;
        m_pressed = false;
        m_level = 0;
        update();
    }
    QAbstractButton::changeEvent(event);
}
