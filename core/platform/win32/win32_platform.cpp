#include <memory>

#include "core/platform/platform_of.h"
#include "core/platform/win32/win32_capture.h"
#include "core/platform/win32/win32_hotkeys.h"
#include "core/platform/win32/win32_mouse.h"
#include "core/platform/win32/win32_power.h"
#include "core/platform/win32/win32_windows.h"

// The Windows implementation of the OS layer.
namespace kestrow::platform {

namespace win32 {
namespace {

struct Win32Parts {
    Win32Windows windows;
    Win32Mouse mouse;
    Win32Capture capture;
    Win32Power power;
    Win32Hotkeys hotkeys;
    Win32Identity identity;
};

}  // namespace
}  // namespace win32

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<PlatformOf<win32::Win32Parts>>();
}

}  // namespace kestrow::platform
