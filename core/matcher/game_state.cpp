#include "core/matcher/game_state.h"

#include <algorithm>

namespace kestrow {
namespace {

// One row per enum member. The two names can differ by more than case: RETREAT has the value
// "retreat_btn", so neither can be derived from the other.
struct StateName {
    GameState state;
    std::string_view value;
    std::string_view member;
};

// Rows must stand in the enum's declaration order, because value and member_name use the enum
// number as the index and do not look at the state column. RETREAT is number 15 and so must be row
// 15; swapping it with the next row would make both states report each other's names. A new member
// needs a row at the same position and a higher kGameStateCount. Too many rows fail to compile,
// but too few compile and leave blank rows at the end.
constexpr std::array<StateName, kGameStateCount> kStates = {{
    {GameState::MAIN_MENU, "main_menu", "MAIN_MENU"},
    {GameState::ZERO_SYSTEM_ENTRY, "zero_system_entry", "ZERO_SYSTEM_ENTRY"},
    {GameState::CODEX_SELECT, "codex_select", "CODEX_SELECT"},
    {GameState::TEAM_ENTER, "team_enter", "TEAM_ENTER"},
    {GameState::BUFF_SELECT, "buff_select", "BUFF_SELECT"},
    {GameState::ROOM_SELECT, "room_select", "ROOM_SELECT"},
    {GameState::MAP_SCREEN, "map_screen", "MAP_SCREEN"},
    {GameState::COMBAT, "combat", "COMBAT"},
    {GameState::COMBAT_VICTORY, "combat_victory", "COMBAT_VICTORY"},
    {GameState::CARD_REWARD, "card_reward", "CARD_REWARD"},
    {GameState::RESULT_NEXT, "result_next", "RESULT_NEXT"},
    {GameState::EVENT_SCREEN, "event_screen", "EVENT_SCREEN"},
    {GameState::REST_SCREEN, "rest_screen", "REST_SCREEN"},
    {GameState::DEATH_SCREEN, "death_screen", "DEATH_SCREEN"},
    {GameState::EXTRACTION, "extraction", "EXTRACTION"},
    {GameState::RETREAT, "retreat_btn", "RETREAT"},
    {GameState::RETREAT_FALLBACK, "retreat", "RETREAT_FALLBACK"},
    {GameState::FATE_REWARD, "fate_reward", "FATE_REWARD"},
    {GameState::NEUTRAL_CARD_SKIP, "neutral_card_skip", "NEUTRAL_CARD_SKIP"},
    {GameState::SKIP_CONFIRM, "skip_confirm", "SKIP_CONFIRM"},
    {GameState::REMOVE_CARD_EVENT, "remove_card_event", "REMOVE_CARD_EVENT"},
    {GameState::CONFIRM_OPTION, "confirm_option", "CONFIRM_OPTION"},
    {GameState::CLOSE_VIEW, "close_view", "CLOSE_VIEW"},
    {GameState::CONTINUE_FORWARD, "continue_forward", "CONTINUE_FORWARD"},
    {GameState::CONFIRM_ACQUIRE, "confirm_acquire", "CONFIRM_ACQUIRE"},
    {GameState::SKIP_LEFTMOST, "skip_leftmost", "SKIP_LEFTMOST"},
    {GameState::CARD_REWARD_SKIP, "card_reward_skip", "CARD_REWARD_SKIP"},
    {GameState::COMBAT_WITHOUT_AUTO, "combat_without_auto", "COMBAT_WITHOUT_AUTO"},
    {GameState::INSPIRATION_CARD, "inspiration_card", "INSPIRATION_CARD"},
    {GameState::CARD_CONVERT, "card_convert", "CARD_CONVERT"},
    {GameState::EVENT_DICE, "event_dice", "EVENT_DICE"},
    {GameState::SELECT_CHARACTER, "select_character", "SELECT_CHARACTER"},
    {GameState::RUN_END_REWARDS, "run_end_rewards", "RUN_END_REWARDS"},
    {GameState::WRONG_PAGE, "wrong_page", "WRONG_PAGE"},
    {GameState::DELETE_SAVE, "delete_save", "DELETE_SAVE"},
    {GameState::DICE_NEXT, "dice_next", "DICE_NEXT"},
    {GameState::CODEX_SYNTH, "codex_synth", "CODEX_SYNTH"},
    {GameState::DREAM_CONFIRM, "dream_confirm", "DREAM_CONFIRM"},
    {GameState::CONFIRM, "confirm", "CONFIRM"},
    {GameState::BUG_CLOSE, "bug_close", "BUG_CLOSE"},
    {GameState::SPARKLE_EVENT, "sparkle_event", "SPARKLE_EVENT"},
    {GameState::CODEX_COMPLETE, "codex_complete", "CODEX_COMPLETE"},
    {GameState::CLOSE_MISTOUCH, "close_mistouch", "CLOSE_MISTOUCH"},
    {GameState::CARD_DUPLICATE, "card_duplicate", "CARD_DUPLICATE"},
    {GameState::UNEXPECTED_ROOM, "unexpected_room", "UNEXPECTED_ROOM"},
    {GameState::BOSS_NODE, "boss_node", "BOSS_NODE"},
    {GameState::CODEX_OBTAIN, "codex_obtain", "CODEX_OBTAIN"},
    {GameState::CODEX_CONFIRM, "codex_confirm", "CODEX_CONFIRM"},
    {GameState::CHAOS_CENTER, "chaos_center", "CHAOS_CENTER"},
    {GameState::CONFIRM_ORANGE, "confirm_orange", "CONFIRM_ORANGE"},
    {GameState::GAME_SETTLED, "game_settled", "GAME_SETTLED"},
    {GameState::CONFIRM_EXTRACT, "button_extract", "CONFIRM_EXTRACT"},
    {GameState::CONFIRM_PURPLE, "button_confirm_purple", "CONFIRM_PURPLE"},
    {GameState::BOSS_ROOM, "boss_room", "BOSS_ROOM"},
    {GameState::CONTINUE_ORANGE, "continue_orange", "CONTINUE_ORANGE"},
    {GameState::EVENT_SKIP, "event_skip", "EVENT_SKIP"},
    {GameState::COPY_CARD_CHOICE, "copy_card_choice", "COPY_CARD_CHOICE"},
    {GameState::PURPLE_CONFIRM, "purple_confirm", "PURPLE_CONFIRM"},
    {GameState::DIFFICULTY_CONFIRM, "difficulty_confirm", "DIFFICULTY_CONFIRM"},
    {GameState::RETREAT1, "retreat1", "RETREAT1"},
    {GameState::ATTACK_I, "attack_i", "ATTACK_I"},
    {GameState::CLOSE_WINDOW, "off", "CLOSE_WINDOW"},
    {GameState::CLOSE_WINDOW1, "off1", "CLOSE_WINDOW1"},
    {GameState::DELETE_SAVE1, "delete1", "DELETE_SAVE1"},
    {GameState::DELETE_SAVE2, "delete2", "DELETE_SAVE2"},
    {GameState::DELETE_SAVE3, "delete3", "DELETE_SAVE3"},
    {GameState::TUI1, "tui1", "TUI1"},
    {GameState::TUI2, "tui2", "TUI2"},
    {GameState::IN1, "in1", "IN1"},
    {GameState::IN2, "in2", "IN2"},
    {GameState::ESC, "esc", "ESC"},
    {GameState::UNKNOWN, "unknown", "UNKNOWN"},
}};

}  // namespace

// Several templates may lead to one state: seven rows give RESULT_NEXT. A name may also repeat, as
// select_character and strong_select do, with the same state both times. Moving a row changes its
// priority in detection and also which template spectra the fast matcher keeps when its budget is
// short. Template names are not state values: the template "retreat" gives RETREAT, while the
// value "retreat" belongs to RETREAT_FALLBACK. The size is repeated in the header and must follow
// the number of rows; with too few rows, the remainder would have empty names and the state
// MAIN_MENU.
const std::array<StateCheck, 76> STATE_CHECKS = {{
    {"retreat", GameState::RETREAT},
    {"combat_screen", GameState::COMBAT},
    {"combat_victory", GameState::COMBAT_VICTORY},
    {"codex_obtain", GameState::CODEX_OBTAIN},
    {"card_reward", GameState::CARD_REWARD},
    {"wrong_page", GameState::WRONG_PAGE},
    {"select_character", GameState::SELECT_CHARACTER},
    {"strong_select", GameState::SELECT_CHARACTER},
    {"unex_select", GameState::SELECT_CHARACTER},
    {"confirm_option", GameState::CONFIRM_OPTION},
    {"skip_confirm", GameState::SKIP_CONFIRM},
    {"neutral_card_skip", GameState::NEUTRAL_CARD_SKIP},
    {"result_settle", GameState::RESULT_NEXT},
    {"settlement_click", GameState::RESULT_NEXT},
    {"node_settlement", GameState::RESULT_NEXT},
    {"next_step", GameState::RESULT_NEXT},
    {"dismantle_confirm", GameState::RESULT_NEXT},
    {"dismantle_equip", GameState::RESULT_NEXT},
    {"fate_reward", GameState::FATE_REWARD},
    {"event_screen", GameState::EVENT_SCREEN},
    {"event_option", GameState::EVENT_SCREEN},
    {"event_option2", GameState::EVENT_SCREEN},
    {"event_fallback", GameState::EVENT_SCREEN},
    {"event_fallback2", GameState::EVENT_SCREEN},
    {"event_dice", GameState::EVENT_DICE},
    {"dice_next", GameState::DICE_NEXT},
    {"rest_alt", GameState::REST_SCREEN},
    {"rest_screen", GameState::REST_SCREEN},
    {"death_screen", GameState::DEATH_SCREEN},
    {"extraction_screen", GameState::EXTRACTION},
    {"close_view", GameState::CLOSE_VIEW},
    {"room_battle", GameState::ROOM_SELECT},
    {"room_elite", GameState::ROOM_SELECT},
    {"room_event", GameState::ROOM_SELECT},
    {"room_rest", GameState::ROOM_SELECT},
    {"room_fallback", GameState::ROOM_SELECT},
    {"map_screen", GameState::MAP_SCREEN},
    {"boss_node", GameState::BOSS_NODE},
    {"team_enter", GameState::TEAM_ENTER},
    {"team_enter2", GameState::TEAM_ENTER},
    {"team_confirm", GameState::TEAM_ENTER},
    {"codex_select", GameState::CODEX_SELECT},
    {"codex_synth", GameState::CODEX_SYNTH},
    {"codex_btn0", GameState::CODEX_SYNTH},
    {"codex_btn1", GameState::CODEX_SYNTH},
    {"codex_btn2", GameState::CODEX_SYNTH},
    {"codex_btn3", GameState::CODEX_SYNTH},
    {"codex_btn4", GameState::CODEX_SYNTH},
    {"codex_complete", GameState::CODEX_COMPLETE},
    {"codex_complete2", GameState::CODEX_COMPLETE},
    {"codex_confirm", GameState::CODEX_CONFIRM},
    {"zero_system_entry", GameState::ZERO_SYSTEM_ENTRY},
    {"main_menu", GameState::MAIN_MENU},
    {"chaos_center", GameState::CHAOS_CENTER},
    {"remove_card_event", GameState::REMOVE_CARD_EVENT},
    {"continue_forward", GameState::CONTINUE_FORWARD},
    {"continue_forward2", GameState::CONTINUE_FORWARD},
    {"choose_fate", GameState::CONFIRM_ACQUIRE},
    {"confirm_acquire", GameState::CONFIRM_ACQUIRE},
    {"confirm", GameState::CONFIRM},
    {"skip_leftmost", GameState::SKIP_LEFTMOST},
    {"card_reward_skip", GameState::CARD_REWARD_SKIP},
    {"inspiration_card", GameState::INSPIRATION_CARD},
    {"card_convert", GameState::CARD_CONVERT},
    {"select_character", GameState::SELECT_CHARACTER},
    {"strong_select", GameState::SELECT_CHARACTER},
    {"delete_save", GameState::DELETE_SAVE},
    {"settlement_confirm", GameState::RESULT_NEXT},
    {"dream_confirm", GameState::DREAM_CONFIRM},
    {"retreat_btn", GameState::RETREAT},
    {"buff_select", GameState::BUFF_SELECT},
    {"unexpected_room", GameState::UNEXPECTED_ROOM},
    {"bug_close", GameState::BUG_CLOSE},
    {"sparkle_event", GameState::SPARKLE_EVENT},
    {"close_mistouch", GameState::CLOSE_MISTOUCH},
    {"card_duplicate", GameState::CARD_DUPLICATE},
}};

const std::array<GameState, kGameStateCount>& all_game_states() {
    static const auto states = [] {
        std::array<GameState, kGameStateCount> all{};
        for (std::size_t i = 0; i < kGameStateCount; ++i)
            all[i] = kStates[i].state;
        return all;
    }();
    return states;
}

std::string_view value(GameState state) {
    return kStates[static_cast<std::size_t>(state)].value;
}

std::string_view member_name(GameState state) {
    return kStates[static_cast<std::size_t>(state)].member;
}

// The inverse of value, which works because no two rows share a value; a duplicate would resolve
// to the earlier row. The text "unknown" yields the UNKNOWN state, not an empty result, so callers
// can tell it from a text that matches nothing.
std::optional<GameState> state_from_value(std::string_view text) {
    for (const auto& entry : kStates)
        if (entry.value == text) return entry.state;
    return std::nullopt;
}

// Keyed by template, not by state: codex_btn2 and codex_btn3 both lead to CODEX_SYNTH, yet the
// first gets 0.8 and the second 0.95.
double threshold_for(std::string_view template_name) {
    for (const auto& entry : TEMPLATE_THRESHOLDS)
        if (entry.template_name == template_name) return entry.threshold;
    // A misspelt or unlisted name ends here too, without any sign that it was not found.
    return DEFAULT_THRESHOLD;
}

// Expects a template name. "combat_screen" is found, but "combat", the value of the state it leads
// to, is not.
bool is_table_template(std::string_view template_name) {
    return std::any_of(STATE_CHECKS.begin(), STATE_CHECKS.end(),
                       [&](const StateCheck& row) { return row.template_name == template_name; });
}

}  // namespace kestrow
