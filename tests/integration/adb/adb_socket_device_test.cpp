// Screenshots and taps through the real adb server's socket to the simulated device,
// and the adb program taking over when the server has gone away.
#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "core/adb/adb_client.h"
#include "tests/integration/adb/recording_adb.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::LogCapture;
using test::PrivateAdbServer;
using test::RecordingAdb;

std::vector<nlohmann::json> taps_on(const GameSim& sim) {
    std::vector<nlohmann::json> result;
    for (auto& e : sim.events())
        if (e.value("event", "") == "tap") result.push_back(e);
    return result;
}

bool connected_through_adb(const GameSim& sim) {
    const auto done = adb::connect_emulators({sim.adb_port()});
    return std::find(done.begin(), done.end(), sim.serial()) != done.end();
}

class AdbSocketDeviceTest : public ::testing::Test {
  protected:
    PrivateAdbServer server;
};

TEST_F(AdbSocketDeviceTest, ScreenshotsAndTapsGoThroughTheServersSocket) {
    GameSim sim({"--device-size", "2400x1080"});
    ASSERT_TRUE(sim.running()) << sim.output();
    ASSERT_TRUE(connected_through_adb(sim));
    // The same screen through the adb program, for comparison.
    const auto through_program = adb::run({"exec-out", "screencap", "-p"}, sim.serial(), 10);
    ASSERT_TRUE(through_program);
    const std::vector<uchar> bytes(through_program->stdout_bytes.begin(),
                                   through_program->stdout_bytes.end());
    const cv::Mat expected = cv::imdecode(bytes, cv::IMREAD_COLOR);
    ASSERT_FALSE(expected.empty());

    RecordingAdb program;
    const auto frame = adb::screencap(sim.serial());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), cv::Size(2400, 1080));
    EXPECT_EQ(cv::norm(*frame, expected, cv::NORM_INF), 0.0);

    adb::tap(sim.serial(), 1200, 540);
    const auto seen = taps_on(sim);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["tap"], nlohmann::json::array({960, 540}));  // in the 1920x1080 scene

    // A serial the server does not know is refused by the server, not tried again.
    EXPECT_FALSE(adb::screencap("127.0.0.1:1"));
    EXPECT_EQ(program.calls(), "") << "no adb program was started";
}

// The server is gone (killed, crashed): the next command finds no server and is handed
// to the adb program, which starts a new server as it always does. The new server has
// not met the network device yet, so that command misses; once the device is connected
// again, commands go through the socket once more.
TEST_F(AdbSocketDeviceTest, AServerThatWentAwayIsStartedAgainThroughTheProgram) {
    GameSim sim({"--device-size", "2400x1080"});
    ASSERT_TRUE(sim.running()) << sim.output();
    ASSERT_TRUE(connected_through_adb(sim));
    ASSERT_TRUE(adb::screencap(sim.serial()));

    adb::run({"kill-server"}, {}, 10);
    for (int i = 0; i < 50 && adb::port_open(adb::kEmulatorHost, server.port()); ++i)
        QThread::msleep(100);
    LogCapture log;
    EXPECT_FALSE(adb::screencap(sim.serial()));
    EXPECT_TRUE(log.contains("DEBUG [adb] adb 服务连接失败("))
        << fmt::format("{}", fmt::join(log.messages(), "\n"));
    EXPECT_TRUE(adb::port_open(adb::kEmulatorHost, server.port(), 2.0)) << "the program started a server";

    ASSERT_TRUE(connected_through_adb(sim));
    log.clear();
    RecordingAdb program;
    const auto frame = adb::screencap(sim.serial());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cols, 2400);
    EXPECT_FALSE(log.contains("adb 服务连接失败"));
    EXPECT_EQ(program.calls(), "");
}

}  // namespace
}  // namespace kestrow
