#include <gtest/gtest.h>

#include <climits>

#include "core/ocr/text_search.h"

namespace kestrow {
namespace {

using Runs = std::vector<std::vector<std::size_t>>;

// One row of the grouping table. The label is free text shown only when a check fails, since the
// generated test names use just the row index.
struct RunCase {
    const char* label;
    std::vector<TextBox> boxes;
    // Outer entries are texts from top to bottom, inner ones are indices into boxes from left to
    // right. With boxes read as 丁, 乙, 丙, 甲, the upper line is {3, 1} and the lower one {2, 0}. The
    // comparison is exact, so a right grouping in another order fails.
    Runs runs;
};

class TextRunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(TextRunTable, GroupsBoxesIntoTextsAlongOneLine) {
    const RunCase& c = GetParam();
    EXPECT_EQ(text_runs(c.boxes), c.runs) << c.label;
}

// Text 30 pixels high: the widest blank inside one text is 45 pixels.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TextRunTable,
    ::testing::Values(RunCase{"two halves touching",
                              {{"移除2张", 100, 300, 120, 30}, {"所选卡牌", 220, 300, 120, 30}},
                              {{0, 1}}},
                      RunCase{"a blank of 1.5 heights still joins",
                              {{"移除2张", 100, 300, 120, 30}, {"所选卡牌", 265, 300, 120, 30}},
                              {{0, 1}}},
                      RunCase{"a pixel more and they are two texts",
                              {{"移除2张", 100, 300, 120, 30}, {"所选卡牌", 266, 300, 120, 30}},
                              {{0}, {1}}},
                      RunCase{"two cards side by side",
                              {{"获得金币移除2张", 100, 300, 240, 30}, {"所选卡牌后抽牌", 460, 300, 210, 30}},
                              {{0}, {1}}},
                      RunCase{"tops 14 apart overlap by more than half",
                              {{"甲", 0, 100, 30, 30}, {"乙", 30, 114, 30, 30}},
                              {{0, 1}}},
                      RunCase{"tops 15 apart overlap by exactly half: two lines",
                              {{"甲", 0, 100, 30, 30}, {"乙", 30, 115, 30, 30}},
                              {{0}, {1}}},
                      RunCase{"a flat character lies inside its line",
                              {{"甲", 0, 100, 30, 30}, {"一", 32, 113, 28, 4}, {"乙", 62, 100, 30, 30}},
                              {{0, 1, 2}}},
                      RunCase{"a wrapped line is another text",
                              {{"移除2张", 100, 300, 120, 30}, {"所选卡牌", 100, 340, 120, 30}},
                              {{0}, {1}}},
                      RunCase{"read out of order: left to right, lines top to bottom",
                              {{"丁", 40, 200, 30, 30},
                               {"乙", 40, 100, 30, 30},
                               {"丙", 0, 200, 30, 30},
                               {"甲", 0, 100, 30, 30}},
                              {{3, 1}, {2, 0}}},
                      RunCase{"a run never skips the box between two of its boxes",
                              {{"甲", 0, 100, 30, 30}, {"丙", 80, 100, 30, 30}, {"乙", 40, 100, 30, 30}},
                              {{0, 2, 1}}},
                      RunCase{"boxes overlapping sideways still follow each other",
                              {{"甲乙", 0, 100, 60, 30}, {"丙丁", 55, 100, 60, 30}},
                              {{0, 1}}},
                      RunCase{"no boxes", {}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ContinuesLine, OnlyRightwardsOnOneLine) {
    // Covers x from 0 to 30 and y from 100 to 130, so a box starting at x 35 leaves a blank of 5,
    // well under the 45 allowed for height 30.
    const TextBox a{"甲", 0, 100, 30, 30};
    EXPECT_TRUE(continues_line(a, {"乙", 35, 100, 30, 30}));
    EXPECT_FALSE(continues_line({"乙", 35, 100, 30, 30}, a)) << "the order is left to right";
    EXPECT_FALSE(continues_line(a, {"乙", 35, 140, 30, 30})) << "the next line";
    EXPECT_FALSE(continues_line(a, a)) << "a box does not continue itself";
    // A taller neighbour widens the blank allowed: 1.5 times the taller height.
    EXPECT_TRUE(continues_line(a, {"乙", 120, 90, 60, 60}));
    // The right edge of a is 30 and the taller height is 60, so the limit is 90: a start at 120
    // leaves exactly 90 and joins, while 121 leaves 91 and does not.
    EXPECT_FALSE(continues_line(a, {"乙", 121, 90, 60, 60}));
}

// Far edges and gaps beyond the int range (found by the fuzz target: the sums
// overflowed) are reckoned as they are: such boxes lie apart and are texts of their own.
TEST(ContinuesLine, BoxesReachingPastTheIntRange) {
    const TextBox wide{"甲", INT_MAX - 10, INT_MIN, INT_MAX, INT_MAX};
    const TextBox left{"乙", INT_MIN, INT_MIN, 5, INT_MAX};
    EXPECT_FALSE(continues_line(left, wide)) << "a blank of about 4e9 pixels";
    EXPECT_FALSE(continues_line(wide, left));
    EXPECT_EQ(text_runs({wide, left}), (Runs{{1}, {0}}));
    const TextBox tall{"丙", 0, INT_MAX - 1, 10, INT_MAX};
    EXPECT_TRUE(continues_line({"丁", -12, INT_MAX - 1, 10, INT_MAX}, tall)) << "on one line, 2 pixels apart";
}

struct ContainCase {
    const char* label;
    std::vector<TextBox> boxes;
    std::string keyword;
    // Index of the expected box, or nullopt when none matches. Index 0 is a valid hit, so test for
    // presence, not for a nonzero value.
    std::optional<std::size_t> box;
};

class ContainTable : public ::testing::TestWithParam<ContainCase> {};

// An exact match wins over an earlier box that merely contains the keyword; without one, the first
// containing box is taken.
TEST_P(ContainTable, PrefersABoxThatIsTheKeyword) {
    const ContainCase& c = GetParam();
    EXPECT_EQ(box_containing(c.boxes, c.keyword), c.box) << c.label;
}

// These boxes give only their text, as position plays no part in the expected choice. An empty
// keyword gives index 0 when there is a box, but nullopt for an empty list.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ContainTable,
    ::testing::Values(
        ContainCase{"the question above its button", {{"确定要返回主界面吗？"}, {"返回"}}, "返回", 1u},
        ContainCase{"the first of two labels", {{"返回主界面"}, {"返回"}, {"返回"}}, "返回", 1u},
        ContainCase{"only longer texts: the first", {{"甲"}, {"点击返回"}, {"返回主界面"}}, "返回", 1u},
        ContainCase{"the empty keyword: the first box", {{"任意"}, {"b"}}, "", 0u},
        ContainCase{"nothing contains it", {{"任意"}}, "返回", std::nullopt},
        ContainCase{"no boxes", {}, "", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BlankKeyword, EmptyOrOnlyBlanks) {
    EXPECT_TRUE(is_blank_keyword(""));
    EXPECT_TRUE(is_blank_keyword("  \t"));
    EXPECT_TRUE(is_blank_keyword("\xE3\x80\x80"));  // the ideographic space
    // Blanks around real characters do not make a keyword blank.
    EXPECT_FALSE(is_blank_keyword(" 返回 "));
    EXPECT_FALSE(is_blank_keyword("M"));
}

}  // namespace
}  // namespace kestrow
