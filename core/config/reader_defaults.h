#pragma once

#include <array>
#include <string_view>

// What a run uses for a key the document lacks, where the Settings page shows that
// key. The run's readers take their defaults from here, and the page shows the same
// values in the boxes of absent keys, so that its first save writes what the run
// would have used rather than an empty value.
namespace kestrow {

// The season-map reroll (ocr.*): the buff it looks for, and its entry and exit
// keywords per server ("templates_global" or any other profile).
inline constexpr std::string_view SEASON_TARGET_KEYWORD = "移除2张所选卡牌";
inline constexpr std::array<std::string_view, 1> SEASON_ENTRY_KEYWORDS_GLOBAL = {"M"};
inline constexpr std::array<std::string_view, 1> SEASON_ENTRY_KEYWORDS_CN = {""};
inline constexpr std::array<std::string_view, 3> SEASON_EXIT_KEYWORDS_GLOBAL = {"ESC", "退出", "_J"};
inline constexpr std::array<std::string_view, 3> SEASON_EXIT_KEYWORDS_CN = {"ESC", "返回", "关闭"};

// The run loop's wait after a handled state (timing.post_click_wait), in seconds.
inline constexpr double RUN_POST_CLICK_WAIT = 1.0;

// The progress watchdog: seconds without progress before a run counts as stuck
// (0: off), and the Android package restarted then (empty: none).
inline constexpr int WATCHDOG_STUCK_SECONDS = 180;
inline constexpr std::string_view WATCHDOG_RESTART_PACKAGE = "";

}  // namespace kestrow
