// kestrow-cli run keeps farming when its target goes away and comes back: the simulated
// game's window killed and started again (found again by its title), and the simulated
// adb device killed and started again on the same port (connected again). Each case
// prints how long the way back took.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/run_harness.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const QString kBin = program_dir();
const char* const kTitle = "Chaos Zero Nightmare — simulator";

// The time (in the simulator's own seconds) of the first event of `kind` in its log.
std::optional<double> first_event(const std::filesystem::path& log, const std::string& kind,
                                  bool hits_only = false) {
    for (const auto& e : read_events(log))
        if (e.value("event", "") == kind && (!hits_only || e.value("hit", false)))
            return e.value("time", 0.0);
    return std::nullopt;
}

// True once the game has changed screens.
bool moved_on(const std::filesystem::path& log) {
    for (const auto& e : read_events(log))
        if (e.contains("transition") && e["transition"].is_object()) return true;
    return false;
}

class TargetRecoveryEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(export_program_folder(
            dir.path(), [](nlohmann::ordered_json& config) { config["timing"]["post_click_wait"] = 0.5; }));
    }
    TempDir dir;
};

TEST_F(TargetRecoveryEndToEnd, ReopenedWindowIsFoundAgainAndFarmingGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    PrivateAdb adb;
    const QProcessEnvironment& env = adb.env();
    const QStringList game = {"--window", "--no-adb", "--floors", "1", "--advance-seconds", "1"};
    const auto first_log = dir / "first.jsonl";
    const auto second_log = dir / "second.jsonl";

    auto first = std::make_unique<Simulator>(
        game + QStringList{"--event-log", QString::fromStdString(first_log.string())}, env, "shown");
    ASSERT_TRUE(first->ready()) << first->said();
    Child run(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--window", kTitle, "--seconds",
               "400", "--json"},
              env);
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_until(120000, [&] { return first_event(first_log, "tap", true).has_value(); }))
        << "no click landed on the first window\n"
        << log.text();

    first.reset();  // killed, as a crashed game
    ASSERT_TRUE(log.wait_for("游戏窗口已关闭", 60000)) << log.text();
    Simulator second(game + QStringList{"--event-log", QString::fromStdString(second_log.string())}, env,
                     "shown");
    ASSERT_TRUE(second.ready()) << second.said();
    QElapsedTimer reopened;
    reopened.start();
    ASSERT_TRUE(log.wait_for("重新锁定游戏窗口", 60000)) << log.text();
    const qint64 relocked_ms = reopened.elapsed();
    // Farming goes on: the new window is clicked and moves on.
    ASSERT_TRUE(log.wait_until(120000, [&] {
        return first_event(second_log, "tap", true).has_value() && moved_on(second_log);
    })) << log.text();
    std::printf(
        "[ measure ] window reopened -> run bound to it: %lld ms; -> first hit tap: %.2f s (game clock)\n",
        static_cast<long long>(relocked_ms), *first_event(second_log, "tap", true));

    interrupt(run.process(), 120000);
    ASSERT_EQ(run.process().exitStatus(), QProcess::NormalExit) << log.text();
    EXPECT_EQ(run.process().exitCode(), 0) << log.text();
    EXPECT_EQ(log.count("重新锁定游戏窗口: 句柄="), 1u) << log.text();
    EXPECT_EQ(log.count("游戏窗口已关闭"), 1u) << log.text();
    EXPECT_EQ(log.count("运行错误"), 0u) << log.text();
}

TEST_F(TargetRecoveryEndToEnd, RestoredDeviceIsConnectedAgainAndFarmingGoesOn) {
    PrivateAdb adb;
    adb.env().insert("QT_QPA_PLATFORM", "offscreen");
    const QProcessEnvironment& env = adb.env();
    const int port = free_tcp_port();
    ASSERT_NE(port, 0);
    const std::string serial = "127.0.0.1:" + std::to_string(port);
    const QStringList game = {"--adb-port", QString::number(port), "--floors", "1", "--advance-seconds", "1"};
    const auto first_log = dir / "first.jsonl";
    const auto second_log = dir / "second.jsonl";

    auto first = std::make_unique<Simulator>(
        game + QStringList{"--event-log", QString::fromStdString(first_log.string())}, env, "adb device on");
    ASSERT_TRUE(first->ready()) << first->said();
    Child run(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(serial), "--seconds", "400", "--json"},
              env);
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_until(120000, [&] { return first_event(first_log, "tap").has_value(); }))
        << "no tap reached the first device\n"
        << log.text();

    first.reset();  // the emulator went away
    ASSERT_TRUE(log.wait_for("ADB 设备已断开", 60000)) << log.text();
    // The same port again, as a restarted emulator has; a port still held a moment after
    // the kill is tried again.
    std::unique_ptr<Simulator> second;
    log.wait_until(30000, [&] {
        second = std::make_unique<Simulator>(
            game + QStringList{"--event-log", QString::fromStdString(second_log.string())}, env,
            "adb device on");
        return second->ready();
    });
    ASSERT_TRUE(second && second->ready()) << (second ? second->said() : "");
    QElapsedTimer restored;
    restored.start();
    ASSERT_TRUE(log.wait_until(60000, [&] { return first_event(second_log, "screencap").has_value(); }))
        << log.text();
    const qint64 first_frame_ms = restored.elapsed();
    const double first_frame_game_s = *first_event(second_log, "screencap");
    ASSERT_TRUE(log.wait_until(120000, [&] { return first_event(second_log, "tap").has_value(); }))
        << log.text();
    std::printf(
        "[ measure ] device restored -> first screenshot: %.2f s after the simulator started (seen by the "
        "test after %lld ms); first tap at %.2f s\n",
        first_frame_game_s, static_cast<long long>(first_frame_ms), *first_event(second_log, "tap"));
    ASSERT_TRUE(log.wait_for("ADB 设备已恢复", 30000)) << log.text();

    interrupt(run.process(), 120000);
    ASSERT_EQ(run.process().exitStatus(), QProcess::NormalExit) << log.text();
    EXPECT_EQ(run.process().exitCode(), 0) << log.text();
    EXPECT_EQ(log.count("ADB 设备已断开"), 1u) << log.text();
    EXPECT_EQ(log.count("ADB 设备已恢复"), 1u) << log.text();
    EXPECT_EQ(log.count("运行错误"), 0u) << log.text();
}

}  // namespace
}  // namespace kestrow::test
