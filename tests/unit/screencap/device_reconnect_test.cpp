// A dropped adb device: the loss said once, reconnects spaced out, the recovery said
// once, and screenshots taken again as soon as the device answers.
#include <gtest/gtest.h>

#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "core/config/paths.h"
#include "core/screencap/adb_screencap_backend.h"
#include "core/screencap/device_reconnect.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_adb_server.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using screencap::AdbScreencapBackend;
using screencap::DeviceReconnect;
using test::LogCapture;
using test::TempDir;

// A stand-in adb at bin/adb/adb: it records its arguments, lists what devices.txt holds
// and hands out screen.png while that file exists.
constexpr const char* kStandInAdb = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls.log"
case "$1 $2 $3" in
  "devices "*) printf 'List of devices attached\n'; cat "$dir/devices.txt" 2>/dev/null ;;
  "-s "*" exec-out") cat "$dir/screen.png" 2>/dev/null ;;
esac
exit 0
)";

constexpr const char* kSerial = "127.0.0.1:5560";

class DeviceReconnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bin = program.path() / "bin" / "adb";
        program.write("bin/adb/adb", kStandInAdb);
        std::filesystem::permissions(bin / "adb", std::filesystem::perms::owner_all);
        set_base_dir(program.path());
    }
    void TearDown() override { set_base_dir({}); }

    void device_present(bool present) {
        std::error_code ignored;
        if (!present) {
            std::filesystem::remove(bin / "devices.txt", ignored);
            std::filesystem::remove(bin / "screen.png", ignored);
            return;
        }
        std::ofstream(bin / "devices.txt") << kSerial << "\tdevice\n";
        std::vector<uchar> png;
        cv::imencode(".png", cv::Mat(1080, 2400, CV_8UC3, cv::Scalar(1, 2, 3)), png);
        std::ofstream(bin / "screen.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // The adb command lines run since the last call, without the screenshots.
    std::vector<std::string> commands() {
        std::vector<std::string> lines;
        std::ifstream in(bin / "calls.log");
        std::string line;
        while (std::getline(in, line))
            if (line.find("exec-out") == std::string::npos) lines.push_back(line);
        std::error_code ignored;
        std::filesystem::remove(bin / "calls.log", ignored);
        return lines;
    }
    AdbScreencapBackend backend() {
        AdbScreencapBackend made(
            DeviceReconnect(RetryThrottle(DeviceReconnect::kRetrySeconds, [this] { return now; })));
        made.set_device(kSerial);
        return made;
    }

    test::NoAdbServer no_server;  // device commands go to the stand-in
    TempDir program;
    std::filesystem::path bin;
    double now = 50.0;
};

TEST(DeviceSerialTest, OnlyHostAndPortSerialsAreReconnected) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1:5560", true}, {"192.168.1.20:5555", true}, {"localhost:62001", true},
        {"emulator-5554", false}, {"R58M12345", false},        {"host:", false},
        {":5555", false},         {"host:55a5", false},        {"", false}};
    for (const auto& [serial, network] : cases)
        EXPECT_EQ(DeviceReconnect::is_network_serial(serial), network) << serial;
}

TEST_F(DeviceReconnectTest, LostDeviceIsReconnectedAtSpacedAttemptsAndTakenBackWhenItAnswers) {
    device_present(true);
    AdbScreencapBackend capture = backend();
    ASSERT_TRUE(capture.grab());
    commands();

    device_present(false);
    LogCapture log;
    EXPECT_FALSE(capture.grab());
    EXPECT_EQ(commands(), (std::vector<std::string>{"devices", std::string("disconnect ") + kSerial,
                                                    std::string("connect ") + kSerial}));
    // The turns that follow within the interval only try the screenshot.
    now += 1.0;
    EXPECT_FALSE(capture.grab());
    EXPECT_TRUE(commands().empty());
    now += 1.0;
    EXPECT_FALSE(capture.grab());
    EXPECT_EQ(commands().size(), 3u);
    EXPECT_EQ(log.count("ADB 设备已断开"), 1u);
    EXPECT_TRUE(log.contains(std::string("WARNING ADB 设备已断开: ") + kSerial + "，将尝试重新连接"));

    device_present(true);
    const auto frame = capture.grab();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cols, 2400);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(log.contains(std::string("INFO ADB 设备已恢复: ") + kSerial));
    ASSERT_TRUE(capture.grab());
    EXPECT_EQ(log.count("ADB 设备已恢复"), 1u);
}

TEST_F(DeviceReconnectTest, FailedScreenshotOfAListedDeviceIsNoLoss) {
    device_present(true);
    std::error_code ignored;
    std::filesystem::remove(bin / "screen.png", ignored);
    AdbScreencapBackend capture = backend();
    LogCapture log;
    EXPECT_FALSE(capture.grab());
    EXPECT_EQ(commands(), std::vector<std::string>{"devices"});
    EXPECT_FALSE(log.contains("断开"));
}

TEST_F(DeviceReconnectTest, UsbDeviceIsWaitedForWithoutAConnect) {
    LogCapture log;
    DeviceReconnect reconnect(RetryThrottle(DeviceReconnect::kRetrySeconds, [this] { return now; }));
    reconnect.after_failure("R58M12345");
    EXPECT_EQ(commands(), std::vector<std::string>{"devices"});
    EXPECT_TRUE(reconnect.lost());
    EXPECT_TRUE(log.contains("ADB 设备已断开: R58M12345"));
    reconnect.after_success("R58M12345");
    EXPECT_FALSE(reconnect.lost());
    EXPECT_TRUE(log.contains("INFO ADB 设备已恢复: R58M12345"));
}

}  // namespace
}  // namespace kestrow
