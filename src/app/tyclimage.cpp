/*
 * Shows a pixmap unscaled at the top left corner of a widget and turns Qt's mouse and enter or
 * leave events into signals that other objects connect to.
 */
#include "app/tyclimage.h"

#include <QMouseEvent>
#include <QPainter>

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
    // Logical size, not raw pixels: a 900 by 454 pixmap with a device pixel ratio of 2 asks for
    // 450 by 227.
    return m_picture.deviceIndependentSize().toSize();
}

void TYCLImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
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
    // MouseUp goes out for every button and position, and before Click.
    emit MouseUp(event->button(), pos);
    if (event->button() == Qt::LeftButton && rect().contains(pos)) {
        emit Click();
    }
}
