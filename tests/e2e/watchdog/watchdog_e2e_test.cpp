// The progress watchdog against the simulated game through the real adb: a game that
// hangs is noticed, pictured and restarted, and the farming goes on; a long animated
// battle is never taken for a hang. Also the measurement behind the frame threshold,
// on the device's own screenshots.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/adb/adb_client.h"
#include "core/engine/progress_watchdog.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

using engine::ProgressWatchdog;

constexpr int kStuckSeconds = 6;
constexpr const char* kPackage = "com.kestrow.gamesim";

const QString kBin = program_dir();

void export_with_watchdog(const TempDir& dir) {
    ASSERT_TRUE(test::export_program_folder(dir.path(), [](nlohmann::ordered_json& config) {
        config["timing"]["post_click_wait"] = 0.3;
        config["watchdog"] = {{"stuck_seconds", kStuckSeconds}, {"restart_package", kPackage}};
    }));
}

struct CliRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// kestrow-cli run on the device; its own --seconds ends it, the wait only guards
// against a run that ignores that.
CliRun run_cli(const TempDir& dir, const SimulatedDevice& device, const QStringList& limits) {
    QProcess cli;
    cli.setProcessEnvironment(device.env());
    cli.start(kBin + "/kestrow-cli",
              QStringList{"--base", QString::fromStdString(dir.path().string()), "run", "--device",
                          QString::fromStdString(device.serial()), "--json"} +
                  limits);
    CliRun result;
    if (!cli.waitForFinished(420 * 1000)) {
        cli.kill();
        cli.waitForFinished(5000);
        ADD_FAILURE() << "the run did not stop";
        return result;
    }
    result.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.out = cli.readAllStandardOutput().toStdString();
    result.err = cli.readAllStandardError().toStdString();
    return result;
}

const nlohmann::json* first_event(const std::vector<nlohmann::json>& events, const std::string& kind) {
    for (const auto& e : events)
        if (e["event"] == kind) return &e;
    return nullptr;
}

std::vector<std::filesystem::path> stuck_pictures(const TempDir& dir) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::exists(dir / "debug")) return found;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "debug"))
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(stuck_\d{8}_\d{6}\.png)")))
            found.push_back(entry.path());
    return found;
}

