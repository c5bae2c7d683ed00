/*
 * Draws one picture unscaled and reports mouse and keyboard input through the same signals, so a
 * listener need not tell them apart. A left release inside the widget makes the click; the press
 * leaves no state behind. The key handler emits the whole sequence itself and may then pass the
 * focus on.
 */
#include "widgets/tyclimage.h"

#include "widgets/artwork.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TYCLImage::TYCLImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover, false);
}

void TYCLImage::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

QSize TYCLImage::sizeHint() const
{
    if (m_picture.isNull()) {
        return QWidget::sizeHint();
    }
    // Pixels divided by the device pixel ratio: 200x100 pixels at ratio 2 ask for 100x50.
    return m_picture.deviceIndependentSize().toSize();
}

void TYCLImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(artwork::accentLight(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The 1.5 wide stroke is centred on its path, so an inset of 0.75 keeps it inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
}

void TYCLImage::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit MouseEnter();
}

void TYCLImage::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit MouseLeave();
}

void TYCLImage::mousePressEvent(QMouseEvent *event)
{
    emit MouseDown(event->button(), event->position().toPoint());
}

void TYCLImage::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    emit MouseUp(event->button(), pos);
    if (event->button() == Qt::LeftButton && rect().contains(pos)) {
        emit Click();
    }
}

void TYCLImage::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Enter on the keypad carries KeypadModifier, so that one is let through.
    if (event->modifiers() & ~Qt::KeypadModifier ||
        (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QPoint centre = rect().center();
    const bool hadFocus = hasFocus();
    // A slot may delete this widget; the pointer then turns null and the later steps are skipped.
    const QPointer<TYCLImage> self(this);
    emit MouseDown(Qt::LeftButton, centre);
    if (self) {
        emit MouseUp(Qt::LeftButton, centre);
    }
    if (self) {
        emit Click();
    }
    // A picture the click hid or covered (one of a pair shown in turn, such as
    // sound on and off) hands the focus to the picture now shown in its place.
    if (self && hadFocus && parentWidget()) {
        // childAt() and geometry() both use the parent's coordinates, and hidden children are
        // passed over.
        auto *shown = qobject_cast<TYCLImage *>(parentWidget()->childAt(geometry().center()));
        if (shown && shown != this && shown->focusPolicy() != Qt::NoFocus) {
            shown->setFocus(Qt::TabFocusReason);
        }
    }
}
