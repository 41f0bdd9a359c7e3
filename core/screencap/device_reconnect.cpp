#include "core/screencap/device_reconnect.h"

#include <algorithm>
#include <cctype>

#include "core/adb/adb_client.h"
#include "core/log/log.h"

namespace kestrow::screencap {

namespace {
constexpr int kConnectTimeoutS = 5;  // as for the emulator connects of a discovery
}  // namespace

DeviceReconnect::DeviceReconnect(RetryThrottle throttle) : throttle_(std::move(throttle)) {}

bool DeviceReconnect::is_network_serial(const std::string& serial) {
    const auto colon = serial.rfind(':');
    // Accepts "host:5555"; rejects "emulator-5554" (no colon), ":5555" (no host) and "host:" (no
    // port).
    if (colon == std::string::npos || colon == 0 || colon + 1 == serial.size()) return false;
    return std::all_of(serial.begin() + static_cast<std::ptrdiff_t>(colon) + 1, serial.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

void DeviceReconnect::after_failure(const std::string& serial) {
    if (serial.empty() || !throttle_.ready()) return;
    const auto devices = adb::list_devices();
    // Still listed as ready: that one screenshot failed, the device is there.
    if (std::find(devices.begin(), devices.end(), serial) != devices.end()) return;
    if (!lost_) {
        lost_ = true;
        log_warning("ADB 设备已断开: {}，将尝试重新连接", serial);
    }
    if (!is_network_serial(serial)) return;
    adb::disconnect_device(serial, kConnectTimeoutS);
    adb::connect_device(serial, kConnectTimeoutS);
}

void DeviceReconnect::after_success(const std::string& serial) {
    if (!lost_) return;
    lost_ = false;
    throttle_.reset();
    log_info("ADB 设备已恢复: {}", serial);
}

}  // namespace kestrow::screencap
