// The whole queue's progress and time left: each file weighs by its work, the
// cost of a second of output is learnt from the run's own clock, several
// conversions at once share that clock.
#include "convert/queueestimate.h"
#include "convert/runprogress.h"

#include <gtest/gtest.h>

#include <algorithm>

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
// of output per second of clock: each second the clock moves on, then each
// task reports, as the dialog feeds the estimate.
void run(QueueEstimate &queue, std::initializer_list<int> tasks, int seconds, double rate, QVector<int64_t> &made)
{
    for (int s = 0; s < seconds; ++s) {
        queue.tick(S);
        for (int t : tasks) {
            made[t] += static_cast<int64_t>(rate * S);
            queue.progress(t, made[t], -1);
        }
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

TEST(QueueEstimate, TheClockSinceTheLastReportIsOutputNotYetReportedNotSlowness)
{
    QueueEstimate queue;
    queue.start({video(20)}, 1);
    QVector<int64_t> made(1, 0);
    run(queue, {0}, 5, 1.0, made);
    EXPECT_EQ(queue.remaining(), 15 * S);
    // Half a second on, the next report not in yet: the file is half a second
    // nearer its end, not dearer.
    queue.tick(S / 2);
    EXPECT_EQ(queue.remaining(), 15 * S - S / 2);
    queue.tick(S / 2);
    queue.progress(0, 6 * S, -1);
    EXPECT_EQ(queue.remaining(), 14 * S);
}

TEST(QueueEstimate, FilesTooShortToReportBeforeTheyEndStillGiveATimeLeft)
{
    // Ten one-second files, each written in 0.3 s and ended before the
    // engine's first report.
    QVector<TTaskShape> shapes;
    for (int i = 0; i < 10; ++i) {
        shapes.append(video(1));
    }
    QueueEstimate queue;
    queue.start(shapes, 1);
    for (int i = 0; i < 4; ++i) {
        queue.tick(3 * S / 10);
        queue.progress(i, S, S);
        queue.ended(i, true);
    }
    EXPECT_EQ(queue.remaining(), 6 * 3 * S / 10);
    EXPECT_EQ(queue.percent(), 40);
}

namespace {

// A machine the run is replayed on: `cores` cores, of which one conversion
// keeps at most `reach` busy (so one alone goes less than twice as fast as two
// side by side when reach < cores); every task first opens its file and sets
// up its encoders for `opening` seconds without using a core.
struct Machine {
    const char *name;
    double cores;
    double reach;
    double opening;
};

struct Sample {
    double at;    // s of the run's clock
    double shown; // s of time left the estimate gave; < 0 unknown
};

struct Replayed {
    QVector<Sample> samples;
    double end = 0; // s: when the last task ended
};

// The engine runs `slotCount` of the tasks at a time, in order, the next as soon as
// one ends; a task reports every half second of its life and once at its end;
// a second of a task's output takes `work` core-seconds. The dialog feeds the
// run's clock before each event and every second, when it reads the time left.
Replayed replay(const Machine &machine, const QVector<TTaskShape> &shapes, const QVector<double> &work, int slotCount)
{
    constexpr int64_t Step = 1000;      // µs of simulated clock
    constexpr int64_t Report = S / 2;   // the engine's progress interval
    QueueEstimate queue;
    queue.start(shapes, slotCount);
    const int n = static_cast<int>(shapes.size());
    QVector<int64_t> begun(n, -1);
    QVector<int64_t> lastReport(n, 0);
    QVector<double> made(n, 0); // s of output
    QVector<int> running;
    int next = 0;
    int64_t now = 0;
    int64_t fed = 0;
    int64_t nextTick = S;
    Replayed result;
    const auto feed = [&] {
        queue.tick(now - fed);
        fed = now;
    };
    while (next < n || !running.isEmpty()) {
        while (running.size() < slotCount && next < n) {
            begun[next] = now;
            lastReport[next] = now;
            running.append(next++);
        }
        QVector<int> writing;
        for (int i : running) {
            if (now - begun[i] >= static_cast<int64_t>(machine.opening * S)) {
                writing.append(i);
            }
        }
        for (int i : writing) {
            const double cores = std::min(machine.reach, machine.cores / writing.size());
            made[i] += static_cast<double>(Step) / S * cores / work[i];
        }
        now += Step;
        for (int r = 0; r < running.size();) {
            const int i = running[r];
            const double length = static_cast<double>(shapes[i].Duration) / S;
            if (made[i] >= length) {
                feed();
                queue.progress(i, shapes[i].Duration, shapes[i].Duration);
                queue.ended(i, true);
                running.removeAt(r);
                continue;
            }
            if (now - lastReport[i] >= Report) {
                feed();
                queue.progress(i, static_cast<int64_t>(made[i] * S), shapes[i].Duration);
                lastReport[i] = now;
            }
            ++r;
        }
        if (now >= nextTick) {
            feed();
            const int64_t left = queue.remaining();
            result.samples.append({static_cast<double>(now) / S, left < 0 ? -1.0 : static_cast<double>(left) / S});
            nextTick += S;
        }
    }
    result.end = static_cast<double>(now) / S;
    return result;
}

} // namespace

// The bench's queue (eight files of 5 to 40 s, 720p and 1080p taking turns)
// two at a time, replayed on a machine like the one the first guesses were
// measured on: the time left stays within a tenth of the time that really
// remained from a fifth of the run to its last tenth. On machines where one
// conversion alone does more or less than that, the first guess at what it
// does weighs on the estimate as the end, with one alone, draws near: there
// the same holds up to six tenths of the run.
TEST(QueueEstimate, TwoAtATimeTheTimeLeftIsTrueFromAFifthOfTheRunOn)
{
    const QVector<int> lengths{5, 40, 10, 35, 15, 30, 20, 25};
    QVector<TTaskShape> shapes;
    QVector<double> work;
    for (int i = 0; i < lengths.size(); ++i) {
        const bool big = i % 2 == 1;
        TTaskShape shape = big ? video(lengths[i], 1920, 1080) : video(lengths[i]);
        shape.FrameRate = 29.97;
        shapes.append(shape);
        work.append(big ? 0.18 : 0.14);
    }
    const struct {
        Machine machine;
        bool likeTheGuess;
    } cases[] = {
        {{"one alone keeps 1.7 cores busy", 2, 1.7, 0.15}, true},
        {{"one alone keeps both cores busy", 2, 2.0, 0.1}, false},
        {{"slow to open, one alone keeps 1.3 cores busy", 2, 1.3, 0.4}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.machine.name);
        const Replayed run = replay(c.machine, shapes, work, 2);
        const double last = (c.likeTheGuess ? 0.9 : 0.6) * run.end;
        int checked = 0;
        for (const Sample &sample : run.samples) {
            if (sample.at < 0.2 * run.end || sample.at > last) {
                continue;
            }
            const double truth = run.end - sample.at;
            EXPECT_NEAR(sample.shown, truth, 0.1 * truth) << "at " << sample.at << " s of " << run.end << " s";
            ++checked;
        }
        EXPECT_GE(checked, 5);
    }
}

// A run with merge jobs joins their files after the first pass: the joins are
// part of the same run, so the bar goes on from where the first pass left it,
// the time left covers them, and the count holds every task of the run.
TEST(QueueEstimate, TheMergePassGoesOnWithTheSameRun)
{
    QueueEstimate queue;
    TTaskShape join;
    join.Duration = 20 * S;
    join.Copy = true;
    queue.start({video(10), video(10), video(10)}, 2, {join, join});
    QVector<int64_t> made(3, 0);
    run(queue, {0, 1}, 10, 1.0, made);
    queue.ended(0, true);
    queue.ended(1, true);
    run(queue, {2}, 5, 2.0, made);
    queue.ended(2, true);
    const int firstPass = queue.percent();
    EXPECT_GT(firstPass, 90);
    EXPECT_LT(firstPass, 100);
    EXPECT_GT(queue.remaining(), 0); // the joins are still to come
    EXPECT_EQ(queue.count(), 5);
    EXPECT_EQ(queue.finishedCount(), 3);

    // The engine's tasks are made anew: its task 0 joins the second merge job,
    // the first lost a member and is not joined.
    queue.startJoins({1});
    EXPECT_TRUE(queue.joining());
    EXPECT_EQ(queue.endedCount(), 4);
    EXPECT_EQ(queue.failedCount(), 1);
    queue.tick(S);
    queue.progress(0, 10 * S, 20 * S);
    EXPECT_GE(queue.percent(), firstPass);
    EXPECT_EQ(queue.runningTasks(), QVector<int>{4});
    queue.ended(0, true);
    EXPECT_EQ(queue.percent(), 100);
    EXPECT_EQ(queue.remaining(), 0);
    EXPECT_EQ(queue.finishedCount(), 4);
}

TEST(QueueEstimate, AFailedTaskIsEndedButNotDone)
{
    QueueEstimate queue;
    queue.start({video(10), video(10)}, 2);
    queue.ended(0, false);
    queue.ended(1, true);
    EXPECT_EQ(queue.endedCount(), 2);
    EXPECT_EQ(queue.finishedCount(), 1);
    EXPECT_EQ(queue.failedCount(), 1);
}

// The first guess follows what a file really costs: the encoder and the
// picture it encodes (black pads next to nothing), colours converted on the
// way, busy pictures; the figures measured with bench/queue.sh's sources to
// the iPad profile (x264, 1024x768) were 0.75 (720p), 0.87 (1080p), 1.7
// (4K), 1.4 (PAL SD, colours converted), 1.7 (fractal), 1.5 (noisy 720p).
TEST(QueueEstimate, TheFirstGuessFollowsTheMeasuredCosts)
{
    const auto ipad = [](int width, int height, double rate, double megabits, bool colour = false) {
        TTaskShape shape;
        shape.Duration = 10 * S;
        shape.FrameRate = 29.97;
        shape.SourceFrameRate = rate;
        shape.SourcePixels = int64_t{width} * height;
        shape.OutputPixels = 1024 * 768;
        // Fitted into 1024x768: 16:9 pictures get bars above and below.
        shape.PicturePixels = width * 3 == height * 4 ? 1024 * 768 : width * 4 == height * 5 ? 960 * 768 : 1024 * 576;
        shape.SourceBitrate = static_cast<int64_t>(megabits * 1e6);
        shape.ColourConverted = colour;
        shape.VideoEncoder = "libx264";
        return shape;
    };
    const struct {
        const char *what;
        TTaskShape shape;
        double measured;
    } cases[] = {
        {"720p", ipad(1280, 720, 25, 3.1), 0.75},      {"1080p", ipad(1920, 1080, 25, 6.6), 0.87},
        {"4K", ipad(3840, 2160, 30, 27.2), 1.71},      {"PAL SD", ipad(720, 576, 25, 1.45, true), 1.37},
        {"fractal", ipad(640, 480, 25, 2.7, true), 1.68}, {"noisy 720p", ipad(1280, 720, 25, 22.7), 1.48},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(convert::PriorCost(c.shape), c.measured, 0.1 * c.measured) << c.what;
    }
    // An older encoder costs a fraction of x264 on the same pictures; a copy next to nothing.
    TTaskShape mpeg4 = cases[0].shape;
    mpeg4.VideoEncoder = "mpeg4";
    EXPECT_LT(convert::PriorCost(mpeg4), 0.5 * convert::PriorCost(cases[0].shape));
    TTaskShape copy;
    copy.Copy = true;
    EXPECT_LT(convert::PriorCost(copy), 0.01);
}
