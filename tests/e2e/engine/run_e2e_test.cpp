// kestrow-cli run against the simulated game, through the real adb with a private
// adb server: runs are farmed without a stray tap, and the run stops cleanly.
#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

const QString kBin = program_dir();

// A program folder as the simulated game exports it, with shorter waits after a
// click so that a run takes fewer seconds.
void export_program_folder(const TempDir& dir) {
    ASSERT_TRUE(test::export_program_folder(
        dir.path(), [](nlohmann::ordered_json& config) { config["timing"]["post_click_wait"] = 0.3; }));
}

// Like the game, the simulated game takes no input for a second after each screen
// change; taps that arrive meanwhile are absorbed.
const QStringList kTransitions = {"--transition-seconds", "1"};

struct CliResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

TEST(RunEndToEnd, FarmsThreeCompleteRunsThroughAdbWithoutAStrayTap) {
    TempDir dir;
    export_program_folder(dir);
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log, QStringList{"--floors", "1", "--advance-seconds", "1"} + kTransitions);
    ASSERT_FALSE(device.serial().empty()) << "the simulated device did not start";

    QProcess cli;
    cli.setProcessEnvironment(device.env());
    cli.start(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--device",
               QString::fromStdString(device.serial()), "--max-runs", "3", "--seconds", "600", "--json"});
    // The run's own time limit ends it when the simulated game stops answering (it
    // leaves room for the transitions on a loaded machine); the wait here only guards
    // against a run that ignores it.
    ASSERT_TRUE(cli.waitForFinished(660 * 1000)) << "the run did not stop";
    const std::string out = cli.readAllStandardOutput().toStdString();
    const std::string err = cli.readAllStandardError().toStdString();
    ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(cli.exitCode(), 0) << err;

    const auto counters = nlohmann::json::parse(out);
    EXPECT_EQ(counters["runs"], 3) << out;
    EXPECT_NE(err.find("锁定 ADB 设备: " + device.serial() + " 捕获方式=adb"), std::string::npos) << err;
    EXPECT_NE(err.find("=== 运行结束 ==="), std::string::npos);
    EXPECT_EQ(err.find("运行错误"), std::string::npos) << err;

    // Every tap off the controls must be one aimed at a screen the game had already
    // left (test::aimed_strays says which ones are not).
    const auto events = read_events(event_log);
    int taps = 0, absorbed = 0, back_to_menu = 0;
    nlohmann::json game_counters;
    for (const auto& e : events) {
        if (e.contains("counters")) game_counters = e["counters"];
        if (e["event"] == "tap") {
            ++taps;
            if (e.value("absorbed", false)) ++absorbed;
        }
        if (e.contains("transition") && e["transition"].is_object() && e["transition"]["to"] == "main_menu" &&
            e["transition"]["from"] != "main_menu")
            ++back_to_menu;
    }
    EXPECT_GT(taps, absorbed);
    EXPECT_EQ(aimed_strays(events), "");
    std::printf("taps: %d, absorbed by transitions: %d\n", taps, absorbed);
    EXPECT_GE(back_to_menu, 3) << "complete runs";
    // The run's counters agree with the game's own.
    EXPECT_EQ(counters["runs"], game_counters["runs"]);
    EXPECT_EQ(counters["battles"], game_counters["battles"]);
}

TEST(RunEndToEnd, InterruptStopsAtTheHeadOfTheNextTurn) {
    TempDir dir;
    export_program_folder(dir);
    SimulatedDevice device(dir / "events.jsonl", kTransitions);
    ASSERT_FALSE(device.serial().empty());

    QProcess cli;
    cli.setProcessEnvironment(device.env());
    cli.start(kBin + "/kestrow-cli", {"--base", QString::fromStdString(dir.path().string()), "run",
                                      "--device", QString::fromStdString(device.serial())});
    std::string out;
    while (out.find("状态 无 -> ") == std::string::npos && cli.waitForReadyRead(120000))
        out += cli.readAllStandardOutput().toStdString();
    ASSERT_NE(out.find("状态 无 -> "), std::string::npos) << "no turn ran: " << out;
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(120000));
    out += cli.readAllStandardOutput().toStdString();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_NE(out.find("收到中断信号"), std::string::npos) << out;
    EXPECT_NE(out.find("=== 运行结束 ==="), std::string::npos) << out;
    EXPECT_NE(out.find("runs: "), std::string::npos) << out;
    // A log file of this start was written beside the program.
    EXPECT_TRUE(std::filesystem::exists(dir / "logs"));
}

// Limits that can't be honoured are refused before anything runs: a fraction of a
// run would otherwise become "no limit".
TEST(RunEndToEnd, UnusableLimitsAreRefused) {
    TempDir dir;
    const QStringList cases[] = {{"--max-runs", "0.5"}, {"--max-runs", "0"},  {"--max-runs", "99999999999"},
                                 {"--seconds", "-1"},   {"--seconds", "nan"}, {"--seconds", "inf"}};
    for (const auto& limit : cases) {
        QProcess cli;
        cli.start(kBin + "/kestrow-cli",
                  QStringList{"--base", QString::fromStdString(dir.path().string()), "run"} + limit);
        ASSERT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 2) << limit.join(' ').toStdString();
        EXPECT_TRUE(cli.readAllStandardError().contains(limit[0].toUtf8())) << limit.join(' ').toStdString();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
}

TEST(RunEndToEnd, MissingRequiredKeyFailsBeforeBinding) {
    TempDir dir;
    dir.write("config.json", R"({"game": {"resolution": [1920, 1080]}, "click_points": {}, "card_hand": {},
                                 "combat": {}})");
    QProcess cli;
    cli.start(kBin + "/kestrow-cli",
              {"--base", QString::fromStdString(dir.path().string()), "run", "--json"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 1);
    const auto counters = nlohmann::json::parse(cli.readAllStandardOutput().toStdString());
    EXPECT_NE(counters["error"].get<std::string>().find("timing"), std::string::npos);
}

}  // namespace
}  // namespace kestrow::test
