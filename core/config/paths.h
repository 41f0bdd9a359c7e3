#pragma once

#include <array>
#include <filesystem>
#include <string_view>

// The program folder and the fixed paths derived from it. BASE_DIR is the folder
// that holds the executable; the command-line companion and tests may point it
// elsewhere with set_base_dir before anything reads it.
namespace kestrow {

std::filesystem::path BASE_DIR();
std::filesystem::path CONFIG_PATH();
std::filesystem::path LOGS_DIR();
std::filesystem::path DEBUG_DIR();
std::filesystem::path PIXEL_DEBUGGER_PATH();
std::filesystem::path ICON_PATH();

// Overrides BASE_DIR for the rest of the process (an empty path restores the default).
void set_base_dir(const std::filesystem::path& dir);

inline constexpr std::string_view WINDOW_TITLE = "Kestrow v2.4 - 零式系统自动刷取";
inline constexpr std::array<std::string_view, 2> PROFILES = {"templates_cn", "templates_global"};

// Turns a UTF-8 string into a path and back, on every platform (Windows paths are wide).
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kestrow
