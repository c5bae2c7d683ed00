// The whole queue's progress and time left while a run converts one or several
// files at a time.
//
// Each task's share of the run is its work, not one equal part per task: the
// seconds of output it makes times what one such second costs. The cost of a
// second is measured as the run goes, per kind of task (the picture sizes
// decoded and encoded, the picture rate, copying or encoding): the run's clock
// is shared out among the tasks running, and a kind's cost is the clock its
// tasks took between two reports against the output made between them. The
// clock is fed at every report as well as every second, so each stretch goes
// to the tasks that ran during it; a task's clock since its last report waits
// for its next one, since the output it stands for is not known yet.
//
// The stretch before a task's first report (opening the file, setting up the
// encoders, and the output that report shows) is kept apart: what it took
// beyond that output at the kind's cost is a start cost every task not yet
// started will pay. A kind whose files all end by their first report is
// costed from those whole files, openings and all. Kinds not yet seen take a
// first guess scaled by what the kinds seen so far cost against their own
// first guesses.
//
// With several at a time the costs are those of a full machine, every slot
// busy. Near the end of a run fewer tasks are left than slots: one conversion
// alone seldom keeps every core as busy as two do, so it goes less than twice
// as fast. How much less is measured once it happens (a first guess until
// then). Time left is the run played forward: the start costs and the work
// left at those costs, slot by slot in the engine's order, less the clock the
// running tasks have spent since they last reported; then the merge pass's
// joins, one after another, which are part of the same run and its gauge.
//
// Runs in the user-interface thread: the run's progress events and its clock
// feed it, the progress dialog reads it.
#pragma once

#include "engine/ffmpegvcl.h"

#include <QVector>
#include <cstdint>

namespace convert {

// The first guess at what one second of a task's output costs, in seconds of
// processor time: pictures are decoded (the more bits, the longer), their
// colours perhaps converted, and encoded, which costs most and depends on the
// encoder, the size of the picture (black pads next to nothing) and how busy
// it is; a stream copy costs next to nothing.
double PriorCost(const engine::TTaskShape &shape);

class QueueEstimate final
{
  public:
    // A run of these tasks (task order) is about to start, `slotCount` of them at
    // a time as the engine runs them: in order, the next as soon as one ends.
    // `joins` are the merge pass's tasks, one per merge job of the run: they
    // come after every task of the first pass has ended, one at a time.
    void start(const QVector<engine::TTaskShape> &tasks, int slotCount,
               const QVector<engine::TTaskShape> &joins = {});
    bool active() const { return !m_tasks.isEmpty(); }
    // The engine's tasks were made anew for the merge pass: from now on the
    // engine's task i is join `joinOfTask[i]` (0-based among the joins).
    // Joins given no task (their merge job lost a member) are over.
    void startJoins(const QVector<int> &joinOfTask);
    bool joining() const { return m_joining; }

    // A progress event of a task: `current` µs of its `total` are written.
    // The total replaces the length guessed before the task ran.
    void progress(int task, int64_t current, int64_t total);
    // The task ended: nothing of it is left to do. A task that did not finish
    // made only what it reported.
    void ended(int task, bool finished);
    // The run's clock moved on by `delta` µs (it stands still while paused):
    // the time is shared out among the tasks running now. Called before each
    // progress and end event with the time since the last call, and every
    // second.
    void tick(int64_t delta);

    // How much of the queue's work is done, 0..100; never less than before.
    int percent();
    // µs of the run left at the costs measured so far; kRemainingUnknown (-1)
    // until a second of some kind's output has been measured.
    int64_t remaining() const;

    // The task's own percentage; -1 before its first progress event.
    int taskPercent(int task) const;
    // Tasks that have reported progress and not ended, in the run's order
    // (the first pass's tasks, then the joins).
    QVector<int> runningTasks() const;
    int slotCount() const { return m_slots; }
    // Every task of the run, joins included.
    int count() const { return static_cast<int>(m_tasks.size()); }
    int endedCount() const;
    // Ended having made their whole output, and ended without.
    int finishedCount() const;
    int failedCount() const { return endedCount() - finishedCount(); }

  private:
    struct Task {
        engine::TTaskShape shape;
        double prior = 1;
        int kind = 0;
        int64_t length = -1; // µs; -1 unknown
        int64_t done = 0;    // µs of output written, as last reported
        bool started = false;  // has reported progress (or ended)
        bool measured = false; // has made output between two reports
        bool ended = false;
        bool finished = false; // ended with its whole output made
        bool join = false;     // of the merge pass: runs after the first pass, alone
        // Seconds credited since its last report, while every slot was busy
        // and while fewer tasks than slots ran.
        double pendingFull = 0;
        double pendingFew = 0;
        double startClock = 0; // seconds credited up to its first report
        int64_t startMade = 0; // µs of output that report showed
    };
    struct Pace {
        double clock = 0; // seconds credited to the kind's tasks
        double done = 0;  // seconds of output they made meanwhile
    };
    struct Kind {
        Pace full;  // between reports, every slot busy
        Pace few;   // between reports, fewer tasks than slots
        Pace whole; // files that ended before their first report
    };

    // The run's entry of one of the engine's tasks; -1 when none.
    int entry(int task) const;
    // The tasks the engine runs now: the first `slotCount` that have not
    // ended, whether or not they have reported yet; once the first pass is
    // over, the first join that has not ended.
    QVector<int> occupying() const;
    // The clock the tasks still needing `need` (in order) take, `concurrent` at a time.
    double playForward(const QVector<double> &need, int concurrent) const;
    // The task's first report (or its end before one): its start took the
    // clock so far and made `made` µs of output.
    void closeStart(Task &task, int64_t made);
    // The clock since the task's last report goes with `made` seconds of output.
    void closeStretch(Task &task, double made);
    // What one second of output of the kind costs with every slot busy, in
    // seconds of clock, as measured; 0 when too little has been measured.
    double kindCost(int kind, double *measured = nullptr) const;
    // The same for the task's kind, or its first guess scaled; 0 when nothing
    // has been measured yet.
    double cost(const Task &task) const;
    double scale() const;
    double startCost() const;
    // What a second of output costs with fewer tasks than slots, against
    // what it costs with every slot busy (1 when one alone goes as many times
    // as fast as there are slots).
    double fewFactor() const;

    QVector<Task> m_tasks;
    int m_firstJoin = 0;         // the entry of the first join (the first pass's task count)
    bool m_joining = false;      // the merge pass's tasks are the engine's
    QVector<int> m_joinEntries;  // while joining: the entry of each engine task
    QVector<Kind> m_kinds;
    QVector<double> m_kindPriors;
    int m_slots = 1;
    int m_percent = 0;
};

} // namespace convert
