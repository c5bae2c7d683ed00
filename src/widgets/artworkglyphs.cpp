/*
 * Draws the glyphs as vector shapes on a grid of 24 x 24 units, which Grid maps into the middle of
 * the target rectangle, so one set of coordinates serves every size. Each glyph calls begin(),
 * sets the pen and brush it needs and ends with restore(). Most take just painter, rectangle and
 * colour and can therefore be passed on as function values; speaker adds a flag, and productMark
 * brings its own colours. uiFont supplies the font for text in the pictures.
 */
#include "widgets/artworkglyphs.h"

#include "widgets/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace artwork::glyph {
namespace {

// Glyphs are designed on a 24-unit grid and scaled into the target square.
struct Grid {
    QRectF r;
    // Length of one grid unit, taken from the shorter side: 0.5 for a 12 x 12 target.
    double u;
    Grid(const QRectF &rect) : r(rect), u(std::min(rect.width(), rect.height()) / 24.0) {}
    // Grid point (12, 12) lands on the target's centre. In a 28 x 31 target the grid is 28 square,
    // and the spare 3 are split into 1.5 above and 1.5 below.
    QPointF pt(double x, double y) const
    {
        const double side = u * 24.0;
        return QPointF(r.center().x() - side / 2 + x * u, r.center().y() - side / 2 + y * u);
    }
    QRectF rect(double x, double y, double w, double h) const { return QRectF(pt(x, y), QSizeF(w * u, h * u)); }
    // For radii and pen widths, which must scale but not be shifted as points are.
    double len(double v) const { return v * u; }
};

// Round caps reach half the width beyond a line's ends: a 3-wide line from 5 to 19 covers 3.5 to
// 20.5. Coordinates near the grid's edge need that allowance.
QPen strokePen(const Grid &g, const QColor &c, double width)
{
    QPen pen(c, g.len(width));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Needs a matching p.restore() in the same glyph, or its pen and brush would leak into the
// caller's next shape. The caller's brush stays active until replaced, so glyphs made of outlines
// set Qt::NoBrush.
void begin(QPainter &p)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
}

} // namespace

void play(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath path;
    path.moveTo(g.pt(7, 4.5));
    path.lineTo(g.pt(20, 12));
    path.lineTo(g.pt(7, 19.5));
    path.closeSubpath();
    // An outline in the fill's own colour rounds the triangle's corners and adds 0.8 units on each
    // side.
    p.setPen(strokePen(g, c, 1.6));
    p.setBrush(c);
    p.drawPath(path);
    p.restore();
}

void pause(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(g.rect(6, 4.5, 4.2, 15), g.len(1.2), g.len(1.2));
    p.drawRoundedRect(g.rect(13.8, 4.5, 4.2, 15), g.len(1.2), g.len(1.2));
    p.restore();
}

void stop(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(g.rect(5.5, 5.5, 13, 13), g.len(2), g.len(2));
    p.restore();
}

void camera(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath body;
    body.addRoundedRect(g.rect(2.5, 7, 19, 13), g.len(2.5), g.len(2.5));
    QPainterPath bump;
    bump.addRoundedRect(g.rect(8, 4, 8, 5), g.len(1.2), g.len(1.2));
    QPainterPath lens;
    lens.addEllipse(g.pt(12, 13.5), g.len(4.2), g.len(4.2));
    // Uniting body and bump paints their overlap once, which keeps a translucent colour even. The
    // lens is cut out, and the smaller disc drawn inside the hole leaves a ring where the ground
    // shows through.
    QPainterPath shape = body.united(bump).subtracted(lens);
    QPainterPath inner;
    inner.addEllipse(g.pt(12, 13.5), g.len(2.4), g.len(2.4));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(shape);
    p.drawPath(inner);
    p.restore();
}

