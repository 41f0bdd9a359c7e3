#include "core/templatekit/template_catalog.h"

#include <algorithm>
#include <map>

namespace kestrow {
namespace {

struct Description {
    std::string_view name;
    std::string_view what;
};

// One line per picture: what to crop from which screen.
constexpr Description kDescriptions[] = {
    {"retreat", "撤退界面上的撤退按钮"},
    {"combat_screen", "战斗中常驻的界面元素（如自动战斗标志）"},
    {"combat_victory", "战斗胜利的横幅"},
    {"codex_obtain", "获得法典界面的标题或确认按钮"},
    {"card_reward", "战斗后卡牌奖励界面的卡牌框"},
    {"wrong_page", "误入页面的特征（阈值 0.98，须截得很准）"},
    {"select_character", "选择角色界面的确认按钮"},
    {"strong_select", "强化选择界面的确认按钮"},
    {"unex_select", "意外房间的选择按钮"},
    {"confirm_option", "选项确认按钮"},
    {"skip_confirm", "跳过确认按钮"},
    {"neutral_card_skip", "中立卡牌界面的跳过按钮"},
    {"result_settle", "结算界面的结算按钮"},
    {"settlement_click", "结算时点击继续的提示"},
    {"node_settlement", "节点结算界面的继续按钮"},
    {"next_step", "下一步按钮"},
    {"dismantle_confirm", "分解确认按钮"},
    {"dismantle_equip", "分解装备按钮"},
    {"fate_reward", "命运奖励界面的标题"},
    {"event_screen", "事件界面的选项框"},
    {"event_option", "事件的第一个选项"},
    {"event_option2", "事件的第二个选项（增益后续也找它）"},
    {"event_fallback", "事件界面的备用特征"},
    {"event_fallback2", "事件界面的第二个备用特征"},
    {"event_dice", "骰子事件的掷骰按钮"},
    {"dice_next", "掷骰后的下一步按钮"},
    {"rest_alt", "休息界面的备用特征"},
    {"rest_screen", "休息界面的治疗按钮"},
    {"death_screen", "死亡界面的标题"},
    {"extraction_screen", "撤离界面的标题"},
    {"close_view", "查看界面的关闭按钮"},
    {"room_battle", "选房界面上的战斗房间图标"},
    {"room_elite", "选房界面上的精英房间图标"},
    {"room_event", "选房界面上的事件房间图标"},
    {"room_rest", "选房界面上的休息房间图标"},
    {"room_fallback", "选房界面的备用特征（点击其右方 300 像素）"},
    {"map_screen", "地图界面上的节点"},
    {"boss_node", "地图上的首领节点"},
    {"team_enter", "编队界面的出发按钮"},
    {"team_enter2", "编队界面的第二种出发按钮"},
    {"team_confirm", "编队确认按钮"},
    {"codex_select", "法典选择界面的第一本法典"},
    {"codex_synth", "法典合成界面的合成按钮"},
    {"codex_btn0", "法典合成按钮（第 0 种）"},
    {"codex_btn1", "法典合成按钮（第 1 种，可在设置中关闭）"},
    {"codex_btn2", "法典合成按钮（第 2 种）"},
    {"codex_btn3", "法典合成按钮（第 3 种，阈值 0.95，点击其上方 300 像素）"},
    {"codex_btn4", "法典合成按钮（第 4 种，点击其上方 300 像素）"},
    {"codex_complete", "法典完成界面的标题"},
    {"codex_complete2", "法典完成界面的第二种特征"},
    {"codex_confirm", "法典确认按钮"},
    {"zero_system_entry", "零式系统入口界面的进入按钮"},
    {"main_menu", "主界面的零式系统按钮"},
    {"chaos_center", "混沌中心界面的特征"},
    {"remove_card_event", "移除卡牌事件的界面特征"},
    {"continue_forward", "继续前进按钮"},
    {"continue_forward2", "第二种继续前进按钮"},
    {"choose_fate", "选择命运按钮"},
    {"confirm_acquire", "确认获得按钮"},
    {"confirm", "通用确认按钮"},
    {"skip_leftmost", "跳过按钮（点最左的一个）"},
    {"card_reward_skip", "卡牌奖励的跳过按钮"},
    {"inspiration_card", "灵感卡界面的特征"},
    {"card_convert", "卡牌转换界面的特征"},
    {"delete_save", "删除存档提示的特征"},
    {"settlement_confirm", "结算确认按钮（再点击其左方 420 像素）"},
    {"dream_confirm", "梦境确认按钮"},
    {"retreat_btn", "撤退按钮"},
    {"buff_select", "增益选择界面的第一张增益卡"},
    {"unexpected_room", "意外房间界面的特征"},
    {"bug_close", "异常弹窗的关闭按钮"},
    {"sparkle_event", "闪光事件的特征"},
    {"close_mistouch", "误触弹窗的关闭按钮"},
    {"card_duplicate", "卡牌复制界面的特征"},
    {"settle_done_1", "法典合成完成的标志（合成模式据此结束）"},
    {"settle_done_2", "法典合成完成的第二种标志"},
    {"unex_leave", "意外房间的离开按钮"},
};

// Pictures only an action looks for, with the state whose action does.
struct FollowUp {
    std::string_view name;
    GameState state;
};
constexpr FollowUp kFollowUps[] = {
    {"settle_done_1", GameState::CODEX_SYNTH},
    {"settle_done_2", GameState::CODEX_SYNTH},
    {"unex_leave", GameState::UNEXPECTED_ROOM},
};

std::string_view description(std::string_view name) {
    for (const auto& d : kDescriptions)
        if (d.name == name) return d.what;
    return {};
}

std::vector<CatalogEntry> build_catalog() {
    std::vector<CatalogEntry> out;
    std::map<std::string_view, std::size_t> index;
    for (const auto& row : STATE_CHECKS) {
        auto [it, fresh] = index.emplace(row.template_name, out.size());
        if (fresh) {
            out.push_back({row.template_name,
                           {row.state},
                           true,
                           threshold_for(row.template_name),
                           description(row.template_name)});
            continue;
        }
        auto& states = out[it->second].states;
        if (std::find(states.begin(), states.end(), row.state) == states.end()) states.push_back(row.state);
    }
    for (const auto& f : kFollowUps)
        if (!index.count(f.name))
            out.push_back({f.name, {f.state}, false, DEFAULT_THRESHOLD, description(f.name)});
    return out;
}

}  // namespace

const std::vector<CatalogEntry>& template_catalog() {
    static const std::vector<CatalogEntry> catalog = build_catalog();
    return catalog;
}

const CatalogEntry* find_catalog_entry(std::string_view name) {
    for (const auto& e : template_catalog())
        if (e.name == name) return &e;
    return nullptr;
}

bool is_safe_template_name(std::string_view name) {
    if (name.empty() || name.size() > 100) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

}  // namespace kestrow
