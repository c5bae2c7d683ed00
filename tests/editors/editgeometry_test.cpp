// The editors' arithmetic: selection to source edges, the crop boxes' typing
// rules and the whole-frame test.
#include "editors/editgeometry.h"

#include <gtest/gtest.h>

using editors::TEdges;

TEST(EditGeometry, SelectionToSourceEdges)
{
    struct Case {
        const char *what;
        QRectF selection;
        QRect picture;
        double sx, sy;
        TEdges expected;
    };
    const Case cases[] = {
        // A 640x480 picture drawn at (0, 4) 280x210 would not fit; use the real fit 279x209 at (0, 0).
        {"whole picture", QRectF(0, 0, 280, 210), QRect(0, 0, 280, 210), 640.0 / 280, 480.0 / 210, {0, 0, 640, 480}},
        {"left half", QRectF(0, 0, 140, 210), QRect(0, 0, 280, 210), 640.0 / 280, 480.0 / 210, {0, 0, 320, 480}},
        {"beyond the picture is limited", QRectF(-10, -10, 400, 400), QRect(20, 10, 240, 180), 2, 2, {0, 0, 480, 360}},
        {"offset picture", QRectF(30, 20, 100, 50), QRect(20, 10, 240, 180), 2, 2, {20, 20, 220, 120}},
        {"rounded to the nearest", QRectF(10.4, 10.6, 10.2, 10.2), QRect(0, 0, 100, 100), 1, 1, {10, 11, 21, 21}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(editors::SourceEdges(c.selection, c.picture, c.sx, c.sy), c.expected) << c.what;
    }
}

TEST(EditGeometry, TypingRules)
{
    struct Case {
        int which;
        TEdges in, out;
    };
    const Case cases[] = {
        {0, {95, 0, 100, 50}, {80, 0, 100, 50}}, // left within 10 of right: 20 left of it
        {0, {90, 0, 100, 50}, {80, 0, 100, 50}}, // exactly 10: moved as well
        {0, {89, 0, 100, 50}, {89, 0, 100, 50}}, // 11 apart: kept
        {1, {40, 0, 45, 50}, {40, 0, 60, 50}},   // right within 10 of left: 20 right of it
        {1, {40, 0, 51, 50}, {40, 0, 51, 50}},   {2, {0, 45, 10, 50}, {0, 30, 10, 50}}, // top
        {3, {0, 45, 10, 50}, {0, 45, 10, 65}},                                          // bottom
        {3, {0, 10, 10, 100}, {0, 10, 10, 100}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(editors::ApplyTypingRule(c.in, c.which), c.out) << "box " << c.which;
    }
}

TEST(EditGeometry, EdgesBackToTheSelection)
{
    const QRectF s = editors::SelectionFromEdges({100, 50, 300, 250}, QRect(20, 10, 200, 150), 2, 2);
    EXPECT_DOUBLE_EQ(s.left(), 70);
    EXPECT_DOUBLE_EQ(s.top(), 35);
    EXPECT_DOUBLE_EQ(s.right(), 170);
    EXPECT_DOUBLE_EQ(s.bottom(), 135);
    EXPECT_EQ(editors::SourceEdges(s, QRect(20, 10, 200, 150), 2, 2), (TEdges{100, 50, 300, 250}));
}

TEST(EditGeometry, ClipAndWholeFrame)
{
    const QRectF clipped = editors::ClipToPicture(QRectF(0, 0, 300, 300), QRect(20, 10, 240, 180));
    EXPECT_EQ(clipped, QRectF(20, 10, 240, 180));
    EXPECT_TRUE(editors::IsWholeFrame({0, 0, 640, 480}, 640, 480));
    // Touching the left and top edges but not the right one.
    EXPECT_FALSE(editors::IsWholeFrame({0, 0, 639, 480}, 640, 480));
    EXPECT_FALSE(editors::IsWholeFrame({0, 1, 640, 480}, 640, 480));
}
