// A stop under an adb server that stops answering (SIGSTOP: it still accepts
// connections, and never replies): Ctrl-C ends `kestrow-cli run` at once, whether the
// run is waiting on a screenshot or, once that has timed out, on the lost device's
// reconnect, instead of after every adb time-out has passed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <signal.h>

#include <iostream>

#include "tests/support/run_harness.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

struct HungCase {
    const char* name;
    int hung_ms;  // how long the server has been hung when the stop comes
};

class HungAdbServerStop : public ::testing::TestWithParam<HungCase> {};

TEST_P(HungAdbServerStop, CtrlCEndsTheRunWithinMoments) {
    TempDir dir;
    ASSERT_TRUE(export_program_folder(
        dir.path(), [](nlohmann::ordered_json& config) { config["timing"]["post_click_wait"] = 0.3; }));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const int server_port = free_tcp_port();
    ASSERT_NE(server_port, 0);
    env.insert("ANDROID_ADB_SERVER_PORT", QString::number(server_port));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The server in the foreground, so that the test holds its process.
    Child server("adb", {"-P", QString::number(server_port), "nodaemon", "server"}, env);
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        QThread::msleep(100);
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start("adb", {"-P", QString::number(server_port), "devices"});
        listening = probe.waitForFinished(5000) && probe.exitCode() == 0;
    }
    ASSERT_TRUE(listening);

    const int device_port = free_tcp_port();
    const auto events = dir.path() / "events.jsonl";
    Simulator game({"--adb-port", QString::number(device_port), "--event-log",
                    QString::fromStdString(events.string()), "--floors", "1", "--advance-seconds", "1"},
                   env, "adb device on");
    ASSERT_TRUE(game.ready()) << game.said();
    const QString serial = "127.0.0.1:" + QString::number(device_port);
    Child run(program_dir() + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device", serial, "--seconds",
               "240", "--json"},
              env);
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_until(90000, [&] { return tally(events).hits >= 1; })) << log.text();

    const auto server_pid = static_cast<pid_t>(server.process().processId());
    ASSERT_EQ(::kill(server_pid, SIGSTOP), 0);
    log.wait_until(GetParam().hung_ms, [] { return false; });
    if (GetParam().hung_ms > 10000)
        EXPECT_GE(log.count("adb 命令超时: exec-out screencap"), 1u) << "the screenshot's wait is over\n"
                                                                     << log.text();
    QElapsedTimer stopping;
    stopping.start();
    const bool ended = interrupt(run.process(), 3000);
    const qint64 took = stopping.elapsed();
    ::kill(server_pid, SIGCONT);
    ASSERT_TRUE(ended) << "the run did not end within 3 s of Ctrl-C\n" << log.text();
    std::cout << "stop latency under a hung adb server (" << GetParam().name << "): " << took << " ms\n";
    RecordProperty("stop_latency_ms", static_cast<int>(took));
    log.drain();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << log.text();
    EXPECT_EQ(log.count("=== 运行结束 ==="), 1u) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Waits, HungAdbServerStop,
                         ::testing::Values(HungCase{"during_a_screenshot", 1500},
                                           // the screenshot's 10 s have passed: the reconnect waits
                                           HungCase{"during_the_reconnect", 12500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrow::test
