// The figures of the progress dialog: percentages, tray picture, times, the
// current-clip text and where the preview picture lands.
#include "convert/runprogress.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace convert;

namespace {

constexpr int64_t Second = 1000000;

} // namespace

TEST(RunProgress, TaskAndTotalPercentages)
{
    struct Case {
        int64_t current;
        int64_t total;
        int tasks;
        int index;
        int taskPercent;
        int totalPercent;
        int trayPicture;
    };
    const Case cases[] = {
        {4 * Second, 10 * Second, 1, 0, 40, 40, 4},     // one task: both gauges alike
        {4 * Second, 10 * Second, 3, 1, 40, 47, 4},     // 40/3 + 100/3 = 46.67
        {0, 10 * Second, 3, 0, 0, 0, 0},                // just started
        {10 * Second, 10 * Second, 3, 2, 100, 100, 10}, // the last task done
        {125, 1000, 1, 0, 12, 12, 1},                   // 12.5: halves go to the even side
        {135, 1000, 1, 0, 14, 14, 1},                   // 13.5
        {1, 2, 4, 1, 50, 38, 3},                        // 12.5 + 25 = 37.5 -> 38
        {1, 2, 4, 0, 50, 12, 1},                        // 12.5 -> 12
    };
    for (const Case &c : cases) {
        const std::optional<int> p = TaskPercent(c.current, c.total);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, c.taskPercent) << c.current << "/" << c.total;
        const int total = TotalPercent(*p, c.tasks, c.index);
        EXPECT_EQ(total, c.totalPercent) << "task " << c.index << " of " << c.tasks;
        EXPECT_EQ(TrayPicture(total), c.trayPicture) << total;
    }
}

TEST(RunProgress, UnknownLengthGivesNoPercentage)
{
    EXPECT_FALSE(TaskPercent(5 * Second, 0).has_value());
    EXPECT_FALSE(TaskPercent(5 * Second, -1).has_value());
}

TEST(RunProgress, TrayPictureStaysInItsRange)
{
    EXPECT_EQ(TrayPicture(-5), 0);
    EXPECT_EQ(TrayPicture(9), 0);
    EXPECT_EQ(TrayPicture(99), 9);
    EXPECT_EQ(TrayPicture(120), 10);
}

TEST(RunProgress, TimeTexts)
{
    const std::pair<int64_t, const char *> cases[] = {
        {0, "00:00:00"},
        {999999, "00:00:00"},
        {59 * Second, "00:00:59"},
        {3661 * Second, "01:01:01"},
        {180 * Second, "00:03:00"},
        {100LL * 3600 * Second, "100:00:00"},
    };
    for (const auto &[us, text] : cases) {
        EXPECT_EQ(TimeText(us), QString::fromLatin1(text)) << us;
    }
}

TEST(RunProgress, RemainingTime)
{
    // A quarter done after a minute: three more minutes.
    const int64_t remaining = RemainingTime(25, 100, 60 * Second, kRemainingUnknown);
    EXPECT_EQ(remaining, 180 * Second);
    EXPECT_EQ(RemainingTimeText(remaining), "00:03:00");

    // Before the first percentage nothing can be said.
    EXPECT_EQ(RemainingTime(0, 100, 5 * Second, kRemainingUnknown), kRemainingUnknown);
    EXPECT_EQ(RemainingTimeText(RemainingTime(0, 100, 5 * Second, 42 * Second)), "??:??:??");

    // At the end the last estimate stays.
    EXPECT_EQ(RemainingTime(100, 100, 90 * Second, 3 * Second), 3 * Second);

    // 1 of 3 after 1 s: 2 s; rounding of (m - v) / v * t to whole microseconds.
    EXPECT_EQ(RemainingTime(1, 3, Second, kRemainingUnknown), 2 * Second);
    EXPECT_EQ(RemainingTime(3, 100, 1, kRemainingUnknown), 32); // 32.33
}

TEST(RunProgress, ClipTextOfAShortPathIsUnchanged)
{
    EXPECT_EQ(CurrentClipText(0, 1, "/out/Holiday_(new).mp4"), "Current Clip [1/1]: /out/Holiday_(new).mp4");
    EXPECT_EQ(CurrentClipText(2, 5, "/a/b.mp4"), "Current Clip [3/5]: /a/b.mp4");
}