void folder(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath path;
    path.moveTo(g.pt(2.5, 6.5));
    path.quadTo(g.pt(2.5, 4.5), g.pt(4.5, 4.5));
    path.lineTo(g.pt(9.5, 4.5));
    path.lineTo(g.pt(11.5, 7));
    path.lineTo(g.pt(19.5, 7));
    path.quadTo(g.pt(21.5, 7), g.pt(21.5, 9));
    path.lineTo(g.pt(21.5, 17.5));
    path.quadTo(g.pt(21.5, 19.5), g.pt(19.5, 19.5));
    path.lineTo(g.pt(4.5, 19.5));
    path.quadTo(g.pt(2.5, 19.5), g.pt(2.5, 17.5));
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
    // This line is translucent white whatever c is; in the folder's own colour it would vanish.
    p.setPen(QPen(QColor(255, 255, 255, 90), g.len(1.1)));
    p.drawLine(g.pt(2.8, 10), g.pt(21.2, 10));
    p.restore();
}

void plus(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 3));
    p.drawLine(g.pt(12, 5), g.pt(12, 19));
    p.drawLine(g.pt(5, 12), g.pt(19, 12));
    p.restore();
}

void minus(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 3));
    p.drawLine(g.pt(5, 12), g.pt(19, 12));
    p.restore();
}

void speaker(QPainter &p, const QRectF &r, const QColor &c, bool muted)
{
    begin(p);
    const Grid g(r);
    QPainterPath path;
    path.moveTo(g.pt(3, 9));
    path.lineTo(g.pt(7.5, 9));
    path.lineTo(g.pt(13, 4));
    path.lineTo(g.pt(13, 20));
    path.lineTo(g.pt(7.5, 15));
    path.lineTo(g.pt(3, 15));
    path.closeSubpath();
    p.setPen(strokePen(g, c, 1.2));
    p.setBrush(c);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
    p.setPen(strokePen(g, c, 2));
    // The cross takes the place of the waves. Each arc runs 100 degrees from -50, in Qt's
    // sixteenths, and is thus centred on three o'clock.
    if (muted) {
        p.drawLine(g.pt(16, 9), g.pt(22, 15));
        p.drawLine(g.pt(22, 9), g.pt(16, 15));
    } else {
        p.drawArc(QRectF(g.pt(10, 8), QSizeF(g.len(8), g.len(8))), -50 * 16, 100 * 16);
        p.drawArc(QRectF(g.pt(8, 4.5), QSizeF(g.len(15), g.len(15))), -50 * 16, 100 * 16);
    }
    p.restore();
}

void scissors(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 2.2));
    p.setBrush(Qt::NoBrush);
    // The two halves mirror about x = 12, and each blade starts about 3.1 units from its ring's
    // centre, just outside the radius of 3.
    p.drawEllipse(g.pt(6.5, 17.5), g.len(3), g.len(3));
    p.drawEllipse(g.pt(17.5, 17.5), g.len(3), g.len(3));
    p.drawLine(g.pt(8.6, 15.2), g.pt(18, 3.5));
    p.drawLine(g.pt(15.4, 15.2), g.pt(6, 3.5));
    p.restore();
}

void crop(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 2.4));
    // Qt fills an open path as if it were closed, so a brush left by the caller would turn both
    // angles into triangles. They cross to frame the square from 7 to 17.
    p.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(g.pt(7, 2.5));
    a.lineTo(g.pt(7, 17));
    a.lineTo(g.pt(21.5, 17));
    QPainterPath b;
    b.moveTo(g.pt(2.5, 7));
    b.lineTo(g.pt(17, 7));
    b.lineTo(g.pt(17, 21.5));
    p.drawPath(a);
    p.drawPath(b);
    p.restore();
}

namespace {
// Joins eight points 45 degrees apart, alternating between the radius and 0.28 of it, starting at
// the top because y grows downwards. The centre is already in painter coordinates, from g.pt(),
// while the radius is in grid units. Pen and brush must be set by the caller.
void star(QPainter &p, const Grid &g, QPointF centre, double radius, const QColor &c)
{
    QPainterPath path;
    const double in = radius * 0.28;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4 - M_PI / 2;
        const double rr = (i % 2 == 0) ? radius : in;
        const QPointF pt(centre.x() + std::cos(angle) * g.len(rr), centre.y() + std::sin(angle) * g.len(rr));
        if (i == 0) {
            path.moveTo(pt);
        } else {
            path.lineTo(pt);
        }
    }
    path.closeSubpath();
    p.drawPath(path);
}
} // namespace

void sparkle(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    star(p, g, g.pt(10, 13), 9, c);
    star(p, g, g.pt(19, 5.5), 4.2, c);
    star(p, g, g.pt(19.5, 19), 3, c);
    p.restore();
}

