/*
 * Keeps the task list and runs it on background threads. Adding a task or input opens the file and
 * stores facts about it, the output options are resolved against those facts, and StartTask hands
 * a snapshot of the list to one supervisor thread, which starts up to the given number of
 * conversion threads. Progress and previews go through a queue that DeliverPendingEvents empties,
 * while terminate notices run in threads of their own, in posting order. Calls that change the
 * list throw while a run is working, and a task's inputs have to be added before its output is set
 * if they are to count in resolving it.
 */
#include "engine/ffmpegvcl.h"

#include "engine/colour.h"
#include "engine/demux.h"
#include "engine/orientation.h"
#include "engine/task.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace engine {
namespace {

constexpr int kMaxInputFiles = 100;

// Set in the notice threads: a Stop(true) from a terminate handler must not
// wait for the notices, its own among them.
thread_local bool t_inNotice = false;
// Goes into the error message; the limit itself is kept by TaskEntry::hasOutput, which lets a task
// take one output.
constexpr int kMaxOutputFiles = 1;
constexpr const char *kNotLoaded = "The media libraries are not loaded (LoadAVLib first)";

// The format must hold exactly one int conversion. Text beyond 255 characters is cut off.
std::string printf1(const char *fmt, int value)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// Refuses a call that would change the task list during a run: "AddTask" gives "Cannot AddTask
// while working."
[[noreturn]] void throwWorking(const char *operation)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "Cannot %s while working.", operation);
    throw EEngineError(buf);
}

// Applies the conversion thread priority to the calling thread.
void applyPriority(TThreadPriority priority)
{
    if (priority == tpIdle) {
        // SCHED_IDLE is not a realtime policy, so its static priority has to stay 0.
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        return;
    }
    // An offset to the nice value, where higher means less processor time: from a base of 0,
    // tpLower gives 5 and tpHighest asks for -10. tpNormal falls to the default and keeps the
    // base.
    int delta = 0;
    switch (priority) {
    case tpLowest:
        delta = 10;
        break;
    case tpLower:
        delta = 5;
        break;
    case tpHigher:
        delta = -5;
        break;
    case tpHighest:
    case tpTimeCritical:
        delta = -10;
        break;
    default:
        break;
    }
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    // Linux keeps a nice value for each thread, so passing the thread id here leaves the
    // application's other threads as they are.
    const pid_t tid = static_cast<pid_t>(gettid());
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base + delta) != 0 && delta < 0) {
        // Raising the priority needs rights a desktop user rarely has.
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base);
    }
}

