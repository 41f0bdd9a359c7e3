// The worker on its own thread while the pages write the shared document and
// pause and resume it: no data race (run under the tsan preset), and the run ends
// cleanly on stop.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace kestrow::test
