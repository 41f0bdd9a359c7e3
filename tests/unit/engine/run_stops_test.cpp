// The run's stop conditions (a running time, a clock time, a number of runs) and the
// history line each run leaves, with its end reason.
#include <gtest/gtest.h>

#include <QTime>

#include "core/history/run_history.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/engine/engine_fakes.h"

namespace kestrow::test {
namespace {

struct Ended {
    QString event;
    QString text;
};

// Runs blank frames, the clock advancing `step` seconds per capture, until the worker
// stops by itself or `max_turns` captures have been served.
struct StopRun {
    Harness h;
    TempDir dir;
    std::vector<Ended> ended;

    void run(double step, int max_turns, const std::function<void(AutomationWorker&)>& setup = {}) {
        for (int i = 0; i < max_turns; ++i)
            h.add(h.kit.blank(), step);
        h.run([&](AutomationWorker& worker) {
            worker.set_history_file(dir / "history.jsonl");
            QObject::connect(&worker, &AutomationWorker::run_ended,
                             [this](const QString& e, const QString& t) {
                                 ended.push_back({e, t});
                             });
            if (setup) setup(worker);
        });
    }
    std::vector<history::RunRecord> records() const { return history::read_all(dir / "history.jsonl"); }
};

TEST(RunStops, TimeLimitOfTheDocumentStopsTheRunAndIsRecordedAsSuch) {
    StopRun r;
    r.h.doc->set({"stop", "max_minutes"}, 1);  // 60 s
    LogCapture logs;
    r.run(10.0, 20);
    EXPECT_TRUE(logs.contains("INFO 停止条件: 运行 60 秒后停止"));
    EXPECT_TRUE(logs.contains("INFO 已运行 60 秒，停止运行"));
    EXPECT_GT(r.h.script.steps.size(), 10u) << "ran far past its limit";
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_EQ(r.ended[0].event, "finished");
    const auto records = r.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ended, "time_limit");
    EXPECT_GE(records[0].seconds, 60);
    EXPECT_LT(records[0].seconds, 80);
}

TEST(RunStops, PausedTimeDoesNotCountTowardsTheLimit) {
    StopRun r;
    AutomationWorker* running = nullptr;
    int pauses = 0;
    // Paused for 100 clock seconds at the start, then resumed.
    r.h.clock.on_sleep = [&](double s) {
        if (s != 0.3) return;
        r.h.clock.advance(10.0);
        if (++pauses == 10) running->set_paused(false);
    };
    r.run(1.0, 200, [&](AutomationWorker& worker) {
        running = &worker;
        worker.set_time_limit(30);
        worker.set_paused(true);
    });
    const auto records = r.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ended, "time_limit");
    // Thirty seconds of running: the hundred paused ones are left out.
    EXPECT_GE(records[0].seconds, 30);
    EXPECT_LT(records[0].seconds, 40);
}

TEST(RunStops, CommandLineLimitReplacesTheDocumentsLimit) {
    StopRun r;
    r.h.doc->set({"stop", "max_minutes"}, 100);
    LogCapture logs;
    r.run(5.0, 50, [](AutomationWorker& worker) { worker.set_time_limit(20); });
    EXPECT_TRUE(logs.contains("INFO 已运行 20 秒，停止运行"));
    EXPECT_FALSE(logs.contains("6000"));
}

TEST(RunStops, ClockTimeStopsTheRunWhenItComes) {
    StopRun r;
    // Two minutes from now on the wall clock; the fake clock jumps 30 s a turn.
    const QString at = QTime::currentTime().addSecs(120).toString(QStringLiteral("HH:mm"));
    r.h.doc->set({"stop", "at"}, at.toStdString());
    LogCapture logs;
    r.run(30.0, 20);
    EXPECT_TRUE(logs.contains("INFO 已到停止时间 " + at.toStdString() + "，停止运行"));
    EXPECT_GE(r.h.script.steps.size(), 14u) << "stopped long after the time";
    ASSERT_EQ(r.records().size(), 1u);
    EXPECT_EQ(r.records()[0].ended, "time_limit");
}

TEST(RunStops, AStopTimeThatIsNoClockTimeIsIgnoredWithAWarning) {
    StopRun r;
    r.h.doc->set({"stop", "at"}, "25:99");
    LogCapture logs;
    r.run(30.0, 3);
    EXPECT_TRUE(logs.contains("WARNING 停止时间 25:99 不是 HH:MM，已忽略"));
    ASSERT_EQ(r.records().size(), 1u);
    EXPECT_EQ(r.records()[0].ended, "stopped");
}

TEST(RunStops, RunLimitOfTheDocumentStopsOnTheMainMenuAndIsRecorded) {
    StopRun r;
    r.h.doc->set({"stop", "max_runs"}, 1);
    r.h.kit.library(*r.h.backends, {"main_menu", "codex_select"});
    r.h.add(r.h.kit.frame({{"main_menu", {960, 850}}}));
    r.h.add(r.h.kit.frame({{"codex_select", {400, 500}}}));
    r.h.add(r.h.kit.frame({{"main_menu", {960, 850}}}));
    r.h.add(r.h.kit.frame({{"main_menu", {960, 850}}}));
    r.run(0.0, 0);
    EXPECT_EQ(r.h.script.steps.size(), 1u);
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_EQ(r.ended[0].event, "finished");
    const auto records = r.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ended, "run_limit");
    EXPECT_EQ(records[0].runs, 1);
    EXPECT_EQ(records[0].mission, "zero_system");
}

TEST(RunStops, EachRunAppendsOneLineAndAFailedStartIsRecordedToo) {
    StopRun r;
    r.run(1.0, 2);
    r.h.doc->write([](Json& j) { j.erase("click_points"); });
    r.run(1.0, 2);
    const auto records = r.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].ended, "stopped");
    EXPECT_EQ(records[1].ended, "start_failed");
    EXPECT_EQ(records[1].seconds, 0);
    EXPECT_LE(records[0].start, records[0].end);
}

TEST(RunStops, WithoutAHistoryFileNothingIsWritten) {
    Harness h;
    TempDir dir;
    h.add(h.kit.blank());
    h.run();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RunStops, TheLastFrameIsKeptForTheWindow) {
    Harness h;
    cv::Mat seen;
    h.add(h.kit.blank());
    AutomationWorker* running = nullptr;
    h.clock.on_sleep = [&](double) {
        if (running && seen.empty()) seen = running->last_frame();
    };
    h.run([&](AutomationWorker& worker) { running = &worker; });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.cols, h.kit.blank().cols);
}

}  // namespace
}  // namespace kestrow::test
