#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window/window_target.h"

// Discovery of the game's windows and adb devices, and the one process-wide choice
// among them. The selection lives in memory only.
namespace kestrow {

class WindowProvider {
  public:
    virtual ~WindowProvider() = default;
    virtual std::string key() const { return "base"; }
    virtual std::string label() const { return "窗口"; }
    // The provider's current targets, in its own order. May throw; discovery skips it then.
    virtual std::vector<WindowTarget> discover() = 0;
};

class GameWindowProvider : public WindowProvider {
  public:
    // The game client's window titles (simplified, traditional, English).
    static constexpr std::array<std::string_view, 3> TITLES = {"卡厄思梦境", "卡厄思夢境",
                                                               "Chaos Zero Nightmare"};

    std::string key() const override { return "game"; }
    std::string label() const override { return "游戏窗口"; }
    std::vector<WindowTarget> discover() override;

    // True when any known title is contained in `title`, ignoring letter case.
    static bool matches(const std::string& title);
};

class AdbDeviceProvider : public WindowProvider {
  public:
    std::string key() const override { return "adb"; }
    std::string label() const override { return "ADB设备"; }
    // Connects emulators on the known ports first, then lists the devices.
    std::vector<WindowTarget> discover() override;
};

// Appends the provider unless one with the same key is registered. Register before
// the first discovery: the registry itself has no lock.
void register_provider(std::shared_ptr<WindowProvider> provider);

// A copy of the registry, in order (game windows, then adb devices, by default).
std::vector<std::shared_ptr<WindowProvider>> available_providers();

// Replaces the whole registry (tests and tools); an empty list restores the default.
void set_providers(std::vector<std::shared_ptr<WindowProvider>> providers);

// Candidates of every provider, duplicates (same key, handle and serial) dropped.
std::vector<WindowTarget> discover_windows();

// Replaces the selection; nothing clears it. Whole-record atomic.
void select_window(std::optional<WindowTarget> target);
std::optional<WindowTarget> get_selected();

// The selected adb device's serial, or nothing when a window (or nothing) is selected.
std::optional<std::string> get_selected_device();

// The window handle to use now (0 when none). A dead selection is re-located by title;
// with nothing selected the first candidate is adopted.
WindowHandle resolve_hwnd();

}  // namespace kestrow
