// One conversion task: its inputs read one after the other (joined) or side
// by side, decoded, filtered, encoded or copied, and written to one output.
// A task runs entirely in the thread that calls run().
#pragma once

#include "engine/optionparse.h"
#include "engine/options.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct TaskPlan {
    int index = 0;
    std::vector<InputSettings> inputs;
    OutputSettings output;
};

// What a running task needs from the component that runs it. Called from the
// conversion thread.
class TaskEnv
{
  public:
    virtual ~TaskEnv() = default;
    // Returns at once unless paused; returns when resumed or when `stop` is set.
    virtual void waitWhilePaused(const std::atomic<bool> &stop) = 0;
    virtual int progressInterval() const = 0;
    virtual bool previewWanted() const = 0;
    // Hand-over of progress and preview; may wait until the receiver has run them.
    virtual void progress(const TProgressInfo &info, const std::atomic<bool> &stop) = 0;
    virtual void preview(std::shared_ptr<const Bitmap24> bitmap, int taskIndex, int64_t frameNumber, int64_t pts,
                         const std::atomic<bool> &stop) = 0;
    virtual bool hookWanted() const = 0;
    // Runs the custom hook; an exception thrown by the handler passes through.
    virtual void hook(THookInfo &info) = 0;
    virtual void log(const std::string &line) = 0;
    // A note for developers (an encoder standing in for another): for a log
    // handler only, never on the user's screen.
    virtual void note(const std::string &line) = 0;
};

// Total length expected for the progress events (the description's rules).
int64_t expectedDuration(const OutputSettings &out, const std::vector<int64_t> &inputLengths);

class ConversionTask final
{
  public:
    ConversionTask(const TaskPlan &job, TaskEnv &env, const std::atomic<bool> &stop);
    ~ConversionTask();
    ConversionTask(const ConversionTask &) = delete;
    ConversionTask &operator=(const ConversionTask &) = delete;

    // Converts; the notice tells how it ended.
    TTerminateInfo run();

    struct Impl;

  private:
    std::unique_ptr<Impl> m;
};

} // namespace engine
