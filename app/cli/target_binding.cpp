#include "app/cli/target_binding.h"

#include <fmt/format.h>

#include "core/config/settings_table.h"
#include "core/window/target_binding.h"
#include "core/window/target_selection.h"
#include "core/window/window_utils.h"

namespace kestrow::cli {

namespace {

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

// The configured method of one side, as the target needs it: the adb method for a
// device, and for a window the configured one, "adb" giving way to the method remembered
// before a device was chosen (the Run page's switch), else to the default.
std::string method_for(const CliContext& ctx, bool device, const settings::Key& key,
                       const settings::Key& remembered_key) {
    const auto doc = ctx.document();
    const auto fallback = settings::default_value<std::string>(key, settings::Reader::Cli);
    const std::string method = settings::value<std::string>(*doc, key, settings::Reader::Cli);
    const std::string remembered = settings::value<std::string>(*doc, remembered_key, settings::Reader::Cli);
    return TargetBinding::switched_method(device, method, remembered, fallback).value_or(method);
}

}  // namespace

BoundTarget bind_target(const CliContext& ctx) {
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
    // The capture method named here is the one a window would be captured with.
    using namespace settings::keys;
    bound.target = TargetBinding::of_selection(method_for(ctx, false, CAPTURE_METHOD, PREV_CAPTURE_METHOD));
    if (!bound.target.is_device() && !bound.target.is_window()) throw no_target;
    const bool device = bound.target.is_device();
    bound.capture_method = method_for(ctx, device, CAPTURE_METHOD, PREV_CAPTURE_METHOD);
    bound.input_method = method_for(ctx, device, INPUT_BACKEND, PREV_INPUT_BACKEND);
    bound.description = device ? "device " + bound.target.serial()
                               : fmt::format("window '{}' (0x{:x})", get_window_title(bound.target.hwnd()),
                                             bound.target.hwnd());
    bound.capturer = std::make_unique<ScreenCapturer>(bound.capture_method);
    bound.capturer->bind(bound.target);
    return bound;
}

}  // namespace kestrow::cli
