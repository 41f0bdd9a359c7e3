#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The one door to the Android Debug Bridge tool. Every command goes through `run`,
// which starts adb without a shell (arguments as a list), captures its output and
// never lets a failure escape: it returns the finished process or nothing and logs why.
// Screenshots and taps, which come every turn, speak to the adb server's socket instead
// (adb_server_socket.h) and go through `run` only when no server answers there.
// No state is kept between calls, so any thread may call any function.
namespace kestrow::adb {

// Every port from 5550 to 5585, then the ports popular emulators listen on.
inline constexpr std::array<int, 42> DEFAULT_EMULATOR_PORTS = {
    5550, 5551, 5552, 5553, 5554, 5555, 5556, 5557, 5558, 5559,  5560,  5561,  5562,  5563,
    5564, 5565, 5566, 5567, 5568, 5569, 5570, 5571, 5572, 5573,  5574,  5575,  5576,  5577,
    5578, 5579, 5580, 5581, 5582, 5583, 5584, 5585, 7555, 16384, 21503, 62001, 62025, 62026};

inline constexpr const char* kEmulatorHost = "127.0.0.1";

struct CompletedProcess {
    int exit_code = 0;
    std::string stdout_bytes;  // raw bytes
    std::string stderr_bytes;  // raw bytes
};

// bin/adb/adb(.exe) under the program folder when it exists, else "adb" (looked up on PATH).
std::string adb_path();

// adb [-s SERIAL] ARGS..., waiting at most `timeout_s` seconds (the child is killed on
// time-out). Any exit status counts as finished; nothing on failure, after one log line.
std::optional<CompletedProcess> run(const std::vector<std::string>& args, const std::string& serial = {},
                                    int timeout_s = 15);

// True when a TCP connection to host:port opens within `timeout_s`.
bool port_open(const std::string& host, int port, double timeout_s = 0.15);

// Probes the ports (DEFAULT_EMULATOR_PORTS when empty) 16 at a time and runs
// "adb connect host:port" for each open one, in port order. Returns the addresses
// adb reported as connected.
std::vector<std::string> connect_emulators(const std::vector<int>& ports = {},
                                           const std::string& host = kEmulatorHost);

// Serials of the devices in the state "device", in adb's order.
std::vector<std::string> list_devices(bool connect_emulators_first = false);

// Pure parsing of "adb devices" output (the first line is the header and is dropped).
std::vector<std::string> parse_devices_output(const std::string& output);

// Whether the output of "adb connect" reports the address as connected: it holds
// "connected" in any letter case, whatever else it says.
bool connect_reported(const std::string& output);

// The device's screenshot at its own size (8-bit BGR), or nothing: "exec:screencap -p"
// through the server's socket, else "adb -s SERIAL exec-out screencap -p"; 10 s in all.
std::optional<cv::Mat> screencap(const std::string& serial);

// The frame (8-bit BGR) in the PNG bytes "screencap -p" printed, or nothing when they
// are not a PNG or don't decode.
std::optional<cv::Mat> decode_screencap(const std::string& png_bytes);

// "shell:input tap X Y" through the server's socket, else "adb -s SERIAL shell input tap
// X Y"; returns when the device finished or 10 s have passed.
void tap(const std::string& serial, int x, int y);

// Whether `name` is an Android package name: two or more dot-separated segments,
// each a letter followed by letters, digits or underscores ("com.example.game"), at
// most 223 characters (settings::package_name_problem says why one is refused).
// The device's shell receives a command as one string, so nothing else may reach it.
bool is_package_name(const std::string& name);

// Restarts an app on the device: "am force-stop PACKAGE", then its launcher
// activity through "monkey -p PACKAGE -c android.intent.category.LAUNCHER 1".
// False, without running anything, for an empty serial or a name that
// is_package_name refuses; false too when either command could not be run.
bool restart_app(const std::string& serial, const std::string& package);

}  // namespace kestrow::adb
