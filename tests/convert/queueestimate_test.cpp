// The whole queue's progress and time left: each file weighs by its work, the
// cost of a second of output is learnt from the run's own clock, several
// conversions at once share that clock.
#include "convert/queueestimate.h"
#include "convert/runprogress.h"

#include <gtest/gtest.h>

using convert::QueueEstimate;
using engine::TTaskShape;

namespace {

constexpr int64_t S = 1000000; // one second in µs

TTaskShape video(int64_t seconds, int sourceW = 1280, int sourceH = 720)
{
    TTaskShape shape;
    shape.Duration = seconds * S;
    shape.FrameRate = 25;
    shape.SourcePixels = int64_t{sourceW} * sourceH;
    shape.OutputPixels = 320 * 240;
    return shape;
}

// Runs `seconds` of clock during which each listed task writes `rate` seconds
// of output per second of clock, one tick a second as the dialog's clock does.
void run(QueueEstimate &queue, std::initializer_list<int> tasks, int seconds, double rate, QVector<int64_t> &made)
{
    for (int s = 0; s < seconds; ++s) {
        for (int t : tasks) {
            made[t] += static_cast<int64_t>(rate * S);
            queue.progress(t, made[t], -1);
        }
        queue.tick(S);
    }
}

} // namespace

TEST(QueueEstimate, AFileWeighsByItsLengthNotAsOneEqualShare)
{
    QueueEstimate queue;
    queue.start({video(10), video(30)}, 1);
    QVector<int64_t> made(2, 0);
    EXPECT_EQ(queue.remaining(), convert::kRemainingUnknown);
    run(queue, {0}, 5, 1.0, made);
    // Half of the short file is an eighth of the work, not a quarter.
    EXPECT_EQ(queue.percent(), 12);
    // At one second of clock per second of output: 5 + 30 seconds left.
    EXPECT_EQ(queue.remaining(), 35 * S);
}

TEST(QueueEstimate, AKindNotYetSeenIsScaledByWhatTheSeenOnesCost)
{
    QueueEstimate queue;
    const TTaskShape small = video(20);
    const TTaskShape big = video(20, 1920, 1080);
    queue.start({small, big}, 1);
    QVector<int64_t> made(2, 0);
    // The machine is twice as slow as real time on the small kind.
    run(queue, {0}, 10, 0.5, made);
    const double measured = 2.0;
    const double bigCost = convert::PriorCost(big) / convert::PriorCost(small) * measured;
    const double expected = (15 * measured + 20 * bigCost) * S;
    EXPECT_NEAR(static_cast<double>(queue.remaining()), expected, 0.01 * expected);
    EXPECT_GT(convert::PriorCost(big), convert::PriorCost(small));
}

TEST(QueueEstimate, SeveralAtOnceShareTheClock)
{
    QueueEstimate queue;
    queue.start({video(10), video(10), video(10), video(10)}, 2);
    QVector<int64_t> made(4, 0);
    // Two run at once, each at half real time: together they make one second
    // of output per second of clock.
    run(queue, {0, 1}, 4, 0.5, made);
    // Left: 8 + 8 + 10 + 10 seconds of output at that pace.
    EXPECT_EQ(queue.remaining(), 36 * S);
    EXPECT_EQ(queue.runningTasks(), (QVector<int>{0, 1}));
    EXPECT_EQ(queue.taskPercent(1), 20);
    EXPECT_EQ(queue.taskPercent(2), -1);
}

TEST(QueueEstimate, TheBarNeverGoesBackAndReachesTheEndOnlyAtTheEnd)
{
    QueueEstimate queue;
    TTaskShape unknown = video(0);
    unknown.Duration = -1;
    queue.start({video(10), unknown}, 1);
    QVector<int64_t> made(2, 0);
    run(queue, {0}, 10, 1.0, made);
    queue.ended(0, true);
    const int afterFirst = queue.percent();
    EXPECT_LT(afterFirst, 100);
    // The second file's length arrives with its first report and is long.
    queue.progress(1, 1 * S, 100 * S);
    queue.tick(S);
    EXPECT_GE(queue.percent(), afterFirst);
    // A file that failed leaves nothing to do.
    queue.ended(1, false);
    EXPECT_EQ(queue.percent(), 100);
    EXPECT_EQ(queue.remaining(), 0);
    EXPECT_EQ(queue.endedCount(), 2);
}

TEST(QueueEstimate, PausesDoNotCount)
{
    QueueEstimate queue;
    queue.start({video(10)}, 1);
    QVector<int64_t> made(1, 0);
    run(queue, {0}, 4, 1.0, made);
    // Paused: no ticks, no output. Then the same pace again.
    run(queue, {0}, 2, 1.0, made);
    EXPECT_EQ(queue.remaining(), 4 * S);
}

TEST(QueueEstimate, TheTimeBeforeAFileStartsIsAStartCostNotItsPace)
{
    QueueEstimate queue;
    queue.start({video(10), video(10), video(10)}, 1);
    QVector<int64_t> made(3, 0);
    // Two seconds to open the first file, then real time.
    queue.tick(S);
    queue.tick(S);
    run(queue, {0}, 4, 1.0, made);
    // Left: 6 s of the first, and 2 + 10 s for each of the two others.
    EXPECT_EQ(queue.remaining(), 30 * S);
}
