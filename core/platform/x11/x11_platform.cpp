#include <memory>

#include "core/log/log.h"
#include "core/platform/platform.h"
#include "core/platform/x11/x11_capture.h"
#include "core/platform/x11/x11_hotkeys.h"
#include "core/platform/x11/x11_mouse.h"
#include "core/platform/x11/x11_power.h"
#include "core/platform/x11/x11_windows.h"

// The Linux implementation of the OS layer.
namespace kestrow::platform {

namespace x11 {
namespace {

// The application user-model id is a Windows notion; nothing to do here.
class X11Identity : public AppIdentity {
  public:
    bool set_app_user_model_id(std::string_view) override { return true; }
};

class X11Platform : public Platform {
  public:
    Windows& windows() override { return windows_; }
    Mouse& mouse() override { return mouse_; }
    Capture& capture() override { return capture_; }
    Power& power() override { return power_; }
    Hotkeys& hotkeys() override { return hotkeys_; }
    AppIdentity& identity() override { return identity_; }

  private:
    X11Windows windows_;
    X11Mouse mouse_;
    X11Capture capture_{windows_};
    X11Power power_;
    X11Hotkeys hotkeys_;
    X11Identity identity_;
};

}  // namespace
}  // namespace x11

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<x11::X11Platform>();
}

}  // namespace kestrow::platform