// Compares device and inode, so links and different spellings of one path count as the same file.
// It is false when either file does not exist, which is why callers compare the names as well.
bool sameFile(const std::string &a, const std::string &b)
{
    struct stat sa {
    };
    struct stat sb {
    };
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// An event waiting for DeliverPendingEvents. The queue, the waiting conversion thread and the
// delivering thread share it, so it outlives a sender that gives up waiting.
struct PendingEvent {
    std::function<void()> run;
    bool done = false; // guarded by Impl::queueMutex
};

// What a task's pictures cost beyond their sizes, for its shape.
struct CostFacts {
    PictureColour colour;
    int64_t bitrate = 0; // of the source's pictures; 0 unknown
};

// One conversion: its inputs, what was learnt from them and its output. The list and a running
// supervisor hold it by shared pointer, so the stop flag a conversion watches stays alive as long
// as its thread. inputs and lengths grow together, one length per input.
struct TaskEntry {
    std::vector<InputSettings> inputs;
    std::vector<int64_t> lengths;
    SourceFacts facts;
    CostFacts cost;
    bool hasOutput = false;
    TOutputOptions outputOptions;
    OutputSettings output;
    std::atomic<bool> stop{false};
    // SetOutputFile made the file (it did not exist before); set by the
    // caller's thread while idle, cleared by the supervisor or the destructor.
    std::atomic<bool> createdOutput{false};

    // A file the engine made but never wrote into would only push the next
    // run's names along: it goes when the task is dropped or ends unwritten.
    void removeUnwrittenOutput()
    {
        // The exchange lets the check happen once: after a run has cleared the flag, the
        // destructor leaves the file alone, even if it is empty.
        if (!createdOutput.exchange(false)) {
            return;
        }
        struct stat st {};
        // A file with even one byte in it is kept, and so is anything that is not a regular file.
        if (::stat(output.fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
            ::unlink(output.fileName.c_str());
        }
    }
    ~TaskEntry() { removeUnwrittenOutput(); }
};

// The picture the options are checked against: the upright one, as the
// conversion turns a rotated source before cropping.
void noteVideo(SourceFacts &facts, const InputFile &file, int stream)
{
    const AVStream *st = file.context()->streams[stream];
    const bool swap = swapsSides(streamRotation(st));
    facts.hasVideo = true;
    // A 1920x1080 stream whose rotation swaps the sides is noted as 1080x1920.
    facts.width = swap ? st->codecpar->height : st->codecpar->width;
    facts.height = swap ? st->codecpar->width : st->codecpar->height;
    // May come back as 0/1 when no rate can be guessed; GetTaskShape checks for that before
    // dividing.
    facts.frameRate = ff::av_guess_frame_rate(file.context(), const_cast<AVStream *>(st), nullptr);
}

void noteCost(CostFacts &cost, const InputFile &file, int stream)
{
    const AVStream *st = file.context()->streams[stream];
    cost.colour = colourOf(st->codecpar);
    // The stream's own rate, else the file's (a little more: its sound too).
    cost.bitrate = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : std::max<int64_t>(0, file.context()->bit_rate);
}

void noteStreamCounts(SourceFacts &facts, const InputFile &file)
{
    // Keeps the largest count among the inputs, not their sum: inputs with 1 and 3 sound streams
    // give 3.
    facts.audioStreams = std::max(facts.audioStreams, static_cast<int>(file.streamsOf(AVMEDIA_TYPE_AUDIO).size()));
    facts.subtitleStreams =
        std::max(facts.subtitleStreams, static_cast<int>(file.streamsOf(AVMEDIA_TYPE_SUBTITLE).size()));
}

// A terminate notice's thread and the flag it sets near its end, by which reapNotices can tell
// that joining it will not block for long.
struct Notice {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

} // namespace

// The state behind the public class, and the environment the conversions call back into.
// Conversion threads, the supervisor, notice threads and the application's thread meet here, so
// the fields are atomic or have a mutex named beside them.
struct TFFmpegVCL::Impl final : TaskEnv {
    explicit Impl(TFFmpegVCL *o) : owner(o) {}

    // TaskEnv, called from conversion threads.
    void waitWhilePaused(const std::atomic<bool> &stop) override;
    int progressInterval() const override { return interval.load(); }
    bool previewWanted() const override { return previewOn.load() && !(owner->OnPreviewBitmap == nullptr); }
    void progress(const TProgressInfo &info, const std::atomic<bool> &stop) override;
    void preview(std::shared_ptr<const Bitmap24> bitmap, int taskIndex, int64_t frameNumber, int64_t pts,
                 const std::atomic<bool> &stop) override;
    // Unlike previews, hooks have no switch of their own: setting a handler is enough to turn them
    // on.
    bool hookWanted() const override { return !(owner->OnCustomHook == nullptr); }
    void hook(THookInfo &info) override;
    void log(const std::string &line) override;
    void note(const std::string &line) override;

    void handOver(std::function<void()> run, const std::atomic<bool> &stop);
    void supervise(std::vector<std::shared_ptr<TaskEntry>> run, int parallel);
    void postNotice(const TTerminateInfo &info);
    void reapNotices(bool all);
    bool idle();

    TFFmpegVCL *owner;

    mutable std::mutex mutex; // guards tasks
    std::vector<std::shared_ptr<TaskEntry>> tasks;

    // Turns false just before the closing notice is posted, so that notice's handler can already
    // start another run. supervisorDone turns true only after the posting.
    std::atomic<bool> working{false};
    std::atomic<bool> stopAll{false};
    std::atomic<int> interval{500};
    std::atomic<int> priority{tpNormal};
    std::atomic<bool> previewOn{false};
    std::atomic<bool> trigger{true};

    std::mutex pauseMutex; // with pauseCv, for paused
    std::condition_variable pauseCv;
    std::atomic<bool> paused{false};

    std::mutex queueMutex;           // guards queue, waker, PendingEvent::done
    std::condition_variable queueCv; // an event ran, or the run's state changed
    std::deque<std::shared_ptr<PendingEvent>> queue;
    std::function<void()> waker;

    std::thread supervisor;
    std::atomic<bool> supervisorDone{true};

    std::mutex noticeMutex; // guards the notice fields below
    std::condition_variable noticeCv;
    // Tickets number the notices as they are posted, and noticeTurn is the ticket allowed to run.
    // When both are equal, no handler is running or waiting.
    uint64_t noticeTicket = 0;
    uint64_t noticeTurn = 0;
    std::vector<Notice> notices;

    std::mutex hookMutex; // one hook call at a time
};

void TFFmpegVCL::Impl::waitWhilePaused(const std::atomic<bool> &stop)
{
    // The usual case costs one atomic read and takes no lock.
    if (!paused.load()) {
        return;
    }
    std::unique_lock lock(pauseMutex);
    // A stop has to end the wait too, or a paused conversion could never finish and be joined.
    pauseCv.wait(lock, [&] { return !paused.load() || stop.load() || stopAll.load(); });
}

// Runs an event in the receiver's thread and blocks the conversion until it is done, so a
// conversion has at most one event it waits for. Without a waker, or with the trigger off, the
// event runs at once in the calling thread.
void TFFmpegVCL::Impl::handOver(std::function<void()> run, const std::atomic<bool> &stop)
{
    std::unique_lock lock(queueMutex);
    if (!trigger.load() || !waker) {
        // The handler runs without the lock, as it may call back into functions that take
        // queueMutex.
        lock.unlock();
        run();
        return;
    }
    auto event = std::make_shared<PendingEvent>();
    event->run = std::move(run);
    queue.push_back(event);
    // Called with queueMutex held: the waker must only signal the receiving thread. Calling
    // DeliverPendingEvents from inside it would lock the same mutex again and hang.
    waker();
    // The conversion waits for the receiver, unless it is told to stop: then
    // the event is withdrawn (or left to finish on its own; it owns its data).
    queueCv.wait(lock, [&] { return event->done || stop.load() || stopAll.load(); });
    if (!event->done) {
        // An event already taken by DeliverPendingEvents is no longer in the queue, so the erase
        // finds nothing and it runs to its end.
        queue.erase(std::remove(queue.begin(), queue.end(), event), queue.end());
    }
}

void TFFmpegVCL::Impl::progress(const TProgressInfo &info, const std::atomic<bool> &stop)
{
    if (!owner->OnProgress) {
        return;
    }
    // The event gets its own copy of the info, because after a stop it may run when the caller's
    // object is gone.
    handOver(
        [this, copy = info]() mutable {
            owner->OnProgress(owner, &copy);
        },
        stop);
}

void TFFmpegVCL::Impl::preview(std::shared_ptr<const Bitmap24> bitmap, int taskIndex, int64_t frameNumber, int64_t pts,
                               const std::atomic<bool> &stop)
{
    handOver(
        [this, bitmap, taskIndex, frameNumber, pts] {
            // Asked again at delivery, since the handler or the switch may have changed while the
            // event was queued.
            if (!owner->OnPreviewBitmap || !previewOn.load()) {
                return;
            }
            TPreviewInfo info;
            info.TaskIndex = taskIndex;
            // A plain pointer, valid during the handler call; the shared pointer captured by the
            // event keeps the bitmap alive until then.
            info.Bitmap = bitmap.get();
            info.FrameNumber = frameNumber;
            info.PTS = pts;
            owner->OnPreviewBitmap(owner, info);
        },
        stop);
}

void TFFmpegVCL::Impl::hook(THookInfo &info)
{
    // The handler runs directly in the conversion thread, not through the queue. With several
    // tasks at once, a slow handler holds up the others that want a hook.
    std::lock_guard lock(hookMutex);
    owner->OnCustomHook(owner, &info);
}

// Calls the handler in whatever thread logs, without the queue. With no handler the line goes to
// stderr, whereas note() drops it.
void TFFmpegVCL::Impl::log(const std::string &line)
{
    if (const auto handler = owner->OnLog.get()) {
        handler(owner, line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void TFFmpegVCL::Impl::note(const std::string &line)
{
    if (const auto handler = owner->OnLog.get()) {
        handler(owner, line);
    }
}

// Reports an ended task, or with index -1 the end of the run, without making the supervisor wait
// for the handler. Tickets 0, 1 and 2 may have their threads running in any order, but 1 waits
// until 0's handler has returned.
void TFFmpegVCL::Impl::postNotice(const TTerminateInfo &info)
{
    std::lock_guard lock(noticeMutex);
    const uint64_t ticket = noticeTicket++;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, info, ticket, ended] {
        // Runs in a short-lived notice thread; notices keep the order they were posted in.
        t_inNotice = true;
        {
            std::unique_lock l(noticeMutex);
            noticeCv.wait(l, [&] { return noticeTurn == ticket; });
        }
        // An exception must not leave the thread: it would end the program, and the turn would not
        // move on for the notices behind it.
        try {
            owner->OnTerminate(owner, info);
        } catch (const std::exception &e) {
            log(std::string("Error occurs OnTerminate: ") + e.what());
        } catch (...) {
            log("Error occurs OnTerminate: unknown exception");
        }
        {
            std::lock_guard l(noticeMutex);
            ++noticeTurn;
        }
        noticeCv.notify_all();
        ended->store(true);
        {
            // Taking the lock for a moment makes sure Stop() is either still before its check or
            // already waiting, so the wake-up is not lost between the two.
            std::lock_guard q(queueMutex);
        }
        queueCv.notify_all();
    });
    notices.push_back(Notice{std::move(t), ended});
}

// Joins notice threads: those that have ended, or with `all` also those still running. A notice
// thread must not pass `all`, as it would then try to join itself.
void TFFmpegVCL::Impl::reapNotices(bool all)
{
    std::vector<Notice> finished;
    {
        std::lock_guard lock(noticeMutex);
        for (auto it = notices.begin(); it != notices.end();) {
            if (all || it->ended->load()) {
                finished.push_back(std::move(*it));
                it = notices.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after noticeMutex is released, since a running notice needs that mutex to take its
    // turn and pass it on.
    for (Notice &n : finished) {
        if (n.thread.joinable()) {
            n.thread.join();
        }
    }
}

bool TFFmpegVCL::Impl::idle()
{
    // Asked before the tickets: once this is true the closing notice has its ticket, so equal
    // numbers below really mean that nothing is left to come.
    if (!supervisorDone.load()) {
        return false;
    }
    std::lock_guard lock(noticeMutex);
    return noticeTurn == noticeTicket;
}

void TFFmpegVCL::Impl::supervise(std::vector<std::shared_ptr<TaskEntry>> run, int parallel)
{
    // Runs in the supervising thread of a run.
    struct Running {
        int index;
        std::thread thread;
        std::shared_ptr<TTerminateInfo> result;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // The conversion threads use these two by reference. That holds because each is joined before
    // this function returns.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    std::vector<Running> running;
    size_t next = 0;
    // Read once, so a priority set during a run takes effect with the next StartTask.
    const auto priorityNow = static_cast<TThreadPriority>(priority.load());

    // Called with doneMutex held. A task that ends at once waits for that mutex before it sets its
    // flag, by which time it is in `running`.
    auto launch = [&](int index) {
        Running r;
        r.index = index;
        r.result = std::make_shared<TTerminateInfo>();
        r.ended = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<TaskEntry> entry = run[static_cast<size_t>(index)];
        r.thread =
            std::thread([this, entry, index, result = r.result, ended = r.ended, &doneMutex, &doneCv, priorityNow] {
                // Runs in the conversion thread of one task.
                applyPriority(priorityNow);
                if (!entry->hasOutput) {
                    result->TaskIndex = index;
                    result->Exception = true;
                    result->ExceptionMsg = "No output file was set for the task";
                } else {
                    try {
                        TaskPlan job;
                        job.index = index;
                        job.inputs = entry->inputs;
                        job.output = entry->output;
                        ConversionTask task(job, *this, entry->stop);
                        *result = task.run();
                    } catch (const std::exception &e) {
                        *result = TTerminateInfo{index, false, true, e.what(), false, {}};
                    } catch (...) {
                        *result = TTerminateInfo{index, false, true, "Unknown error", false, {}};
                    }
                }
                // Comes after the task object is destroyed and before the end is announced, so the
                // terminate handler no longer finds an empty file the engine had made.
                entry->removeUnwrittenOutput();
                {
                    std::lock_guard lock(doneMutex);
                    ended->store(true);
                }
                doneCv.notify_all();
            });
        running.push_back(std::move(r));
    };

    std::unique_lock lock(doneMutex);
    while (true) {
        for (auto it = running.begin(); it != running.end();) {
            if (it->ended->load()) {
                // Joining without the lock lets other conversions report their end meanwhile. The
                // iterator stays valid because this thread alone changes `running`.
                lock.unlock();
                it->thread.join();
                postNotice(*it->result);
                lock.lock();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (!stopAll.load()) {
            // With 5 tasks and parallel 2, tasks 0 and 1 start now, and each one that ends makes
            // room for the next in the list.
            while (next < run.size() && static_cast<int>(running.size()) < parallel) {
                launch(static_cast<int>(next++));
            }
        }
        if (running.empty() && (next >= run.size() || stopAll.load())) {
            break;
        }
        doneCv.wait(lock, [&] {
            if (stopAll.load() && next < run.size() && running.empty()) {
                return true;
            }
            for (const Running &r : running) {
                if (r.ended->load()) {
                    return true;
                }
            }
            return false;
        });
    }
    lock.unlock();
    // Tasks that never started are reported too, in list order.
    for (; next < run.size(); ++next) {
        run[next]->removeUnwrittenOutput();
        postNotice(TTerminateInfo{static_cast<int>(next), false, false, std::string(), false, {}});
    }
    // Has to come before the closing notice, or its handler would still be refused by StartTask
    // with "while working".
    working.store(false);
    postNotice(TTerminateInfo{-1, false, false, std::string(), false, {}});
    supervisorDone.store(true);
    {
        std::lock_guard q(queueMutex);
    }
    queueCv.notify_all();
}

TFFmpegVCL::TFFmpegVCL() : m(std::make_unique<Impl>(this)) {}

TFFmpegVCL::~TFFmpegVCL()
{
    {
        std::lock_guard lock(m->queueMutex);
        // From here on new events run in the conversion threads, so none waits for an event loop
        // that may no longer be turning.
        m->waker = nullptr;
    }
    Stop(true);
    // Stop() may leave behind notices that had not yet set their flag; their threads still use *m
    // and must be gone before it is destroyed.
    m->reapNotices(true);
}

int TFFmpegVCL::ProgressInterval() const
{
    return m->interval.load();
}

void TFFmpegVCL::SetProgressInterval(int milliseconds)
{
    // Values under 100 ms are raised to 100, so 0 or a negative number cannot flood the handler.
    m->interval.store(std::max(milliseconds, 100));
}

TThreadPriority TFFmpegVCL::ThreadPriority() const
{
    return static_cast<TThreadPriority>(m->priority.load());
}

void TFFmpegVCL::SetThreadPriority(TThreadPriority priority)
{
    m->priority.store(priority);
}

bool TFFmpegVCL::PreviewBitmap() const
{
    return m->previewOn.load();
}

void TFFmpegVCL::SetPreviewBitmap(bool enabled)
{
    m->previewOn.store(enabled);
}

bool TFFmpegVCL::TriggerEventInMainThread() const
{
    return m->trigger.load();
}

void TFFmpegVCL::SetTriggerEventInMainThread(bool enabled)
{
    m->trigger.store(enabled);
}

int TFFmpegVCL::AddTask(const std::string &fileName, const TInputOptions &options)
{
    if (Working()) {
        throwWorking("AddTask");
    }
    if (!AVLibLoaded()) {
        setLastErrMsg(kNotLoaded);
        return -1;
    }
    InputSettings settings;
    std::string error;
    if (!resolveInput(fileName, options, settings, error)) {
        setLastErrMsg(error);
        return -1;
    }
    InputFile file;
    if (!file.open(settings, nullptr, error)) {
        setLastErrMsg(error);
        return -1;
    }
    auto entry = std::make_shared<TaskEntry>();
    entry->inputs.push_back(settings);
    // The file is opened here just to learn its length and streams; the run gets the settings and
    // not this object.
    entry->lengths.push_back(file.playLengthUs());
    const int v = file.bestStream(AVMEDIA_TYPE_VIDEO);
    if (v >= 0) {
        noteVideo(entry->facts, file, v);
        noteCost(entry->cost, file, v);
    }
    entry->facts.hasAudio = file.bestStream(AVMEDIA_TYPE_AUDIO) >= 0;
    entry->facts.hasSubtitle = file.bestStream(AVMEDIA_TYPE_SUBTITLE) >= 0;
    noteStreamCounts(entry->facts, file);
    std::lock_guard lock(m->mutex);
    m->tasks.push_back(entry);
    // The index is the place in the list, so removing an earlier task moves it down by one.
    return static_cast<int>(m->tasks.size()) - 1;
}

bool TFFmpegVCL::AddInputFile(int taskIndex, const std::string &fileName, const TInputOptions &options)
{
    if (Working()) {
        throwWorking("AddInputFile");
    }
    if (!AVLibLoaded()) {
        setLastErrMsg(kNotLoaded);
        return false;
    }
    std::shared_ptr<TaskEntry> entry;
    {
        std::lock_guard lock(m->mutex);
        if (taskIndex < 0 || taskIndex >= static_cast<int>(m->tasks.size())) {
            setLastErrMsg(printf1("Invalid task index %d", taskIndex));
            return false;
        }
        entry = m->tasks[static_cast<size_t>(taskIndex)];
    }
    // With 99 inputs the hundredth is still accepted, and the next is refused.
    if (static_cast<int>(entry->inputs.size()) >= kMaxInputFiles) {
        setLastErrMsg(printf1("max input files %d reached", kMaxInputFiles));
        return false;
    }
    InputSettings settings;
    std::string error;
    if (!resolveInput(fileName, options, settings, error)) {
        setLastErrMsg(error);
        return false;
    }
    InputFile file;
    if (!file.open(settings, nullptr, error)) {
        setLastErrMsg(error);
        return false;
    }
    // Nothing in the entry has changed up to here, so a refused file leaves the task as it was.
    entry->inputs.push_back(settings);
    entry->lengths.push_back(file.playLengthUs());
    const int v = file.bestStream(AVMEDIA_TYPE_VIDEO);
    // The first input with pictures sets size, rate and cost for the whole task; later ones add
    // their length, sound and subtitle facts.
    if (v >= 0 && !entry->facts.hasVideo) {
        noteVideo(entry->facts, file, v);
        noteCost(entry->cost, file, v);
    }
    entry->facts.hasAudio = entry->facts.hasAudio || file.bestStream(AVMEDIA_TYPE_AUDIO) >= 0;
    entry->facts.hasSubtitle = entry->facts.hasSubtitle || file.bestStream(AVMEDIA_TYPE_SUBTITLE) >= 0;
    noteStreamCounts(entry->facts, file);
    return true;
}

bool TFFmpegVCL::SetOutputFile(int taskIndex, const std::string &fileName, const TOutputOptions &options)
{
    if (Working()) {
        throwWorking("SetOutputFile");
    }
    if (!AVLibLoaded()) {
        setLastErrMsg(kNotLoaded);
        return false;
    }
    std::shared_ptr<TaskEntry> entry;
    std::vector<std::shared_ptr<TaskEntry>> all;
    {
        std::lock_guard lock(m->mutex);
        if (taskIndex < 0 || taskIndex >= static_cast<int>(m->tasks.size())) {
            setLastErrMsg(printf1("Invalid task index %d", taskIndex));
            return false;
        }
        entry = m->tasks[static_cast<size_t>(taskIndex)];
        all = m->tasks;
    }
    if (entry->hasOutput) {
        setLastErrMsg(printf1("max output files %d reached", kMaxOutputFiles));
        return false;
    }
    OutputSettings out;
    std::string error;
    // Uses the facts gathered so far. An input added after this call does not change the resolved
    // settings.
    if (!resolveOutput(fileName, options, entry->facts, out, error)) {
        setLastErrMsg(error);
        return false;
    }
    // Creating the output truncates it: never when it is one of the inputs,
    // nor when another task of this run already writes it.
    for (const auto &e : all) {
        // Goes through the inputs of the whole list, this task's own included, because another
        // task may still have to read the file.
        for (const InputSettings &in : e->inputs) {
            if (in.fileName == out.fileName || sameFile(in.fileName, out.fileName)) {
                setLastErrMsg("Output file '" + out.fileName + "' is the same as an input file");
                return false;
            }
        }
        if (e != entry && e->hasOutput &&
            (e->output.fileName == out.fileName || sameFile(e->output.fileName, out.fileName))) {
            setLastErrMsg("Output file '" + out.fileName + "' is already the output of another task");
            return false;
        }
    }
    bool created = false;
    if (!(out.format->flags & AVFMT_NOFILE)) {
        struct stat before {};
        // Has to be asked before the open, which creates the file. Only "no such file" counts as
        // created; any other stat error leaves the file out of the later clean-up.
        created = ::stat(out.fileName.c_str(), &before) != 0 && errno == ENOENT;
        AVIOContext *pb = nullptr;
        // Opened and closed straight away, so an unwritable path is reported now and not in the
        // middle of a run.
        const int err = ff::avio_open2(&pb, out.fileName.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (err < 0) {
            setLastErrMsg("Could not create output file '" + out.fileName + "': " + ff::errorText(err));
            return false;
        }
        ff::avio_closep(&pb);
    }
    std::lock_guard lock(m->mutex);
    entry->output = out;
    entry->outputOptions = options;
    // The caller gets back the resolved name from GetOutputOptions, which may differ from the one
    // passed in.
    entry->outputOptions.FileName = out.fileName;
    entry->hasOutput = true;
    entry->createdOutput.store(created);
    return true;
}

bool TFFmpegVCL::GetOutputOptions(int taskIndex, int outputIndex, TOutputOptions &options) const
{
    std::lock_guard lock(m->mutex);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(m->tasks.size()) || outputIndex != 0) {
        return false;
    }
    const TaskEntry &entry = *m->tasks[static_cast<size_t>(taskIndex)];
    if (!entry.hasOutput) {
        return false;
    }
    options = entry.outputOptions;
    return true;
}

// Describes the work a task will be, from stored facts and without opening a file. It is false
// until the output is set. If the pictures are dropped or their size is unknown, the picture
// fields keep their defaults.
bool TFFmpegVCL::GetTaskShape(int taskIndex, TTaskShape &shape) const
{
    std::lock_guard lock(m->mutex);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(m->tasks.size())) {
        return false;
    }
    const TaskEntry &entry = *m->tasks[static_cast<size_t>(taskIndex)];
    if (!entry.hasOutput || entry.lengths.empty()) {
        return false;
    }
    const OutputSettings &out = entry.output;
    shape = TTaskShape{};
    // The length the task's progress events will give as their total.
    shape.Duration = expectedDuration(out, entry.lengths);
    const SourceFacts &source = entry.facts;
    if (out.video && source.hasVideo && source.width > 0 && source.height > 0) {
        const AVRational rate = out.frameRate.num > 0 ? out.frameRate : source.frameRate;
        // 30000/1001 gives about 29.97; when neither the output nor the source has a usable rate,
        // 25 is taken.
        shape.FrameRate = rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.num) / rate.den : 25.0;
        shape.SourcePixels = static_cast<int64_t>(source.width) * source.height;
        const int w = out.width > 0 ? out.width : source.width;
        const int h = out.height > 0 ? out.height : source.height;
        shape.PicturePixels = static_cast<int64_t>(w) * h;
        // The padding counts here but not in PicturePixels: 1280x720 with 40 rows above and below
        // gives 1280 * 800 = 1024000 against 921600. The cast comes first so that large sizes are
        // multiplied in 64 bits.
        shape.OutputPixels = static_cast<int64_t>(w + out.padLeft + out.padRight) * (h + out.padTop + out.padBottom);
        if (source.frameRate.num > 0 && source.frameRate.den > 0) {
            shape.SourceFrameRate = static_cast<double>(source.frameRate.num) / source.frameRate.den;
        }
        shape.SourceBitrate = entry.cost.bitrate;
        shape.ColourConverted = out.sdrBt709 && !sdrBt709Filters(entry.cost.colour).empty();
        if (!out.videoCopy && out.videoEncoder) {
            shape.VideoEncoder = out.videoEncoder->name;
        }
    }
    // A kind of stream that is switched off or absent from the source needs no encoding. Copied
    // video from a silent source therefore counts as a copy, even if sound was to be encoded.
    shape.Copy = (!out.video || out.videoCopy || !source.hasVideo) && (!out.audio || out.audioCopy || !source.hasAudio);
    return true;
}

int TFFmpegVCL::TasksCount() const
{
    std::lock_guard lock(m->mutex);
    return static_cast<int>(m->tasks.size());
}

void TFFmpegVCL::RemoveTask(int taskIndex)
{
    if (Working()) {
        throwWorking("RemoveTask");
    }
    std::lock_guard lock(m->mutex);
    if (taskIndex >= 0 && taskIndex < static_cast<int>(m->tasks.size())) {
        m->tasks.erase(m->tasks.begin() + taskIndex);
    }
}

void TFFmpegVCL::ClearTasks()
{
    if (Working()) {
        throwWorking("ClearTasks");
    }
    std::lock_guard lock(m->mutex);
    m->tasks.clear();
}

void TFFmpegVCL::StartTask(int count)
{
    if (Working()) {
        throwWorking("StartTask");
    }
    if (m->supervisor.joinable()) {
        // The previous supervisor may still be finishing after Working() turned false. It must be
        // gone before the flags are set below, or its last store to supervisorDone would mark the
        // new run as ended.
        m->supervisor.join();
    }
    // Must not wait for running notices: this call may come from a terminate handler, whose own
    // thread is one of them.
    m->reapNotices(false);
    std::vector<std::shared_ptr<TaskEntry>> run;
    {
        std::lock_guard lock(m->mutex);
        run = m->tasks;
    }
    for (const auto &e : run) {
        // A stop of an earlier run leaves these set, and the tasks would end as soon as they
        // started.
        e->stop.store(false);
    }
    m->paused.store(false);
    m->stopAll.store(false);
    m->supervisorDone.store(false);
    m->working.store(true);
    // A count below 1 is taken as 1, as with 0 the supervisor would launch nothing and wait
    // forever.
    m->supervisor = std::thread(&Impl::supervise, m.get(), std::move(run), std::max(count, 1));
}

void TFFmpegVCL::Pause()
{
    m->paused.store(true);
}

void TFFmpegVCL::Resume()
{
    {
        // The lock keeps the change from falling between a waiter's check and its sleep, where the
        // notification would be missed. Pause() needs none, since it wakes nobody.
        std::lock_guard lock(m->pauseMutex);
        m->paused.store(false);
    }
    m->pauseCv.notify_all();
}

// Asks everything to end and, with `wait`, stays until the run and its notices are over. Without
// `wait` it returns at once and the terminate notices follow later.
void TFFmpegVCL::Stop(bool wait)
{
    {
        std::lock_guard lock(m->mutex);
        for (const auto &e : m->tasks) {
            e->stop.store(true);
        }
    }
    {
        std::lock_guard lock(m->pauseMutex);
        m->stopAll.store(true);
        m->paused.store(false);
    }
    m->pauseCv.notify_all();
    {
        // The flags changed without this mutex, so it is passed through once: a thread in handOver
        // has then either yet to read them or is already asleep and gets the wake-up.
        std::lock_guard lock(m->queueMutex);
    }
    m->queueCv.notify_all();
    if (!wait) {
        return;
    }
    // The handler calling this has not returned, so its own turn never passes and idle() would
    // stay false. Waiting for the supervisor still covers the end of the conversions.
    if (t_inNotice) {
        while (!m->supervisorDone.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return;
    }
    while (true) {
        // Events are delivered from here because the caller is often the very thread that would
        // otherwise deliver them.
        DeliverPendingEvents();
        std::unique_lock lock(m->queueMutex);
        if (m->queue.empty() && m->idle()) {
            break;
        }
        // The timeout bounds the wait, so new events and a changed state are looked at every 10 ms
        // even without a notification.
        m->queueCv.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (m->supervisor.joinable()) {
        m->supervisor.join();
    }
    m->reapNotices(false);
}

bool TFFmpegVCL::Working() const
{
    return m->working.load();
}

bool TFFmpegVCL::Paused() const
{
    return m->paused.load();
}

void TFFmpegVCL::SetEventWaker(std::function<void()> wake)
{
    std::lock_guard lock(m->queueMutex);
    m->waker = std::move(wake);
}

// Runs the queued events in the calling thread until the queue is empty, including those that
// arrive meanwhile. The event is taken off before it runs, so a handler that calls Stop(true), and
// so enters here again, does not run itself twice.
void TFFmpegVCL::DeliverPendingEvents()
{
    while (true) {
        std::shared_ptr<PendingEvent> event;
        {
            std::lock_guard lock(m->queueMutex);
            if (m->queue.empty()) {
                return;
            }
            event = m->queue.front();
            m->queue.pop_front();
        }
        // The handler runs without the lock, and its exceptions end here: if `done` were not set,
        // the conversion would wait for this event until stopped.
        try {
            event->run();
        } catch (const std::exception &e) {
            m->log(std::string("Error occurs in an event handler: ") + e.what());
        } catch (...) {
            m->log("Error occurs in an event handler: unknown exception");
        }
        {
            std::lock_guard lock(m->queueMutex);
            event->done = true;
        }
        m->queueCv.notify_all();
    }
}

} // namespace engine
