#pragma once

#include <array>
#include <optional>
#include <string_view>

// The screens the system can name, and the ordered template table that detection
// walks.
namespace kestrow {

enum class GameState {
    MAIN_MENU,
    ZERO_SYSTEM_ENTRY,
    CODEX_SELECT,
    TEAM_ENTER,
    BUFF_SELECT,
    ROOM_SELECT,
    MAP_SCREEN,
    COMBAT,
    COMBAT_VICTORY,
    CARD_REWARD,
    RESULT_NEXT,
    EVENT_SCREEN,
    REST_SCREEN,
    DEATH_SCREEN,
    EXTRACTION,
    RETREAT,
    RETREAT_FALLBACK,
    FATE_REWARD,
    NEUTRAL_CARD_SKIP,
    SKIP_CONFIRM,
    REMOVE_CARD_EVENT,
    CONFIRM_OPTION,
    CLOSE_VIEW,
    CONTINUE_FORWARD,
    CONFIRM_ACQUIRE,
    SKIP_LEFTMOST,
    CARD_REWARD_SKIP,
    COMBAT_WITHOUT_AUTO,
    INSPIRATION_CARD,
    CARD_CONVERT,
    EVENT_DICE,
    SELECT_CHARACTER,
    RUN_END_REWARDS,
    WRONG_PAGE,
    DELETE_SAVE,
    DICE_NEXT,
    CODEX_SYNTH,
    DREAM_CONFIRM,
    CONFIRM,
    BUG_CLOSE,
    SPARKLE_EVENT,
    CODEX_COMPLETE,
    CLOSE_MISTOUCH,
    CARD_DUPLICATE,
    UNEXPECTED_ROOM,
    BOSS_NODE,
    CODEX_OBTAIN,
    CODEX_CONFIRM,
    CHAOS_CENTER,
    CONFIRM_ORANGE,
    GAME_SETTLED,
    CONFIRM_EXTRACT,
    CONFIRM_PURPLE,
    BOSS_ROOM,
    CONTINUE_ORANGE,
    EVENT_SKIP,
    COPY_CARD_CHOICE,
    PURPLE_CONFIRM,
    DIFFICULTY_CONFIRM,
    RETREAT1,
    ATTACK_I,
    CLOSE_WINDOW,
    CLOSE_WINDOW1,
    DELETE_SAVE1,
    DELETE_SAVE2,
    DELETE_SAVE3,
    TUI1,
    TUI2,
    IN1,
    IN2,
    ESC,
    UNKNOWN,
};

inline constexpr std::size_t kGameStateCount = 72;

// Every member in declaration order.
const std::array<GameState, kGameStateCount>& all_game_states();

// The member's external name: what pixel rules, logs and the debugger use.
std::string_view value(GameState state);

// Exact, case-sensitive lookup of a value; nothing for a text that is no value.
std::optional<GameState> state_from_value(std::string_view value);

// The member's name as written in the code ("RETREAT_FALLBACK").
std::string_view member_name(GameState state);

struct StateCheck {
    std::string_view template_name;
    GameState state;
};

// The detection table: earlier rows have priority.
extern const std::array<StateCheck, 76> STATE_CHECKS;

inline constexpr double DEFAULT_THRESHOLD = 0.8;

struct TemplateThreshold {
    std::string_view template_name;
    double threshold;
};
inline constexpr std::array<TemplateThreshold, 2> TEMPLATE_THRESHOLDS = {{
    {"wrong_page", 0.98},
    {"codex_btn3", 0.95},
}};

// The threshold of a template name: its TEMPLATE_THRESHOLDS entry, else DEFAULT_THRESHOLD.
double threshold_for(std::string_view template_name);

// Whether some row of the detection table names this template.
bool is_table_template(std::string_view template_name);

}  // namespace kestrow
