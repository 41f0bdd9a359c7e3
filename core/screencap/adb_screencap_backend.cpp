#include "core/screencap/adb_screencap_backend.h"

#include "core/adb/adb_client.h"
#include "core/log/log.h"

namespace kestrow::screencap {

void AdbScreencapBackend::set_device(const std::string& serial) {
    serial_ = serial;
    if (!serial_.empty()) log_info("ADB 截屏已绑定设备: {}", serial_);
}

std::optional<Frame> AdbScreencapBackend::grab() {
    if (serial_.empty()) return std::nullopt;
    auto frame = chooser_.grab(serial_);
    if (!frame) {
        reconnect_.after_failure(serial_);
        return std::nullopt;
    }
    reconnect_.after_success(serial_);
    device_size_ = Size{frame->cols, frame->rows};
    return frame;
}

std::optional<Frame> AdbScreencapBackend::adb_grab(const std::string& serial, adb::ScreencapFormat format) {
    return adb::screencap(serial, format);
}

}  // namespace kestrow::screencap
