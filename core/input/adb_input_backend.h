#pragma once

#include "core/input/input_backend.h"

namespace kestrow::input {

// Taps on the bound adb device; coordinates are device pixels.
class AdbInputBackend : public InputBackend, public DeviceInput {
  public:
    std::string name() const override { return "adb"; }
    void click(int x, int y, int screen_w = 1920, int screen_h = 1080) override;
    void set_device(const std::string& serial) override;
    const std::string& serial() const { return serial_; }

  private:
    std::string serial_;
};

}  // namespace kestrow::input
