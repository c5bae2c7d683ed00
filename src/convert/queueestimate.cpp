#include "convert/queueestimate.h"

#include "convert/runprogress.h"

#include <algorithm>
#include <cmath>

namespace convert {

namespace {

// Below this much output a kind's own figure is mostly the task's start-up.
constexpr double MinMeasuredSeconds = 1.0;

// The first guess at fewFactor(), as measured on two cores with the queue of
// bench/queue.sh: one conversion alone goes about 1.7 times as fast as with
// another beside it, so a second of its output takes 2 / 1.7 times the clock
// share it takes among two.
constexpr double FirstFewFactor = 2 / 1.7;

bool sameKind(const engine::TTaskShape &a, const engine::TTaskShape &b)
{
    // The same sizes and rates, and nothing else that the first guess tells
    // apart (the encoder, colours to convert, busy pictures).
    const double ratio = PriorCost(a) / PriorCost(b);
    return a.SourcePixels == b.SourcePixels && a.OutputPixels == b.OutputPixels &&
           std::lround(a.FrameRate * 100) == std::lround(b.FrameRate * 100) && a.Copy == b.Copy &&
           ratio > 1 / 1.1 && ratio < 1.1;
}

} // namespace

double PriorCost(const engine::TTaskShape &shape)
{
    // Seconds of processor time per second of output, as measured on two
    // cores (ffmpeg 5.1, x264 at its usual preset) with the sources of
    // bench/queue.sh to the iPad profile: 720p, 1080p and 4K test patterns
    // 0.75, 0.87 and 1.7, PAL SD 1.4 (its colours converted), a fractal 1.7, a
    // noisy 720p picture 1.5; the guess below comes within a tenth of each.
    // Only the ratios between tasks matter: the run's own measurements set
    // the scale.
    if (shape.Copy) {
        return 0.005;
    }
    // Decoding and encoding the sound, and muxing.
    constexpr double Sound = 0.05;
    if (shape.FrameRate <= 0) {
        return Sound;
    }
    const double mega = 1e-6;
    const double source = static_cast<double>(shape.SourcePixels) * mega;
    const double picture =
        static_cast<double>(shape.PicturePixels > 0 ? shape.PicturePixels : shape.OutputPixels) * mega;
    const double pads = std::max(0.0, static_cast<double>(shape.OutputPixels) * mega - picture);

    // Decoding, per source picture: 2 ms, 4 ms per million pixels, and the
    // entropy decoding of its bits (some 10 ns a bit).
    const double sourceRate = shape.SourceFrameRate > 0 ? shape.SourceFrameRate : shape.FrameRate;
    const double bitsPerPicture = shape.SourceBitrate > 0 ? static_cast<double>(shape.SourceBitrate) / sourceRate : 0;
    const double decode = sourceRate / shape.FrameRate * (0.002 + 0.004 * source + 10e-9 * bitsPerPicture);

    // Encoding: x264 takes some 22 ms per million pixels of a plain picture;
    // the older encoders (MPEG-1/2/4, H.263, WMV) about a ninth of it. Busy
    // pictures (noise, grain, fractals) cost more: a source that needed many
    // bits a pixel is taken for one, within reason. Black pads cost little.
    const std::string &encoder = shape.VideoEncoder;
    const bool older = encoder.rfind("mpeg", 0) == 0 || encoder.rfind("msmpeg", 0) == 0 || encoder == "h263" ||
                       encoder == "h263p" || encoder == "flv" || encoder.rfind("wmv", 0) == 0 ||
                       encoder.rfind("rv", 0) == 0 || encoder == "mjpeg";
    const double perPixel = older ? 0.0025 : 0.022;
    double busy = 1;
    if (shape.SourceBitrate > 0 && source > 0) {
        const double bitsPerPixel = bitsPerPicture / (source / mega);
        busy = std::clamp(1 + 0.45 * std::log2(bitsPerPixel / 0.12), 0.8, 3.0);
    }
    const double encode = perPixel * (picture * busy + 0.1 * pads);

    // Bringing SD colours into BT.709 with exact rounding (a slow path of
    // the scaler), some 30 ms per million pixels.
    const double colour = shape.ColourConverted ? 0.030 * picture : 0;

    return Sound + shape.FrameRate * (0.002 + decode + encode + colour);
}

void QueueEstimate::start(const QVector<engine::TTaskShape> &tasks, int slotCount,
                          const QVector<engine::TTaskShape> &joins)
{
    m_tasks.clear();
    m_kinds.clear();
    m_kindPriors.clear();
    m_slots = std::max(1, slotCount);
    m_percent = 0;
    m_firstJoin = static_cast<int>(tasks.size());
    m_joining = false;
    m_joinEntries.clear();
    QVector<engine::TTaskShape> kindShapes;
    for (qsizetype i = 0; i < tasks.size() + joins.size(); ++i) {
        const engine::TTaskShape &shape = i < tasks.size() ? tasks[i] : joins[i - tasks.size()];
        Task task;
        task.join = i >= tasks.size();
        task.shape = shape;
        task.prior = PriorCost(shape);
        task.length = shape.Duration > 0 ? shape.Duration : -1;
        const auto found = std::find_if(kindShapes.cbegin(), kindShapes.cend(),
                                        [&](const engine::TTaskShape &k) { return sameKind(k, shape); });
        if (found == kindShapes.cend()) {
            task.kind = static_cast<int>(kindShapes.size());
            kindShapes.append(shape);
            m_kinds.append(Kind{});
            m_kindPriors.append(task.prior);
        } else {
            task.kind = static_cast<int>(found - kindShapes.cbegin());
        }
        m_tasks.append(task);
    }
}

void QueueEstimate::startJoins(const QVector<int> &joinOfTask)
{
    m_joining = true;
    m_joinEntries.clear();
    QVector<bool> given(m_tasks.size() - m_firstJoin, false);
    for (int join : joinOfTask) {
        const bool known = join >= 0 && join < given.size();
        m_joinEntries.append(known ? m_firstJoin + join : -1);
        if (known) {
            given[join] = true;
        }
    }
    // The first pass is over, whatever the engine reported of it.
    for (int i = 0; i < m_firstJoin; ++i) {
        Task &t = m_tasks[i];
        t.pendingFull = 0;
        t.pendingFew = 0;
        t.ended = true;
    }
    for (int j = 0; j < given.size(); ++j) {
        if (!given[j]) {
            m_tasks[m_firstJoin + j].ended = true;
        }
    }
}

int QueueEstimate::entry(int task) const
{
    if (m_joining) {
        return task >= 0 && task < m_joinEntries.size() ? m_joinEntries[task] : -1;
    }
    return task >= 0 && task < m_firstJoin ? task : -1;
}

QVector<int> QueueEstimate::occupying() const
{
    QVector<int> running;
    const bool firstPassLeft = std::any_of(m_tasks.cbegin(), m_tasks.cbegin() + m_firstJoin,
                                           [](const Task &t) { return !t.ended; });
    const int concurrent = firstPassLeft ? m_slots : 1;
    for (int i = firstPassLeft ? 0 : m_firstJoin; i < m_tasks.size() && running.size() < concurrent; ++i) {
        if (!m_tasks[i].ended) {
            running.append(i);
        }
    }
    return running;
}

void QueueEstimate::closeStretch(Task &task, double made)
{
    task.measured = true;
    // A stretch that began with every slot busy and ended with fewer measures
    // neither; it is left out.
    Kind &kind = m_kinds[task.kind];
    if (task.pendingFew <= 0) {
        kind.full.clock += task.pendingFull;
        kind.full.done += made;
    } else if (task.pendingFull <= 0) {
        kind.few.clock += task.pendingFew;
        kind.few.done += made;
    }
    task.pendingFull = 0;
    task.pendingFew = 0;
}

void QueueEstimate::closeStart(Task &task, int64_t made)
{
    task.started = true;
    task.startClock = task.pendingFull + task.pendingFew;
    task.startMade = made;
    task.pendingFull = 0;
    task.pendingFew = 0;
}

void QueueEstimate::progress(int engineTask, int64_t current, int64_t total)
{
    const int task = entry(engineTask);
    if (task < 0 || m_tasks[task].ended) {
        return;
    }
    Task &t = m_tasks[task];
    if (total > 0) {
        t.length = total;
    }
    const int64_t made = t.length > 0 ? std::clamp<int64_t>(current, 0, t.length) : std::max<int64_t>(current, 0);
    if (!t.started) {
        // The first report closes the task's start: the file opened, the
        // encoders set up and this much output made.
        closeStart(t, made);
        t.done = made;
        return;
    }
    // Output already made is not taken back by an event that arrives late; a
    // report with nothing new leaves its clock waiting for the next.
    if (made > t.done) {
        closeStretch(t, static_cast<double>(made - t.done) / 1e6);
        t.done = made;
    }
}

void QueueEstimate::ended(int engineTask, bool finished)
{
    const int task = entry(engineTask);
    if (task < 0 || m_tasks[task].ended) {
        return;
    }
    Task &t = m_tasks[task];
    t.finished = finished;
    if (finished && t.length > 0) {
        // The last stretch of a finished task came after its last progress event.
        if (!t.started) {
            closeStart(t, t.length);
        } else if (t.length > t.done) {
            closeStretch(t, static_cast<double>(t.length - t.done) / 1e6);
        }
        t.done = t.length;
        if (!t.measured) {
            // Ended at its first report or before it: a file that short tells
            // its kind's cost only with its opening in it.
            Pace &whole = m_kinds[t.kind].whole;
            whole.clock += t.startClock + t.pendingFull + t.pendingFew;
            whole.done += static_cast<double>(t.length) / 1e6;
        }
    }
    // The clock of a task that failed stands for nothing it made.
    t.pendingFull = 0;
    t.pendingFew = 0;
    t.ended = true;
}

void QueueEstimate::tick(int64_t delta)
{
    // Opening a file is part of a task's work: a task that has not reported
    // yet takes its share as the others do.
    const QVector<int> running = occupying();
    if (running.isEmpty() || delta <= 0) {
        return;
    }
    const double share = static_cast<double>(delta) / 1e6 / running.size();
    const bool full = running.size() >= m_slots;
    for (int i : running) {
        (full ? m_tasks[i].pendingFull : m_tasks[i].pendingFew) += share;
    }
}

double QueueEstimate::kindCost(int kind, double *measured) const
{
    // Best from the stretches between reports with every slot busy; then from
    // those with fewer tasks than slots, brought to a full machine; last from
    // files that ended before their first report, openings and all.
    const Kind &k = m_kinds[kind];
    double cost = 0;
    double done = 0;
    if (k.full.done >= MinMeasuredSeconds) {
        cost = k.full.clock / k.full.done;
        done = k.full.done;
    } else if (k.few.done >= MinMeasuredSeconds) {
        cost = k.few.clock / k.few.done / fewFactor();
        done = k.few.done;
    } else if (k.whole.done >= MinMeasuredSeconds) {
        cost = k.whole.clock / k.whole.done;
        done = k.whole.done;
    }
    if (measured) {
        *measured = done;
    }
    return cost;
}

double QueueEstimate::scale() const
{
    // Clock per unit of first guess, over every kind measured. Nothing until a
    // second of output is: before that the figures are mostly the encoders
    // starting, and the time left shows as unknown.
    double clock = 0;
    double guessed = 0;
    for (int k = 0; k < m_kinds.size(); ++k) {
        double done = 0;
        const double c = kindCost(k, &done);
        if (c > 0) {
            clock += done * c;
            guessed += done * m_kindPriors[k];
        }
    }
    return guessed > 0 ? clock / guessed : 0;
}

double QueueEstimate::cost(const Task &task) const
{
    const double measured = kindCost(task.kind);
    return measured > 0 ? measured : task.prior * scale();
}

double QueueEstimate::startCost() const
{
    // What the tasks' starts took beyond the output their first reports showed.
    double clock = 0;
    int count = 0;
    for (const Task &t : m_tasks) {
        const double c = t.started ? cost(t) : 0;
        if (c > 0) {
            clock += std::max(0.0, t.startClock - static_cast<double>(t.startMade) / 1e6 * c);
            ++count;
        }
    }
    return count > 0 ? clock / count : 0;
}

double QueueEstimate::fewFactor() const
{
    if (m_slots <= 1) {
        return 1;
    }
    double clock = 0;
    double atFull = 0;
    for (int k = 0; k < m_kinds.size(); ++k) {
        const Kind &kind = m_kinds[k];
        if (kind.few.done >= MinMeasuredSeconds && kind.full.done >= MinMeasuredSeconds) {
            clock += kind.few.clock;
            atFull += kind.few.done * kind.full.clock / kind.full.done;
        }
    }
    // Between a conversion alone using the whole machine as well as the full
    // slots do (1) and using no more than its own slot's part of it.
    const double factor = atFull > 0 ? clock / atFull : FirstFewFactor;
    return std::clamp(factor, 1.0, static_cast<double>(m_slots));
}

int QueueEstimate::percent()
{
    double total = 0;
    double done = 0;
    const bool measured = scale() > 0;
    for (const Task &t : m_tasks) {
        if (t.length <= 0) {
            continue;
        }
        // Before anything is measured the first guesses weigh the tasks.
        const double c = measured ? cost(t) : t.prior;
        total += static_cast<double>(t.length) * c;
        done += static_cast<double>(t.ended ? t.length : t.done) * c;
    }
    bool allEnded = !m_tasks.isEmpty();
    for (const Task &t : m_tasks) {
        allEnded = allEnded && t.ended;
    }
    int p = total > 0 ? static_cast<int>(RoundHalfEven(done / total * 100.0)) : 0;
    // Only the end is 100 %; an estimate that moves does not take the bar back.
    p = allEnded ? 100 : std::min(p, 99);
    m_percent = std::max(m_percent, p);
    return m_percent;
}

int64_t QueueEstimate::remaining() const
{
    if (scale() <= 0) {
        return kRemainingUnknown;
    }
    const double start = startCost();
    const double few = fewFactor();
    // The clock each task still needs with every slot busy, in task order:
    // the first pass's, then the joins'.
    QVector<double> need;
    QVector<double> joins;
    for (const Task &t : m_tasks) {
        if (t.ended) {
            continue;
        }
        double left = t.length > 0 ? static_cast<double>(t.length - t.done) / 1e6 * cost(t) : 0;
        if (!t.started) {
            left += start;
        }
        // The clock since its last report went into output not reported yet.
        (t.join ? joins : need).append(std::max(0.0, left - t.pendingFull - t.pendingFew / few));
    }
    return RoundHalfEven((playForward(need, m_slots) + playForward(joins, 1)) * 1e6);
}

double QueueEstimate::playForward(const QVector<double> &need, int concurrent) const
{
    // The first `concurrent` run, the next takes the slot of the first to end.
    // With every slot of the machine busy each running task gets its share of
    // the clock; with fewer, the machine does less in all.
    const double few = fewFactor();
    double seconds = 0;
    QVector<double> running;
    int next = 0;
    while (next < need.size() && running.size() < concurrent) {
        running.append(need[next++]);
    }
    while (!running.isEmpty()) {
        const int n = static_cast<int>(running.size());
        const double throughput =
            n >= m_slots ? 1.0 : 1.0 - (1.0 - 1.0 / few) * (m_slots - n) / static_cast<double>(m_slots - 1);
        const double rate = throughput / n; // of each task's need, per second
        const auto first = std::min_element(running.begin(), running.end());
        const double step = *first;
        seconds += step / rate;
        running.erase(first);
        for (double &r : running) {
            r -= step;
        }
        if (next < need.size()) {
            running.append(need[next++]);
        }
    }
    return seconds;
}

int QueueEstimate::taskPercent(int task) const
{
    if (task < 0 || task >= m_tasks.size() || !m_tasks[task].started || m_tasks[task].length <= 0) {
        return -1;
    }
    const Task &t = m_tasks[task];
    return static_cast<int>(std::clamp<int64_t>(RoundHalfEven(static_cast<double>(t.done) / t.length * 100.0), 0, 100));
}

int QueueEstimate::endedCount() const
{
    return static_cast<int>(std::count_if(m_tasks.cbegin(), m_tasks.cend(), [](const Task &t) { return t.ended; }));
}

int QueueEstimate::finishedCount() const
{
    return static_cast<int>(
        std::count_if(m_tasks.cbegin(), m_tasks.cend(), [](const Task &t) { return t.ended && t.finished; }));
}

QVector<int> QueueEstimate::runningTasks() const
{
    QVector<int> running;
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].started && !m_tasks[i].ended) {
            running.append(i);
        }
    }
    return running;
}

} // namespace convert
