/*
 * Describes the screens of a simulated game as data: what to paint, where a click leads, and which
 * crops or pixel rules mark the screen. build_scene finds an id in the builders() table and runs
 * that builder with the flow view, which only the room choice, the season offer and the claimed
 * screen read. Elements are listed back to front, since the renderer paints them in list order.
 * Scenes are linked by id strings in controls and auto targets, so a renamed id has to change in
 * the table, in its builder and in the controls that lead to it.
 */
#include "tools/gamesim/scene_catalog.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kestrow::gamesim {
namespace {

using Kind = Element::Kind;

// Palette. Control colours differ in brightness as well as hue, since templates
// are compared in gray.
constexpr Rgb kWhite{250, 246, 238};
constexpr Rgb kDark{28, 26, 36};
constexpr Rgb kGold{214, 170, 72};
constexpr Rgb kBlue{46, 98, 200};
constexpr Rgb kTeal{20, 160, 170};
constexpr Rgb kRed{196, 58, 52};
constexpr Rgb kGreen{60, 200, 90};
constexpr Rgb kGrey{92, 92, 100};
constexpr Rgb kPurple{58, 44, 96};
constexpr Rgb kOrange{240, 140, 40};
constexpr Rgb kCard{236, 228, 210};

// The trailing {} and true are an empty font name and bold. Only cards are drawn with these two
// fields; the other kinds use the renderer's default font in bold.
Element panel(cv::Rect r, std::string title, Rgb fill, int font_px = 36) {
    return {Kind::Panel, r, std::move(title), fill, kWhite, font_px, {}, true};
}
Element button(cv::Rect r, std::string text, Rgb fill, int font_px = 44) {
    return {Kind::Button, r, std::move(text), fill, kWhite, font_px, {}, true};
}
Element flat(cv::Rect r, std::string text, Rgb fill, Rgb ink = kWhite, int font_px = 40) {
    return {Kind::Flat, r, std::move(text), fill, ink, font_px, {}, true};
}
// The fill stays empty because plain text paints no box, only a shadow and the ink.
Element text(cv::Rect r, std::string s, Rgb ink = kWhite, int font_px = 48) {
    return {Kind::Text, r, std::move(s), {}, ink, font_px, {}, true};
}
// The caption packs two strings into one as "glyph|caption", split at the first bar when drawn.
// The 96 has no effect on the picture, since a badge derives both font sizes from its rectangle.
Element badge(cv::Rect r, std::string glyph_caption, Rgb fill) {
    return {Kind::Badge, r, std::move(glyph_caption), fill, kWhite, 96, {}, true};
}

// Points a pixel rule may sample on a flat element: inside its corners, clear of
// the rounded edge and of the centred text.
std::vector<cv::Point> corner_points(cv::Rect r) {
    // Flat elements are drawn with a corner radius of 12, so 16 px in from both edges is solid
    // fill. For the rectangle {810, 640, 300, 100} this gives (826, 656), (1094, 656) and (826,
    // 724); the bottom right corner is not sampled.
    const int in = 16;
    return {{r.x + in, r.y + in}, {r.x + r.width - in, r.y + in}, {r.x + in, r.y + r.height - in}};
}

cv::Point centre(cv::Rect r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The id is unique to a scene, while the state may be shared: node_settlement, settlement_confirm
// and settle_done all carry "result_next". An empty title adds no element, so the first element is
// then the builder's own.
Scene base(const std::string& id, const std::string& state, Rgb sky, Rgb ground, const std::string& title) {
    Scene s;
    s.id = id;
    s.state = state;
    // The look seeds the background noise. Builders that draw one screen in two variants overwrite
    // it, so that both get the same background.
    s.look = id;
    s.sky = sky;
    s.ground = ground;
    if (!title.empty()) s.elements.push_back(text({80, 40, 1100, 90}, title, kWhite, 60));
    return s;
}

// --- Zero System run ---------------------------------------------------------

Scene main_menu(const FlowView&) {
    Scene s = base("main_menu", "main_menu", {40, 30, 70}, {120, 60, 80}, "");
    s.elements.push_back(text({160, 160, 1600, 200}, "混沌零号：噩梦", kGold, 130));
    s.elements.push_back(button({120, 880, 260, 90}, "角色", kGrey, 40));
    s.elements.push_back(button({420, 880, 260, 90}, "商店", kGrey, 40));
    const cv::Rect zero{760, 800, 400, 110};
    s.elements.push_back(button(zero, "零式系统", kRed, 56));
    const cv::Rect season{1500, 880, 300, 90};
    s.elements.push_back(button(season, "赛季图", kBlue, 44));
    // The first two buttons are drawn but have no control, so a click on them leads nowhere.
    s.controls = {{"zero_system", zero, "zero_system_entry", ""}, {"season", season, "season_lobby", ""}};
    s.crops = {{"main_menu", zero}};
    return s;
}

Scene zero_system_entry(const FlowView&) {
    Scene s = base("zero_system_entry", "zero_system_entry", {20, 40, 60}, {40, 90, 110}, "零式系统");
    s.elements.push_back(panel({120, 200, 900, 560}, "规则", {30, 60, 80}));
    s.elements.push_back(
        text({160, 300, 820, 400}, "在混沌中前进，选择房间，击败敌人，获得法典。", kWhite, 40));
    const cv::Rect go{1520, 880, 320, 100};
    s.elements.push_back(button(go, "开始探索", kTeal, 48));
    s.controls = {{"start", go, "codex_select", ""}};
    s.crops = {{"zero_system_entry", go}};
    return s;
}

Scene codex_select(const FlowView&) {
    Scene s = base("codex_select", "codex_select", {50, 40, 30}, {90, 70, 40}, "选择法典");
    const char* names[] = {"混沌法典", "秩序法典", "虚空法典"};
    const char* glyphs[] = {"混", "序", "虚"};
    const Rgb fills[] = {{150, 60, 60}, {60, 120, 170}, {90, 60, 140}};
    for (int i = 0; i < 3; ++i) {
        // The cards start at x 250, 760 and 1270, and the last one ends at 1670.
        const cv::Rect card{250 + i * 510, 220, 400, 520};
        s.elements.push_back(panel(card, names[i], fills[i], 44));
        s.elements.push_back(badge({card.x + 80, card.y + 100, 240, 300},
                                   std::string(glyphs[i]) + "|第" + std::to_string(i + 1) + "卷",
                                   {fills[i].r / 2, fills[i].g / 2, fills[i].b / 2}));
        // The choice changes nothing later on: all three codices lead to team_enter.
        s.controls.push_back({"codex_" + std::to_string(i), card, "team_enter", "runs"});
    }
    // This is the badge of the first card, 250 + 80 and 220 + 100, written out as numbers. Moving
    // the cards or their badges means moving this crop with them.
    s.crops = {{"codex_select", {330, 320, 240, 300}}};
    return s;
}

Scene team_enter(const FlowView&) {
    Scene s = base("team_enter", "team_enter", {30, 50, 40}, {60, 100, 70}, "编队");
    const char* members[] = {"卡罗尔", "尼娅", "维克", "露西"};
    for (int i = 0; i < 4; ++i)
        s.elements.push_back(panel({140 + i * 400, 240, 340, 520}, members[i], {40 + i * 20, 70, 60}, 44));
    const cv::Rect go{1580, 900, 260, 100};
    s.elements.push_back(button(go, "出发", kGold, 52));
    s.controls = {{"depart", go, "buff_select", ""}};
    s.crops = {{"team_enter", go}};
    return s;
}

Scene buff_select(const FlowView&) {
    Scene s = base("buff_select", "buff_select", {60, 30, 60}, {110, 60, 90}, "选择初始Buff");
    const char* names[] = {"攻击强化", "生命强化", "能量强化"};
    const char* glyphs[] = {"攻", "命", "能"};
    for (int i = 0; i < 3; ++i) {
        const cv::Rect card{300 + i * 480, 260, 400, 440};
        s.elements.push_back(panel(card, names[i], {120, 50 + i * 30, 90}, 40));
        s.elements.push_back(badge({card.x + 100, card.y + 90, 200, 240}, std::string(glyphs[i]) + "|初始",
                                   {70, 30 + i * 20, 60}));
        // All three buffs open the same follow-up, which begins in its unarmed form.
        s.controls.push_back({"buff_" + std::to_string(i), card, "buff_option", ""});
    }
    // The first card's badge again: 300 + 100 and 260 + 90.
    s.crops = {{"buff_select", {400, 350, 200, 240}}};
    return s;
}

// The follow-up of the first buff: one option that takes two clicks (choose, then
// confirm), at the height the bot looks for it.
Scene buff_option(const std::string& id, bool armed) {
    Scene s = base(id, "event_screen", {30, 30, 60}, {60, 50, 100}, "Buff效果");
    // Both variants share one background, so the gold frame is the only visible difference between
    // them.
    s.look = "buff_option";
    const cv::Rect option{300, 560, 700, 110};
    const cv::Rect decline{300, 720, 700, 110};
    // A frame 14 px wider than the option on every side: 300 - 14 = 286 and 700 + 28 = 728. It has
    // to come before the button, which then covers its middle and leaves only the rim.
    if (armed) s.elements.push_back(flat({286, 546, 728, 138}, "", kGold));
    s.elements.push_back(button(option, "接受祝福：攻击提升", {150, 110, 50}, 40));
    s.elements.push_back(button(decline, "放弃祝福", kGrey, 40));
    // The first click moves to the armed scene and the second, on the same rectangle, to the map.
    // The decline button has no control.
    s.controls = {{"option", option, armed ? "map_screen" : "buff_option_armed", ""}};
    s.crops = {{"event_option2", option}};
    return s;
}

Scene map_screen(const FlowView&) {
    Scene s = base("map_screen", "map_screen", {30, 60, 40}, {70, 110, 60}, "地图");
    // The path, the badge and the node are all centred on y 500. The badge comes later in the list
    // and so covers the left end of the path.
    s.elements.push_back(flat({300, 470, 720, 60}, "", {110, 90, 60}));
    s.elements.push_back(badge({220, 420, 160, 160}, "我|当前", {60, 60, 150}));
    const cv::Rect node{1040, 440, 160, 120};
    s.elements.push_back(button(node, "前进", {170, 80, 40}, 44));
    s.controls = {{"node", node, "room_select", ""}};
    s.crops = {{"map_screen", node}};
    return s;
}

const std::map<std::string, std::pair<std::string, Rgb>>& room_looks() {
    static const std::map<std::string, std::pair<std::string, Rgb>> looks = {
        {"battle", {"战|战斗", {170, 50, 40}}},
        {"elite", {"精|精英", {110, 30, 120}}},
        {"event", {"事|事件", {40, 120, 170}}},
        {"rest", {"火|篝火", {200, 130, 40}}},
    };
    return looks;
}

// Slots 0 to 3 start at x 300, 700, 1100 and 1500. They end at y 650, just above the strip that
// room_select draws at 680.
cv::Rect room_rect(int slot) {
    return {300 + slot * 400, 400, 200, 250};
}

Scene room_select(const FlowView& view) {
    Scene s = base("room_select", "room_select", {25, 45, 35}, {60, 90, 55}, "选择房间");
    s.elements.push_back(flat({200, 680, 1520, 20}, "", {100, 85, 55}));
    for (const auto& room : view.rooms) {
        // at() throws std::out_of_range for a kind that is not in the table, so a new room kind
        // needs an entry there as well as in room_target.
        const auto& look = room_looks().at(room.kind);
        const cv::Rect r = room_rect(room.slot);
        s.elements.push_back(badge(r, look.first, look.second));
        s.controls.push_back({"room_" + room.kind, r, room_target(room.kind), ""});
        // The crop drops a 4 px rim, which leaves 192 by 242 of the 200 by 250 badge. Control and
        // crop are named after the kind, so two rooms of one kind on a floor share these names.
        s.crops.push_back({"room_" + room.kind, {r.x + 4, r.y + 4, r.width - 8, r.height - 8}});
    }
    return s;
}

// The HUD of a battle; `automatic` is the state of the auto-battle switch.
Scene combat(const std::string& id, bool automatic) {
    Scene s = base(id, automatic ? "combat" : "combat_without_auto", {50, 20, 20}, {90, 40, 30}, "");
    // The manual and the automatic screen get the same background, so they differ only in the
    // switch.
    s.look = "combat";
    s.elements.push_back(flat({0, 0, 1920, 112}, "", {24, 22, 30}));
    s.elements.push_back(text({40, 20, 600, 72}, "第3回合", kWhite, 44));
    const cv::Rect emblem{760, 16, 400, 80};
    s.elements.push_back(flat(emblem, "战斗进行中", {120, 40, 40}, kGold, 44));
    const cv::Rect toggle{1630, 26, 116, 60};
    s.elements.push_back(flat(toggle, automatic ? "自动" : "手动", automatic ? kGreen : kGrey, kWhite, 30));
    for (int i = 0; i < 3; ++i)
        s.elements.push_back(panel({1000 + i * 280, 300, 220, 340}, "敌人", {80, 30, 40}, 36));
    s.elements.push_back(panel({200, 320, 300, 380}, "卡罗尔", {40, 60, 90}, 36));
    for (int i = 0; i < 5; ++i)
        s.elements.push_back(panel({460 + i * 200, 800, 170, 240}, "卡牌", {70, 60, 50}, 32));
    // Each variant's switch leads to the other one. In the manual variant it is the only way out,
    // as that scene has no auto target.
    s.controls = {{"auto_switch", toggle, automatic ? "combat_manual" : "combat", ""}};
    // The emblem looks the same in both variants and cannot tell them apart. The manual one
    // therefore adds a pixel rule, which names this crop in its last field.
    s.crops = {{"combat_screen", emblem}};
    if (automatic) {
        s.auto_target = "combat_victory";
        s.auto_counter = "battles";
    } else {
        // The corners of the switch are (1646, 42), (1730, 42) and (1646, 70). They show grey here
        // and green when auto-battle is on, which is what separates the two variants.
        std::vector<cv::Point> points = corner_points(toggle);
        points.push_back({60, 96});  // the HUD bar, below the turn counter
        // The other pixel rules pass the centre of a button here; this one passes no point.
        s.rules.push_back(
            {"combat_without_auto", "combat_manual_toggle", points, std::nullopt, "combat_screen"});
    }
    return s;
}

Scene combat_victory(const FlowView&) {
    Scene s = base("combat_victory", "combat_victory", {60, 50, 20}, {120, 100, 40}, "");
    const cv::Rect banner{560, 380, 800, 200};
    s.elements.push_back(button(banner, "战斗胜利", kGold, 110));
    s.elements.push_back(text({560, 620, 800, 60}, "点击继续", kWhite, 36));
    s.controls = {{"banner", banner, "card_reward", ""}};
    s.crops = {{"combat_victory", banner}};
    return s;
}

Scene card_reward(const FlowView&) {
    Scene s = base("card_reward", "card_reward", {40, 40, 60}, {70, 70, 100}, "选择一张卡牌");
    const char* names[] = {"烈焰斩", "守护", "回响"};
    const char* glyphs[] = {"斩", "守", "响"};
    for (int i = 0; i < 3; ++i) {
        const cv::Rect card{360 + i * 430, 260, 340, 480};
        s.elements.push_back(panel(card, names[i], {100 + i * 30, 70, 50}, 40));
        s.elements.push_back(badge({card.x + 50, card.y + 90, 240, 280}, std::string(glyphs[i]) + "|卡牌",
                                   {60, 40 + i * 30, 40}));
        // "@next_floor" is not an id in builders(), so build_scene would return an empty scene for
        // it. The caller has to turn it into a real id first.
        s.controls.push_back({"card_" + std::to_string(i), card, "@next_floor", ""});
    }
    const cv::Rect skip{1600, 900, 240, 90};
    s.elements.push_back(button(skip, "跳过", kGrey, 40));
    s.controls.push_back({"skip", skip, "@next_floor", ""});
    // The first card's badge: 360 + 50 and 260 + 90.
    s.crops = {{"card_reward", {410, 350, 240, 280}}};
    return s;
}

// Three options on one row at x 600, 990 and 1350, the columns the bot sweeps.
Scene event_screen(const FlowView&) {
    Scene s = base("event", "event_screen", {40, 30, 50}, {80, 50, 70}, "事件：神秘商人");
    s.elements.push_back(panel({420, 180, 1110, 380}, "", {50, 40, 60}));
    s.elements.push_back(
        text({460, 220, 1030, 300}, "一位商人拦住了你的去路，他要用金币换取你的一张卡牌。", kWhite, 40));
    const char* options[] = {"交易", "拒绝", "离开"};
    for (int i = 0; i < 3; ++i) {
        // The buttons start at x 420, 795 and 1170 with a gap of 15 px. The middle one is centred
        // on 975 but reaches to 1155, so a click at 990 still hits it.
        const cv::Rect r{420 + i * 375, 650, 360, 100};
        s.elements.push_back(button(r, options[i], {70 + i * 40, 90, 130}, 44));
        s.controls.push_back({std::string("option_") + std::to_string(i), r, "event_result", "events"});
    }
    // The third option, at 420 + 2 * 375 = 1170. It has to follow any change to the row above.
    s.crops = {{"event_screen", {1170, 650, 360, 100}}};
    return s;
}

Scene event_result(const FlowView&) {
    Scene s = base("event_result", "continue_forward", {40, 30, 50}, {60, 60, 50}, "事件结果");
    s.elements.push_back(text({420, 300, 1080, 200}, "你获得了 金币 ×50", kGold, 64));
    const cv::Rect go{1500, 900, 320, 100};
    s.elements.push_back(button(go, "继续前进", {60, 130, 90}, 44));
    s.controls = {{"continue", go, "@next_floor", ""}};
    s.crops = {{"continue_forward", go}};
    return s;
}

Scene rest(const FlowView&) {
    Scene s = base("rest", "rest_screen", {50, 30, 20}, {110, 60, 30}, "篝火");
    s.elements.push_back(badge({860, 260, 200, 240}, "火|营地", {200, 110, 40}));
    const cv::Rect heal{780, 760, 360, 110};
    s.elements.push_back(button(heal, "休息", {170, 90, 40}, 52));
    s.elements.push_back(button({1240, 760, 300, 110}, "强化", kGrey, 44));
    // Only the rest button has a control; the upgrade button beside it is just drawn.
    s.controls = {{"heal", heal, "@next_floor", ""}};
    s.crops = {{"rest_screen", heal}};
    return s;
}

// --- End of a run ---------------------------------------------------------------

// A pop-up that only a pixel rule recognises.
Scene game_settled(const FlowView&) {
    Scene s = base("game_settled", "game_settled", {20, 20, 30}, {40, 40, 60}, "");
    const cv::Rect popup{560, 300, 800, 480};
    s.elements.push_back(panel(popup, "探索完成", kPurple, 52));
    s.elements.push_back(text({600, 420, 720, 160}, "本局探索已结束", kWhite, 44));
    const cv::Rect ok{810, 640, 300, 100};
    // A flat element rather than a button, because a button has a gradient and the rule below
    // samples points that should share one solid colour.
    s.elements.push_back(flat(ok, "确定", kOrange, kWhite, 44));
    s.controls = {{"ok", ok, "node_settlement", ""}};
    std::vector<cv::Point> points = corner_points(ok);
    // The two lower corners of the pop-up, (580, 760) and (1340, 760), tie the rule to the purple
    // panel as well as to the orange button. At 20 px in they are clear of the panel's rounded
    // edge and its border line.
    points.push_back({popup.x + 20, popup.y + popup.height - 20});
    points.push_back({popup.x + popup.width - 20, popup.y + popup.height - 20});
    // The rule carries the button's centre, (960, 690). This scene has no crop, so the rule is the
    // only mark it offers.
    s.rules.push_back({"game_settled", "game_settled_popup", points, centre(ok), ""});
    return s;
}

Scene node_settlement(const FlowView&) {
    Scene s = base("node_settlement", "result_next", {30, 30, 40}, {50, 60, 70}, "层数结算");
    s.elements.push_back(panel({460, 200, 1000, 560}, "本层收获", {40, 50, 70}));
    s.elements.push_back(text({500, 320, 920, 300}, "战斗 ×3   事件 ×1   金币 ×120", kWhite, 44));
    const cv::Rect go{810, 860, 300, 100};
    s.elements.push_back(button(go, "节点结算", {90, 110, 160}, 44));
    s.controls = {{"settle", go, "settlement_confirm", ""}};
    s.crops = {{"node_settlement", go}};
    return s;
}

// The bot clicks the confirm button and then 420 px to its left; the second click
// lands on the next screen as a stray.
Scene settlement_confirm(const FlowView&) {
    Scene s = base("settlement_confirm", "result_next", {30, 40, 30}, {60, 80, 50}, "奖励结算");
    for (int i = 0; i < 4; ++i)
        s.elements.push_back(panel({260 + i * 360, 260, 300, 360}, "奖励", {60, 80 + i * 20, 60}, 36));
    // The centre is (1460, 930), so the stray click falls on (1040, 930). On codex_synth that is
    // below the slots, which end at y 660, and left of the button, which starts at x 1560, so it
    // hits no control.
    const cv::Rect ok{1300, 880, 320, 100};
    s.elements.push_back(button(ok, "确认领取", {60, 140, 80}, 44));
    s.controls = {{"claim", ok, "codex_synth", ""}};
    s.crops = {{"settlement_confirm", ok}};
    return s;
}

Scene codex_synth(const FlowView&) {
    Scene s = base("codex_synth", "codex_synth", {40, 20, 50}, {80, 40, 90}, "法典合成");
    for (int i = 0; i < 3; ++i)
        s.elements.push_back(panel({300 + i * 420, 260, 320, 400}, "空槽", {60, 40, 70}, 36));
    // codex_synth, codex_pick and codex_final keep their button on this same rectangle, so a click
    // at one position advances through all three.
    const cv::Rect go{1560, 880, 280, 100};
    s.elements.push_back(button(go, "合成", {160, 60, 160}, 52));
    s.controls = {{"synth", go, "codex_pick", ""}};
    s.crops = {{"codex_synth", go}};
    return s;
}

Scene codex_pick(const FlowView&) {
    // Shares the state "codex_synth" with the screens before and after it; the crop name is what
    // tells the three apart.
    Scene s = base("codex_pick", "codex_synth", {20, 40, 50}, {40, 80, 90}, "选择合成材料");
    for (int i = 0; i < 4; ++i)
        s.elements.push_back(panel({200 + i * 330, 260, 280, 380}, "材料", {40, 70, 80}, 36));
    const cv::Rect go{1560, 880, 280, 100};
    s.elements.push_back(button(go, "放入材料", {40, 110, 150}, 44));
    s.controls = {{"put", go, "codex_final", ""}};
    s.crops = {{"codex_btn0", go}};
    return s;
}

// The bot clicks 300 px above this button (a material card, which stays), then the
// button itself.
Scene codex_final(const FlowView&) {
    Scene s = base("codex_final", "codex_synth", {50, 40, 20}, {90, 80, 40}, "确认合成");
    // The button's centre is at y 930, and 300 px above it is 630, inside this card's span from
    // 500 to 760.
    const cv::Rect card{1560, 500, 280, 260};
    s.elements.push_back(panel(card, "合成材料", {90, 70, 40}, 36));
    const cv::Rect go{1560, 880, 280, 100};
    s.elements.push_back(button(go, "开始合成", {190, 120, 30}, 48));
    // An empty target means the click is accepted and the scene stays.
    s.controls = {{"material", card, "", ""}, {"confirm", go, "settle_done", ""}};
    s.crops = {{"codex_btn3", go}};
    return s;
}

// Shows only one picture and moves on by itself.
Scene settle_done(const FlowView&) {
    Scene s = base("settle_done", "result_next", {20, 20, 20}, {50, 40, 30}, "");
    const cv::Rect picture{660, 220, 600, 640};
    s.elements.push_back(flat(picture, "", {70, 50, 30}));
    s.elements.push_back(badge({760, 280, 400, 420}, "成|合成完成", {190, 140, 50}));
    s.elements.push_back(flat({700, 740, 520, 90}, "结算完成", {120, 80, 40}, kWhite, 48));
    // Both crops repeat the rectangles of the badge and the label above and have to move with
    // them.
    s.crops = {{"settle_done_1", {760, 280, 400, 420}}, {"result_settle", {700, 740, 520, 90}}};
    // There are no controls here, so this auto target is the only way on, and it closes the loop
    // back to the main menu.
    s.auto_target = "main_menu";
    return s;
}

// --- Season map ------------------------------------------------------------------

Scene season_lobby(const FlowView&) {
    Scene s = base("season_lobby", "in1", {20, 30, 60}, {30, 60, 110}, "");
    const cv::Rect banner{660, 160, 600, 90};
    s.elements.push_back(flat(banner, "赛季图", {200, 160, 60}, kDark, 52));
    const cv::Rect m{860, 400, 200, 200};
    // Flat for the sake of the pixel rule, which needs solid colour at the sampled corners.
    s.elements.push_back(flat(m, "M", {30, 110, 220}, kWhite, 140));
    const cv::Rect back{80, 940, 220, 90};
    s.elements.push_back(button(back, "返回", kGrey, 40));
    s.controls = {{"M", m, "season_offer", "attempts"}, {"back", back, "main_menu", ""}};
    std::vector<cv::Point> points = corner_points(m);
    // One point on the gold banner, (676, 176), is added to the three on the blue square, so a
    // blue area alone does not satisfy the rule.
    points.push_back({banner.x + 16, banner.y + 16});
    s.rules.push_back({"in1", "season_entry_m", points, centre(m), ""});
    return s;
}

// The cards start at x 260, 750 and 1240. There is room for three: a fourth would run from 1730 to
// 2150, beyond a screen 1920 wide. season_claimed uses the same rectangles for its second tap.
cv::Rect offer_rect(int i) {
    return {260 + i * 490, 320, 420, 360};
}

Scene season_offer(const FlowView& view) {
    Scene s = base("season_offer", "esc", {30, 20, 50}, {60, 40, 90}, "");
    const cv::Rect esc{40, 30, 170, 76};
    s.elements.push_back(flat(esc, "ESC", kTeal, kWhite, 36));
    s.elements.push_back(text({300, 150, 1320, 100}, "选择一个赛季Buff", kWhite, 56));
    for (std::size_t i = 0; i < view.offers.size(); ++i) {
        const cv::Rect r = offer_rect(static_cast<int>(i));
        Element card{Kind::Card, r, view.offers[i], kCard, kDark, 40, {}, true};
        // Offers beyond the end of offer_looks keep the defaults set above: an empty font name,
        // which the renderer replaces with its own font, at 40 px and bold.
        if (i < view.offer_looks.size()) {
            card.font = view.offer_looks[i].font;
            card.font_px = view.offer_looks[i].font_px;
            card.bold = view.offer_looks[i].bold;
        }
        s.elements.push_back(card);
        // Each card leads to season_claimed, whether it is the target or a decoy; only the last
        // string differs. Cards are added before the ESC control, so control i belongs to offer i.
        s.controls.push_back({"buff_" + std::to_string(i), r, "season_claimed",
                              is_target_buff(view.offers[i]) ? "found" : ""});
    }
    s.controls.push_back({"esc", esc, "season_exit", ""});
    // The corners are (56, 46), (194, 46) and (56, 90), and the rule carries the centre, (125,
    // 68).
    s.rules.push_back({"esc", "season_offer_esc", corner_points(esc), centre(esc), ""});
    return s;
}

Scene season_exit(const FlowView&) {
    Scene s = base("season_exit", "confirm", {20, 20, 30}, {40, 30, 50}, "");
    s.elements.push_back(panel({560, 340, 800, 420}, "提示", {50, 50, 70}, 44));
    s.elements.push_back(text({600, 440, 720, 100}, "确认离开赛季图？", kWhite, 44));
    const cv::Rect cancel{620, 620, 300, 100};
    const cv::Rect leave{1000, 620, 300, 100};
    s.elements.push_back(button(cancel, "取消", kGrey, 44));
    s.elements.push_back(button(leave, "退出", kRed, 44));
    // Cancel returns to the offer and leave goes to the lobby. Only the leave button is cropped as
    // a mark of this screen.
    s.controls = {{"cancel", cancel, "season_offer", ""}, {"leave", leave, "season_lobby", ""}};
    s.crops = {{"confirm", leave}};
    return s;
}

Scene season_claimed(const FlowView& view) {
    // This scene has neither crops nor rules, which fits its state "unknown".
    Scene s = base("season_claimed", "unknown", {30, 50, 30}, {50, 90, 50}, "");
    // The text comes from the view and not from the click, so the view's claimed buff has to be
    // set before this scene is built.
    s.elements.push_back(text({260, 360, 1400, 120}, "已获得：" + view.claimed, kGold, 64));
    const cv::Rect back{80, 940, 220, 90};
    s.elements.push_back(button(back, "返回", kGrey, 40));
    s.controls = {{"back", back, "main_menu", ""}};
    // The game takes a buff with a second tap on its card, which confirms it and
    // stays on this screen.
    for (int i = 0; i < 3; ++i)
        s.controls.push_back({"confirm_" + std::to_string(i), offer_rect(i), "", ""});
    return s;
}

using Builder = std::function<Scene(const FlowView&)>;

// The single list of scenes, from which scene_ids, is_scene and build_scene all work. Its order is
// the order scene_ids reports, and each key equals the id its builder sets. The lambdas fix the
// flag for scenes that exist in two variants.
const std::vector<std::pair<std::string, Builder>>& builders() {
    static const std::vector<std::pair<std::string, Builder>> table = {
        {"main_menu", main_menu},
        {"zero_system_entry", zero_system_entry},
        {"codex_select", codex_select},
        {"team_enter", team_enter},
        {"buff_select", buff_select},
        {"buff_option", [](const FlowView&) { return buff_option("buff_option", false); }},
        {"buff_option_armed", [](const FlowView&) { return buff_option("buff_option_armed", true); }},
        {"map_screen", map_screen},
        {"room_select", room_select},
        {"combat", [](const FlowView&) { return combat("combat", true); }},
        {"combat_manual", [](const FlowView&) { return combat("combat_manual", false); }},
        {"combat_victory", combat_victory},
        {"card_reward", card_reward},
        {"event", event_screen},
        {"event_result", event_result},
        {"rest", rest},
        {"game_settled", game_settled},
        {"node_settlement", node_settlement},
        {"settlement_confirm", settlement_confirm},
        {"codex_synth", codex_synth},
        {"codex_pick", codex_pick},
        {"codex_final", codex_final},
        {"settle_done", settle_done},
        {"season_lobby", season_lobby},
        {"season_offer", season_offer},
        {"season_exit", season_exit},
        {"season_claimed", season_claimed},
    };
    return table;
}

}  // namespace

// Identifies what a scene looks like, for example "rest|80,40:篝火@/60b|..." for the rest screen,
// whose default font leaves the part after @ empty. Sizes, kinds and colours are left out: in
// these builders they follow from the id, the position and the text. A builder that varies one of
// them on its own would need it added here.
std::string Scene::render_key() const {
    std::string key = id;
    for (const auto& e : elements)
        key += "|" + std::to_string(e.rect.x) + "," + std::to_string(e.rect.y) + ":" + e.text + "@" + e.font +
               "/" + std::to_string(e.font_px) + (e.bold ? "b" : "");
    return key;
}

namespace {

// Every buff text of the season offer, simplified then traditional.
const std::vector<std::pair<std::string, std::string>>& buff_scripts() {
    // The simplified column is the key for lookups. The first row is the target itself, which
    // decoy_buffs leaves out.
    static const std::vector<std::pair<std::string, std::string>> table = {
        {kTargetBuff, kTargetBuffTraditional},    {"移除1张所选卡牌", "移除1張所選卡牌"},
        {"复制2张所选卡牌", "複製2張所選卡牌"},   {"移除2张随机卡牌", "移除2張隨機卡牌"},
        {"升级2张所选卡牌", "升級2張所選卡牌"},   {"获得2张随机卡牌", "獲得2張隨機卡牌"},
        {"移除所有诅咒卡牌", "移除所有詛咒卡牌"}, {"2张卡牌升级", "2張卡牌升級"},
        {"所选卡牌复制", "所選卡牌複製"},
    };
    return table;
}

}  // namespace

// Built on first use in table order, without the target. showcase_view picks entries by index, so
// reordering the table changes what it shows.
const std::vector<std::string>& decoy_buffs() {
    static const std::vector<std::string> decoys = [] {
        std::vector<std::string> v;
        for (const auto& [simplified, _] : buff_scripts())
            if (simplified != kTargetBuff) v.push_back(simplified);
        return v;
    }();
    return decoys;
}

// Searches only the simplified column. A text that is already traditional is not found and comes
// back unchanged, so applying this twice does no harm.
std::string traditional_form(const std::string& buff) {
    for (const auto& [simplified, traditional] : buff_scripts())
        if (simplified == buff) return traditional;
    return buff;
}

// Compares the whole text exactly, since decoys can differ by one character, as "移除1张所选卡牌" does.
bool is_target_buff(const std::string& text) {
    return text == kTargetBuff || text == kTargetBuffTraditional;
}

// Sans faces are drawn bold, as game captions are; the serif, the brush script
// and the rounder WenQuanYi keep their regular weight.
const std::vector<TextLook>& offer_looks(bool traditional) {
    // Both lists keep the same order, sizes and weights, so one index means the same look in
    // either script.
    static const std::vector<TextLook> simplified = {
        {"Noto Sans CJK SC", 40, true}, {"Noto Serif CJK SC", 44, false}, {"WenQuanYi Micro Hei", 38, false},
        {"AR PL UKai CN", 46, false},   {"Noto Sans CJK SC", 34, true},   {"Noto Serif CJK SC", 36, false},
    };
    static const std::vector<TextLook> traditional_looks = {
        {"Noto Sans CJK TC", 40, true}, {"Noto Serif CJK TC", 44, false}, {"WenQuanYi Micro Hei", 38, false},
        {"AR PL UKai TW", 46, false},   {"Noto Sans CJK TC", 34, true},   {"Noto Serif CJK TC", 36, false},
    };
    return traditional ? traditional_looks : simplified;
}

const std::vector<std::string>& scene_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        for (const auto& [id, _] : builders())
            v.push_back(id);
        return v;
    }();
    return ids;
}

// False for an empty target and for "@next_floor", which makes it a test for strings that can go
// straight to build_scene.
bool is_scene(const std::string& id) {
    const auto& ids = scene_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A known id can still throw: room_select does so for a room kind it has no look for.
Scene build_scene(const std::string& id, const FlowView& view) {
    for (const auto& [name, build] : builders())
        if (name == id) return build(view);
    return {};
}

FlowView showcase_view() {
    FlowView view;
    view.rooms = {{0, "battle"}, {1, "elite"}, {2, "event"}, {3, "rest"}};
    // Decoys 0 and 2 differ from the target by its number and by one word, and the target sits
    // between them on the middle card. No looks are set, so all three are drawn in the default
    // font.
    view.offers = {decoy_buffs()[0], kTargetBuff, decoy_buffs()[2]};
    view.claimed = kTargetBuff;
    return view;
}

// An elite room starts with auto-battle off, a normal battle with it on. Any kind not listed falls
// through to the rest screen.
std::string room_target(const std::string& kind) {
    if (kind == "battle") return "combat";
    if (kind == "elite") return "combat_manual";
    if (kind == "event") return "event";
    return "rest";
}

}  // namespace kestrow::gamesim
