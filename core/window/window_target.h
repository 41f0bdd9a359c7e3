#pragma once

#include <string>

#include "core/platform/platform.h"

namespace kestrow {

// One candidate the operator can choose: a game window or an adb device. A value,
// compared field by field.
struct WindowTarget {
    WindowHandle hwnd = 0;       // 0 for an adb device
    std::string title;           // the window title; the serial for a device
    std::string provider_key;    // "game" or "adb"
    std::string provider_label;  // "游戏窗口" or "ADB设备"
    std::string device_id;       // the adb serial; empty for windows

    // "{title} · {provider_label}", as the target list shows it.
    std::string display() const;

    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

}  // namespace kestrow