void merge(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 2.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(g.pt(4, 5));
    // The last control point has the same y as the end, so both curves arrive level and run
    // smoothly into the shaft. As one path they are stroked together, and a translucent colour
    // does not darken where they meet.
    path.cubicTo(g.pt(10, 5), g.pt(10, 12), g.pt(15, 12));
    path.moveTo(g.pt(4, 19));
    path.cubicTo(g.pt(10, 19), g.pt(10, 12), g.pt(15, 12));
    path.moveTo(g.pt(15, 12));
    path.lineTo(g.pt(20, 12));
    p.drawPath(path);
    QPainterPath head;
    head.moveTo(g.pt(17, 8));
    head.lineTo(g.pt(21.5, 12));
    head.lineTo(g.pt(17, 16));
    p.drawPath(head);
    p.restore();
}

void sliders(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 2));
    const double ys[3] = {6, 12, 18};
    const double knobs[3] = {15, 8, 17};
    for (int i = 0; i < 3; ++i) {
        p.drawLine(g.pt(3, ys[i]), g.pt(21, ys[i]));
    }
    // The rails come first so that the knobs cover them. Without a pen a knob keeps its radius of
    // 2.8; the rail pen would make it 3.8.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 3; ++i) {
        p.drawEllipse(g.pt(knobs[i], ys[i]), g.len(2.8), g.len(2.8));
    }
    p.restore();
}

