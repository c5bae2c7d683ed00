// The arithmetic of the crop and effect editors: a selection in dialog pixels
// turned into edges in source pixels, and the crop boxes' typing rules.
#pragma once

#include <QRect>
#include <QRectF>

namespace editors {

// Edges in source pixels (right and bottom exclusive).
struct TEdges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TEdges &) const = default;
};

// The selection (dialog pixels) on a picture drawn at pictureRect, with sx, sy
// source pixels per dialog pixel: each edge rounded, right and bottom limited
// to the picture, left and top taken relative to it and raised to 0, then scaled.
TEdges SourceEdges(const QRectF &selection, const QRect &pictureRect, double sx, double sy);

// The selection, in dialog pixels, that the four edge boxes describe.
QRectF SelectionFromEdges(const TEdges &edges, const QRect &pictureRect, double sx, double sy);

// A selection clipped to the picture rectangle.
QRectF ClipToPicture(const QRectF &selection, const QRect &pictureRect);

// The rule applied when the user types one edge: a left edge that comes within
// 10 pixels of the right one moves to 20 pixels left of it (likewise for the
// others). which: 0 left, 1 right, 2 top, 3 bottom.
TEdges ApplyTypingRule(TEdges edges, int which);

// Whether edges describe a rectangle of at least one pixel inside a width x height picture.
bool EdgesInside(const TEdges &edges, int width, int height);

// Whether edges reach all four borders of a width x height picture.
bool IsWholeFrame(const TEdges &edges, int width, int height);

} // namespace editors
