#pragma once

#include "core/screencap/screencap_backend.h"

namespace kestrow::screencap {

// Screenshots of the bound adb device, at the device's own size.
class AdbScreencapBackend : public ScreencapBackend, public DeviceBackend {
  public:
    std::string name() const override { return "adb"; }
    bool is_device() const override { return true; }
    std::optional<Frame> grab() override;

    void set_device(const std::string& serial) override;
    std::optional<Size> device_size() const override { return device_size_; }
    const std::string& serial() const { return serial_; }

  private:
    std::string serial_;
    std::optional<Size> device_size_;
};

}  // namespace kestrow::screencap