void clock(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(strokePen(g, c, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.pt(12, 12), g.len(9), g.len(9));
    p.drawLine(g.pt(12, 12), g.pt(12, 6.5));
    p.drawLine(g.pt(12, 12), g.pt(16, 14.5));
    p.restore();
}

void tablet(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath body;
    body.addRoundedRect(g.rect(4, 2, 16, 20), g.len(2.6), g.len(2.6));
    QPainterPath screen;
    screen.addRect(g.rect(6, 4, 12, 14.5));
    QPainterPath button;
    button.addEllipse(g.pt(12, 20.2), g.len(0.9), g.len(0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Screen and button are holes through which the ground shows. The button spans 19.3 to 21.1,
    // between the screen's end at 18.5 and the body's at 22.
    p.drawPath(body.subtracted(screen).subtracted(button));
    p.restore();
}

void pod(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath body;
    body.addRoundedRect(g.rect(5.5, 1.5, 13, 21), g.len(2.6), g.len(2.6));
    QPainterPath screen;
    screen.addRoundedRect(g.rect(7.5, 3.5, 9, 7.5), g.len(0.8), g.len(0.8));
    QPainterPath wheel;
    wheel.addEllipse(g.pt(12, 16.5), g.len(4), g.len(4));
    QPainterPath hub;
    hub.addEllipse(g.pt(12, 16.5), g.len(1.5), g.len(1.5));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The order counts: the hub is added after the wheel is cut out, since cutting last would
    // remove it again.
    p.drawPath(body.subtracted(screen).subtracted(wheel).united(hub));
    p.restore();
}

void phone(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath body;
    body.addRoundedRect(g.rect(6.5, 1.5, 11, 21), g.len(2.6), g.len(2.6));
    QPainterPath screen;
    screen.addRect(g.rect(8, 4.5, 8, 14));
    QPainterPath button;
    button.addEllipse(g.pt(12, 20.6), g.len(0.8), g.len(0.8));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body.subtracted(screen).subtracted(button));
    p.restore();
}

void tvBox(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath screen;
    screen.addRoundedRect(g.rect(2, 3, 20, 13), g.len(1.8), g.len(1.8));
    QPainterPath inner;
    // The hole leaves a frame 2 units thick all round; the box below is a separate bar after a gap
    // of 2.5.
    inner.addRect(g.rect(4, 5, 16, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(screen.subtracted(inner));
    p.drawRoundedRect(g.rect(6, 18.5, 12, 3.5), g.len(1.2), g.len(1.2));
    p.restore();
}

void user(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(g.pt(12, 8), g.len(4.5), g.len(4.5));
    QPainterPath shoulders;
    shoulders.moveTo(g.pt(3.5, 21.5));
    // The curve stays short of its control points: its top lies at 0.25 * 21.5 + 0.75 * 14.5 =
    // 16.25, which leaves a gap below the head, whose foot is at 12.5.
    shoulders.cubicTo(g.pt(3.5, 14.5), g.pt(20.5, 14.5), g.pt(20.5, 21.5));
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.restore();
}

void film(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath body;
    body.addRoundedRect(g.rect(3, 2.5, 18, 19), g.len(2), g.len(2));
    QPainterPath holes;
    // The rows start at 4.3, 8.7, 13.1 and 17.5. Each of the two windows spans two rows exactly,
    // the first from 4.3 to 8.7 + 2.2 = 10.9, so the edges line up.
    for (int i = 0; i < 4; ++i) {
        holes.addRect(g.rect(4.6, 4.3 + i * 4.4, 2, 2.2));
        holes.addRect(g.rect(17.4, 4.3 + i * 4.4, 2, 2.2));
    }
    holes.addRect(g.rect(8.3, 4.3, 7.4, 6.6));
    holes.addRect(g.rect(8.3, 13.1, 7.4, 6.6));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body.subtracted(holes));
    p.restore();
}

void note(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(g.pt(7.5, 17.5), g.len(3.6), g.len(2.9));
    p.drawEllipse(g.pt(17, 15.5), g.len(3.6), g.len(2.9));
    p.setPen(strokePen(g, c, 2));
    // The second note sits 2 units higher in head, stem and beam end alike, so the slanted beam
    // meets both stems.
    p.drawLine(g.pt(10.7, 17), g.pt(10.7, 5.5));
    p.drawLine(g.pt(20.2, 15), g.pt(20.2, 3.5));
    p.setPen(strokePen(g, c, 3));
    p.drawLine(g.pt(10.7, 5.8), g.pt(20.2, 3.8));
    p.restore();
}

void document(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    QPainterPath page;
    page.moveTo(g.pt(5, 3.5));
    page.lineTo(g.pt(14.5, 3.5));
    page.lineTo(g.pt(19.5, 8.5));
    page.lineTo(g.pt(19.5, 20.5));
    page.lineTo(g.pt(5, 20.5));
    page.closeSubpath();
    QPainterPath fold;
    fold.moveTo(g.pt(14.5, 3.5));
    fold.lineTo(g.pt(14.5, 8.5));
    fold.lineTo(g.pt(19.5, 8.5));
    fold.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The fold is cut out before it is painted darker, so the two colours lie side by side and do
    // not mix when c is translucent.
    p.drawPath(page.subtracted(fold));
    QColor shade = c.darker(130);
    p.setBrush(shade);
    p.drawPath(fold);
    p.restore();
}

void dot(QPainter &p, const QRectF &r, const QColor &c)
{
    begin(p);
    const Grid g(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // At 16 pixels this disc is only about 4.3 across.
    p.drawEllipse(g.pt(12, 12), g.len(3.2), g.len(3.2));
    p.restore();
}

void productMark(QPainter &p, const QRectF &r)
{
    begin(p);
    const Grid g(r);
    // The gradient spans r itself while the tile sits on the centred grid; the two agree when r is
    // square.
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, accentLight());
    bg.setColorAt(1, accentDark());
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(g.rect(0.5, 0.5, 23, 23), g.len(5.5), g.len(5.5));
    // Two nested chevrons pointing forward: conversion as motion.
    QPen pen(QColor(255, 255, 255), g.len(2.6));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath first;
    first.moveTo(g.pt(6.5, 6.5));
    first.lineTo(g.pt(12, 12));
    first.lineTo(g.pt(6.5, 17.5));
    p.drawPath(first);
    QPainterPath second;
    second.moveTo(g.pt(12.5, 6.5));
    second.lineTo(g.pt(18, 12));
    second.lineTo(g.pt(12.5, 17.5));
    QColor soft(255, 255, 255, 170);
    pen.setColor(soft);
    // The painter keeps its own copy of the pen, so the new colour counts only once the pen is set
    // again. This chevron is the first one moved 6 units to the right.
    p.setPen(pen);
    p.drawPath(second);
    p.restore();
}

// The size is in pixels, not points, so text keeps its proportion to the shapes whatever the
// screen's DPI. It must be above 0, or QFont rejects it. Families are tried in the order given.
QFont uiFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace artwork::glyph
