#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "core/matcher/game_state.h"

namespace kestrow {
namespace {

TEST(GameState, ValuesAreUniqueAndLowerCaseNamesButForNine) {
    const std::map<std::string_view, std::string_view> special = {
        {"RETREAT", "retreat_btn"},
        {"RETREAT_FALLBACK", "retreat"},
        {"CONFIRM_EXTRACT", "button_extract"},
        {"CONFIRM_PURPLE", "button_confirm_purple"},
        {"CLOSE_WINDOW", "off"},
        {"CLOSE_WINDOW1", "off1"},
        {"DELETE_SAVE1", "delete1"},
        {"DELETE_SAVE2", "delete2"},
        {"DELETE_SAVE3", "delete3"},
    };
    std::set<std::string_view> seen;
    int specials = 0;
    ASSERT_EQ(all_game_states().size(), 72u);
    for (GameState s : all_game_states()) {
        EXPECT_TRUE(seen.insert(value(s)).second) << value(s);
        auto name = member_name(s);
        if (auto it = special.find(name); it != special.end()) {
            EXPECT_EQ(value(s), it->second);
            ++specials;
        } else {
            std::string lower(name);
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(value(s), lower);
        }
        EXPECT_EQ(state_from_value(value(s)), s);
    }
    EXPECT_EQ(specials, 9);
    EXPECT_EQ(all_game_states().front(), GameState::MAIN_MENU);
    EXPECT_EQ(all_game_states().back(), GameState::UNKNOWN);
}

TEST(GameState, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(state_from_value("retreat"), GameState::RETREAT_FALLBACK);
    EXPECT_EQ(state_from_value("retreat_btn"), GameState::RETREAT);
    EXPECT_EQ(state_from_value("unknown"), GameState::UNKNOWN);
    EXPECT_FALSE(state_from_value("Main_Menu"));
    EXPECT_FALSE(state_from_value("combat_screen"));
    EXPECT_FALSE(state_from_value(""));
}

TEST(StateChecks, RowsSpotChecks) {
    ASSERT_EQ(STATE_CHECKS.size(), 76u);
    struct Row {
        int row;  // 1-based, as the table is read
        std::string_view name;
        GameState state;
    };
    const Row rows[] = {
        {1, "retreat", GameState::RETREAT},
        {2, "combat_screen", GameState::COMBAT},
        {7, "select_character", GameState::SELECT_CHARACTER},
        {13, "result_settle", GameState::RESULT_NEXT},
        {30, "extraction_screen", GameState::EXTRACTION},
        {36, "room_fallback", GameState::ROOM_SELECT},
        {47, "codex_btn3", GameState::CODEX_SYNTH},
        {52, "zero_system_entry", GameState::ZERO_SYSTEM_ENTRY},
        {53, "main_menu", GameState::MAIN_MENU},
        {58, "choose_fate", GameState::CONFIRM_ACQUIRE},
        {65, "select_character", GameState::SELECT_CHARACTER},
        {66, "strong_select", GameState::SELECT_CHARACTER},
        {68, "settlement_confirm", GameState::RESULT_NEXT},
        {70, "retreat_btn", GameState::RETREAT},
        {71, "buff_select", GameState::BUFF_SELECT},
        {76, "card_duplicate", GameState::CARD_DUPLICATE},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(STATE_CHECKS[r.row - 1].template_name, r.name) << r.row;
        EXPECT_EQ(STATE_CHECKS[r.row - 1].state, r.state) << r.row;
    }
    // 46 members have rows; 25 others come only from pixel rules, plus UNKNOWN.
    std::set<GameState> with_rows;
    for (const auto& row : STATE_CHECKS)
        with_rows.insert(row.state);
    EXPECT_EQ(with_rows.size(), 46u);
}

TEST(StateChecks, Thresholds) {
    EXPECT_EQ(threshold_for("wrong_page"), 0.98);
    EXPECT_EQ(threshold_for("codex_btn3"), 0.95);
    EXPECT_EQ(threshold_for("main_menu"), 0.8);
    EXPECT_EQ(threshold_for("not_in_table"), DEFAULT_THRESHOLD);
    EXPECT_TRUE(is_table_template("room_fallback"));
    EXPECT_FALSE(is_table_template("room_select"));
    EXPECT_FALSE(is_table_template("settle_done_1"));
}

}  // namespace
}  // namespace kestrow
