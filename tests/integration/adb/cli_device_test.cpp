#include <gtest/gtest.h>

#include <QProcess>

#include <opencv2/imgcodecs.hpp>

#include "core/adb/adb_client.h"
#include "tests/support/gamesim_process.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using test::GameSim;
using test::PrivateAdbServer;
using test::TempDir;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result cli(const QStringList& args) {
    QProcess process;
    process.start(KESTROW_CLI, args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// What an operator does with the companion against a device: list, capture, tap.
TEST(CliDeviceTest, DevicesCaptureAndTapThroughTheRealAdb) {
    PrivateAdbServer server;
    GameSim sim({"--device-size", "2400x1080"});
    ASSERT_TRUE(sim.running()) << sim.output();
    TempDir dir;

    Result devices = cli({"devices"});
    EXPECT_EQ(devices.status, 0) << devices.err;
    EXPECT_NE(devices.out.find(sim.serial() + " \u00b7 ADB设备"), std::string::npos) << devices.out;
    // devices takes --json (and no option of another command).
    Result listed = cli({"devices", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    bool found = false;
    for (const auto& t :
         nlohmann::json::parse(listed.out, nullptr, false).value("targets", nlohmann::json::array()))
        found |= t.value("device_id", "") == sim.serial();
    EXPECT_TRUE(found) << listed.out;
    Result refused = cli({"devices", "--find", "x"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--find is not an option of devices"), std::string::npos) << refused.err;

    const std::string png = (dir.path() / "frame.png").string();
    Result capture =
        cli({"capture", QString::fromStdString(png), "--device", QString::fromStdString(sim.serial())});
    EXPECT_EQ(capture.status, 0) << capture.err;
    EXPECT_EQ(capture.out, "1920x1080\n");
    const cv::Mat frame = cv::imread(png);
    EXPECT_EQ(frame.cols, 1920);
    EXPECT_EQ(frame.rows, 1080);

    Result tap = cli({"tap", "960", "540", "--device", QString::fromStdString(sim.serial()), "--json"});
    EXPECT_EQ(tap.status, 0) << tap.err;
    EXPECT_NE(tap.out.find("\"device\":[1200,540]"), std::string::npos) << tap.out;
    bool tapped = false;
    for (const auto& e : sim.events())
        tapped |= e.value("event", "") == "tap" && e["tap"] == nlohmann::json::array({960, 540});
    EXPECT_TRUE(tapped);
}

TEST(CliDeviceTest, UnknownDeviceIsAnErrorNotABlankPicture) {
    PrivateAdbServer server;
    TempDir dir;
    const std::string png = (dir.path() / "frame.png").string();
    Result capture = cli({"capture", QString::fromStdString(png), "--device", "127.0.0.1:1"});
    EXPECT_EQ(capture.status, 1);
    EXPECT_NE(capture.err.find("the frame is black"), std::string::npos) << capture.err;
    Result tap = cli({"tap", "1", "2", "--device", "127.0.0.1:1"});
    EXPECT_EQ(tap.status, 1);
    EXPECT_NE(tap.err.find("nothing tapped"), std::string::npos) << tap.err;
}

}  // namespace
}  // namespace kestrow
