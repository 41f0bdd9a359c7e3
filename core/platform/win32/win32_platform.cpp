/*
 * Gathers the Win32 services into one Platform object and hands it out through
 * make_native_platform, which hides the concrete type from callers.
 */
#include <memory>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_capture.h"
#include "core/platform/win32/win32_hotkeys.h"
#include "core/platform/win32/win32_mouse.h"
#include "core/platform/win32/win32_power.h"
#include "core/platform/win32/win32_windows.h"

// The Windows implementation of the OS layer.
namespace kestrow::platform {

namespace win32 {
namespace {

// The services are plain members, so the returned references live exactly as long as the platform;
// a caller must keep the shared pointer while using one.
class Win32Platform : public Platform {
  public:
    Windows& windows() override { return windows_; }
    Mouse& mouse() override { return mouse_; }
    Capture& capture() override { return capture_; }
    Power& power() override { return power_; }
    Hotkeys& hotkeys() override { return hotkeys_; }
    AppIdentity& identity() override { return identity_; }

  private:
    Win32Windows windows_;
    Win32Mouse mouse_;
    Win32Capture capture_;
    Win32Power power_;
    Win32Hotkeys hotkeys_;
    Win32Identity identity_;
};

}  // namespace
}  // namespace win32

// Each call builds a separate platform with its own services.
std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<win32::Win32Platform>();
}

}  // namespace kestrow::platform
