#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/platform/platform.h"

namespace kestrow::platform::x11 {

// Global hotkeys on X11: passive key grabs on the root window of a connection of their own,
// read by a thread of their own. A passive grab hands the key to us alone, so the press is
// swallowed as RegisterHotKey swallows it. The grabs are exact about the modifier state,
// so each key is grabbed once per combination of the lock modifiers (NumLock, CapsLock,
// ScrollLock) and the keys work whatever lock is on.
class X11Hotkeys : public Hotkeys {
  public:
    std::unique_ptr<HotkeyRegistration> register_hotkeys(std::function<void(Hotkey)> on_key,
                                                         std::string& error) override;
};

}  // namespace kestrow::platform::x11
