#include <memory>

#include "core/platform/platform_of.h"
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

struct X11Parts {
    X11Windows windows;
    X11Mouse mouse;
    X11Capture capture{windows};  // window capture looks its window up by title
    X11Power power;
    X11Hotkeys hotkeys;
    X11Identity identity;
};

}  // namespace
}  // namespace x11

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<PlatformOf<x11::X11Parts>>();
}

}  // namespace kestrow::platform
