// Running tasks: hook, progress, stop, pause, failures and the task list
// while working.
#include "convertsupport.h"
#include "engine/taskrunner.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace engine;
using convertsupport::Fixtures;

namespace {

// Runs real conversions and checks what the engine reports and leaves on disk: hook calls,
// progress, previews, stopping, pausing, failures and priorities. Most tests queue tasks with
// add(), run them through convertsupport::runTasks, and then read the returned record of notices,
// progress and log lines, often probing the output file too. Task indexes start at 0, and a notice
// with index -1 closes each run. Handlers may run in the conversion thread, so many of the values
// they share with a test are atomic. Tests that run several times clear the task list in between,
// which makes the next task number 0 again.
class RunTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(convertsupport::loadEngine(vcl));
        vcl.SetProgressInterval(100);
    }

    void add(const std::vector<QString> &inputs, const QString &output, const TOutputOptions &options)
    {
        // A file left by an earlier test could otherwise pass for this run's output.
        QFile::remove(output);
        std::string error;
        // The assert leaves only this helper, so the caller carries on with the failure recorded.
        ASSERT_TRUE(convertsupport::addTask(vcl, inputs, output, options, &error)) << error;
    }

    // Indexes in order of arrival, the closing -1 included.
    std::vector<int> noticeOrder(const convertsupport::RunRecord &record)
    {
        std::vector<int> order;
        for (const TTerminateInfo &n : record.notices) {
            order.push_back(n.TaskIndex);
        }
        return order;
    }

    TFFmpegVCL vcl;
    Fixtures &fx = Fixtures::instance();
};

TOutputOptions hooked()
{
    TOutputOptions o;
    o.Hook = true;
    // These runs look only at pictures, so no sound is encoded.
    o.AudioDisable = true;
    o.ExtOptions = "preset=ultrafast";
    return o;
}

TEST_F(RunTest, HookPaintsEveryFrame)
{
    std::atomic<int> calls{0};
    std::atomic<bool> sizeRight{true};
    std::atomic<bool> inOrder{true};
    std::atomic<int64_t> lastFrame{0};
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> offMainThread{true};
    vcl.OnCustomHook = [&](TFFmpegVCL *, PHookInfo info) {
        ++calls;
        sizeRight = sizeRight && info->Bitmap->width() == 640 && info->Bitmap->height() == 360;
        // Frame numbers start at 1 and have no gaps: lastFrame begins at 0, so the first call has
        // to bring 1. Each call also has to arrive with Update on and StopHook off.
        inOrder = inOrder && info->FrameNumber == lastFrame + 1 && info->Update && !info->StopHook;
        lastFrame = info->FrameNumber;
        offMainThread = offMainThread && std::this_thread::get_id() != mainThread;
        for (int y = 0; y < info->Bitmap->height(); ++y) {
            // Filled row by row through scanLine, since rows may be padded beyond the 640 * 3 =
            // 1920 bytes of pixels.
            std::memset(info->Bitmap->scanLine(y), 255, static_cast<size_t>(info->Bitmap->width()) * 3);
        }
    };
    const QString out = fx.scratch("white.mp4");
    add({fx.wide()}, out, hooked());
    const auto record = convertsupport::runTasks(vcl);
    ASSERT_NE(record.task(0), nullptr);
    EXPECT_TRUE(record.task(0)->Finished);
    // The wide clip has 50 frames, 2 s at 25 per second; other tests here build on that length.
    EXPECT_EQ(calls.load(), 50);
    EXPECT_TRUE(sizeRight.load());
    EXPECT_TRUE(inOrder.load());
    EXPECT_TRUE(offMainThread.load());
    int w = 0;
    int h = 0;
    const QByteArray rgb = convertsupport::firstFrameRgb(out, w, h);
    ASSERT_FALSE(rgb.isEmpty());
    // Pure white would be 255; the margin leaves room for what the lossy encoder changes.
    EXPECT_GT(convertsupport::meanValue(rgb, w, 0, 0, w, h), 245);
}

