#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "core/adb/adb_client.h"
#include "core/config/paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_adb_server.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using test::LogCapture;
using test::read_text;
using test::TempDir;

// A stand-in adb at bin/adb/adb under a temporary program folder: it records its
// arguments and answers from files the test writes beside it.
constexpr const char* kFakeAdb = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls.log"
if [ -f "$dir/stall" ]; then echo $$ > "$dir/pid"; exec sleep 60; fi
if [ -f "$dir/flood" ]; then exec head -c 50000000 /dev/zero; fi
case "$1 $2 $3" in
  "connect "*) port=${2##*:}; [ -f "$dir/connect-$port.txt" ] && cat "$dir/connect-$port.txt" ;;
  "devices "*) cat "$dir/devices.txt" ;;
  "-s "*" exec-out") cat "$dir/screen.png" ;;
esac
exit 3
)";

class AdbClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bin = program.path() / "bin" / "adb";
        program.write("bin/adb/adb", kFakeAdb);
        std::filesystem::permissions(bin / "adb", std::filesystem::perms::owner_all);
        set_base_dir(program.path());
    }
    void TearDown() override { set_base_dir({}); }
    void answer(const std::string& name, const std::string& bytes) {
        std::ofstream(bin / name, std::ios::binary) << bytes;
    }
    std::string calls() const {
        std::error_code error;
        return std::filesystem::exists(bin / "calls.log", error) ? read_text(bin / "calls.log")
                                                                 : std::string();
    }
    test::NoAdbServer no_server;  // device commands go to the stand-in
    TempDir program;
    std::filesystem::path bin;
};

