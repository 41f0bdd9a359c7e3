// kestrow-cli run on the simulated game while the ground gives way under it: the adb
// server killed, the X server killed (and started again), the log folder unwritable.
// Each run must go on farming, or end with a clear line and exit cleanly: no crash, no
// hang, no run lost. The device that goes away and comes back, and the game window
// closed and opened again with framepool and postmessage, are the target-recovery
// suite's cases; this one takes the game window with the other methods.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/run_harness.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const char* const kTitle = "Chaos Zero Nightmare — simulator";
// Short screens: one floor, battles over in a second, and a short transition after each
// change so that taps absorbed by an animation still happen.
const QStringList kGame = {"--floors", "1", "--advance-seconds", "1", "--transition-seconds", "0.3"};

QStringList run_args(const TempDir& dir, const QStringList& target, const QStringList& limits) {
    return QStringList{"--base", QString::fromStdString(dir.path().string()), "run"} + target + limits +
           QStringList{"--json"};
}

class RunFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(export_program_folder(
            dir.path(), [](nlohmann::ordered_json& config) { config["timing"]["post_click_wait"] = 0.3; }));
    }
    // The run's end: a normal exit with status 0, the counters on standard output, no
    // failed turn in the log.
    void expect_clean_end(Child& run, RunLog& log) {
        log.drain();
        ASSERT_EQ(run.process().state(), QProcess::NotRunning) << log.text();
        ASSERT_EQ(run.process().exitStatus(), QProcess::NormalExit) << log.text();
        EXPECT_EQ(run.process().exitCode(), 0) << log.text();
        const auto out = run.process().readAllStandardOutput().toStdString();
        counters = nlohmann::json::parse(out, nullptr, false);
        EXPECT_TRUE(counters.is_object()) << out;
        EXPECT_EQ(log.count("运行错误"), 0u) << log.text();
        EXPECT_EQ(log.count("=== 运行结束 ==="), 1u) << log.text();
    }
    // A run with --max-runs 1 farmed its run: the game counted it, and so did the run,
    // once (a codex screen seen again after its tap was absorbed is the same run).
    void expect_whole_run(const std::filesystem::path& events) {
        EXPECT_EQ(tally(events).runs, 1);
        EXPECT_EQ(counters.value("runs", 0), 1) << counters.dump();
    }
    // Whether the game of `events` is farmed on within 90 s: at least `more` taps on a
    // control and `more` screen changes beyond `since`.
    static bool farms_on(RunLog& log, const std::filesystem::path& events, int more, GameTally since = {}) {
        return log.wait_until(90000, [&] {
            const GameTally now = tally(events);
            return now.hits >= since.hits + more && now.transitions >= since.transitions + more;
        });
    }
    TempDir dir;
    nlohmann::json counters;
};

// The private adb server the run talks through is killed mid-run. The next adb command
// finds no server and starts one, which knows nothing of the network device: the run
// must notice the device gone, connect it again and farm on.
TEST_F(RunFaults, AdbServerKilledMidRunFarmingGoesOn) {
    PrivateAdb adb;
    adb.env().insert("QT_QPA_PLATFORM", "offscreen");
    const int port = free_tcp_port();
    ASSERT_NE(port, 0);
    const auto events = dir / "events.jsonl";
    Simulator game(kGame + QStringList{"--adb-port", QString::number(port), "--event-log",
                                       QString::fromStdString(events.string())},
                   adb.env(), "adb device on");
    ASSERT_TRUE(game.ready()) << game.said();
    const QString serial = "127.0.0.1:" + QString::number(port);
    Child run(program_dir() + "/kestrow-cli", run_args(dir, {"--device", serial}, {"--seconds", "240"}),
              adb.env());
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_until(90000, [&] { return tally(events).hits >= 1; })) << log.text();

    adb.kill_server();
    const GameTally at_kill = tally(events);
    // Farming goes on: the game is clicked on and moves on through several screens.
    ASSERT_TRUE(farms_on(log, events, 3, at_kill)) << "no farming after the adb server was killed\n"
                                                   << log.text();

    ASSERT_TRUE(interrupt(run.process())) << log.text();
    expect_clean_end(run, log);
    // At most one loss of the device is reported for the one fault, and its return with it.
    EXPECT_LE(log.count("ADB 设备已断开"), 1u) << log.text();
    EXPECT_EQ(log.count("ADB 设备已断开"), log.count("ADB 设备已恢复")) << log.text();
}

// The log folder cannot take the log file: `logs` is a file, or a read-only folder. The
// run says so once on standard error and farms a whole run without its file.
enum class Unwritable { File, ReadOnlyFolder };

