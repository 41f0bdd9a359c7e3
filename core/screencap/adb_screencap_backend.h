#pragma once

#include "core/screencap/device_reconnect.h"
#include "core/screencap/screencap_backend.h"
#include "core/screencap/screencap_method_chooser.h"

namespace kestrow::screencap {

// Screenshots of the bound adb device, at the device's own size, raw or PNG as timing
// found faster (see ScreencapMethodChooser). A device that drops out is reconnected
// (see DeviceReconnect) while the screenshots fail.
class AdbScreencapBackend : public ScreencapBackend, public DeviceBackend {
  public:
    explicit AdbScreencapBackend(DeviceReconnect reconnect = DeviceReconnect(),
                                 ScreencapMethodChooser chooser = ScreencapMethodChooser(adb_grab))
        : reconnect_(std::move(reconnect)), chooser_(std::move(chooser)) {}
    std::string name() const override { return "adb"; }
    bool is_device() const override { return true; }
    std::optional<Frame> grab() override;

    void set_device(const std::string& serial) override;
    std::optional<Size> device_size() const override { return device_size_; }
    const std::string& serial() const { return serial_; }

  private:
    std::string serial_;
    std::optional<Size> device_size_;
    DeviceReconnect reconnect_;
    ScreencapMethodChooser chooser_;

    static std::optional<Frame> adb_grab(const std::string& serial, adb::ScreencapFormat format);
};

}  // namespace kestrow::screencap
