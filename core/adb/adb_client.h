#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/adb/adb_stop.h"
#include "core/adb/screenshot_decode.h"

// The one door to the Android Debug Bridge tool. Every command goes through `run`,
// which starts adb without a shell (arguments as a list), captures its output and
// never lets a failure escape: it returns the finished process or nothing and logs why.
// Whatever a run and the Run page need (the device list, connects and disconnects,
// screenshots, taps, shell commands such as an app's restart) speaks to the adb
// server's socket instead (adb_server_socket.h) and goes through `run` only when no
// server answers there, which also makes the device path work where the adb program
// cannot be started. Every wait gives way to the thread's stop check (adb_stop.h).
// Nothing is kept between calls but the devices already warned about for an oversized
// screenshot, so any thread may call any function.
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
    // The output passed the caller's limit: it was not kept, and the command was ended.
    bool output_too_large = false;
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

// Serials of the devices in the state "device", in adb's order ("host:devices").
std::vector<std::string> list_devices(bool connect_emulators_first = false);

// "adb connect ADDRESS" ("host:connect:ADDRESS"); its output is what adb answered.
std::optional<CompletedProcess> connect_device(const std::string& address, int timeout_s = 5);
// "adb disconnect ADDRESS" ("host:disconnect:ADDRESS").
std::optional<CompletedProcess> disconnect_device(const std::string& address, int timeout_s = 5);

// "adb -s SERIAL shell COMMAND..." ("shell:COMMAND..."), the words joined by blanks as
// the device's shell receives them. Nothing for an empty serial. A device the server
// refuses (not found, offline) gives exit status 1 and the server's message.
std::optional<CompletedProcess> shell(const std::string& serial, const std::vector<std::string>& command,
                                      int timeout_s = 15);

// The device's own serial number (its "ro.serialno"), which two names of one device
// share (an emulator's "emulator-5554" and "127.0.0.1:5555", a phone on USB and over
// the network); empty when the device does not say.
std::string device_identity(const std::string& serial);

// Pure parsing of "adb devices" output (the first line is the header and is dropped).
std::vector<std::string> parse_devices_output(const std::string& output);

// Whether the output of "adb connect" reports the address as connected: it holds
// "connected" in any letter case, whatever else it says.
bool connect_reported(const std::string& output);

// The device's screenshot at its own size (8-bit BGR), or nothing: "exec:screencap -p"
// (PNG) or "exec:screencap" (raw) through the server's socket, else "adb -s SERIAL
// exec-out screencap [-p]"; 10 s in all. A screenshot that transfers more than
// kMaxScreenshotBytes or declares a size no phone has is refused before it is decoded,
// with one warning per device for the life of the process.
std::optional<cv::Mat> screencap(const std::string& serial, ScreencapFormat format = ScreencapFormat::Png);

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

}  // namespace kestrow::adb
