#include "app/cli/target_binding.h"

#include <fmt/format.h>

#include "core/config/settings_table.h"
#include "core/control/target_methods.h"
#include "core/window/target_binding.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"

namespace kestrow::cli {

namespace {

// Two full passes, so an exact title wins wherever it stands in the list: for "Game" with windows
// "Game Launcher" and "Game", the second is chosen. A single pass testing both conditions would
// stop at the launcher. Case matters in both passes.
std::optional<WindowTarget> window_titled(const std::string& title) {
    const auto windows = enum_top_windows();
    for (const auto& [hwnd, text] : windows) {
        if (text == title) return WindowTarget{hwnd, text, "game", "游戏窗口", ""};
    }
    for (const auto& [hwnd, text] : windows) {
        if (text.find(title) != std::string::npos) return WindowTarget{hwnd, text, "game", "游戏窗口", ""};
    }
    return std::nullopt;
}

}  // namespace

BoundTarget bind_target(const CliContext& ctx, Clicks clicks) {
    if (ctx.is_set("device") && ctx.is_set("window"))
        throw CliError{"--device and --window exclude each other", 2};
    if (ctx.is_set("device")) {
        const std::string serial = ctx.option("device");
        if (serial.empty()) throw CliError{"--device needs a serial", 2};
        select_window(WindowTarget{0, serial, "adb", "ADB设备", serial});
    } else if (ctx.is_set("window")) {
        auto target = window_titled(ctx.option("window"));
        if (!target) throw CliError{"no visible window titled '" + ctx.option("window") + "'"};
        select_window(*target);
    } else {
        resolve_hwnd();  // adopts the first game window, else the first adb device
    }
    const CliError no_target{"no target: no game window and no adb device found (see `kestrow-cli devices`)"};
    if (!get_selected()) throw no_target;

    BoundTarget bound;
    bound.target = TargetBinding::of_selection();
    if (!bound.target.is_device() && !bound.target.is_window()) throw no_target;
    const bool device = bound.target.is_device();
    const auto doc = ctx.document();
    const TargetMethods methods = methods_for_target(*doc, device, settings::Reader::Cli);
    bound.capture_method = methods.capture.name;
    bound.input_method = methods.input.name;
    bound.description = device ? "device " + bound.target.serial()
                               : fmt::format("window '{}' (0x{:x})", get_window_title(bound.target.hwnd()),
                                             bound.target.hwnd());
    ControllerSetup setup{methods.capture, std::nullopt, false};
    if (clicks == Clicks::Yes) {
        setup.input = methods.input;
        setup.keep_mouse = settings::value<bool>(*doc, settings::keys::KEEP_MOUSE, settings::Reader::Cli);
    }
    bound.controller = make_controller(bound.target, setup);
    return bound;
}

}  // namespace kestrow::cli
