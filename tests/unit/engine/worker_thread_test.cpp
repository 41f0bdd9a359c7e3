// The worker on its own thread while the pages write the shared document and
// pause and resume it: no data race (run under the tsan preset), and the run ends
// cleanly on stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/log_capture.h"
#include "tests/unit/engine/engine_fakes.h"

namespace kestrow::test {
namespace {

TEST(WorkerThread, SettingsWrittenDuringARunAndPauseAndStopFromAnotherThread) {
    Harness h;
    h.script.cycle = true;
    h.kit.library(*h.backends, {"main_menu", "room_event", "room_battle", "codex_select", "combat_victory"});
    h.add(h.kit.frame({{"main_menu", {960, 850}}}));
    h.add(h.kit.frame({{"codex_select", {400, 500}}}));
    h.add(h.kit.frame({{"room_battle", {400, 500}}, {"room_event", {900, 500}}}));
    h.add(h.kit.frame({{"combat_victory", {960, 700}}}));
    h.add(h.kit.blank());

    LogCapture logs;
    AutomationWorker worker(h.doc, h.backends,
                            std::shared_ptr<engine::Clock>(&h.clock, [](engine::Clock*) {}));
    std::atomic<int> emissions{0};
    QObject::connect(
        &worker, &AutomationWorker::stats_changed, &worker, [&](const QVariantMap&) { ++emissions; },
        Qt::DirectConnection);
    worker.start();

    std::thread settings([&] {
        for (int i = 0; i < 300; ++i) {
            h.doc->set({"room_priority"}, i % 2 ? Json::array({"room_battle"}) : Json::array({"room_event"}));
            h.doc->set({"timing", "post_click_wait"}, 0.5 + (i % 3));
            h.doc->set({"codex_use_btn1"}, i % 2 == 0);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        worker.set_paused(i % 2 == 0);
        EXPECT_EQ(worker.is_paused(), i % 2 == 0);
        (void)worker.stats_snapshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.set_paused(false);
    settings.join();
    while (worker.stats_snapshot().value("battles").toInt() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    worker.request_stop();
    ASSERT_TRUE(worker.wait(60000));

    EXPECT_GE(emissions.load(), 3);
    EXPECT_TRUE(logs.contains("=== 运行结束 ==="));
    EXPECT_FALSE(logs.contains("运行错误"));
    EXPECT_EQ(h.log.events.back(), "keep_awake.disable");
}

// A worker on the steady clock with a 30 s wait after each click, stopped from this
// thread while it waits: the run ends long before the wait would have, and the click
// the turn had left after its wait is never made. Returns the seconds from the stop
// request to the end of the run, for the log.
double stop_during_a_long_wait(Harness& h, const std::string& screen, cv::Point at) {
    h.doc->set({"timing", "post_click_wait"}, 30.0);
    h.script.cycle = true;
    h.kit.library(*h.backends, {screen});
    h.add(h.kit.frame({{screen, at}}));

    AutomationWorker worker(h.doc, h.backends);  // the real steady clock
    std::atomic<bool> counted{false};
    QObject::connect(
        &worker, &AutomationWorker::stats_changed, &worker, [&](const QVariantMap&) { counted = true; },
        Qt::DirectConnection);
    worker.start();
    // The counter is raised just before the turn's 30 s wait.
    for (int i = 0; i < 6000 && !counted.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(counted.load()) << "the worker never reached its wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the wait

    const auto asked = std::chrono::steady_clock::now();
    worker.request_stop();
    const bool stopped = worker.wait(25000);  // shorter than the wait it cuts
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_TRUE(stopped) << "the stop did not cut the 30 s wait short";
    if (!stopped) worker.wait();
    std::printf("stop latency during a 30 s wait: %.4f s\n", seconds);
    return seconds;
}

TEST(WorkerThread, StopCutsTheWaitAfterAClickShort) {
    Harness h;
    LogCapture logs;
    const double seconds = stop_during_a_long_wait(h, "codex_select", {400, 500});
    ::testing::Test::RecordProperty("stop_latency_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(std::count(h.log.events.begin(), h.log.events.end(), "capture"), 1)
        << "a turn ran after the stop";
    EXPECT_TRUE(logs.contains("=== 运行结束 ==="));
    EXPECT_EQ(h.log.events.back(), "keep_awake.disable");
}

// The victory screen waits before its click: a stop during that wait drops the click.
TEST(WorkerThread, StopDuringTheWaitBeforeAClickDropsTheClick) {
    Harness h;
    LogCapture logs;
    stop_during_a_long_wait(h, "combat_victory", {960, 700});
    EXPECT_EQ(std::count_if(h.log.events.begin(), h.log.events.end(),
                            [](const std::string& e) { return e.rfind("click ", 0) == 0; }),
              0);
    EXPECT_TRUE(logs.contains("=== 运行结束 ==="));
    EXPECT_FALSE(logs.contains("运行错误"));
}

}  // namespace
}  // namespace kestrow::test
