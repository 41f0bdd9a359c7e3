// One entry per device: names adb gives one device twice are told apart by the
// device's serial number and by an emulator's ports, against a stand-in adb program.
#include <gtest/gtest.h>

#include <fstream>

#include "core/adb/adb_client.h"
#include "core/adb/device_names.h"
#include "core/config/paths.h"
#include "tests/support/no_adb_server.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using test::TempDir;

// Answers "getprop ro.serialno" for SERIAL from serialno-SERIAL.txt, and like a shell
// without getprop when there is no such file.
constexpr const char* kSerialNumberAdb = R"(#!/bin/sh
dir=$(dirname "$0")
if [ "$1" = "-s" ] && [ "$3 $4 $5" = "shell getprop ro.serialno" ]; then
  if [ -f "$dir/serialno-$2.txt" ]; then cat "$dir/serialno-$2.txt"; exit 0; fi
  echo "/system/bin/sh: getprop: not found"; exit 127
fi
exit 1
)";

class DeviceNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program.write("bin/adb/adb", kSerialNumberAdb);
        std::filesystem::permissions(program / "bin/adb/adb", std::filesystem::perms::owner_all);
        set_base_dir(program.path());
    }
    void TearDown() override { set_base_dir({}); }
    void serial_number(const std::string& serial, const std::string& number) {
        std::ofstream(program / "bin/adb" / ("serialno-" + serial + ".txt")) << number << "\r\n";
    }
    test::NoAdbServer no_server;
    TempDir program;
};

TEST(EmulatorConsolePortTest, ConsoleNamesAndLoopbackAddresses) {
    struct Case {
        const char* serial;
        int console;
    };
    const std::vector<Case> cases = {
        {"emulator-5554", 5554}, {"127.0.0.1:5555", 5554}, {"localhost:5581", 5580}, {"10.0.0.2:5555", 0},
        {"emulator-", 0},        {"emulator-55x", 0},      {"R58M12ABCDE", 0},       {"127.0.0.1:", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adb::emulator_console_port(c.serial), c.console) << c.serial;
}

TEST_F(DeviceNamesTest, AnEmulatorListedUnderBothNamesIsOneEntry) {
    // Neither answers with a serial number: the ports alone say it is one emulator.
    const auto kept = adb::one_name_per_device({"127.0.0.1:5581", "emulator-5580", "127.0.0.1:5591"});
    EXPECT_EQ(kept, (std::vector<std::string>{"emulator-5580", "127.0.0.1:5591"}));
    EXPECT_TRUE(adb::same_device("127.0.0.1:5581", "emulator-5580"));
    EXPECT_TRUE(adb::same_device("emulator-5580", "127.0.0.1:5581"));
    EXPECT_FALSE(adb::same_device("emulator-5580", "127.0.0.1:5591"));
    // Two loopback names of different ports are two emulators.
    EXPECT_EQ(adb::one_name_per_device({"127.0.0.1:5555", "localhost:5557"}).size(), 2u);
}

TEST_F(DeviceNamesTest, APhoneOnUsbAndOverTheNetworkIsOneEntryUnderItsUsbName) {
    serial_number("192.168.1.20:5555", "R58M12ABCDE");
    serial_number("R58M12ABCDE", "R58M12ABCDE");
    serial_number("emulator-5554", "EMULATOR34X1X");
    const auto kept = adb::one_name_per_device({"192.168.1.20:5555", "emulator-5554", "R58M12ABCDE"});
    EXPECT_EQ(kept, (std::vector<std::string>{"R58M12ABCDE", "emulator-5554"}));
    EXPECT_TRUE(adb::same_device("192.168.1.20:5555", "R58M12ABCDE"));
    EXPECT_FALSE(adb::same_device("emulator-5554", "R58M12ABCDE"));
    EXPECT_EQ(adb::device_identity("R58M12ABCDE"), "R58M12ABCDE");
    EXPECT_EQ(adb::device_identity("emulator-5556"), "") << "a shell's complaint names no device";
}

TEST_F(DeviceNamesTest, OneDeviceIsNotAskedAnything) {
    // A single device needs no serial number: the list comes back as it was.
    EXPECT_EQ(adb::one_name_per_device({"emulator-5554"}), std::vector<std::string>{"emulator-5554"});
    EXPECT_EQ(adb::one_name_per_device({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrow
