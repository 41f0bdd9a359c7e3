#include "core/gui/hotkey_bridge.h"

namespace kestrow::gui {

HotkeyBridge::HotkeyBridge(QObject* parent) : QObject(parent) {}

// The registration goes first, so no callback can emit into a half-destroyed bridge.
HotkeyBridge::~HotkeyBridge() {
    registration_.reset();
}

bool HotkeyBridge::register_keys(std::string& error) {
    auto platform = platform::current();
    registration_ = platform->hotkeys().register_hotkeys(
        [this](platform::Hotkey key) {
            switch (key) {
                case platform::Hotkey::F6:
                    emit start();
                    break;
                case platform::Hotkey::F8:
                    emit stop();
                    break;
                case platform::Hotkey::F9:
                    emit pause();
                    break;
            }
        },
        error);
    // Keys registered before a failure stay registered (registration_ holds them).
    return error.empty();
}

}  // namespace kestrow::gui
