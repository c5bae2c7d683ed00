/*
 * Converts between a selection on the drawn picture and edges in the source, and checks or
 * corrects such edges. Going to the source subtracts the picture's origin and multiplies by the
 * scale; coming back divides and adds the origin, without rounding. The functions keep no state,
 * so a caller must pass the same picture rectangle and scale in both directions.
 */
#include "editors/editgeometry.h"

#include <algorithm>
#include <cmath>

namespace editors {

namespace {

int roundToInt(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

TEdges SourceEdges(const QRectF &selection, const QRect &pictureRect, double sx, double sy)
{
    // QRect's right() is inclusive; the picture's right edge is left + width.
    const int pictureRight = pictureRect.x() + pictureRect.width();
    const int pictureBottom = pictureRect.y() + pictureRect.height();
    // Rounding to whole dialog pixels comes before scaling. With the picture at x 10, 200 wide,
    // and sx 4, a left of 20.4 becomes 20, then 10, then 40; a right of 250 is limited to 210 and
    // becomes 800.
    int l = roundToInt(selection.left());
    int t = roundToInt(selection.top());
    int r = roundToInt(selection.right());
    int b = roundToInt(selection.bottom());
    r = std::min(r, pictureRight);
    b = std::min(b, pictureBottom);
    l = std::max(0, l - pictureRect.x());
    r = r - pictureRect.x();
    t = std::max(0, t - pictureRect.y());
    b = b - pictureRect.y();
    return {roundToInt(l * sx), roundToInt(t * sy), roundToInt(r * sx), roundToInt(b * sy)};
}

QRectF SelectionFromEdges(const TEdges &e, const QRect &pictureRect, double sx, double sy)
{
    // Guards the divisions below; the caller gets a null rectangle when there is no usable scale.
    if (sx <= 0 || sy <= 0) {
        return {};
    }
    const double left = e.left / sx + pictureRect.x();
    const double top = e.top / sy + pictureRect.y();
    const double right = e.right / sx + pictureRect.x();
    const double bottom = e.bottom / sy + pictureRect.y();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF ClipToPicture(const QRectF &s, const QRect &pictureRect)
{
    const double left = std::max<double>(s.left(), pictureRect.x());
    const double top = std::max<double>(s.top(), pictureRect.y());
    const double right = std::min<double>(s.right(), pictureRect.x() + pictureRect.width());
    const double bottom = std::min<double>(s.bottom(), pictureRect.y() + pictureRect.height());
    // A selection wholly beside the picture would end up with right before left; it collapses to
    // zero width or height instead.
    return QRectF(QPointF(left, top), QPointF(std::max(left, right), std::max(top, bottom)));
}

TEdges ApplyTypingRule(TEdges e, int which)
{
    switch (which) {
    case 0:
        // Only the typed edge moves: left 95 with right 100 becomes 80. The result is not limited
        // to the picture: left 10 with right 15 becomes -5, which EdgesInside rejects.
        if (e.left >= e.right - 10) {
            e.left = e.right - 20;
        }
        break;
    case 1:
        if (e.left + 10 >= e.right) {
            e.right = e.left + 20;
        }
        break;
    case 2:
        if (e.top >= e.bottom - 10) {
            e.top = e.bottom - 20;
        }
        break;
    case 3:
        if (e.top + 10 >= e.bottom) {
            e.bottom = e.top + 20;
        }
        break;
    default:
        break;
    }
    return e;
}

bool EdgesInside(const TEdges &e, int width, int height)
{
    // Right and bottom are exclusive, so they may equal the width and height.
    return e.left >= 0 && e.top >= 0 && e.left < e.right && e.top < e.bottom && e.right <= width &&
           e.bottom <= height;
}

bool IsWholeFrame(const TEdges &e, int width, int height)
{
    return e.left <= 0 && e.top <= 0 && e.right >= width && e.bottom >= height;
}

} // namespace editors
