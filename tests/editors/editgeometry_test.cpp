// The editors' arithmetic: selection to source edges, the crop boxes' typing
// rules and the whole-frame test; edits fitted to a replaced source.
#include "editors/editfit.h"
#include "editors/editgeometry.h"
#include "jobs/jobrules.h"

#include <gtest/gtest.h>

using editors::TEdges;

// Edges are source pixels in the order left, top, right, bottom, while the selection is in dialog
// pixels. The picture's corner is taken off first and the rest is multiplied by the scale: in
// "offset picture" left is (30 - 20) * 2 = 20 and right is (130 - 20) * 2 = 220.
TEST(EditGeometry, SelectionToSourceEdges)
{
    struct Case {
        const char *what;
        QRectF selection;
        QRect picture;
        double sx, sy;
        TEdges expected;
    };
    // The last row pins how the far edges are rounded: right is 10.4 + 10.2 = 20.6, so 21. A
    // rounded left plus a rounded width would give 20.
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

// The edge being typed gives way and the opposite one stays put. The box numbers run left, right,
// top, bottom, which is not the field order of TEdges.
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

// The way back divides by the scale and adds the picture's corner: left is 100 / 2 + 20 = 70,
// bottom is 250 / 2 + 10 = 135.
TEST(EditGeometry, EdgesBackToTheSelection)
{
    const QRectF s = editors::SelectionFromEdges({100, 50, 300, 250}, QRect(20, 10, 200, 150), 2, 2);
    EXPECT_DOUBLE_EQ(s.left(), 70);
    EXPECT_DOUBLE_EQ(s.top(), 35);
    EXPECT_DOUBLE_EQ(s.right(), 170);
    EXPECT_DOUBLE_EQ(s.bottom(), 135);
    // There and back must give the same edges, or reopening an editor would shift a stored region.
    EXPECT_EQ(editors::SourceEdges(s, QRect(20, 10, 200, 150), 2, 2), (TEdges{100, 50, 300, 250}));
}

TEST(EditGeometry, ClipAndWholeFrame)
{
    // The clipped right edge is 20 + 240 = 260. QRect::right() would say 259, so the integer
    // rectangle's own edges must not be used for this.
    const QRectF clipped = editors::ClipToPicture(QRectF(0, 0, 300, 300), QRect(20, 10, 240, 180));
    EXPECT_EQ(clipped, QRectF(20, 10, 240, 180));
    EXPECT_TRUE(editors::IsWholeFrame({0, 0, 640, 480}, 640, 480));
    // Touching the left and top edges but not the right one.
    EXPECT_FALSE(editors::IsWholeFrame({0, 0, 639, 480}, 640, 480));
    // One row missing at the top is enough, even with the other three edges on the border.
    EXPECT_FALSE(editors::IsWholeFrame({0, 1, 640, 480}, 640, 480));
}

// A job's source replaced by another file of the same name: what its edits
// become, and the note each change leaves.
TEST(EditFit, EditsThatNoLongerFitTheNewSourceAreShortenedOrRemoved)
{
    // One second in the job's time unit: 3 * S is printed as 00:00:03.000 further down.
    constexpr int64_t S = 1000000;
    jobs::TTree before;
    before.Duration = 20 * S;
    before.HasVideo = true;
    before.SourceWidth = 1280;
    before.SourceHeight = 720;
    before.ClipEnabled = true;
    before.ClipStart = 3 * S;
    before.ClipEnd = 12 * S;
    before.CropEnabled = true;
    before.CropLeft = 100;
    before.CropRight = 1180;
    before.CropBottom = 700;
    before.CropRectRight = 1180;
    before.CropScaleX = 2.5;
    before.EffectEnabled = true;
    before.EffectRight = 900;
    before.EffectBottom = 600;
    before.Brightness = 40;

    struct Case {
        const char *what;
        int64_t duration;
        int width, height;
        bool wholeFrameEffects;
        int64_t clipEnd; // 0: the clip is removed
        bool cropKept;
        bool effectsKept;
        int notes;
    };
    const Case cases[] = {
        {"the same file again", 20 * S, 1280, 720, false, 12 * S, true, true, 0},
        {"shorter, same picture: the clip ends with the file", 6 * S, 1280, 720, false, 6 * S, true, true, 1},
        {"shorter than the clip's start: no clip", 2 * S, 1280, 720, false, 0, true, true, 1},
        {"smaller picture: no crop, no effect area", 20 * S, 640, 360, false, 12 * S, false, false, 2},
        {"smaller picture, effects on the whole frame stay", 20 * S, 640, 360, true, 12 * S, false, true, 1},
        {"both at once", 6 * S, 640, 360, false, 6 * S, false, false, 3},
        {"length unknown: the clip stays", -1, 1280, 720, false, 12 * S, true, true, 0},
    };
    // Each case starts from a fresh copy of the same edited job, so nothing removed in one case is
    // missing in the next.
    for (const Case &c : cases) {
        jobs::TTree old = before;
        // Set before the copy is made, so the old and the new job differ only in the source's
        // length and size.
        old.EffectWholeFrame = c.wholeFrameEffects;
        jobs::TTree job = old;
        job.Duration = c.duration;
        job.SourceWidth = c.width;
        job.SourceHeight = c.height;
        // The job already describes the new source and is changed in place; the old one supplies
        // the size and length its edits were made for.
        const editors::TEditFit fit = editors::FitEditsToSource(job, old);
        EXPECT_EQ(job.ClipEnd, c.clipEnd) << c.what;
        EXPECT_EQ(job.ClipEnabled, c.clipEnd != 0) << c.what;
        EXPECT_EQ(fit.clipRemoved, c.clipEnd == 0) << c.what;
        EXPECT_EQ(job.CropEnabled, c.cropKept) << c.what;
        // Removing a crop clears its numbers as well as its flag, and the same goes for the effect
        // values below.
        EXPECT_EQ(job.CropRight, c.cropKept ? 1180 : 0) << c.what;
        EXPECT_EQ(fit.cropRemoved, !c.cropKept) << c.what;
        EXPECT_EQ(job.EffectEnabled, c.effectsKept) << c.what;
        EXPECT_EQ(job.Brightness, c.effectsKept ? 40 : 0) << c.what;
        // One note for each edit that changed: "both at once" shortens the clip and drops the crop
        // and the effects, so 3.
        EXPECT_EQ(fit.notes.size(), c.notes) << c.what << ": " << fit.notes.join(" | ").toStdString();
        for (const QString &note : fit.notes) {
            EXPECT_TRUE(note.startsWith(jobs::SourceChangedPrefix)) << note.toStdString();
        }
    }
    // The full wording is checked once, on the case with every change. The clip's note comes
    // before the crop's.
    jobs::TTree job = before;
    job.Duration = 6 * S;
    job.SourceWidth = 640;
    job.SourceHeight = 360;
    const editors::TEditFit fit = editors::FitEditsToSource(job, before);
    // value() gives an empty string for a missing note, so the comparison fails instead of reading
    // past the list.
    EXPECT_EQ(fit.notes.value(0), "Source changed: the clip 00:00:03.000 - 00:00:12.000 now ends at the file's end, "
                                  "00:00:06.000");
    EXPECT_EQ(fit.notes.value(1), "Source changed: the crop was removed (it was drawn on a 1280 x 720 picture, the "
                                  "file's is 640 x 360)");
    EXPECT_EQ(editors::ClipDetailTexts(3 * S, 6 * S),
              (QStringList{"StartTime = 00:00:03.000", "EndTime   = 00:00:06.000", "TotalTime = 00:00:03.000"}));
}
