#include "convert/queueestimate.h"

#include "convert/runprogress.h"

#include <algorithm>
#include <cmath>

namespace convert {

namespace {

// Below this much output a kind's own figure is mostly the task's start-up.
constexpr double MinMeasuredSeconds = 1.0;

bool sameKind(const engine::TTaskShape &a, const engine::TTaskShape &b)
{
    return a.SourcePixels == b.SourcePixels && a.OutputPixels == b.OutputPixels &&
           std::lround(a.FrameRate * 100) == std::lround(b.FrameRate * 100) && a.Copy == b.Copy;
}

} // namespace

double PriorCost(const engine::TTaskShape &shape)
{
    // Seconds of work per second of output, as measured on two cores
    // converting 720p and 1080p sources to 320x240 and 640x480 H.264: per
    // picture 28 ms of fixed work, 17 ms per million pixels decoded and
    // scaled, 133 ms per million pixels encoded; sound alone about 0.1, a
    // stream copy next to nothing. Only the ratios matter: the run's own
    // measurements set the scale.
    if (shape.Copy) {
        return 0.01;
    }
    if (shape.FrameRate <= 0) {
        return 0.1;
    }
    const double perPicture =
        0.028 + 0.017e-6 * static_cast<double>(shape.SourcePixels) + 0.133e-6 * static_cast<double>(shape.OutputPixels);
    return 0.1 + shape.FrameRate * perPicture;
}

void QueueEstimate::start(const QVector<engine::TTaskShape> &tasks, int slotCount)
{
    m_tasks.clear();
    m_kinds.clear();
    m_kindPriors.clear();
    m_slots = std::max(1, slotCount);
    m_percent = 0;
    m_startClock = 0;
    m_startCount = 0;
    QVector<engine::TTaskShape> kindShapes;
    for (const engine::TTaskShape &shape : tasks) {
        Task task;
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

void QueueEstimate::progress(int task, int64_t current, int64_t total)
{
    if (task < 0 || task >= m_tasks.size() || m_tasks[task].ended) {
        return;
    }
    Task &t = m_tasks[task];
    if (!t.started) {
        m_startClock += t.startClock;
        ++m_startCount;
    }
    t.started = true;
    if (total > 0) {
        t.length = total;
    }
    const int64_t made = t.length > 0 ? std::clamp<int64_t>(current, 0, t.length) : std::max<int64_t>(current, 0);
    // Output already made is not taken back by an event that arrives late.
    if (made > t.done) {
        m_kinds[t.kind].done += static_cast<double>(made - t.done) / 1e6;
        t.done = made;
    }
}

void QueueEstimate::ended(int task, bool finished)
{
    if (task < 0 || task >= m_tasks.size() || m_tasks[task].ended) {
        return;
    }
    Task &t = m_tasks[task];
    // The last stretch of a finished task came after its last progress event.
    if (finished && t.length > t.done) {
        m_kinds[t.kind].done += static_cast<double>(t.length - t.done) / 1e6;
        t.done = t.length;
    }
    t.ended = true;
}

void QueueEstimate::tick(int64_t delta)
{
    // The engine runs the tasks in order, the next as soon as one ends: the
    // running ones are the first `slotCount` that have not ended, whether or not
    // they have reported yet (opening a file is part of its work).
    QVector<int> running;
    for (int i = 0; i < m_tasks.size() && running.size() < m_slots; ++i) {
        if (!m_tasks[i].ended) {
            running.append(i);
        }
    }
    if (running.isEmpty() || delta <= 0) {
        return;
    }
    const double share = static_cast<double>(delta) / 1e6 / running.size();
    for (int i : running) {
        Task &t = m_tasks[i];
        if (t.started) {
            m_kinds[t.kind].clock += share;
        } else {
            t.startClock += share;
        }
    }
}

double QueueEstimate::scale() const
{
    // Clock per unit of first guess, over every kind that made something.
    // Nothing until a second of output is made: before that the figures are
    // mostly the encoders starting, and the time left shows as unknown.
    double clock = 0;
    double guessed = 0;
    double done = 0;
    for (int k = 0; k < m_kinds.size(); ++k) {
        if (m_kinds[k].done > 0) {
            clock += m_kinds[k].clock;
            guessed += m_kinds[k].done * m_kindPriors[k];
            done += m_kinds[k].done;
        }
    }
    return guessed > 0 && done >= MinMeasuredSeconds ? clock / guessed : 0;
}

double QueueEstimate::startCost() const
{
    return m_startCount > 0 ? m_startClock / m_startCount : 0;
}

double QueueEstimate::cost(const Task &task) const
{
    const Kind &kind = m_kinds[task.kind];
    if (kind.done >= MinMeasuredSeconds) {
        return kind.clock / kind.done;
    }
    return task.prior * scale();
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
    double seconds = 0;
    for (const Task &t : m_tasks) {
        if (t.ended || t.length <= 0) {
            continue;
        }
        seconds += static_cast<double>(t.length - t.done) / 1e6 * cost(t);
        if (!t.started) {
            seconds += std::max(0.0, startCost() - t.startClock);
        }
    }
    return RoundHalfEven(seconds * 1e6);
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
