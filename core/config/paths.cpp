#include "core/config/paths.h"

#include <mutex>
#include <string>
#include <system_error>

#include "core/system/system.h"

namespace kestrow {
namespace {

std::mutex g_base_mutex;
std::filesystem::path g_base_override;

// When the system cannot name the program's file, the working folder stands in.
std::filesystem::path executable_dir() {
    const auto exe = sys::executable_path();
    std::error_code ec;
    if (exe.empty()) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

}  // namespace

std::filesystem::path BASE_DIR() {
    std::lock_guard lock(g_base_mutex);
    if (!g_base_override.empty()) return g_base_override;
    static const std::filesystem::path dir = executable_dir();
    return dir;
}

void set_base_dir(const std::filesystem::path& dir) {
    std::filesystem::path chosen;
    if (!dir.empty()) {
        // "." and ".." are resolved by name only (symlinks stay as given), and a
        // trailing separator is dropped, so the paths built on it read cleanly in logs.
        std::error_code ec;
        chosen = std::filesystem::absolute(dir, ec).lexically_normal();
        if (chosen.empty()) chosen = dir.lexically_normal();
        if (!chosen.has_filename() && chosen.has_relative_path()) chosen = chosen.parent_path();
    }
    std::lock_guard lock(g_base_mutex);
    g_base_override = std::move(chosen);
}

std::filesystem::path CONFIG_PATH() {
    return BASE_DIR() / "config.json";
}
std::filesystem::path LOGS_DIR() {
    return BASE_DIR() / "logs";
}
std::filesystem::path DEBUG_DIR() {
    return BASE_DIR() / "debug";
}
std::filesystem::path PIXEL_DEBUGGER_PATH() {
    return BASE_DIR() / "templates" / "templates_colors" / "pixel_debugger.json";
}
// The icon is compiled into the resources; this path is where an operator may
// put a replacement beside the program.
std::filesystem::path ICON_PATH() {
    return BASE_DIR() / "app_icon.ico";
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    auto s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace kestrow
