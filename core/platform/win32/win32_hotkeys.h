#pragma once

#include "core/platform/platform.h"

namespace kestrow::platform::win32 {

// Global hotkeys with RegisterHotKey on a thread of their own whose message loop receives
// WM_HOTKEY. A registered hotkey is the system's alone: the press reaches no other program.
// Registration is all or nothing: when one key cannot be had, the ones taken before it are
// given back, and the reason names that key.
class Win32Hotkeys : public Hotkeys {
  public:
    std::unique_ptr<HotkeyRegistration> register_hotkeys(std::function<void(Hotkey)> on_key,
                                                         std::string& error) override;
};

}  // namespace kestrow::platform::win32
