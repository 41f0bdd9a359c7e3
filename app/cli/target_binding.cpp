#include "app/cli/target_binding.h"

#include <fmt/format.h>

#include "core/config/settings_table.h"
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

std::string configured(const CliContext& ctx, const settings::Key& key) {
    const auto fallback = settings::default_value<std::string>(key, settings::Reader::Cli);
    std::string method = settings::value<std::string>(*ctx.document(), key, settings::Reader::Cli);
    return method == "adb" ? fallback : method;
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
    }

    BoundTarget bound;
    // The worker's order: the selected device first, else the resolved window.
    WindowHandle hwnd = 0;
    auto serial = get_selected_device();
    if (!serial) {
        hwnd = resolve_hwnd();
        serial = get_selected_device();  // resolving may adopt a device
    }
    if (serial) {
        bound.capture_method = "adb";
        bound.input_method = "adb";
        bound.serial = *serial;
        bound.description = "device " + *serial;
        bound.capturer = std::make_unique<ScreenCapturer>(bound.capture_method);
        bound.capturer->set_device(*serial);
        return bound;
    }
    if (hwnd == 0)
        throw CliError{"no target: no game window and no adb device found (see `kestrow-cli devices`)"};
    bound.capture_method = configured(ctx, settings::keys::CAPTURE_METHOD);
    bound.input_method = configured(ctx, settings::keys::INPUT_BACKEND);
    bound.hwnd = hwnd;
    bound.description = fmt::format("window '{}' (0x{:x})", get_window_title(hwnd), hwnd);
    bound.capturer = std::make_unique<ScreenCapturer>(bound.capture_method);
    bound.capturer->set_window(hwnd);
    return bound;
}

}  // namespace kestrow::cli
