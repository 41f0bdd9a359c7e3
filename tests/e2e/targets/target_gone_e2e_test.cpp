// kestrow-cli run when its target goes away for good: the simulated adb device killed
// (the watchdog's restarts fail, the run ends as stuck after its limit and exits 3),
// and the simulated game's window killed (the run looks for windows only, no adb, and
// turns slowly). adb runs through a wrapper in the program folder that notes every
// start. Each case prints the turns per second and the adb starts per hour while the
// target was gone.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/run_harness.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const QString kBin = program_dir();
const char* const kTitle = "Chaos Zero Nightmare — simulator";

class TargetGoneEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(export_program_folder(dir.path(), [](nlohmann::ordered_json& config) {
            config["timing"]["post_click_wait"] = 0.5;
            config["watchdog"] = {
                {"stuck_seconds", 3}, {"restart_package", "com.kestrow.gamesim"}, {"max_restarts", 1}};
        }));
        // The program's adb: a wrapper that notes each start, then runs the real one.
        const QString real = QStandardPaths::findExecutable("adb");
        ASSERT_FALSE(real.isEmpty()) << "no adb on PATH";
        std::filesystem::create_directories(dir / "bin" / "adb");
        const auto wrapper = dir / "bin" / "adb" / "adb";
        std::ofstream(wrapper) << "#!/bin/sh\necho \"$*\" >> '" << calls_path().string() << "'\nexec '"
                               << real.toStdString() << "' \"$@\"\n";
        std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    }
    std::filesystem::path calls_path() const { return dir / "adb_calls.log"; }
    int adb_starts() const {
        std::ifstream in(calls_path());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    TempDir dir;
};

// The turns while the target is gone: each waits once, and says so at DEBUG.
std::size_t blank_turns(const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find("目标不可用"); at != std::string::npos;
         at = log.find("目标不可用", at + 1))
        ++n;
    return n;
}

TEST_F(TargetGoneEndToEnd, AGoneDeviceEndsTheRunAsStuckAfterTheRestartLimit) {
    PrivateAdb adb;
    adb.env().insert("QT_QPA_PLATFORM", "offscreen");
    const int port = free_tcp_port();
    ASSERT_NE(port, 0);
    const std::string serial = "127.0.0.1:" + std::to_string(port);
    const auto event_log = dir / "events.jsonl";
    auto sim = std::make_unique<Simulator>(
        QStringList{"--adb-port", QString::number(port), "--floors", "1", "--advance-seconds", "1",
                    "--event-log", QString::fromStdString(event_log.string())},
        adb.env(), "adb device on");
    ASSERT_TRUE(sim->ready()) << sim->said();
    Child run(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(serial), "--seconds", "400", "--json"},
              adb.env());
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_for("状态 ", 120000)) << log.text();

    sim.reset();  // the emulator went away for good
    ASSERT_TRUE(log.wait_for("ADB 设备已断开", 60000)) << log.text();
    const std::size_t turns_before = blank_turns(log.text());
    const int starts_before = adb_starts();
    QElapsedTimer gone;
    gone.start();
    ASSERT_TRUE(run.process().waitForFinished(300000)) << log.text();
    log.drain();
    const double seconds = static_cast<double>(gone.elapsed()) / 1000.0;
    const double turns_per_second = static_cast<double>(blank_turns(log.text()) - turns_before) / seconds;
    const double starts_per_hour = (adb_starts() - starts_before) * 3600.0 / seconds;
    std::printf("[ measure ] device gone: run ended after %.1f s; %.2f turns/s; %.0f adb starts/hour\n",
                seconds, turns_per_second, starts_per_hour);
    {
        std::ifstream in(calls_path());
        int line = 0;
        for (std::string call; std::getline(in, call);)
            if (++line > starts_before) std::printf("[ measure ]   adb %s\n", call.c_str());
    }
    RecordProperty("device_gone_turns_per_second", std::to_string(turns_per_second));
    RecordProperty("device_gone_adb_starts_per_hour", std::to_string(starts_per_hour));

    ASSERT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 3) << log.text();
    const auto out =
        nlohmann::json::parse(run.process().readAllStandardOutput().toStdString(), nullptr, false);
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["end"], "stuck");
    EXPECT_GE(out["recoveries"].get<int>(), 2);
    EXPECT_EQ(log.count("ADB 设备已断开"), 1u) << "the loss is said once";
    EXPECT_EQ(log.count("游戏已重启"), 0u) << "a restart on a gone device is no restart";
    EXPECT_EQ(log.count("重启游戏失败: am force-stop"), 1u) << log.text();
    EXPECT_EQ(log.count("ERROR 运行卡住: 已连续重启游戏 1 次，其间没有完成一局，结束运行"), 1u) << log.text();
    EXPECT_LT(turns_per_second, 1.0);
}

TEST_F(TargetGoneEndToEnd, AGoneWindowIsLookedForWithoutAdbAndTurnsSlowly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    // The watchdog would end the run; here only the looking is watched.
    nlohmann::ordered_json config;
    {
        std::ifstream in(dir / "config.json");
        config = nlohmann::ordered_json::parse(in);
    }
    config["watchdog"]["stuck_seconds"] = 0;
    std::ofstream(dir / "config.json") << config.dump(2);

    PrivateAdb adb;
    auto sim = std::make_unique<Simulator>(
        QStringList{"--window", "--no-adb", "--floors", "1", "--advance-seconds", "1"}, adb.env(), "shown");
    ASSERT_TRUE(sim->ready()) << sim->said();
    Child run(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--window", kTitle, "--seconds",
               "400", "--json"},
              adb.env());
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_for("状态 ", 120000)) << log.text();

    sim.reset();
    ASSERT_TRUE(log.wait_for("游戏窗口已关闭", 60000)) << log.text();
    const std::size_t turns_before = blank_turns(log.text());
    const int starts_before = adb_starts();
    QElapsedTimer gone;
    gone.start();
    log.wait_until(45000, [] { return false; });
    const double seconds = static_cast<double>(gone.elapsed()) / 1000.0;
    const double turns_per_second = static_cast<double>(blank_turns(log.text()) - turns_before) / seconds;
    const double starts_per_hour = (adb_starts() - starts_before) * 3600.0 / seconds;
    std::printf("[ measure ] window gone for %.1f s: %.2f turns/s; %.0f adb starts/hour\n", seconds,
                turns_per_second, starts_per_hour);
    RecordProperty("window_gone_turns_per_second", std::to_string(turns_per_second));
    RecordProperty("window_gone_adb_starts_per_hour", std::to_string(starts_per_hour));
    EXPECT_EQ(adb_starts(), starts_before) << "looking for a window started adb";
    EXPECT_LT(turns_per_second, 1.0);

    ASSERT_TRUE(interrupt(run.process(), 120000));
    EXPECT_EQ(run.process().exitCode(), 0) << log.text();
    EXPECT_EQ(log.count("游戏窗口已关闭"), 1u) << log.text();
}

}  // namespace
}  // namespace kestrow::test