TEST(RunProgress, ClipTextOfALongPathKeepsOneDotDotFolder)
{
    const QString hundred =
        "/media/holiday/Videos/Converted Films/Summer 2010/Family and Friends/Beach Party at Noon_(new_1).mp4";
    ASSERT_EQ(hundred.size(), 100);
    const QString shorter = "/home/holiday/Videos/Converted Films/Summer 2010/Family and Friends/Beach_(new_2).mp4";

    for (const QString &p : {hundred, shorter}) {
        const QString text = CurrentClipText(0, 1, p);
        SCOPED_TRACE(text.toStdString());
        EXPECT_LE(text.size(), 65);
        ASSERT_TRUE(text.startsWith("Current Clip [1/1]: /"));
        const QString shown = text.mid(20);
        // The first folder, then a single ".." in place of the inner folders, then the file name.
        EXPECT_EQ(shown.count("/.."), 1);
        EXPECT_TRUE(shown.endsWith("/../" + p.section('/', -1)));
        EXPECT_TRUE(p.startsWith(shown.section('/', 0, 1) + "/"));
    }
    EXPECT_EQ(CurrentClipText(0, 1, hundred), "Current Clip [1/1]: /media/../Beach Party at Noon_(new_1).mp4");
    // Only as many folders go as needed to fit.
    EXPECT_EQ(CurrentClipText(0, 1, "/home/holiday/Videos/Converted Films/x/y/z/Beach_(new).mp4"),
              "Current Clip [1/1]: /home/holiday/Videos/../Beach_(new).mp4");
}

TEST(RunProgress, ClipTextWithNothingLeftToRemoveIsCut)
{
    // No folder to give way: the whole text is cut to 63 characters and ".." follows.
    const QString name = "/" + QString(60, 'x') + "_(new).mp4";
    const QString text = CurrentClipText(0, 1, name);
    const QString whole = "Current Clip [1/1]: " + name;
    EXPECT_EQ(text, whole.left(63) + "..");
    EXPECT_EQ(text.size(), 65);

    // Every folder already gone: the ".." after the root stays and the rest is cut.
    const QString deep = "/" + QString(20, 'a') + "/" + QString(50, 'b') + ".mp4";
    const QString cut = CurrentClipText(1, 2, deep);
    EXPECT_EQ(cut.size(), 65);
    EXPECT_TRUE(cut.startsWith("Current Clip [2/2]: /../bbbb")) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("b..")) << cut.toStdString();
}

TEST(RunProgress, ClipTextSkipsHiddenFoldersAsNames)
{
    // A folder starting with a dot is not taken for the ".." marker.
    const QString p = "/home/user/.cache/veltrano/converted/outputs/today/Clip number one_(new).mp4";
    const QString text = CurrentClipText(0, 1, p);
    EXPECT_LE(text.size(), 65);
    EXPECT_TRUE(text.endsWith("/../Clip number one_(new).mp4")) << text.toStdString();
    EXPECT_EQ(text.count("/.."), 1);
}

TEST(RunProgress, ProgressHint)
{
    EXPECT_EQ(ProgressHint("Current Clip [1/1]: /a.mp4", "00:00:10", "00:00:30", 25),
              "Current Clip [1/1]: /a.mp4\rElapsed time:00:00:10\rRemaining time:00:00:30\r25 % Processed");
}

TEST(RunProgress, PreviewIsFittedAndCentred)
{
    struct Case {
        int w, h;
        QRect expected;
    };
    const Case cases[] = {
        {278, 210, QRect(0, 0, 278, 210)},    // exact
        {556, 420, QRect(0, 0, 278, 210)},    // same shape, larger
        {320, 240, QRect(0, 1, 278, 208)},    // (210 - 208.5) / 2 = 0.75 -> 1
        {1920, 1080, QRect(0, 27, 278, 156)}, // wide: bars above and below
        {480, 640, QRect(60, 0, 158, 210)},   // upright: bars at the sides
        {278, 209, QRect(0, 0, 278, 210)},    // 0.5 -> 0 (halves to even)
        {278, 207, QRect(0, 2, 278, 206)},    // 1.5 -> 2
        {276, 210, QRect(1, 0, 276, 210)},    // 1 at each side
        {1, 1000, QRect(139, 0, 0, 210)},     // a sliver: nothing wide enough to show
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FitPreview(c.w, c.h, 278, 210), c.expected) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(FitPreview(0, 240, 278, 210).isEmpty());
    EXPECT_TRUE(FitPreview(320, 0, 278, 210).isEmpty());
}

TEST(RunProgress, PriorityFromThePreferencesList)
{
    const engine::TThreadPriority expected[] = {engine::tpIdle,   engine::tpLowest, engine::tpLower,
                                                engine::tpNormal, engine::tpHigher, engine::tpHighest};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(PriorityFromIndex(i), expected[i]) << i;
    }
    EXPECT_EQ(PriorityFromIndex(-1), engine::tpNormal);
    EXPECT_EQ(PriorityFromIndex(6), engine::tpNormal);
}