TEST(WatchdogEndToEnd, AHungGameIsPicturedRestartedThroughAdbAndFarmed) {
    TempDir dir;
    export_with_watchdog(dir);
    const auto event_log = dir / "events.jsonl";
    // The game hangs on the first room choice; two runs are asked for, so the second
    // one is played after the restart.
    SimulatedDevice device(event_log,
                           {"--floors", "1", "--advance-seconds", "1", "--freeze-at", "room_select"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();

    const CliRun run = run_cli(dir, device, {"--max-runs", "2", "--seconds", "300"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("WARNING 运行卡住: 状态 room_select 已 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("INFO 运行仍然卡住: 状态 room_select"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("重启游戏 ") + kPackage), std::string::npos);
    EXPECT_EQ(run.err.find("运行错误"), std::string::npos) << run.err;
    EXPECT_EQ(stuck_pictures(dir).size(), 1u) << "one picture of the hung screen";

    const auto events = read_events(event_log);
    const nlohmann::json* frozen = nullptr;
    for (const auto& e : events)
        if (e.contains("transition") && e["transition"].is_object() &&
            e["transition"]["to"] == "room_select") {
            frozen = &e;
            break;
        }
    const auto* stop = first_event(events, "force_stop");
    const auto* launch = first_event(events, "launch");
    ASSERT_TRUE(frozen && stop && launch) << "freeze, force-stop and launch in the event log";
    EXPECT_EQ((*stop)["package"], kPackage);
    EXPECT_EQ((*launch)["transition"]["to"], "main_menu");
    EXPECT_LE((*stop)["time"].get<double>(), (*launch)["time"].get<double>());

    // Farming went on: after the launch a whole run was played back to the main menu.
    int runs_after = 0;
    bool launched = false;
    for (const auto& e : events) {
        if (&e == launch) launched = true;
        if (launched && e.contains("transition") && e["transition"].is_object() &&
            e["transition"]["to"] == "main_menu" && e["transition"]["from"] != "main_menu" &&
            e["event"] != "launch")
            ++runs_after;
    }
    EXPECT_GE(runs_after, 1) << "no run was completed after the restart";
    const auto counters = nlohmann::json::parse(run.out);
    EXPECT_EQ(counters["runs"], 2) << run.out;

    // The reaction time, from the moment the game hung to its restart, on the game's clock.
    const double to_restart = (*stop)["time"].get<double>() - (*frozen)["time"].get<double>();
    RecordProperty("freeze_to_restart_seconds", std::to_string(to_restart));
    std::printf("[ measure ] frozen hang: restarted %.1f s after the game hung\n", to_restart);
    std::smatch warned;
    if (std::regex_search(run.err, warned, std::regex(R"(运行卡住: 状态 room_select 已 (\d+) 秒)")))
        RecordProperty("freeze_to_warning_seconds", warned[1].str());
    EXPECT_GE(to_restart, 2.0 * kStuckSeconds);
}

// A package name of 30,000 characters once ended the run with a segmentation fault at
// its start. It is refused with the reason, the run farms on, and when the game hangs
// the run ends saying the package is invalid (not that none is set).
TEST(WatchdogEndToEnd, AHugePackageNameIsRefusedAndTheEndLineSaysWhy) {
    TempDir dir;
    ASSERT_TRUE(test::export_program_folder(dir.path(), [](nlohmann::ordered_json& config) {
        config["timing"]["post_click_wait"] = 0.3;
        config["watchdog"] = {{"stuck_seconds", kStuckSeconds},
                              {"restart_package", "com." + std::string(30000, 'k')}};
    }));
    SimulatedDevice device(dir / "events.jsonl",
                           {"--floors", "1", "--advance-seconds", "1", "--freeze-at", "room_select"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();

    const CliRun run = run_cli(dir, device, {"--seconds", "120"});
    ASSERT_EQ(run.exit_code, 3) << "ended stuck: " << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("ERROR 配置项 watchdog.restart_package 不是有效的安卓包名（包名长 30004 "
                           "个字符，超过安卓的上限 223"),
              std::string::npos)
        << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("无法重启游戏（watchdog.restart_package 无效: 包名长 30004 个字符"),
              std::string::npos)
        << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("未设置 watchdog.restart_package"), std::string::npos);
    EXPECT_EQ(run.err.find(std::string(300, 'k')), std::string::npos) << "the name is never written out";
    EXPECT_EQ(run.err.find("已运行 120 秒"), std::string::npos) << "ended by the watchdog";
    for (const auto& e : read_events(dir / "events.jsonl"))
        EXPECT_NE(e["event"], "force_stop") << "nothing was sent to the device's shell";
}

// A hang whose picture moves (a busy spinner turns on the hung screen, its taps do
// nothing): the run's clicks change nothing, so it is stuck all the same, and the game
// is restarted within two periods.
TEST(WatchdogEndToEnd, AHangThatAnimatesIsRestartedWithinTwoPeriods) {
    TempDir dir;
    export_with_watchdog(dir);
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log, {"--floors", "1", "--advance-seconds", "1", "--freeze-at",
                                       "room_select", "--freeze-spinner"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();

    const CliRun run = run_cli(dir, device, {"--max-runs", "2", "--seconds", "300"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("WARNING 运行卡住: 状态 room_select 已 "), std::string::npos) << run.err;
    const auto events = read_events(event_log);
    const nlohmann::json* frozen = nullptr;
    int frozen_taps = 0;
    for (const auto& e : events) {
        if (!frozen && e.contains("transition") && e["transition"].is_object() &&
            e["transition"]["to"] == "room_select")
            frozen = &e;
        if (e.value("frozen", false)) ++frozen_taps;
    }
    const auto* stop = first_event(events, "force_stop");
    ASSERT_TRUE(frozen && stop) << "freeze and force-stop in the event log";
    const double to_restart = (*stop)["time"].get<double>() - (*frozen)["time"].get<double>();
    std::printf(
        "[ measure ] animated hang: restarted %.1f s after the game hung (%d taps on the hung screen)\n",
        to_restart, frozen_taps);
    RecordProperty("animated_hang_to_restart_seconds", std::to_string(to_restart));
    // Two periods, and a turn's length on either side.
    EXPECT_LE(to_restart, 2.0 * kStuckSeconds + 4.0);
    const auto counters = nlohmann::json::parse(run.out);
    EXPECT_EQ(counters["runs"], 2) << run.out;
}

TEST(WatchdogEndToEnd, ALongAnimatedBattleIsNeverTakenForAHang) {
    TempDir dir;
    export_with_watchdog(dir);
    const auto event_log = dir / "events.jsonl";
    // Each battle lasts 40 s, more than six stuck periods; the second floor offers
    // only fights, so at least one battle is played.
    SimulatedDevice device(event_log, {"--floors", "2", "--advance-seconds", "1", "--animated-battle", "40"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();

    const CliRun run = run_cli(dir, device, {"--max-runs", "1", "--seconds", "360"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("运行卡住"), std::string::npos) << run.err;
    EXPECT_TRUE(stuck_pictures(dir).empty());

    const auto events = read_events(event_log);
    EXPECT_EQ(first_event(events, "force_stop"), nullptr);
    // A battle that ran its whole length: entered, then over by itself 40 s later.
    double longest = 0.0, entered = -1.0;
    for (const auto& e : events) {
        if (!e.contains("transition") || !e["transition"].is_object()) continue;
        if (e["transition"]["to"] == "combat") entered = e["time"].get<double>();
        if (e["transition"]["from"] == "combat" && e["transition"]["to"] == "combat_victory" && entered >= 0)
            longest = std::max(longest, e["time"].get<double>() - entered);
    }
    EXPECT_GE(longest, 40.0) << "no battle was played to its end";
    const auto counters = nlohmann::json::parse(run.out);
    EXPECT_GE(counters["battles"].get<int>(), 1) << run.out;
}

// The changed cells the rule was chosen from, on screenshots that went the whole
// way (the game's picture, PNG through adb, decoded): consecutive captures 1.5 s apart
// of a hung screen and of an animated battle.
TEST(WatchdogEndToEnd, ScreenshotDifferencesOfAHungScreenAndAnAnimatedBattle) {
    struct Scene {
        const char* name;
        QStringList options;
    };
    const Scene scenes[] = {
        {"hung_menu", {"--freeze-at", "main_menu"}},
        {"animated_battle", {"--start", "combat", "--animated-battle", "600"}},
    };
    int hung_max = -1, battle_min = 1 << 20;
    for (const Scene& scene : scenes) {
        TempDir dir;
        SimulatedDevice device(dir / "events.jsonl", scene.options);
        ASSERT_FALSE(device.serial().empty()) << device.banner();
        qputenv("ANDROID_ADB_SERVER_PORT", device.env().value("ANDROID_ADB_SERVER_PORT").toUtf8());
        ASSERT_TRUE(adb::run({"connect", device.serial()}, {}, 10));
        cv::Mat previous;
        std::string measured;
        for (int i = 0; i < 6; ++i) {
            const auto shot = adb::screencap(device.serial());
            ASSERT_TRUE(shot) << "screenshot " << i;
            const cv::Mat thumb = ProgressWatchdog::thumbnail(*shot);
            if (!previous.empty()) {
                const int d = ProgressWatchdog::changed_cells(previous, thumb);
                measured += std::to_string(d) + " ";
                if (scene.name == std::string("hung_menu"))
                    hung_max = std::max(hung_max, d);
                else
                    battle_min = std::min(battle_min, d);
            }
            previous = thumb;
            QThread::msleep(1500);
        }
        RecordProperty(scene.name, measured);
        qunsetenv("ANDROID_ADB_SERVER_PORT");
    }
    EXPECT_EQ(hung_max, 0);
    EXPECT_GE(battle_min, ProgressWatchdog::kVisibleCells * 2);
}

}  // namespace
}  // namespace kestrow::test
