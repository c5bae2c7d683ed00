// Vector glyphs shared by the artwork: each draws one symbol filling the given
// square in one colour, so the same symbol looks alike on every picture.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace artwork::glyph {

void play(QPainter &p, const QRectF &r, const QColor &c);
void pause(QPainter &p, const QRectF &r, const QColor &c);
void stop(QPainter &p, const QRectF &r, const QColor &c);
void camera(QPainter &p, const QRectF &r, const QColor &c);
void folder(QPainter &p, const QRectF &r, const QColor &c);
void plus(QPainter &p, const QRectF &r, const QColor &c);
void minus(QPainter &p, const QRectF &r, const QColor &c);
void speaker(QPainter &p, const QRectF &r, const QColor &c, bool muted);
void scissors(QPainter &p, const QRectF &r, const QColor &c);
void crop(QPainter &p, const QRectF &r, const QColor &c);
void sparkle(QPainter &p, const QRectF &r, const QColor &c);
void merge(QPainter &p, const QRectF &r, const QColor &c);
void sliders(QPainter &p, const QRectF &r, const QColor &c);
void clock(QPainter &p, const QRectF &r, const QColor &c);
void tablet(QPainter &p, const QRectF &r, const QColor &c);
void pod(QPainter &p, const QRectF &r, const QColor &c);
void phone(QPainter &p, const QRectF &r, const QColor &c);
void tvBox(QPainter &p, const QRectF &r, const QColor &c);
void user(QPainter &p, const QRectF &r, const QColor &c);
void film(QPainter &p, const QRectF &r, const QColor &c);
void note(QPainter &p, const QRectF &r, const QColor &c);
void document(QPainter &p, const QRectF &r, const QColor &c);
void dot(QPainter &p, const QRectF &r, const QColor &c);
// The product mark: a rounded square with a forward chevron.
void productMark(QPainter &p, const QRectF &r);

// The interface font at a pixel size, for text drawn into pictures.
QFont uiFont(int pixelSize, bool bold = false);

} // namespace artwork::glyph
