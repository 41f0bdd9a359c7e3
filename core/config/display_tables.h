#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// Fixed tables the pages use to show and edit document values. Each table keeps
// its display order. The method settings' labels are in method_name.h.
namespace kestrow {

using Label = std::pair<std::string_view, std::string_view>;

struct FieldText {
    std::string_view key;
    std::string_view label;
    std::string_view tip;  // empty when the field has no tool tip
};

inline constexpr std::array<Label, 2> SERVER_TO_PROFILE = {{
    {"国服", "templates_cn"},
    {"国际服", "templates_global"},
}};

inline constexpr std::array<Label, 2> MISSION_DISPLAY = {{
    {"zero_system", "零式系统"},
    {"season_reroll", "赛季图初始刷取"},
}};

inline constexpr std::array<Label, 2> MODE_DISPLAY = {{
    {"pc", "PC端/云游戏"},
    {"emulator", "模拟器"},
}};

inline constexpr std::array<Label, 4> ROOM_NAMES = {{
    {"room_event", "事件"},
    {"room_rest", "篝火"},
    {"room_battle", "战斗"},
    {"room_elite", "精英"},
}};

inline constexpr std::array<std::string_view, 4> DEFAULT_ROOM_PRIORITY = {"room_event", "room_rest",
                                                                          "room_battle", "room_elite"};

// CLICK_DESCS and CLICK_TIPS in one table: the label and, for seven points, the tip.
inline constexpr std::array<FieldText, 21> CLICK_DESCS = {{
    {"main_menu_zero_entry", "零式系统入口", "主界面零式系统按钮，推荐约 (960, 850)"},
    {"codex_first", "选择法典", "选择法典，推荐约 (400, 500)"},
    {"difficulty_confirm", "难度确认", ""},
    {"enter_confirm", "确认进入", "确认按钮，推荐约 (960, 800)"},
    {"team_enter", "配队进入", ""},
    {"buff_first", "Buff 首选", ""},
    {"map_node_default", "地图默认节点", "地图默认节点，推荐约 (1100, 500)"},
    {"end_turn", "结束回合", "战斗结束回合按钮，推荐约 (1700, 950)"},
    {"card_play_area", "出牌区域", ""},
    {"enemy_target_area", "敌方目标区域", ""},
    {"reward_confirm", "奖励确认", ""},
    {"result_next", "结算下一步", ""},
    {"event_choice_first", "事件默认选项", ""},
    {"rest_heal", "休息/治疗", ""},
    {"shop_skip", "商店跳过", ""},
    {"run_exit_confirm", "退出确认", ""},
    {"extraction_confirm", "提取确认", ""},
    {"next_floor", "下一层", ""},
    {"retreat_btn", "撤退按钮", ""},
    {"buff_first_region", "Buff 选择区域", "Buff 选择区域 [x, y, 宽, 高]，推荐约 [300, 300, 400, 200]"},
    {"event_first_region", "事件默认选项区域",
     "事件默认选项区域 [x, y, 宽, 高]，推荐约 [300, 500, 600, 100]"},
}};

// TIMING_FIELDS in order, with TIMING_LABELS and TIMING_TIPS.
inline constexpr std::array<FieldText, 3> TIMING_FIELDS = {{
    {"screenshot_interval", "截图间隔 (秒)", "每次截图之间的等待，越小检测越快但 CPU 越高，推荐 0.3~1.0"},
    {"post_click_wait", "点击后等待 (秒)", "点击后等待响应，网络延迟高可调大，推荐 0.3~1.0"},
    {"state_check_retries", "状态检查重试", "状态检测失败重试次数，超过则跳过，推荐 3~5"},
}};

// COMBAT_FIELDS in order, with COMBAT_LABELS and COMBAT_TIPS.
inline constexpr std::array<FieldText, 4> COMBAT_FIELDS = {{
    {"max_turns_per_battle", "每局最大回合", "超过回合数则结束战斗，防止死循环，推荐 5~30"},
    {"card_play_delay", "出牌延时 (秒)", "每张牌等待时间，太快游戏可能不响应，推荐 0.3~0.8"},
    {"target_delay", "选目标延时 (秒)", "选择敌方目标等待时间，推荐 0.2~0.5"},
    {"end_turn_delay", "结束回合延时 (秒)", "回合结束后等待下一回合，推荐 0.5~1.5"},
}};

// The Run page's counters; "recoveries" counts the watchdog's recoveries of a stuck game.
inline constexpr std::array<Label, 4> STAT_ITEMS = {{
    {"runs", "局"},
    {"battles", "战"},
    {"events", "事件"},
    {"recoveries", "恢复次数"},
}};

// Looks `key` up in the first column; nothing when absent.
template <std::size_t N>
constexpr std::optional<std::string_view> lookup(const std::array<Label, N>& table, std::string_view key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

// Looks `value` up in the second column (the inverse table).
template <std::size_t N>
constexpr std::optional<std::string_view> reverse_lookup(const std::array<Label, N>& table,
                                                         std::string_view value) {
    for (const auto& [k, v] : table)
        if (v == value) return k;
    return std::nullopt;
}

// The label of a table entry, or the key itself when the table lacks it.
template <std::size_t N>
constexpr std::string_view display_of(const std::array<Label, N>& table, std::string_view key) {
    return lookup(table, key).value_or(key);
}

// PROFILE_TO_SERVER: the server label of a profile.
constexpr std::optional<std::string_view> PROFILE_TO_SERVER(std::string_view profile) {
    return reverse_lookup(SERVER_TO_PROFILE, profile);
}

}  // namespace kestrow
