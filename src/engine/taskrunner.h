// Runs a conversion component's tasks to their end on the calling thread, for
// programs without an event loop (the command line, the developer tools).
//
// The calling thread plays the user-interface thread: it sleeps until the
// engine wakes it, runs the queued progress events, and hands each terminate
// notice (which the engine raises on a thread of its own) to onTerminate, in
// the order the notices arrived. run() returns after the final notice
// (TaskIndex -1), once the conversion threads have ended.
#pragma once

#include "engine/ffmpegvcl.h"

#include <atomic>
#include <functional>

namespace engine {

class TaskRunner final
{
  public:
    explicit TaskRunner(TFFmpegVCL &engine);
    ~TaskRunner();
    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    // Both run on the thread that called run().
    std::function<void(const TProgressInfo &info)> onProgress;
    std::function<void(const TTerminateInfo &info)> onTerminate;

    // Starts the tasks one after another and returns when all have ended.
    // When `cancel` turns true (a signal handler may set it), the tasks are
    // stopped and run() returns after their notices.
    void run(const std::atomic<bool> *cancel = nullptr);

  private:
    struct Impl;
    Impl *m;
};

} // namespace engine
