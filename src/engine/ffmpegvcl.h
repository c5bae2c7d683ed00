// The conversion component: a list of tasks (inputs -> one output each), run in
// background threads, reporting progress, previews, per-frame hooks and ends.
//
// Threads: the task-list calls, Pause/Resume/Stop and DeliverPendingEvents are
// made from one thread (the user-interface thread). Each running task converts
// in a thread of its own; OnCustomHook runs there. OnProgress and
// OnPreviewBitmap run in the thread that calls DeliverPendingEvents while the
// conversion thread waits (or in the conversion thread when
// TriggerEventInMainThread is false or no waker is installed). OnTerminate runs
// in a short-lived thread of its own, one notice after the other.
#pragma once

#include "engine/component.h"
#include "engine/options.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace engine {

// Raised by task-list operations that are not allowed while tasks run.
class EEngineError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// An event handler slot: assigned like a std::function, but safe to assign
// from one thread while the engine calls it from another (a call in flight
// finishes with the handler it started with).
template <typename Signature> class EventSlot;

template <typename R, typename... Args> class EventSlot<R(Args...)>
{
public:
    using Function = std::function<R(Args...)>;

    EventSlot() = default;
    EventSlot(const EventSlot &) = delete;
    EventSlot &operator=(const EventSlot &) = delete;

    template <typename F> EventSlot &operator=(F &&handler)
    {
        Function replacement(std::forward<F>(handler));
        std::lock_guard lock(m_mutex);
        m_function.swap(replacement); // the old handler dies after the lock is released
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(get()); }
    bool operator==(std::nullptr_t) const { return !get(); }
    Function get() const
    {
        std::lock_guard lock(m_mutex);
        return m_function;
    }
    // Calls the handler if there is one.
    void operator()(Args... args) const
    {
        if (const Function f = get()) {
            f(std::forward<Args>(args)...);
        }
    }

private:
    mutable std::mutex m_mutex;
    Function m_function; // guarded by m_mutex
};

// What a task will cost before it runs, for a queue's time left: how long its
// output lasts and the pictures it decodes and encodes per second.
struct TTaskShape {
    int64_t Duration = -1;    // µs of output; -1 unknown
    double FrameRate = 0;     // output pictures per second; 0 without pictures
    int64_t SourcePixels = 0; // one source picture (width x height); 0 without pictures
    int64_t OutputPixels = 0; // one encoded picture, pads included; 0 without pictures
    bool Copy = false;        // the streams are copied, nothing is encoded
    int64_t PicturePixels = 0;   // the source's picture within the encoded one (the pads left out)
    double SourceFrameRate = 0;  // source pictures per second; 0 unknown
    int64_t SourceBitrate = 0;   // bits per second of the source's pictures; 0 unknown
    bool ColourConverted = false; // the pictures' colours are brought into BT.709 on the way
    std::string VideoEncoder;    // the picture encoder's name; empty when pictures are copied or left out
};

class TFFmpegVCL : public TAVLibComponent
{
  public:
    TFFmpegVCL();
    ~TFFmpegVCL() override;
    TFFmpegVCL(const TFFmpegVCL &) = delete;
    TFFmpegVCL &operator=(const TFFmpegVCL &) = delete;

    // Integer the engine never touches; the program keeps its run state here.
    int Tag = 0;

    // Milliseconds between progress (and preview) events; below 100 counts as 100.
    int ProgressInterval() const;
    void SetProgressInterval(int milliseconds);
    // Priority of every conversion thread started from now on.
    TThreadPriority ThreadPriority() const;
    void SetThreadPriority(TThreadPriority priority);
    // Raise OnPreviewBitmap with the picture being encoded (may change while running).
    bool PreviewBitmap() const;
    void SetPreviewBitmap(bool enabled);
    // Hand progress and preview to the thread calling DeliverPendingEvents.
    bool TriggerEventInMainThread() const;
    void SetTriggerEventInMainThread(bool enabled);

    static void InitInputOptions(TInputOptions &options) { engine::InitInputOptions(options); }
    static void InitOutputOptions(TOutputOptions &options) { engine::InitOutputOptions(options); }

    // Opens and probes the input; the new task's index, or -1 (reason in LastErrMsg).
    int AddTask(const std::string &fileName, const TInputOptions &options);
    bool AddInputFile(int taskIndex, const std::string &fileName, const TInputOptions &options);
    // Validates the options and creates the output file at once.
    bool SetOutputFile(int taskIndex, const std::string &fileName, const TOutputOptions &options);
    bool GetOutputOptions(int taskIndex, int outputIndex, TOutputOptions &options) const;
    // False for a task that does not exist or has no output yet.
    bool GetTaskShape(int taskIndex, TTaskShape &shape) const;
    int TasksCount() const;
    void RemoveTask(int taskIndex);
    void ClearTasks();
    // Runs the tasks in list order, at most `count` at the same time; returns at once.
    void StartTask(int count);
    void Pause();
    void Resume();
    // Ends every unfinished task. With wait, returns once the conversion threads
    // have ended, running the queued events meanwhile.
    void Stop(bool wait);
    // True from StartTask until just before the final terminate notice.
    bool Working() const;
    bool Paused() const;

    EventSlot<void(TFFmpegVCL *Sender, PProgressInfo Info)> OnProgress;
    EventSlot<void(TFFmpegVCL *Sender, const TPreviewInfo &Info)> OnPreviewBitmap;
    EventSlot<void(TFFmpegVCL *Sender, PHookInfo Info)> OnCustomHook;
    EventSlot<void(TFFmpegVCL *Sender, const TTerminateInfo &Info)> OnTerminate;
    // Engine log lines (hook failures, warnings, and notes for developers such
    // as an encoder standing in for another); called from conversion threads.
    // Without a handler the failures and warnings go to standard error, the notes nowhere.
    EventSlot<void(TFFmpegVCL *Sender, const std::string &Line)> OnLog;

    // Called from a conversion thread after it queued an event; the receiver
    // arranges for DeliverPendingEvents to run on its own thread soon. Must not block.
    void SetEventWaker(std::function<void()> wake);
    // Runs the queued progress and preview handlers (on the receiving thread).
    void DeliverPendingEvents();

    struct Impl;

  private:
    std::unique_ptr<Impl> m;
};

} // namespace engine