struct HookCase {
    const char *name;
    std::function<void(PHookInfo)> handler;
    int expectedCalls; // -1: every frame
    bool white;
    // Null means that the log is not checked for this case.
    const char *logged;
};

TEST_F(RunTest, HookFailuresAndControls)
{
    auto paint = [](PHookInfo info) {
        for (int y = 0; y < info->Bitmap->height(); ++y) {
            std::memset(info->Bitmap->scanLine(y), 255, static_cast<size_t>(info->Bitmap->width()) * 3);
        }
    };
    const HookCase cases[] = {
        {"exception leaves the frame as decoded",
         [&](PHookInfo info) {
             // It paints first and throws afterwards, so a dark output proves that the half-done
             // work was thrown away.
             paint(info);
             throw std::runtime_error("boom");
         },
         -1, false, "Error occurs OnCustomHook: boom"},
        {"Update false keeps the frame",
         [&](PHookInfo info) {
             // Painted white as well, so only the Update flag can keep the white out of the
             // output.
             paint(info);
             info->Update = false;
         },
         -1, false, nullptr},
        {"StopHook ends the calls", [](PHookInfo info) { info->StopHook = true; }, 1, false, nullptr},
    };
    for (const HookCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        vcl.OnCustomHook = [&](TFFmpegVCL *, PHookInfo info) {
            ++calls;
            c.handler(info);
        };
        const QString out = fx.scratch("hook.mp4");
        TOutputOptions o = hooked();
        // 400000 µs at 25 frames per second is 10 frames, the number expected where the hook sees
        // every frame.
        o.RecordingTime = 400000;
        add({fx.wide()}, out, o);
        const auto record = convertsupport::runTasks(vcl);
        // Each case writes the same file and reads task 0, so the list has to be empty again
        // before the next one.
        vcl.ClearTasks();
        ASSERT_NE(record.task(0), nullptr);
        EXPECT_TRUE(record.task(0)->Finished);
        EXPECT_FALSE(record.task(0)->Exception);
        EXPECT_EQ(calls.load(), c.expectedCalls < 0 ? 10 : c.expectedCalls);
        int w = 0;
        int h = 0;
        const QByteArray rgb = convertsupport::firstFrameRgb(out, w, h);
        ASSERT_FALSE(rgb.isEmpty());
        // A frame painted white would average close to 255, so staying below 200 shows that the
        // paint did not get through.
        EXPECT_LT(convertsupport::meanValue(rgb, w, 0, 0, w, h), 200);
        if (c.logged) {
            bool found = false;
            for (const std::string &line : record.log) {
                found = found || line == c.logged;
            }
            EXPECT_TRUE(found);
        }
    }
    // Without Hook in the options the handler is not called.
    std::atomic<int> calls{0};
    // This also replaces the handler that held references to the loop's locals.
    vcl.OnCustomHook = [&](TFFmpegVCL *, PHookInfo) { ++calls; };
    TOutputOptions o = hooked();
    o.Hook = false;
    o.RecordingTime = 200000;
    add({fx.wide()}, fx.scratch("nohook.mp4"), o);
    convertsupport::runTasks(vcl);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(RunTest, ProgressTotalsFollowTheRules)
{
    // The expected totals come from probing the clips, since a container's duration need not be
    // the exact length asked for.
    const double wideSeconds = convertsupport::probeDouble(fx.wide(), "format=duration");
    const double clipSeconds = convertsupport::probeDouble(fx.clip(1.0), "format=duration");
    struct Case {
        const char *name;
        std::vector<QString> inputs;
        bool join;
        int64_t recording;
        int64_t expected;
    } cases[] = {
        {"recording time", {fx.wide()}, false, 1200000, 1200000},
        {"the input", {fx.wide()}, false, kTimeNotSet, static_cast<int64_t>(wideSeconds * 1e6)},
        {"the longest input", {fx.clip(1.0), fx.wide()}, false, kTimeNotSet, static_cast<int64_t>(wideSeconds * 1e6)},
        {"the sum when joining",
         {fx.wide(), fx.clip(1.0)},
         true,
         kTimeNotSet,
         static_cast<int64_t>((wideSeconds + clipSeconds) * 1e6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TOutputOptions o;
        o.ExtOptions = "preset=ultrafast";
        o.FrameSize = "320x180";
        o.Join = c.join;
        o.RecordingTime = c.recording;
        add(c.inputs, fx.scratch("progress.mp4"), o);
        const auto record = convertsupport::runTasks(vcl);
        vcl.ClearTasks();
        ASSERT_FALSE(record.progress.empty());
        // Starting at -1 lets a first report of 0 pass.
        int64_t last = -1;
        for (const TProgressInfo &p : record.progress) {
            EXPECT_EQ(p.TaskIndex, 0);
            EXPECT_NEAR(p.TotalDuration, c.expected, 1000);
            // Equal values are allowed, going back is not.
            EXPECT_GE(p.CurrentDuration, last);
            last = p.CurrentDuration;
        }
        // The last report has to come within 0.1 s of the total, so a progress bar does not end
        // visibly short.
        EXPECT_NEAR(record.progress.back().CurrentDuration, c.expected, 100000);
    }
}

TEST_F(RunTest, StopDuringAndBeforeTasks)
{
    const QString first = fx.scratch("stopped.mp4");
    const QString second = fx.scratch("never.mp4");
    TOutputOptions o;
    o.VideoCodec = "libx264";
    // Three joined clips of 2 s make about 6 s of work, which leaves time to stop in the middle.
    add({fx.wide(), fx.wide(), fx.wide()}, first, [] {
        TOutputOptions j;
        j.Join = true;
        return j;
    }());
    add({fx.clip(1.0)}, second, o);
    int64_t stoppedAt = 0;
    const auto record = convertsupport::runTasks(vcl, [&](const TProgressInfo &p) {
        // Waits until something has been converted, so the stopped file has content, and stops
        // only once although more reports may follow.
        if (stoppedAt == 0 && p.CurrentDuration > 0) {
            stoppedAt = p.CurrentDuration;
            vcl.Stop(false);
        }
    });
    ASSERT_GT(stoppedAt, 0);
    // The second task never starts, yet it gets its own notice before the closing one.
    EXPECT_EQ(noticeOrder(record), (std::vector<int>{0, 1, -1}));
    ASSERT_EQ(record.notices.size(), 3u);
    EXPECT_FALSE(record.notices[0].Finished);
    // Being stopped is not an error: Finished and Exception are both false.
    EXPECT_FALSE(record.notices[0].Exception) << record.notices[0].ExceptionMsg;
    EXPECT_FALSE(record.notices[1].Finished);
    EXPECT_FALSE(record.notices[1].Exception);
    // The stopped output is a proper file, shorter than the whole.
    const double seconds = convertsupport::probeDouble(first, "format=duration");
    // A readable duration shows that the file was closed properly, since an MP4 without its index
    // cannot be probed.
    EXPECT_GT(seconds, 0);
    EXPECT_LT(seconds, 5.5);
    EXPECT_EQ(testsupport::ffprobe(first, "stream=codec_name", "v:0"), "h264");
}

TEST_F(RunTest, StopWithWaitFromAnEventHandler)
{
    TOutputOptions o;
    o.Join = true;
    add({fx.wide(), fx.wide()}, fx.scratch("stopwait.mp4"), o);
    bool returned = false;
    const auto record = convertsupport::runTasks(vcl, [&](const TProgressInfo &) {
        if (!returned) {
            vcl.Stop(true); // the conversion thread is waiting for this very handler
            // Set after the call, so it shows that Stop(true) came back and not merely that the
            // handler ran.
            returned = true;
            EXPECT_FALSE(vcl.Working());
        }
    });
    EXPECT_TRUE(returned);
    ASSERT_NE(record.task(0), nullptr);
    EXPECT_FALSE(record.task(0)->Finished);
}

TEST_F(RunTest, PauseHoldsTheConversion)
{
    TOutputOptions o;
    o.ExtOptions = "preset=ultrafast";
    add({fx.wide()}, fx.scratch("paused.mp4"), o);
    int atPause = 0;
    std::atomic<int> atResume{0};
    std::atomic<int> seen{0};
    std::thread resumer;
    const auto record = convertsupport::runTasks(vcl, [&](const TProgressInfo &) {
        ++seen;
        // The thread is joinable from its start until the join below, so only the first report
        // pauses the run.
        if (!resumer.joinable()) {
            vcl.Pause();
            EXPECT_TRUE(vcl.Paused());
            // The count includes the report being handled now.
            atPause = seen.load();
            // Resuming takes another thread, because this handler has to return first: sleeping in
            // it would hold back the very events the test watches for.
            resumer = std::thread([&] {
                // Whatever the wait, no event may come while paused.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                // Read before Resume, so events that come after it are not counted as coming
                // during the pause.
                atResume = seen.load();
                vcl.Resume();
            });
        }
    });
    // Joined before atResume is read, and before the thread's captured locals go away.
    resumer.join();
    EXPECT_EQ(atResume.load(), atPause);
    EXPECT_GT(seen.load(), atPause);
    ASSERT_NE(record.task(0), nullptr);
    EXPECT_TRUE(record.task(0)->Finished);
}

TEST_F(RunTest, TwoOutputsWithTheSameName)
{
    const QString out = fx.scratch("same.mp4");
    QFile::remove(out);
    TOutputOptions o;
    TInputOptions in;
    // Made with AddTask and SetOutputFile directly, because the test needs each refusal and its
    // message on its own.
    const int a = vcl.AddTask(fx.clip(1.0).toStdString(), in);
    const int b = vcl.AddTask(fx.clip(1.5).toStdString(), in);
    ASSERT_TRUE(vcl.SetOutputFile(a, out.toStdString(), o)) << vcl.LastErrMsg();
    // The first output is on disk at once, so a name chooser sees it...
    EXPECT_TRUE(QFile::exists(out));
    // ...and the engine will not let a second task overwrite it.
    EXPECT_FALSE(vcl.SetOutputFile(b, out.toStdString(), o));
    // Only part of the message is matched, so the file name around it does not matter.
    EXPECT_NE(vcl.LastErrMsg().find("already the output of another task"), std::string::npos);
    const QString other = fx.scratch("same_(new_1).mp4");
    ASSERT_TRUE(vcl.SetOutputFile(b, other.toStdString(), o)) << vcl.LastErrMsg();
    // An output may not overwrite an input either.
    const int c = vcl.AddTask(fx.clip(2.0).toStdString(), in);
    ASSERT_GE(c, 0);
    EXPECT_FALSE(vcl.SetOutputFile(c, fx.clip(2.0).toStdString(), o));
    EXPECT_NE(vcl.LastErrMsg().find("same as an input file"), std::string::npos);
    // Task c never got an output. It was added last, so removing it leaves tasks 0 and 1 with
    // their numbers.
    vcl.RemoveTask(c);
    const auto record = convertsupport::runTasks(vcl);
    EXPECT_TRUE(record.task(0)->Finished);
    EXPECT_TRUE(record.task(1)->Finished);
    // The two sources differ in length, 1.0 s and 1.5 s, so swapped outputs would show.
    EXPECT_NEAR(convertsupport::probeDouble(out, "format=duration"), 1.0, 0.1);
    EXPECT_NEAR(convertsupport::probeDouble(other, "format=duration"), 1.5, 0.1);
}

TEST_F(RunTest, TaskListIsLockedWhileWorking)
{
    TOutputOptions o;
    o.ExtOptions = "preset=ultrafast";
    add({fx.wide()}, fx.scratch("locked.mp4"), o);
    std::vector<std::string> errors;
    bool tried = false;
    auto attempt = [&](const std::function<void()> &call) {
        try {
            call();
            // A call that goes through leaves its own entry, so it appears in the comparison below
            // at the right place instead of just being absent.
            errors.push_back("no error");
        } catch (const EEngineError &e) {
            errors.push_back(e.what());
        }
    };
    // Inside a progress report the engine is certain to be working, with no need for timing.
    const auto record = convertsupport::runTasks(vcl, [&](const TProgressInfo &) {
        if (tried) {
            return;
        }
        tried = true;
        TInputOptions in;
        attempt([&] { vcl.ClearTasks(); });
        attempt([&] { vcl.AddTask(fx.clip(1.0).toStdString(), in); });
        attempt([&] { vcl.AddInputFile(0, fx.clip(1.0).toStdString(), in); });
        attempt([&] { vcl.SetOutputFile(0, fx.scratch("x.mp4").toStdString(), TOutputOptions()); });
        attempt([&] { vcl.RemoveTask(0); });
        attempt([&] { vcl.StartTask(1); });
        // The refused calls must not have changed the list: neither cleared it nor added to it.
        EXPECT_EQ(vcl.TasksCount(), 1);
    });
    EXPECT_EQ(errors,
              (std::vector<std::string>{"Cannot ClearTasks while working.", "Cannot AddTask while working.",
                                        "Cannot AddInputFile while working.", "Cannot SetOutputFile while working.",
                                        "Cannot RemoveTask while working.", "Cannot StartTask while working."}));
    EXPECT_TRUE(record.task(0)->Finished);
    // The lock ends with the run, so the call refused before works now.
    EXPECT_NO_THROW(vcl.ClearTasks());
    EXPECT_EQ(vcl.TasksCount(), 0);
}

TEST_F(RunTest, FailedTaskDoesNotStopTheNext)
{
    // A file that opens (its index is intact) but whose media data is noise.
    const QString good = fx.path("indexed.mp4");
    // faststart moves the index in front of the media data, so everything behind the "mdat" tag
    // can be spoilt without touching it.
    ASSERT_TRUE(testsupport::makeClip(good, 1.0, "320x240", 44100, {"-movflags", "+faststart", "-shortest"}));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    const int mdat = data.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    // A fixed seed gives the same noise in every run, so the decoder always meets the same damage.
    uint32_t seed = 12345;
    // Starting 8 bytes after the tag's first letter leaves the box's size and type readable.
    for (int i = mdat + 8; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so the byte is taken from
        // higher up.
        data[i] = static_cast<char>(seed >> 16);
    }
    const QString corrupt = fx.path("corrupt.mp4");
    QFile c(corrupt);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(data);
    c.close();

    TOutputOptions o;
    o.ExtOptions = "preset=ultrafast";
    add({corrupt}, fx.scratch("from_corrupt.mp4"), o);
    add({fx.clip(1.0)}, fx.scratch("after_corrupt.mp4"), o);
    // An encoder that refuses the picture size (H.263 knows five sizes only).
    TOutputOptions h263 = o;
    h263.VideoCodec = "h263";
    // The preset was chosen for another encoder and must not be what fails this task.
    h263.ExtOptions.clear();
    add({fx.clip(1.0)}, fx.scratch("bad_size.3gp"), h263);
    const auto record = convertsupport::runTasks(vcl);
    ASSERT_NE(record.task(0), nullptr);
    EXPECT_TRUE(record.task(0)->Exception);
    EXPECT_FALSE(record.task(0)->Finished);
    EXPECT_FALSE(record.task(0)->ExceptionMsg.empty());
    ASSERT_NE(record.task(1), nullptr);
    // The good task stands between two failing ones, so it shows that a failure does not spill
    // over to its neighbour.
    EXPECT_TRUE(record.task(1)->Finished);
    EXPECT_FALSE(record.task(1)->Exception);
    ASSERT_NE(record.task(2), nullptr);
    EXPECT_TRUE(record.task(2)->Exception);
    // The message has to name the encoder, so a user can tell which choice was refused.
    EXPECT_NE(record.task(2)->ExceptionMsg.find("h263"), std::string::npos) << record.task(2)->ExceptionMsg;
    EXPECT_EQ(record.notices.back().TaskIndex, -1);
}

// Lets this process write files no larger than a limit: a full disk inside the
// test's own folder, no device nodes and no root needed. The old limit and the
// signal's handling come back when the guard goes.
class FileSizeLimit
{
  public:
    // The limit holds for the whole process, conversion threads included, so the guard should live
    // only as long as the run it is meant for.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        rlimit limit = m_old;
        // Only the soft limit is lowered. A process without privileges could not raise the hard
        // limit again, and the destructor would fail to restore it.
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal's handling: the other way round, a write in
        // between could meet the default action, which ends the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    bool isSet() const { return m_set; }

  private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = SIG_DFL;
    bool m_set = false;
};

// "Task 0: encoder libfaac stands in as aac" is for developers: a log handler
// gets it, standard error (the user's terminal) does not.
TEST_F(RunTest, NotesForDevelopersOnlyReachALogHandler)
{
    TOutputOptions o = convertsupport::fastOptions();
    o.AudioCodec = "libfaac";
    const QString out = fx.scratch("note.mp4");
    add({fx.clip(1.0)}, out, o);
    const convertsupport::RunRecord logged = convertsupport::runTasks(vcl);
    vcl.ClearTasks();
    EXPECT_NE(std::find(logged.log.begin(), logged.log.end(), "Task 0: encoder libfaac stands in as aac"),
              logged.log.end());

    // No handler: the run's standard error, caught in a file.
    add({fx.clip(1.0)}, out, o);
    const QString caught = fx.scratch("stderr.txt");
    // Anything still buffered belongs to the old target and would otherwise land in the caught
    // file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, the only way back after dup2.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(QFile::encodeName(caught).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    // The runner is driven directly, since runTasks collects log lines and so would bring a
    // handler along.
    TaskRunner runner(vcl);
    bool finished = false;
    runner.onTerminate = [&](const TTerminateInfo &info) {
        // Once true it stays true, because the closing notice with index -1 still follows.
        finished = finished || (info.TaskIndex == 0 && info.Finished);
    };
    runner.run();
    // Flushed before the switch back, so late text still reaches the file that is checked.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    vcl.ClearTasks();
    // Without this, a run that never got going would leave an empty file and pass the check below.
    EXPECT_TRUE(finished);
    QFile text(caught);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_FALSE(text.readAll().contains("stands in"));
}

TEST_F(RunTest, FullDiskEndsTheTaskWithItsMessage)
{
    TOutputOptions o;
    // A transport stream is written as it goes and needs no index at the end, so the limit is met
    // in the middle of the conversion.
    o.FileFormat = "mpegts";
    o.ExtOptions = "preset=ultrafast";
    const QString clip = fx.clip(1.0);
    const QString out = fx.scratch("full_disk.ts");
    add({clip}, out, o);
    convertsupport::RunRecord record;
    {
        // The inner block ends the limit right after the run, before the checks and whatever they
        // may write.
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.isSet());
        record = convertsupport::runTasks(vcl);
    }
    ASSERT_NE(record.task(0), nullptr);
    EXPECT_TRUE(record.task(0)->Exception);
    EXPECT_FALSE(record.task(0)->Finished);
    // This is the system's text for EFBIG, so the cause of the failure reaches the user and not
    // just the fact.
    EXPECT_NE(record.task(0)->ExceptionMsg.find("File too large"), std::string::npos) << record.task(0)->ExceptionMsg;
    EXPECT_LE(QFileInfo(out).size(), 64 * 1024);
    EXPECT_EQ(record.notices.back().TaskIndex, -1);
}

TEST_F(RunTest, SeveralTasksAtOnce)
{
    TOutputOptions o;
    o.ExtOptions = "preset=ultrafast";
    for (int i = 0; i < 3; ++i) {
        add({fx.clip(1.0)}, fx.scratch(QStringLiteral("parallel%1.mp4").arg(i)), o);
    }
    // Two at a time with three tasks, so the third has to wait for a free place.
    const auto record = convertsupport::runTasks(vcl, {}, 2);
    // Three tasks and the closing notice. The order among the tasks is left open, since either of
    // two running together may end first.
    ASSERT_EQ(record.notices.size(), 4u);
    EXPECT_EQ(record.notices.back().TaskIndex, -1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(record.task(i), nullptr);
        EXPECT_TRUE(record.task(i)->Finished);
        EXPECT_NEAR(convertsupport::probeDouble(fx.scratch(QStringLiteral("parallel%1.mp4").arg(i)), "format=duration"),
                    1.0, 0.1);
    }
}

TEST_F(RunTest, PreviewOnlyWhenAskedAtMostOncePerInterval)
{
    // Not asked for: none. Asked for at the shortest interval (100 ms): at least
    // one, and never more than the intervals the run spanned allow, however slow
    // the machine (the run's own length is the measure, not a threshold). Asked
    // for with an interval longer than the run: exactly the first picture.
    struct Case {
        const char *name;
        bool wanted;
        int intervalMs;
    };
    const Case cases[] = {{"off", false, 100}, {"shortest", true, 100}, {"longer than the run", true, 3600 * 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TOutputOptions o;
        o.ExtOptions = "preset=ultrafast";
        o.FrameSize = "320x180";
        // The bars bring the 180 lines to 30 + 180 + 30 = 240, the height expected of the preview.
        o.PadTop = 30;
        o.PadBottom = 30;
        add({fx.wide()}, fx.scratch("preview.mp4"), o);
        vcl.SetPreviewBitmap(c.wanted);
        // The progress interval also sets the pace of the previews.
        vcl.SetProgressInterval(c.intervalMs);
        const auto mainThread = std::this_thread::get_id();
        std::vector<std::pair<int, int>> sizes;
        std::vector<int64_t> frameNumbers;
        bool onMain = true;
        vcl.OnPreviewBitmap = [&](TFFmpegVCL *, const TPreviewInfo &info) {
            sizes.emplace_back(info.Bitmap->width(), info.Bitmap->height());
            frameNumbers.push_back(info.FrameNumber);
            onMain = onMain && std::this_thread::get_id() == mainThread;
        };
        const auto before = std::chrono::steady_clock::now();
        const auto record = convertsupport::runTasks(vcl);
        const auto spanned = std::chrono::steady_clock::now() - before;
        // The handler holds references to locals of this round, so it must not outlive them.
        vcl.OnPreviewBitmap = nullptr;
        vcl.ClearTasks();
        vcl.SetProgressInterval(100);
        ASSERT_NE(record.task(0), nullptr);
        EXPECT_TRUE(record.task(0)->Finished);
        if (!c.wanted) {
            EXPECT_TRUE(sizes.empty());
            continue;
        }
        ASSERT_FALSE(sizes.empty());
        EXPECT_TRUE(onMain);
        for (const auto &size : sizes) {
            EXPECT_EQ(size, std::make_pair(320, 240)); // the picture as encoded, bars included
        }
        // Every preview was made inside the run, each at least one interval
        // after the one before.
        const auto intervals = spanned / std::chrono::milliseconds(c.intervalMs);
        EXPECT_LE(static_cast<long long>(sizes.size()), static_cast<long long>(intervals) + 1);
        EXPECT_TRUE(std::is_sorted(frameNumbers.begin(), frameNumbers.end()));
        // True only for the one-hour interval, which no run here reaches. Frame numbers start at
        // 1, so the one picture has to be the first.
        if (c.intervalMs > 1000 * 1000) {
            EXPECT_EQ(frameNumbers, std::vector<int64_t>{1}) << "only the first picture";
        }
    }
}

TEST_F(RunTest, NoticesComeFromThreadsOfTheirOwnAndPriorityApplies)
{
    // Each priority goes with the amount it adds to the niceness; a higher value means less
    // processor time.
    const std::pair<TThreadPriority, int> cases[] = {{tpLowest, 10}, {tpLower, 5}, {tpNormal, 0}};
    for (const auto &[priority, niceness] : cases) {
        SCOPED_TRACE(niceness);
        TOutputOptions o = hooked();
        o.RecordingTime = 200000;
        add({fx.clip(1.0)}, fx.scratch("priority.mp4"), o);
        vcl.SetThreadPriority(priority);
        errno = 0;
        const int base = getpriority(PRIO_PROCESS, 0);
        // Niceness lies between -20 and 19, so -100 in the result means that the hook was never
        // called.
        std::atomic<int> seen{-100};
        vcl.OnCustomHook = [&](TFFmpegVCL *, PHookInfo) {
            // On Linux niceness belongs to a thread, so this asks for the thread that runs the
            // hook and not for the process.
            seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        };
        const auto record = convertsupport::runTasks(vcl);
        vcl.OnCustomHook = nullptr;
        vcl.ClearTasks();
        // A test run that is itself niced cannot go past the lowest priority.
        EXPECT_EQ(seen.load(), std::min(base + niceness, 19));
        // One notice for the task and the closing one; neither may come on the thread that called
        // runTasks.
        EXPECT_EQ(record.notices.size(), 2u);
        EXPECT_EQ(record.noticesOnCaller, 0);
    }
    // Idle is a scheduling policy of its own and not a niceness, so it needs a different query.
    vcl.SetThreadPriority(tpIdle);
    TOutputOptions o = hooked();
    o.RecordingTime = 200000;
    add({fx.clip(1.0)}, fx.scratch("priority.mp4"), o);
    std::atomic<int> policy{-1};
    // The argument 0 means the calling thread, here the one that runs the hook.
    vcl.OnCustomHook = [&](TFFmpegVCL *, PHookInfo) { policy = sched_getscheduler(0); };
    convertsupport::runTasks(vcl);
    EXPECT_EQ(policy.load(), SCHED_IDLE);
}

TEST_F(RunTest, EventsWithoutHandOverRunInTheConversionThread)
{
    TOutputOptions o;
    o.ExtOptions = "preset=ultrafast";
    add({fx.clip(1.0)}, fx.scratch("direct.mp4"), o);
    // Switched off, so handlers are called right where the event arises; nothing on this thread
    // has to pick events up.
    vcl.SetTriggerEventInMainThread(false);
    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> onMain{0};
    std::atomic<int> total{0};
    std::atomic<bool> done{false};
    vcl.OnProgress = [&](TFFmpegVCL *, PProgressInfo) {
        ++total;
        if (std::this_thread::get_id() == mainThread) {
            ++onMain;
        }
    };
    vcl.OnTerminate = [&](TFFmpegVCL *, const TTerminateInfo &info) {
        if (info.TaskIndex < 0) {
            done = true;
        }
    };
    vcl.StartTask(1);
    // Waits up to a minute in steps of 10 ms and handles no events meanwhile, so done can only be
    // set from another thread.
    for (int i = 0; i < 6000 && !done.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits for the engine to end before the captured locals go away.
    vcl.Stop(true);
    EXPECT_TRUE(done.load());
    EXPECT_GT(total.load(), 0);
    EXPECT_EQ(onMain.load(), 0);
    EXPECT_EQ(vcl.ProgressInterval(), 100);
    // Intervals below 100 ms are raised to 100, so asking for 10 changes nothing.
    vcl.SetProgressInterval(10);
    EXPECT_EQ(vcl.ProgressInterval(), 100);
}

} // namespace
