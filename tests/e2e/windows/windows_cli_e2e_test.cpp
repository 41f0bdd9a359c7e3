// kestrow-cli.exe of the portable Windows folder under Wine, farming the simulated game
// through the Linux adb server's socket (Wine cannot start the Linux adb program), from a
// program folder whose name holds Chinese characters: runs complete without a stray tap,
// the log goes to logs/, and a hung game is pictured in debug/ and restarted through adb.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e/windows/windows_program.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_prefix.h"

namespace kestrow::test {
namespace {

// One prefix for the suite: a Wine start costs seconds.
class WindowsCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (portable_folder().empty()) return;
        prefix_ = std::make_unique<WinePrefix>();
        if (!prefix_->start(setup_error_)) prefix_.reset();
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        if (portable_folder().empty())
            GTEST_SKIP() << "KESTROW_WINDOWS_PROGRAM names no portable folder (scripts/test windows sets it)";
        ASSERT_TRUE(prefix_) << setup_error_;
    }

    static inline std::unique_ptr<WinePrefix> prefix_;
    static inline std::string setup_error_;
};

// The files in `folder` whose names match `pattern`.
std::vector<std::filesystem::path> files_matching(const std::filesystem::path& folder,
                                                  const std::string& pattern) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (std::regex_match(entry.path().filename().string(), std::regex(pattern)))
            found.push_back(entry.path());
    return found;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(WindowsCli, FarmsTwoCompleteRunsThroughTheAdbServersSocketWithoutAStrayTap) {
    TempDir dir;
    WindowsProgramFolder program;
    std::string error;
    ASSERT_TRUE(program.make(
        dir.path(), [](nlohmann::ordered_json& c) { c["timing"]["post_click_wait"] = 0.3; }, error))
        << error;
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log,
                           {"--floors", "1", "--advance-seconds", "1", "--transition-seconds", "1"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();

    const WineRun run = program.run_cli(*prefix_, device,
                                        {"run", "--device", QString::fromStdString(device.serial()),
                                         "--max-runs", "2", "--seconds", "400", "--json"},
                                        440);
    ASSERT_FALSE(run.hung_at_exit) << "kestrow-cli.exe did not exit after its run ended:\n" << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto counters = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(counters.is_discarded()) << run.out;
    EXPECT_EQ(counters["runs"], 2) << run.out;
    EXPECT_NE(run.err.find("锁定 ADB 设备: " + device.serial() + " 捕获方式=adb"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("=== 运行结束 ==="), std::string::npos);
    EXPECT_EQ(run.err.find("运行错误"), std::string::npos) << run.err;

    const TapReport taps = judge_taps(read_events(event_log));
    EXPECT_EQ(taps.strays, 0) << taps.stray_lines;
    EXPECT_GE(taps.back_to_menu, 2) << "complete runs";

    // The log file under the Chinese folder name holds the run's lines.
    const auto logs = files_matching(program.path() / "logs", R"(kestrow_\d{8}_\d{6}\.log)");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(read_all(logs[0]).find("=== 运行结束 ==="), std::string::npos);
}

TEST_F(WindowsCli, AHungGameIsPicturedInDebugAndRestartedThroughAdb) {
    TempDir dir;
    WindowsProgramFolder program;
    std::string error;
    ASSERT_TRUE(program.make(
        dir.path(),
        [](nlohmann::ordered_json& c) {
            c["timing"]["post_click_wait"] = 0.3;
            c["watchdog"] = {{"stuck_seconds", 6}, {"restart_package", "com.kestrow.gamesim"}};
        },
        error))
        << error;
    const auto event_log = dir / "events.jsonl";
    SimulatedDevice device(event_log,
                           {"--floors", "1", "--advance-seconds", "1", "--freeze-at", "room_select"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();

    const WineRun run = program.run_cli(*prefix_, device,
                                        {"run", "--device", QString::fromStdString(device.serial()),
                                         "--max-runs", "1", "--seconds", "300", "--json"},
                                        340);
    ASSERT_FALSE(run.hung_at_exit) << "kestrow-cli.exe did not exit after its run ended:\n" << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("WARNING 运行卡住: 状态 room_select 已 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("重启游戏 com.kestrow.gamesim"), std::string::npos) << run.err;

    // The hung screen's picture, written under the Chinese folder name, is a whole PNG.
    const auto pictures = files_matching(program.path() / "debug", R"(stuck_\d{8}_\d{6}\.png)");
    ASSERT_EQ(pictures.size(), 1u);
    const std::string png = read_all(pictures[0]);
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    bool stopped = false, launched = false;
    for (const auto& e : read_events(event_log)) {
        stopped = stopped || e["event"] == "force_stop";
        launched = launched || e["event"] == "launch";
    }
    EXPECT_TRUE(stopped && launched) << "the restart went through the adb server's shell";
}

}  // namespace
}  // namespace kestrow::test
