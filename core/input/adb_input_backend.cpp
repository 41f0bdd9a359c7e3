/*
 * Forwards each click as an adb tap to the device bound last; while the serial is empty, clicks
 * are logged and dropped.
 */
#include "core/input/adb_input_backend.h"

#include "core/adb/adb_client.h"
#include "core/log/log.h"

namespace kestrow::input {

void AdbInputBackend::set_device(const std::string& serial) {
    serial_ = serial;
    if (!serial_.empty()) log_info("ADB 输入已绑定设备: {}", serial_);
}

void AdbInputBackend::click(int x, int y, int, int) {
    if (serial_.empty()) {
        log_warning("ADB 输入后端未绑定设备，点击被忽略");
        return;
    }
    adb::tap(serial_, x, y);
}

}  // namespace kestrow::input
