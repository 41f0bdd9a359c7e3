#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include "core/adb/adb_client.h"
#include "core/input/input_simulator.h"
#include "core/screencap/adb_screencap_backend.h"
#include "core/screencap/screen_capturer.h"
#include "core/window/target_selection.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::LogCapture;
using test::PrivateAdbServer;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool is_blank(const Frame& frame) {
    return cv::countNonZero(frame.reshape(1)) == 0;
}

std::vector<nlohmann::json> taps(const GameSim& sim) {
    std::vector<nlohmann::json> result;
    for (auto& e : sim.events()) {
        if (e.value("event", "") == "tap") result.push_back(e);
    }
    return result;
}

class AdbDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { select_window(std::nullopt); }
    void TearDown() override { select_window(std::nullopt); }
    // Connects the simulator's device through the real adb.
    void connect(GameSim& sim) {
        ASSERT_TRUE(sim.running()) << sim.output();
        ASSERT_TRUE(contains(adb::connect_emulators({sim.adb_port()}), sim.serial()));
    }
    PrivateAdbServer server;
};

TEST_F(AdbDeviceTest, PortSweepFindsAndConnectsTheDevice) {
    GameSim sim({"--device-size", "2400x1080"});
    ASSERT_TRUE(sim.running()) << sim.output();
    LogCapture log;
    const auto connected = adb::connect_emulators();
    EXPECT_TRUE(contains(connected, sim.serial()));
    EXPECT_TRUE(log.contains("INFO [adb] 已连接模拟器: "));
    EXPECT_TRUE(contains(adb::list_devices(), sim.serial()));
}

TEST_F(AdbDeviceTest, DiscoveryListsTheDeviceAndResolvingAdoptsIt) {
    GameSim sim({"--device-size", "2400x1080"});
    ASSERT_TRUE(sim.running()) << sim.output();
    set_providers({std::make_shared<AdbDeviceProvider>()});
    const auto targets = discover_windows();
    set_providers({});
    const bool listed = std::any_of(targets.begin(), targets.end(), [&](const WindowTarget& t) {
        return t == WindowTarget{0, sim.serial(), "adb", "ADB设备", sim.serial()};
    });
    EXPECT_TRUE(listed);
}

TEST_F(AdbDeviceTest, PhoneSizedScreenshotBecomesABaseFrameAndTapsMapBack) {
    GameSim sim({"--device-size", "2400x1080"});
    connect(sim);
    select_window(WindowTarget{0, sim.serial(), "adb", "ADB设备", sim.serial()});

    ScreenCapturer capturer("adb");
    capturer.set_device(*get_selected_device());
    const Frame frame = capturer.capture_game_area();
    EXPECT_EQ(frame.cols, 1920);
    EXPECT_EQ(frame.rows, 1080);
    EXPECT_FALSE(is_blank(frame));
    auto& backend = dynamic_cast<screencap::AdbScreencapBackend&>(capturer.backend());
    EXPECT_EQ(backend.device_size(), (Size{2400, 1080}));

    const Point device = capturer.game_to_screen(960, 540);
    EXPECT_EQ(device, (Point{1200, 540}));
    InputSimulator input("adb");
    input.click_at(device.x, device.y);
    const auto seen = taps(sim);
    ASSERT_EQ(seen.size(), 1u);
    // The simulator reports taps in its 1920x1080 scene: device (1200, 540) is (960, 540).
    EXPECT_EQ(seen[0]["tap"], nlohmann::json::array({960, 540}));
}

struct FaultCase {
    const char* fault;
    const char* logged;  // the line that explains the miss
};

class AdbFaultTest : public AdbDeviceTest, public ::testing::WithParamInterface<FaultCase> {};

// Each fault hits the first screenshot only: that one is a blank frame with a logged
// miss. A dropped connection leaves the device offline until it is connected again,
// so the next screenshot is taken once adb lists the device again. Whether adb has
// noticed the drop when the first miss asks for its list depends on the machine's
// load; the captures meanwhile are what connects a device that adb dropped after that.
TEST_P(AdbFaultTest, FaultyScreenshotIsABlankFrameAndTheNextOneWorks) {
    GameSim sim({"--device-size", "2400x1080", "--fault", QString(GetParam().fault) + "@1"});
    connect(sim);
    ScreenCapturer capturer("adb");
    capturer.set_device(sim.serial());
    LogCapture log;
    const Frame first = capturer.capture_game_area();
    EXPECT_EQ(first.cols, 1920);
    EXPECT_TRUE(is_blank(first));
    EXPECT_TRUE(log.contains(GetParam().logged)) << fmt::format("{}", fmt::join(log.messages(), "\n"));
    EXPECT_TRUE(log.contains("DEBUG [adb] 截图失败，返回空白帧"));
    QElapsedTimer waited;
    waited.start();
    while (!contains(adb::list_devices(), sim.serial()) && waited.elapsed() < 30000) {
        QThread::msleep(500);
        (void)capturer.capture_game_area();
    }
    ASSERT_TRUE(contains(adb::list_devices(), sim.serial())) << "the device never came back";
    const Frame second = capturer.capture_game_area();
    EXPECT_FALSE(is_blank(second));
}

INSTANTIATE_TEST_SUITE_P(Faults, AdbFaultTest,
                         ::testing::Values(FaultCase{"corrupt-png", "DEBUG [adb] 截屏解码失败 (serial="},
                                           FaultCase{"drop-screencap", "DEBUG [adb] 截屏解码失败 (serial="},
                                           FaultCase{"stall-screencap",
                                                     "WARNING adb 命令超时: exec-out screencap -p"}),
                         [](const auto& info) {
                             std::string name = info.param.fault;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(AdbDeviceTest, DeviceKilledMidRunGivesBlankFramesAndLostTaps) {
    GameSim sim({"--device-size", "2400x1080"});
    connect(sim);
    select_window(WindowTarget{0, sim.serial(), "adb", "ADB设备", sim.serial()});
    ScreenCapturer capturer("adb");
    capturer.set_device(sim.serial());
    InputSimulator input("adb");
    EXPECT_FALSE(is_blank(capturer.capture_game_area()));

    sim.kill();
    LogCapture log;
    const Frame frame = capturer.capture_game_area();
    EXPECT_TRUE(is_blank(frame));
    EXPECT_EQ(frame.cols, 1920);
    EXPECT_TRUE(log.contains("DEBUG [adb] 截图失败，返回空白帧"));
    input.click_at(10, 10);  // returns; the tap is lost
    // The mapping stays on the last known device size.
    EXPECT_EQ(capturer.game_to_screen(960, 540), (Point{1200, 540}));
}

}  // namespace
}  // namespace kestrow
