/*
 * Shows a picture centred in a fixed area and lets the user move or resize a selection on it. A
 * press records the grip, the point and the selection; each move works out a new selection from
 * these, and the release ends the drag. Drags emit selectionResizing, while setSelection changes
 * the selection without a signal, so a caller can set it from its own handler without a loop.
 */
#include "editors/picturearea.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kHandle = 6;       // handle square, pixels
constexpr double kMinSelection = 4; // smallest width or height a drag leaves

} // namespace

PictureArea::PictureArea(QWidget *parent) : QWidget(parent)
{
    setFixedSize(280, 209);
    // Without tracking, moves arrive only while a button is held, and the cursor could not show
    // the grip under it.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click on the picture leaves a number box (which takes what was typed
    // there), so that the box follows the selection again.
    setFocusPolicy(Qt::ClickFocus);
}

QRect PictureArea::fitRect(QSize area, int width, int height, double displayAspect)
{
    if (width <= 0 || height <= 0 || area.isEmpty()) {
        return {};
    }
    // A display aspect of 0 or less means the pixel ratio is used.
    const double aspect = displayAspect > 0 ? displayAspect : static_cast<double>(width) / height;
    int w = area.width();
    // Full width is tried first. A 640 x 480 picture in 280 x 209 would need a height of 210, so
    // the height becomes 209 and the width 279.
    int h = static_cast<int>(std::lround(w / aspect));
    if (h > area.height()) {
        h = area.height();
        w = static_cast<int>(std::lround(h * aspect));
    }
    // Extreme aspects could round a side down to 0; one pixel is kept.
    w = std::clamp(w, 1, area.width());
    h = std::clamp(h, 1, area.height());
    return {(area.width() - w) / 2, (area.height() - h) / 2, w, h};
}

void PictureArea::setPicture(const engine::Bitmap24 &picture, double displayAspect)
{
    if (picture.isEmpty()) {
        clearPicture();
        return;
    }
    // The QImage constructor only wraps the caller's buffer; copy() makes the image independent of
    // the bitmap's lifetime.
    m_image = QImage(picture.bits(), picture.width(), picture.height(), picture.stride(), QImage::Format_BGR888).copy();
    m_aspect = displayAspect;
    m_pictureRect = fitRect(size(), picture.width(), picture.height(), displayAspect);
    update();
}

void PictureArea::clearPicture()
{
    // The selection is kept; with an empty picture rectangle, drags are bounded by the whole area.
    m_image = QImage();
    m_pictureRect = QRect();
    update();
}

void PictureArea::setSelectionEnabled(bool enabled)
{
    m_selectionEnabled = enabled;
    update();
}

void PictureArea::setSelection(const QRectF &rect)
{
    // The grip tests and drag limits rely on left not exceeding right, nor top bottom.
    m_selection = rect.normalized();
    update();
}

void PictureArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(m_pictureRect, m_image);
    }
    if (!m_selectionEnabled || m_selection.isEmpty()) {
        return;
    }
    // A one-pixel outline reaches one pixel beyond its rectangle's size, so this keeps the right
    // and bottom lines within the selection.
    const QRectF r = m_selection.adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawRect(r);
    // Black dashes over the white line keep the frame visible on dark and light pictures alike.
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(r);
    painter.setPen(Qt::black);
    // Set only after the frame is drawn, or the frame would be filled and hide the picture.
    painter.setBrush(Qt::white);
    const double xs[] = {r.left(), r.center().x(), r.right()};
    const double ys[] = {r.top(), r.center().y(), r.bottom()};
    for (double x : xs) {
        for (double y : ys) {
            // Skipping the centre of the 3 x 3 grid leaves eight handles.
            if (x == r.center().x() && y == r.center().y()) {
                continue;
            }
            painter.drawRect(QRectF(x - kHandle / 2, y - kHandle / 2, kHandle, kHandle));
        }
    }
}

int PictureArea::gripAt(const QPointF &p) const
{
    if (!m_selectionEnabled || m_selection.isEmpty()) {
        return None;
    }
    const QRectF r = m_selection;
    // The reach is 4 pixels to either side of an edge, one more than the drawn handle.
    const double near = kHandle / 2 + 1;
    const bool inY = p.y() >= r.top() - near && p.y() <= r.bottom() + near;
    const bool inX = p.x() >= r.left() - near && p.x() <= r.right() + near;
    int grip = None;
    // Left and right exclude each other. In a selection from 100 to 104, x 103 is near both edges
    // and counts as left. A corner comes from joining one horizontal and one vertical bit.
    if (inY && std::abs(p.x() - r.left()) <= near) {
        grip |= Left;
    } else if (inY && std::abs(p.x() - r.right()) <= near) {
        grip |= Right;
    }
    if (inX && std::abs(p.y() - r.top()) <= near) {
        grip |= Top;
    } else if (inX && std::abs(p.y() - r.bottom()) <= near) {
        grip |= Bottom;
    }
    // Edges take precedence; moving the whole selection starts only out of their reach.
    if (grip == None && r.contains(p)) {
        grip = Inside;
    }
    return grip;
}

void PictureArea::updateCursor(int grip)
{
    switch (grip) {
    case Left:
    case Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case Top:
    case Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case Left | Top:
    case Right | Bottom:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case Right | Top:
    case Left | Bottom:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case Inside:
        setCursor(Qt::SizeAllCursor);
        break;
    default:
        unsetCursor();
    }
}

void PictureArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_grip = gripAt(event->position());
    m_pressPoint = event->position();
    m_pressSelection = m_selection;
}

void PictureArea::mouseMoveEvent(QMouseEvent *event)
{
    if (m_grip == None) {
        updateCursor(gripAt(event->position()));
        return;
    }
    // The selection stays on the picture (the whole area when there is none).
    const QRectF bounds = m_pictureRect.isEmpty() ? QRectF(rect()) : QRectF(m_pictureRect);
    // Measured from the press, not from the last move, so after running into a border the
    // selection follows the pointer back exactly.
    const QPointF delta = event->position() - m_pressPoint;
    QRectF r = m_pressSelection;
    if (m_grip == Inside) {
        // The shift is limited, not the edges, so the size stays the same: with bounds 0 to 280, a
        // selection from 200 to 260 dragged by 50 moves 20.
        const double dx = std::clamp(delta.x(), bounds.left() - r.left(), bounds.right() - r.right());
        const double dy = std::clamp(delta.y(), bounds.top() - r.top(), bounds.bottom() - r.bottom());
        r.translate(dx, dy);
    } else {
        if (m_grip & Left) {
            // The opposite edge stays put and the moving one stops 4 pixels short of it, so they
            // cannot cross.
            r.setLeft(std::clamp(r.left() + delta.x(), bounds.left(), r.right() - kMinSelection));
        }
        if (m_grip & Right) {
            r.setRight(std::clamp(r.right() + delta.x(), r.left() + kMinSelection, bounds.right()));
        }
        if (m_grip & Top) {
            r.setTop(std::clamp(r.top() + delta.y(), bounds.top(), r.bottom() - kMinSelection));
        }
        if (m_grip & Bottom) {
            r.setBottom(std::clamp(r.bottom() + delta.y(), r.top() + kMinSelection, bounds.bottom()));
        }
    }
    // Moves that change nothing, such as pushing on against a border, emit no signal. The new
    // selection is stored first, so handlers already see it.
    if (r != m_selection) {
        m_selection = r;
        update();
        emit selectionResizing();
    }
}

void PictureArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // With the grip cleared, later moves only update the cursor.
        m_grip = None;
        updateCursor(gripAt(event->position()));
    }
}
