#pragma once

#include <filesystem>
#include <string>

#include "tools/gamesim/game.h"

// Writes a complete program folder for Kestrow that fits the simulated game:
// config.json, the template pictures of one profile cut from the scenes, and the
// pixel rules with colours sampled from the scenes.
namespace kestrow::gamesim {

inline constexpr const char* kProfile = "templates_cn";

// The configuration document tuned for the simulation (short waits, the adb
// device path, the season keywords the simulator shows).
Json simulation_config();

// The pixel-rule file: every scene's rules, colours read from its picture.
Json simulation_pixel_rules();

// False with a message when a file can't be written.
bool export_program_folder(const std::filesystem::path& dir, std::string* error);

}  // namespace kestrow::gamesim
