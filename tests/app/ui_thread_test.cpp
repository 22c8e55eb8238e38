/*
 * Checks how calls pass from worker threads to the user-interface thread, which here is the thread
 * running the tests, as the test program's main installs the helpers on it. A worker's
 * run_on_ui_thread waits until that thread handles events. Each test with such a worker therefore
 * serves events until the worker reports back, and only then joins it; joining first would leave
 * both threads waiting for each other.
 */
#include "app/ui_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "tests/support/log_capture.h"
#include "text/pending_messages.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Spins the event loop until `done` holds or five seconds pass.
template <typename Predicate>
bool serve_until(Predicate done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met just at the time limit still counts.
    return done();
}

TEST(UiThread, TheThreadThatInstalledTheHelpersIsTheUserInterfaceThread) {
    EXPECT_TRUE(is_ui_thread());
    bool on_worker = true;
    // Joined at once, so the plain bool is read only after the worker has ended. It starts true so
    // that a function that never ran would fail the test.
    std::thread([&] { on_worker = is_ui_thread(); }).join();
    EXPECT_FALSE(on_worker);
}

TEST(UiThread, OnTheUserInterfaceThreadTheFunctionRunsDirectly) {
    int calls = 0;
    EXPECT_TRUE(run_on_ui_thread([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    // An empty function is refused, not called.
    EXPECT_FALSE(run_on_ui_thread({}));
}

TEST(UiThread, AFunctionThatThrowsIsReportedAndGoesNoFurther) {
    testing::LogCapture log;
    // True means that the function was run, not that it succeeded; the exception shows only in the
    // log.
    EXPECT_TRUE(run_on_ui_thread([] { throw std::runtime_error("on this thread"); }));
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        run_on_ui_thread([] { throw std::runtime_error("from a worker"); });
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
    worker.join();
    const std::string failed = "sorvane.app: a call on the user-interface thread failed: ";
    // The order is fixed, as the first failure is logged before the worker starts.
    EXPECT_EQ(log.take_warnings(),
              (std::vector<std::string>{failed + "on this thread", failed + "from a worker"}));
}

TEST(UiThread, WorkerReadsAControlOnTheUserInterfaceThread) {
    MainWindow window;
    window.滑块条_音量调节->setValue(37);
    std::atomic<bool> finished{false};
    // Plain variables are enough: they are read only after the join.
    int value = -1;
    bool ran = false;
    bool ran_on_ui_thread = false;
    std::thread worker([&] {
        ran = run_on_ui_thread([&] {
            ran_on_ui_thread = is_ui_thread();
            value = window.滑块条_音量调节->value();
        });
        finished = true;
    });
    EXPECT_TRUE(serve_until([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ran_on_ui_thread);
    EXPECT_EQ(value, 37);
}

TEST(UiThread, WorkerWaitsWhileTheUserInterfaceThreadIsBusy) {
    std::atomic<bool> asking{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        asking = true;
        run_on_ui_thread([] {});
        finished = true;
    });
    while (!asking) std::this_thread::yield();
    // Busy, handling no events: the worker's call cannot have run. A negative check: the
    // worker has begun its call, and a queued call reports nothing until it runs, so the
    // bound is time itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(finished.load());
    // process_pending_messages, as a busy routine calls it, lets the call through.
    EXPECT_TRUE(serve_until([&] {
        process_pending_messages();
        return finished.load();
    }));
    worker.join();
}

TEST(UiThread, ProcessPendingMessagesHandlesWaitingEventsOnlyOnTheUserInterfaceThread) {
    std::atomic<int> handled{0};
    // Queued even though sender and receiver share a thread, so the count stays 0 until events are
    // handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++handled; }, Qt::QueuedConnection);
    std::thread([] { process_pending_messages(); }).join();
    EXPECT_EQ(handled.load(), 0);
    process_pending_messages();
    EXPECT_EQ(handled.load(), 1);
}

TEST(UiThread, CallsFromManyWorkersAllRunInTurn) {
    constexpr int kWorkers = 8;
    constexpr int kCallsEach = 200;
    int total = 0;  // touched only on the user-interface thread
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&] {
            for (int k = 0; k < kCallsEach; ++k) run_on_ui_thread([&] { ++total; });
            ++finished;
        });
    // Counts workers, not calls: a worker adds itself after its last call has returned, so none
    // still needs this thread at the join.
    EXPECT_TRUE(serve_until([&] { return finished.load() == kWorkers; }));
    for (auto& worker : workers) worker.join();
    // 8 * 200 = 1600. The total is not atomic, so calls run on the workers themselves could lose
    // counts.
    EXPECT_EQ(total, kWorkers * kCallsEach);
}

}  // namespace
}  // namespace sorvane