std::string png_bytes(int width, int height) {
    cv::Mat image(height, width, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    std::vector<uchar> buffer;
    cv::imencode(".png", image, buffer);
    return std::string(buffer.begin(), buffer.end());
}

TEST(AdbDevicesTest, ParsesOnlyDevicesInTheDeviceState) {
    struct Case {
        std::string output;
        std::vector<std::string> serials;
    };
    const std::vector<Case> cases = {
        {"List of devices attached\n", {}},
        {"List of devices attached", {}},
        {"emulator-5554\tdevice\n", {}},  // the first line is dropped even when it looks like a device
        {"List of devices attached\nemulator-5554\tdevice\n127.0.0.1:5555\tdevice\n\n",
         {"emulator-5554", "127.0.0.1:5555"}},
        {"List of devices attached\nabc\toffline\nxyz\tunauthorized\nlonely\n  spaced    device  \n",
         {"spaced"}},
        {"List of devices attached\r\nR58M\tdevice\r\nx\tDevice\r\n", {"R58M"}},
        {"List of devices attached\nusb1\tdevice usb:1-1 product:x model:y\n", {"usb1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adb::parse_devices_output(c.output), c.serials) << c.output;
}

TEST_F(AdbClientTest, FindsTheProgramFolderCopyFirst) {
    EXPECT_EQ(adb::adb_path(), path_to_utf8(bin / "adb"));
    set_base_dir(program.path() / "elsewhere");
    EXPECT_EQ(adb::adb_path(), "adb");
}

TEST_F(AdbClientTest, RunPutsTheSerialFirstAndReturnsAnyExitStatus) {
    auto done = adb::run({"shell", "echo", "1"}, "emulator-5554");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exit_code, 3);
    adb::run({"devices"});
    EXPECT_EQ(calls(), "-s emulator-5554 shell echo 1\ndevices\n");
}

TEST_F(AdbClientTest, TimeOutKillsTheChildAndLogsTheArguments) {
    answer("stall", "");
    LogCapture log;
    EXPECT_FALSE(adb::run({"exec-out", "screencap", "-p"}, "dev", 1));
    EXPECT_TRUE(log.contains("WARNING adb 命令超时: exec-out screencap -p"));
    const pid_t pid = std::stoi(read_text(bin / "pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(AdbClientTest, AStopEndsTheProgramAtOnce) {
    answer("stall", "");
    LogCapture log;
    QElapsedTimer since;
    since.start();
    const adb::StopScope stop([&] { return since.elapsed() >= 300; });
    EXPECT_FALSE(adb::run({"devices"}, {}, 15));
    EXPECT_LT(since.elapsed(), 3000);
    EXPECT_TRUE(log.contains("DEBUG [adb] 已停止，放弃 adb 命令: devices"));
    const pid_t pid = std::stoi(read_text(bin / "pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Once stopped, nothing more is started.
    std::filesystem::remove(bin / "calls.log");
    EXPECT_TRUE(adb::list_devices().empty());
    adb::tap("dev", 1, 2);
    EXPECT_EQ(calls(), "");
}

// A device whose screenshot never ends is cut off at the limit, the program ended, and
// said once for the device however often it happens.
TEST_F(AdbClientTest, AScreenshotPastTheLimitIsRefusedWithOneWarningPerDevice) {
    answer("flood", "");
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(
            adb::screencap("flood-1", i == 1 ? adb::ScreencapFormat::Raw : adb::ScreencapFormat::Png));
    }
    EXPECT_EQ(log.count("WARNING ADB 截屏被拒绝 (serial=flood-1): 截屏数据超过 40 MiB 上限"), 1u)
        << fmt::format("{}", fmt::join(log.messages(), "\n"));
    EXPECT_FALSE(adb::screencap("flood-2"));
    EXPECT_EQ(log.count("WARNING ADB 截屏被拒绝"), 2u);
}

TEST_F(AdbClientTest, MissingAdbLogsOnceAndEveryOperationIsEmpty) {
    set_base_dir(program.path() / "elsewhere");
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", program.path().c_str(), 1);
    LogCapture log;
    EXPECT_FALSE(adb::run({"devices"}));
    EXPECT_TRUE(adb::list_devices().empty());
    EXPECT_FALSE(adb::screencap("dev"));
    adb::tap("dev", 1, 2);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(log.count("ERROR 未找到 adb 可执行文件，请确认 bin/adb/adb.exe 存在"), 4u);
}

TEST_F(AdbClientTest, ListDevicesReadsTheDevicesCommand) {
    answer("devices.txt", "List of devices attached\nemulator-5554\tdevice\nbad\toffline\n");
    EXPECT_EQ(adb::list_devices(), std::vector<std::string>{"emulator-5554"});
    EXPECT_EQ(calls(), "devices\n");
}

TEST_F(AdbClientTest, ScreencapDecodesPngAndDropsAlpha) {
    answer("screen.png", png_bytes(240, 108));
    auto frame = adb::screencap("emulator-5554");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cols, 240);
    EXPECT_EQ(frame->rows, 108);
    EXPECT_EQ(frame->type(), CV_8UC3);
    EXPECT_EQ(frame->at<cv::Vec3b>(5, 5), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(calls(), "-s emulator-5554 exec-out screencap -p\n");
}

TEST_F(AdbClientTest, BrokenScreenshotsAreACleanMiss) {
    const std::string png = png_bytes(240, 108);
    struct Case {
        std::string bytes;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"", false},                                  // nothing at all: no decode attempted
        {png.substr(0, png.size() / 2), true},        // connection dropped halfway
        {"\x89PNG\r\n\x1a\n garbage garbage", true},  // corrupt
        {"error: device offline\n", true},
    };
    for (const auto& c : cases) {
        answer("screen.png", c.bytes);
        LogCapture log;
        EXPECT_FALSE(adb::screencap("dev-1"));
        EXPECT_EQ(log.count("DEBUG [adb] 截屏解码失败 (serial=dev-1)"), c.logged ? 1u : 0u);
    }
}

int open_files() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Only a PNG is decoded (found by the fuzz target): OpenCV reads an HDR picture through a
// temporary file and leaked one descriptor per screenshot whose header was broken.
TEST(ScreencapDecode, OnlyAPngIsDecodedAndBrokenOnesLeakNothing) {
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), jpeg));
    EXPECT_TRUE(adb::decode_screencap(png_bytes(24, 10)));
    EXPECT_FALSE(adb::decode_screencap(std::string(jpeg.begin(), jpeg.end())));
    EXPECT_FALSE(adb::decode_screencap(""));
    const std::string broken_hdr("#?RGBEv/1\x01\n`\x82/\x00\x9aGBEv/", 21);
    const int before = open_files();
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(adb::decode_screencap(broken_hdr));
    EXPECT_EQ(open_files(), before);
}

TEST_F(AdbClientTest, EmptySerialMakesNoCall) {
    LogCapture log;
    EXPECT_FALSE(adb::screencap(""));
    adb::tap("", 3, 4);
    EXPECT_TRUE(log.contains("WARNING ADB 点击被忽略：未绑定设备"));
    EXPECT_EQ(calls(), "");
}

TEST_F(AdbClientTest, TapSendsDecimalDevicePixels) {
    adb::tap("127.0.0.1:5555", 1200, 540);
    EXPECT_EQ(calls(), "-s 127.0.0.1:5555 shell input tap 1200 540\n");
}

TEST_F(AdbClientTest, PortProbeSeesListeningAndClosedPorts) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int open_port = server.serverPort();
    EXPECT_TRUE(adb::port_open("127.0.0.1", open_port));
    server.close();
    EXPECT_FALSE(adb::port_open("127.0.0.1", open_port));
}

TEST_F(AdbClientTest, ConnectEmulatorsConnectsOnlyOpenPortsInPortOrder) {
    QTcpServer first, second, third;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(third.listen(QHostAddress::LocalHost, 0));
    std::vector<int> open = {first.serverPort(), second.serverPort(), third.serverPort()};
    std::sort(open.begin(), open.end());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int closed_port = closed.serverPort();
    closed.close();

    answer("connect-" + std::to_string(open[0]) + ".txt",
           "already CONNECTED to 127.0.0.1:" + std::to_string(open[0]));
    answer("connect-" + std::to_string(open[1]) + ".txt", "failed to connect to 127.0.0.1");
    answer("connect-" + std::to_string(open[2]) + ".txt",
           "connected to 127.0.0.1:" + std::to_string(open[2]) + "\n");

    LogCapture log;
    const auto connected = adb::connect_emulators({open[2], closed_port, open[0], open[1]});
    const std::string a = "127.0.0.1:" + std::to_string(open[0]);
    const std::string c = "127.0.0.1:" + std::to_string(open[2]);
    EXPECT_EQ(connected, (std::vector<std::string>{c, a}));  // the list's order, not the port numbers'
    EXPECT_EQ(calls(),
              "connect " + c + "\nconnect " + a + "\nconnect 127.0.0.1:" + std::to_string(open[1]) + "\n");
    EXPECT_TRUE(log.contains("INFO [adb] 已连接模拟器: " + c + ", " + a));
}

TEST_F(AdbClientTest, NoOpenPortMeansNoAdbCallAndNoInfoLine) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int port = closed.serverPort();
    closed.close();
    LogCapture log;
    EXPECT_TRUE(adb::connect_emulators({port}).empty());
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(log.count("已连接模拟器"), 0u);
}

}  // namespace
}  // namespace kestrow