TEST_F(RunFaults, UnwritableLogFolderIsReportedOnceAndTheRunCompletes) {
    for (const Unwritable kind : {Unwritable::File, Unwritable::ReadOnlyFolder}) {
        const char* name = kind == Unwritable::File ? "logs is a file" : "logs is a read-only folder";
        SCOPED_TRACE(name);
        const auto logs = dir / "logs";
        std::filesystem::remove_all(logs);
        std::unique_ptr<ScopedMount> read_only;
        if (kind == Unwritable::File) {
            std::ofstream(logs) << "not a folder";
        } else {
            std::filesystem::create_directory(logs);
            // Permissions do not hold back root (CI): a read-only mount does.
            if (::geteuid() == 0) {
                read_only = std::make_unique<ScopedMount>(logs, "size=64k", true);
                if (!read_only->mounted()) {
                    std::printf("[ skipped ] %s: %s\n", name, read_only->why_not().c_str());
                    continue;
                }
            } else {
                ::chmod(logs.c_str(), 0555);
            }
        }
        SimulatedDevice device(dir / "events.jsonl", kGame);
        ASSERT_FALSE(device.serial().empty()) << device.banner();
        Child run(program_dir() + "/kestrow-cli",
                  run_args(dir, {"--device", QString::fromStdString(device.serial())},
                           {"--max-runs", "1", "--seconds", "240"}),
                  device.env());
        RunLog log(run.process());
        ASSERT_TRUE(log.wait_until(300000, [&] { return run.process().state() == QProcess::NotRunning; }))
            << log.text();
        expect_clean_end(run, log);
        expect_whole_run(dir / "events.jsonl");
        EXPECT_EQ(log.count("cannot write the log file"), 1u) << log.text();
        EXPECT_EQ(log.count("log file"), 1u) << "said more than once\n" << log.text();
        // Every line still reached standard error.
        EXPECT_EQ(log.count("=== 开始运行"), 1u) << log.text();
        if (kind == Unwritable::File) EXPECT_EQ(read_text(logs), "not a folder");
        if (kind == Unwritable::ReadOnlyFolder) EXPECT_TRUE(std::filesystem::is_empty(logs));
        read_only.reset();
        std::error_code ec;
        std::filesystem::permissions(logs, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
}

// The disk that holds the log folder fills up in the middle of a run: the run says so
// once on standard error (not at every line) and completes its run, every line still on
// the stream.
TEST_F(RunFaults, LogDiskFullMidRunIsReportedOnceAndTheRunCompletes) {
    const auto logs = dir / "logs";
    std::filesystem::create_directory(logs);
    ScopedMount small(logs, "size=64k");
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    SimulatedDevice device(dir / "events.jsonl", kGame);
    ASSERT_FALSE(device.serial().empty()) << device.banner();
    Child run(program_dir() + "/kestrow-cli",
              run_args(dir, {"--device", QString::fromStdString(device.serial())},
                       {"--max-runs", "1", "--seconds", "240"}),
              device.env());
    RunLog log(run.process());
    ASSERT_TRUE(log.wait_until(90000, [&] { return tally(dir / "events.jsonl").hits >= 1; })) << log.text();
    fill(logs / "filler");
    ASSERT_TRUE(log.wait_until(300000, [&] { return run.process().state() == QProcess::NotRunning; }))
        << log.text();
    expect_clean_end(run, log);
    expect_whole_run(dir / "events.jsonl");
    EXPECT_EQ(log.count("writing the log file failed"), 1u) << log.text();
    EXPECT_EQ(log.count("log file"), 1u) << "said more than once\n" << log.text();
    EXPECT_EQ(log.count("LOG ERROR"), 0u) << log.text();
}

// A run on the window path, on an X server of the test's own.
class XServerFault : public RunFaults {
  protected:
    void SetUp() override {
        RunFaults::SetUp();
        ASSERT_TRUE(x.start()) << x.said();
        env.insert("DISPLAY", x.display());
        env.remove("QT_QPA_PLATFORM");
        env.remove("XAUTHORITY");
    }
    std::unique_ptr<Simulator> start_game(const std::filesystem::path& events) {
        return std::make_unique<Simulator>(kGame + QStringList{"--window", "--no-adb", "--event-log",
                                                               QString::fromStdString(events.string())},
                                           env, "shown");
    }
    // Once the run farms the game of `events`, the X server is killed under it, and the
    // run says that its window is gone.
    void kill_server_under(RunLog& log, const std::filesystem::path& events) {
        ASSERT_TRUE(log.wait_until(90000, [&] { return tally(events).hits >= 1; })) << log.text();
        x.kill();
        ASSERT_TRUE(log.wait_for("游戏窗口已关闭", 30000)) << log.text();
    }
    PrivateAdb adb;  // window discovery asks adb for devices too
    PrivateXServer x;
    QProcessEnvironment& env = adb.env();
};

// The X server dies under the run (the game with it). The run loses its window and
// keeps looking for it; when a server comes back on the same display with the game, the
// window is bound again and farming goes on.
TEST_F(XServerFault, ServerKilledAndBackFarmingGoesOn) {
    const auto first_events = dir / "first.jsonl";
    const auto second_events = dir / "second.jsonl";
    auto first = start_game(first_events);
    ASSERT_TRUE(first->ready()) << first->said();
    Child run(program_dir() + "/kestrow-cli", run_args(dir, {"--window", kTitle}, {"--seconds", "240"}), env);
    RunLog log(run.process());
    ASSERT_NO_FATAL_FAILURE(kill_server_under(log, first_events));
    first.reset();  // it has lost its display; ended whatever it is doing

    ASSERT_TRUE(x.start()) << x.said();
    auto second = start_game(second_events);
    ASSERT_TRUE(second->ready()) << second->said();
    ASSERT_TRUE(log.wait_for("重新锁定游戏窗口", 30000)) << log.text();
    ASSERT_TRUE(farms_on(log, second_events, 2)) << "no farming on the game of the new server\n"
                                                 << log.text();
    const std::size_t reconnected = log.count("X11: cannot open the display");

    ASSERT_TRUE(interrupt(run.process())) << log.text();
    expect_clean_end(run, log);
    EXPECT_EQ(log.count("游戏窗口已关闭"), 1u) << log.text();
    // Once back, the display is not missed again.
    EXPECT_EQ(log.count("X11: cannot open the display"), reconnected) << log.text();
}

// The server does not come back: the run keeps waiting for a window without failing its
// turns, and a Ctrl-C ends it at once and cleanly.
TEST_F(XServerFault, ServerGoneForGoodTheRunStillStopsCleanly) {
    const auto events = dir / "events.jsonl";
    auto game = start_game(events);
    ASSERT_TRUE(game->ready()) << game->said();
    Child run(program_dir() + "/kestrow-cli", run_args(dir, {"--window", kTitle}, {"--seconds", "240"}), env);
    RunLog log(run.process());
    ASSERT_NO_FATAL_FAILURE(kill_server_under(log, events));
    // A few of the once-a-second searches for the window, against no server at all: the
    // missing display is said when it is first met, not at every search.
    QThread::sleep(1);
    const std::size_t said = log.count("X11: cannot open the display");
    QThread::sleep(2);
    EXPECT_GE(said, 1u) << log.text();
    EXPECT_EQ(log.count("X11: cannot open the display"), said) << log.text();
    ASSERT_EQ(run.process().state(), QProcess::Running) << log.text();
    ASSERT_TRUE(interrupt(run.process(), 30000)) << log.text();
    expect_clean_end(run, log);
}

// The game window closed (the game killed) and opened again, with the capture and input
// methods that the target-recovery suite does not take (it runs framepool and
// postmessage): the window read by its handle or from the screen, and clicks sent to the
// window or made with XTest.
TEST_F(XServerFault, ReopenedWindowIsBoundAgainWithEveryOtherMethod) {
    struct Methods {
        const char* capture;
        const char* input;
    };
    for (const Methods methods : {Methods{"printwindow", "sendmessage"}, Methods{"dxgi", "sendinput"}}) {
        SCOPED_TRACE(std::string(methods.capture) + "/" + methods.input);
        ASSERT_TRUE(export_program_folder(dir.path(), [&](nlohmann::ordered_json& config) {
            config["timing"]["post_click_wait"] = 0.3;
            config["game"]["capture_method"] = methods.capture;
            config["game"]["input_backend"] = methods.input;
        }));
        const auto first_events = dir / "first.jsonl";
        const auto second_events = dir / "second.jsonl";
        std::filesystem::remove(first_events);
        std::filesystem::remove(second_events);
        auto first = start_game(first_events);
        ASSERT_TRUE(first->ready()) << first->said();
        Child run(program_dir() + "/kestrow-cli", run_args(dir, {"--window", kTitle}, {"--seconds", "240"}),
                  env);
        RunLog log(run.process());
        ASSERT_TRUE(log.wait_until(90000, [&] { return tally(first_events).hits >= 1; })) << log.text();

        first.reset();
        ASSERT_TRUE(log.wait_for("游戏窗口已关闭", 30000)) << log.text();
        auto second = start_game(second_events);
        ASSERT_TRUE(second->ready()) << second->said();
        ASSERT_TRUE(log.wait_for("重新锁定游戏窗口", 30000)) << log.text();
        ASSERT_TRUE(farms_on(log, second_events, 2)) << "no farming on the reopened window\n" << log.text();

        ASSERT_TRUE(interrupt(run.process())) << log.text();
        expect_clean_end(run, log);
        EXPECT_NE(log.count(std::string("捕获方式=") + methods.capture), 0u) << log.text();
        EXPECT_EQ(log.count("游戏窗口已关闭"), 1u) << log.text();
    }
}

}  // namespace
}  // namespace kestrow::test
