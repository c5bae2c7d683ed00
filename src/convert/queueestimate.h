// The whole queue's progress and time left while a run converts one or several
// files at a time.
//
// Each task's share of the run is its work, not one equal part per task: the
// seconds of output it makes times what one such second costs. The cost of a
// second is measured as the run goes, per kind of task (the picture sizes
// decoded and encoded, the picture rate, copying or encoding): the run's clock
// is shared out among the tasks running during each tick, and a kind's cost is
// the clock time its tasks took per second of output made. The time a task
// takes before its first report (opening the file, setting up the encoders)
// is kept apart, as a start cost every task not yet started will pay. Kinds
// not yet seen take a first guess scaled by what the kinds seen so far cost
// against their own first guesses. Time left is the start costs and the work
// left at those costs.
//
// Runs in the user-interface thread: the run's progress events and its clock
// feed it, the progress dialog reads it.
#pragma once

#include "engine/ffmpegvcl.h"

#include <QVector>
#include <cstdint>

namespace convert {

// The first guess at what one second of a task's output costs, in units of
// one second of a small audio-only task: pictures are decoded, scaled and
// encoded, and encoding a pixel costs several times what decoding one does.
double PriorCost(const engine::TTaskShape &shape);

class QueueEstimate final
{
  public:
    // A run of these tasks (task order) is about to start, `slotCount` of them at
    // a time as the engine runs them: in order, the next as soon as one ends.
    void start(const QVector<engine::TTaskShape> &tasks, int slotCount);
    bool active() const { return !m_tasks.isEmpty(); }

    // A progress event of a task: `current` µs of its `total` are written.
    // The total replaces the length guessed before the task ran.
    void progress(int task, int64_t current, int64_t total);
    // The task ended: nothing of it is left to do. A task that did not finish
    // made only what it reported.
    void ended(int task, bool finished);
    // The run's clock moved on by `delta` µs (it stands still while paused):
    // the time is shared out among the tasks running now.
    void tick(int64_t delta);

    // How much of the queue's work is done, 0..100; never less than before.
    int percent();
    // µs of work left at the costs measured so far; kRemainingUnknown (-1)
    // until some task has made progress during a tick.
    int64_t remaining() const;

    // The task's own percentage; -1 before its first progress event.
    int taskPercent(int task) const;
    // Tasks that have reported progress and not ended, in task order.
    QVector<int> runningTasks() const;
    int slotCount() const { return m_slots; }
    int count() const { return static_cast<int>(m_tasks.size()); }
    int endedCount() const;

  private:
    struct Task {
        engine::TTaskShape shape;
        double prior = 1;
        int kind = 0;
        int64_t length = -1; // µs; -1 unknown
        int64_t done = 0;    // µs of output written, as last reported
        bool started = false; // has reported progress
        bool ended = false;
        double startClock = 0; // seconds credited before its first report
    };
    struct Kind {
        double clock = 0; // seconds credited to its tasks
        double done = 0;  // seconds of output they made
    };

    // What one second of output of the task costs, in seconds of clock; 0 when
    // nothing has been measured yet.
    double cost(const Task &task) const;
    double scale() const;
    double startCost() const;

    QVector<Task> m_tasks;
    QVector<Kind> m_kinds;
    QVector<double> m_kindPriors;
    int m_slots = 1;
    int m_percent = 0;
    double m_startClock = 0; // start costs of the tasks that have reported
    int m_startCount = 0;
};

} // namespace convert
