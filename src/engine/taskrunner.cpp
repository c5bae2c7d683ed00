#include "engine/taskrunner.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace engine {

struct TaskRunner::Impl {
    explicit Impl(TFFmpegVCL &e) : engine(e) {}

    TFFmpegVCL &engine;
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool eventsQueued = false;                // guarded by mutex
    std::deque<TTerminateInfo> notices;       // guarded by mutex
};

TaskRunner::TaskRunner(TFFmpegVCL &engine) : m(new Impl(engine)) {}

TaskRunner::~TaskRunner()
{
    m->engine.SetEventWaker(nullptr);
    m->engine.OnTerminate = nullptr;
    m->engine.OnProgress = nullptr;
    delete m;
}

void TaskRunner::run(const std::atomic<bool> *cancel)
{
    TFFmpegVCL &engine = m->engine;
    engine.SetEventWaker([impl = m] {
        // Runs in a conversion thread; must not block.
        std::lock_guard lock(impl->mutex);
        impl->eventsQueued = true;
        impl->wakeUp.notify_all();
    });
    engine.OnProgress = [this](TFFmpegVCL *, PProgressInfo info) {
        // Runs in the calling thread, inside DeliverPendingEvents.
        if (onProgress && info) {
            onProgress(*info);
        }
    };
    engine.OnTerminate = [impl = m](TFFmpegVCL *, const TTerminateInfo &info) {
        // Runs in the engine's notice thread.
        std::lock_guard lock(impl->mutex);
        impl->notices.push_back(info);
        impl->wakeUp.notify_all();
    };

    engine.StartTask(1);
    bool stopping = false;
    bool finished = false;
    while (!finished) {
        std::deque<TTerminateInfo> arrived;
        {
            std::unique_lock lock(m->mutex);
            // A bounded wait, so that a cancel request is seen soon.
            m->wakeUp.wait_for(lock, std::chrono::milliseconds(200),
                               [this] { return m->eventsQueued || !m->notices.empty(); });
            m->eventsQueued = false;
            arrived.swap(m->notices);
        }
        engine.DeliverPendingEvents();
        for (const TTerminateInfo &info : arrived) {
            if (info.TaskIndex < 0) {
                finished = true;
            }
            if (onTerminate) {
                onTerminate(info);
            }
        }
        if (!finished && !stopping && cancel && cancel->load()) {
            stopping = true;
            // Stop waits for the running thread and runs the queued events meanwhile;
            // the notices it causes arrive in the queue and are handled above.
            engine.Stop(true);
        }
    }
    engine.Stop(true);
    engine.SetEventWaker(nullptr);
}

} // namespace engine
