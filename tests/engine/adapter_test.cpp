// The Qt adapter: engine events reach the user-interface thread, in order,
// and stopping from that thread never deadlocks.
#include "convert/ffvcladapter.h"
#include "convertsupport.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <gtest/gtest.h>

using namespace engine;
using convertsupport::Fixtures;

namespace {

// Runs real conversions through the Qt adapter and checks on which thread, and in which order,
// their events arrive. The fixture writes progress and end notices into one list, so their order
// can be compared across both kinds. run() starts the engine and turns an event loop until the
// notice with a negative task index, which closes the whole run, quits it. The last test detaches
// the adapter and polls without a loop instead, so events have to arrive without this thread's
// help.
QCoreApplication &app()
{
    // QCoreApplication keeps references to argc and argv, so both have to live as long as the
    // application object.
    static int argc = 1;
    static char name[] = "adapter_test";
    static char *argv[] = {name, nullptr};
    static auto *instance = [] {
        // On Unix the constructor takes over the environment's locale, so the numeric locale can
        // only be reset after it.
        auto *created = new QCoreApplication(argc, argv);
        // As the program does: numbers keep their point under any locale.
        std::setlocale(LC_NUMERIC, "C");
        return created;
    }();
    return *instance;
}

// One entry per event in order of arrival; finished means something only for 't' and is false for
// progress.
struct Event {
    char kind; // 'p' progress, 't' terminate
    int task;
    bool onUiThread;
    bool finished;
};

class AdapterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(convertsupport::loadEngine(vcl));
        vcl.SetProgressInterval(100);
        adapter.forwardTerminate();
        vcl.OnProgress = [this](TFFmpegVCL *, PProgressInfo info) {
            // The event is listed before the test's own hook runs, so a hook that stops the engine
            // cannot put the end notice ahead of it.
            events.push_back({'p', info->TaskIndex, QThread::currentThread() == app().thread(), false});
            if (onProgress) {
                onProgress();
            }
        };
        // With the loop as context object, the slot runs in the loop's thread and the connection
        // ends with the loop.
        QObject::connect(&adapter, &FFVCLAdapter::terminated, &loop,
                         [this](int task, bool finished, bool, const QString &) {
                             events.push_back({'t', task, QThread::currentThread() == app().thread(), finished});
                             if (task < 0) {
                                 loop.quit();
                             }
                         });
    }

    void add(const QString &input, const QString &output)
    {
        TOutputOptions o;
        o.ExtOptions = "preset=ultrafast";
        std::string error;
        // An assert in a helper leaves only the helper; the test itself goes on with the failure
        // recorded.
        ASSERT_TRUE(convertsupport::addTask(vcl, {input}, output, o, &error)) << error;
    }

    void run()
    {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a hang fails instead of blocking the suite
        vcl.StartTask(1);
        // Events posted to this thread are delivered only while the loop turns.
        loop.exec();
    }

    std::vector<int> terminateOrder() const
    {
        std::vector<int> order;
        for (const Event &e : events) {
            if (e.kind == 't') {
                order.push_back(e.task);
            }
        }
        return order;
    }

    TFFmpegVCL vcl;
    FFVCLAdapter adapter{&vcl};
    QEventLoop loop;
    std::vector<Event> events;
    std::function<void()> onProgress;
    Fixtures &fx = Fixtures::instance();
};

TEST_F(AdapterTest, EventsArriveInTheUserInterfaceThreadInOrder)
{
    add(fx.clip(1.0), fx.scratch("adapter0.mp4"));
    add(fx.clip(1.5), fx.scratch("adapter1.mp4"));
    run();
    EXPECT_EQ(terminateOrder(), (std::vector<int>{0, 1, -1}));
    // Starting at -1 lets progress of task 0 pass the "greater than" check before any task has
    // ended.
    int lastTerminated = -1;
    int progressEvents = 0;
    for (const Event &e : events) {
        EXPECT_TRUE(e.onUiThread) << e.kind << e.task;
        if (e.kind == 'p') {
            ++progressEvents;
            // A task's progress never comes after its own end notice.
            EXPECT_GT(e.task, lastTerminated);
        } else if (e.task >= 0) {
            EXPECT_TRUE(e.finished);
            lastTerminated = e.task;
        }
    }
    // This counts over both tasks together, not two for each.
    EXPECT_GE(progressEvents, 2);
    vcl.ClearTasks();
}

TEST_F(AdapterTest, StopWithWaitInsideAHandlerReturns)
{
    add(fx.wide(), fx.scratch("adapter_stop.mp4"));
    bool stopped = false;
    onProgress = [&] {
        if (!stopped) {
            // Set before the call, so progress delivered while Stop waits cannot call Stop a
            // second time.
            stopped = true;
            vcl.Stop(true);
            EXPECT_FALSE(vcl.Working());
        }
    };
    run();
    EXPECT_TRUE(stopped);
    // A stopped task still gets its own notice, with finished false, before the closing -1.
    EXPECT_EQ(terminateOrder(), (std::vector<int>{0, -1}));
    for (const Event &e : events) {
        if (e.kind == 't' && e.task == 0) {
            EXPECT_FALSE(e.finished);
        }
    }
    vcl.ClearTasks();
}

TEST_F(AdapterTest, DetachedAdapterLeavesEventsToTheConversionThread)
{
    add(fx.clip(1.0), fx.scratch("adapter_detached.mp4"));
    adapter.detach();
    // Atomic, because the handlers write these in another thread while this one polls.
    std::atomic<bool> anyOnUi{false};
    std::atomic<bool> done{false};
    vcl.OnProgress = [&](TFFmpegVCL *, PProgressInfo) {
        if (QThread::currentThread() == app().thread()) {
            anyOnUi = true;
        }
    };
    vcl.OnTerminate = [&](TFFmpegVCL *, const TTerminateInfo &info) {
        if (info.TaskIndex < 0) {
            done = true;
        }
    };
    vcl.StartTask(1);
    // At most 6000 waits of 10 ms, about a minute. No Qt events are handled meanwhile, so a notice
    // still posted to this thread would leave done false.
    for (int i = 0; i < 6000 && !done.load(); ++i) {
        QThread::msleep(10);
    }
    // The handlers hold references to the locals above, so the engine has to be idle before the
    // test returns.
    vcl.Stop(true);
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(anyOnUi.load());
}

} // namespace
