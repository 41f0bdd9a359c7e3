#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>

#include "core/config/paths.h"
#include "core/engine/season_reroll.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/ocr/ocr_error.h"
#include "tests/support/log_capture.h"
#include "tests/unit/engine/scripted_reader.h"

namespace kestrow {
namespace {

using test::ScriptedReaderBackend;

struct Outcome {
    std::vector<cv::Point> clicks;
    std::vector<double> sleeps;
    std::vector<std::string> notices;
    int stops = 0;
    int readers = 0;
};

// Red marks where the pixel rules of IN1 (at 0.25, 0.25) and ESC (at 0.75, 0.75) look.
const cv::Scalar kRed(0, 0, 255);

Json pixel_rules() {
    return Json::array({
        {{"state", std::string(value(GameState::IN1))},
         {"points", {{{"rx", 0.25}, {"ry", 0.25}, {"rgb", {255, 0, 0}}, {"tol", 5}}}}},
        {{"state", std::string(value(GameState::ESC))},
         {"points", {{{"rx", 0.75}, {"ry", 0.75}, {"rgb", {255, 0, 0}}, {"tol", 5}}}}},
    });
}

// The counters an attempt starts a turn with.
struct Counters {
    bool exiting = false;
    int entry_idx = 0, exit_idx = 0, buff_miss = 0, entry_fail = 0, exit_fail = 0;
};

Counters at(bool exiting, int entry_idx, int exit_idx, int buff_miss = 0, int entry_fail = 0,
            int exit_fail = 0) {
    return {exiting, entry_idx, exit_idx, buff_miss, entry_fail, exit_fail};
}

OcrState state_of(const Counters& c) {
    OcrState s;
    s.exiting = c.exiting;
    s.entry_idx = c.entry_idx;
    s.exit_idx = c.exit_idx;
    s.buff_miss = c.buff_miss;
    s.entry_fail = c.entry_fail;
    s.exit_fail = c.exit_fail;
    return s;
}

// One turn of an attempt as a row: the attempt's counters and what the turn sees, then
// what the turn must do and the counters it leaves. A field a row leaves out is false,
// 0 or empty (nothing clicked is always written out).
struct PhaseCase {
    const char* label;
    Json cfg;  // the ocr section and profile
    Counters start;
    GameState state;
    std::optional<cv::Point> last_pos;
    bool in1_pixel = false;
    bool esc_pixel = false;
    std::deque<std::vector<TextBox>> reads;
    // expected
    std::vector<cv::Point> clicks;
    std::vector<double> sleeps;
    const char* log;
    bool exiting;
    int entry_idx, exit_idx, buff_miss, entry_fail, exit_fail;
    bool found = false;
};

const Json kOther = Json::object();
const Json kGlobal = {{"template_profile", "templates_global"}};
const Json kEntryM = {{"ocr", {{"entry_keywords", {"M"}}}}};

class Phases : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(Phases, OneTurnDoesOneStep) {
    PhaseCase c = GetParam();
    TemplateMatcher matcher(std::nullopt);
    StateDetector detector(matcher, pixel_rules());
    detector.last_pos = c.last_pos;
    cv::Mat frame(400, 400, CV_8UC3, cv::Scalar(30, 30, 30));
    if (c.in1_pixel) frame.at<cv::Vec3b>(100, 100) = cv::Vec3b(0, 0, 255);
    if (c.esc_pixel) frame.at<cv::Vec3b>(300, 300) = cv::Vec3b(0, 0, 255);

    Document cfg(c.cfg);
    Outcome out;
    std::deque<std::vector<TextBox>> reads = c.reads;
    SeasonRerollHooks hooks;
    hooks.click = [&](int x, int y) { out.clicks.emplace_back(x, y); };
    hooks.sleep = [&](double s) { out.sleeps.push_back(s); };
    hooks.notify = [&](const std::string& t) { out.notices.push_back(t); };
    hooks.request_stop = [&] { ++out.stops; };
    hooks.make_reader = [&](const std::string&) {
        ++out.readers;
        return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
    };
    OcrState st = state_of(c.start);
    // A missed scan leaves its diagnostic picture under the program folder.
    const auto base =
        std::filesystem::temp_directory_path() / ("kestrow-season-" + std::to_string(::getpid()));
    set_base_dir(base);
    test::LogCapture log;
    season_reroll_step(cfg, frame, c.state, detector, st, hooks, 0.05);

    EXPECT_EQ(out.clicks, c.clicks) << c.label;
    EXPECT_EQ(out.sleeps, c.sleeps) << c.label;
    EXPECT_TRUE(log.contains(c.log)) << c.label << ": no line with " << c.log;
    EXPECT_EQ(st.exiting, c.exiting) << c.label;
    EXPECT_EQ(st.entry_idx, c.entry_idx) << c.label;
    EXPECT_EQ(st.exit_idx, c.exit_idx) << c.label;
    EXPECT_EQ(st.buff_miss, c.buff_miss) << c.label;
    EXPECT_EQ(st.entry_fail, c.entry_fail) << c.label;
    EXPECT_EQ(st.exit_fail, c.exit_fail) << c.label;
    EXPECT_EQ(out.stops, c.found ? 1 : 0) << c.label;
    EXPECT_EQ(out.notices.size(), c.found ? 1u : 0u) << c.label;
    EXPECT_EQ(out.readers, 1) << c.label;
    EXPECT_TRUE(st.ocr) << c.label;
    set_base_dir({});
    std::filesystem::remove_all(base);
}

const TextBox kTarget{"移除2张所选卡牌", 100, 200, 200, 40};  // centre (200, 220)

INSTANTIATE_TEST_SUITE_P(
    Table, Phases,
    ::testing::Values(
        // Entry
        PhaseCase{.label = "entry by IN1 pixel",
                  .cfg = kEntryM,
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .in1_pixel = true,
                  .clicks = {{100, 100}},
                  .sleeps = {5.0, 0.05},
                  .log = "入口像素 in1 (1/1)",
                  .entry_idx = 1},
        PhaseCase{.label = "entry on a known screen",
                  .cfg = kEntryM,
                  .start = at(false, 0, 0, 0, 3),
                  .state = GameState::MAIN_MENU,
                  .last_pos = cv::Point(50, 60),
                  .clicks = {{50, 60}},
                  .sleeps = {5.0, 0.05},
                  .log = "模板已到 main_menu，直接点击",
                  .entry_idx = 1},
        PhaseCase{.label = "entry keyword found",
                  .cfg = kEntryM,
                  .start = at(false, 0, 0, 0, 2),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"M", 10, 10, 20, 20}}},
                  .clicks = {{20, 20}},
                  .sleeps = {5.0, 0.05},
                  .log = "入口找到 M (1/1)",
                  .entry_idx = 1},
        PhaseCase{.label = "entry keyword missed",
                  .cfg = kEntryM,
                  .start = at(false, 0, 0, 0, 1),
                  .state = GameState::UNKNOWN,
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "入口等待 M (2/5)",
                  .entry_fail = 2},
        PhaseCase{.label = "entry skipped after the 5th miss",
                  .cfg = kEntryM,
                  .start = at(false, 0, 0, 0, 4),
                  .state = GameState::UNKNOWN,
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "入口M 连续5次未匹配，强制跳过",
                  .entry_idx = 1},
        PhaseCase{.label = "default entry keyword is empty: never searched, nothing clicked",
                  .cfg = kOther,
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"放弃本次挑战", 0, 0, 10, 10}}},
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "入口等待  (1/5)",
                  .entry_fail = 1},
        PhaseCase{.label = "empty entry keyword skipped after the 5th turn",
                  .cfg = kOther,
                  .start = at(false, 0, 0, 0, 4),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"放弃本次挑战", 0, 0, 10, 10}}},
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "入口 连续5次未匹配，强制跳过",
                  .entry_idx = 1},
        PhaseCase{.label = "global: entry texts read in simplified",
                  .cfg = {{"template_profile", "templates_global"}, {"ocr", {{"entry_keywords", {"進入"}}}}},
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"進入地圖", 0, 0, 10, 10}}},
                  .clicks = {{5, 5}},
                  .sleeps = {5.0, 0.05},
                  .log = "入口找到 进入 (1/1)",
                  .entry_idx = 1},
        PhaseCase{.label = "other profile: entry texts read in simplified too",
                  .cfg = {{"ocr", {{"entry_keywords", {"进入"}}}}},
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"進入地圖", 0, 0, 10, 10}}},
                  .clicks = {{5, 5}},
                  .sleeps = {5.0, 0.05},
                  .log = "入口找到 进入 (1/1)",
                  .entry_idx = 1},
        // Buff scan
        PhaseCase{.label = "target in a box",
                  .cfg = {{"ocr", {{"entry_keywords", Json::array()}}}},
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"获得金币", 0, 0, 10, 10}, kTarget}},
                  .clicks = {{200, 220}, {200, 220}},
                  .sleeps = {0.5, 0.5, 0.05},
                  .log = "找到目标Buff: 移除2张所选卡牌",
                  .found = true},
        PhaseCase{.label = "target as single characters: first character's box",
                  .cfg = {{"ocr", {{"entry_keywords", Json::array()}, {"keyword", "移除"}}}},
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"除", 122, 200, 20, 20}, {"移", 100, 200, 20, 20}}},
                  .clicks = {{110, 210}, {110, 210}},
                  .sleeps = {0.5, 0.5, 0.05},
                  .log = "找到目标Buff: 移除",
                  .found = true},
        PhaseCase{
            .label = "target across two boxes: the box where the match begins",
            .cfg = {{"ocr", {{"entry_keywords", Json::array()}}}},
            .start = at(false, 0, 0),
            .state = GameState::UNKNOWN,
            .reads = {{{"移除所有诅咒卡牌", 100, 100, 300, 40},
                       {"移除2张", 100, 300, 150, 40},
                       {"所选卡牌", 250, 300, 150, 40}}},
            .clicks = {{175, 320}, {175, 320}},
            .sleeps = {0.5, 0.5, 0.05},
            .log = "找到关键词: 移除2张所选卡牌 (OCR: '移除所有诅咒卡牌移除2张所选卡牌') 坐标 (175,320)",
            .found = true},
        PhaseCase{
            .label = "global: traditional reading matches",
            .cfg = {{"template_profile", "templates_global"}, {"ocr", {{"entry_keywords", Json::array()}}}},
            .start = at(false, 0, 0),
            .state = GameState::UNKNOWN,
            .reads = {{{"移除2張所選卡牌", 100, 200, 200, 40}}},
            .clicks = {{200, 220}, {200, 220}},
            .sleeps = {0.5, 0.5, 0.05},
            .log = "找到目标Buff: 移除2张所选卡牌",
            .found = true},
        PhaseCase{.label = "other profile: a simplified card read in traditional forms matches",
                  .cfg = {{"ocr", {{"entry_keywords", Json::array()}}}},
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"移除2張所選卡牌", 100, 200, 200, 40}}},
                  .clicks = {{200, 220}, {200, 220}},
                  .sleeps = {0.5, 0.5, 0.05},
                  .log = "找到目标Buff: 移除2张所选卡牌",
                  .found = true},
        PhaseCase{.label = "other profile: mixed forms in one reading match",
                  .cfg = {{"ocr", {{"entry_keywords", Json::array()}}}},
                  .start = at(false, 0, 0),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"移除2张所選卡牌", 100, 200, 200, 40}}},
                  .clicks = {{200, 220}, {200, 220}},
                  .sleeps = {0.5, 0.5, 0.05},
                  .log = "找到目标Buff: 移除2张所选卡牌",
                  .found = true},
        PhaseCase{.label = "second miss starts the exit",
                  .cfg = {{"ocr", {{"entry_keywords", Json::array()}}}},
                  .start = at(false, 0, 3, 1),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"获得金币", 0, 0, 10, 10}}},
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "2次未找到，退出",
                  .exiting = true},
        // Exit
        PhaseCase{.label = "exit 0 by the ESC pixel",
                  .cfg = kOther,
                  .start = at(true, 1, 0),
                  .state = GameState::UNKNOWN,
                  .esc_pixel = true,
                  .clicks = {{300, 300}},
                  .sleeps = {0.05},
                  .log = "像素ESC，点击 (300,300)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 1},
        PhaseCase{.label = "exit 1 on its target screen, with offset",
                  .cfg = {{"ocr", {{"exit_keyword_offsets", {{0, 0}, {5, -5}}}}}},
                  .start = at(true, 1, 1, 0, 0, 3),
                  .state = GameState::RETREAT1,
                  .last_pos = cv::Point(100, 100),
                  .clicks = {{105, 95}},
                  .sleeps = {0.05},
                  .log = "匹配 返回 (105,95)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 2},
        PhaseCase{.label = "empty exit keyword: never searched, nothing clicked",
                  .cfg = {{"ocr", {{"exit_keywords", {""}}}}},
                  .start = at(true, 1, 0, 0, 0, 1),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"放弃本次挑战", 0, 0, 10, 10}}},
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "等待  (2/5)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_fail = 2},
        PhaseCase{.label = "exit keyword found",
                  .cfg = kOther,
                  .start = at(true, 1, 2),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"关闭", 20, 20, 20, 20}}},
                  .clicks = {{30, 30}},
                  .sleeps = {0.05},
                  .log = "找到 关闭 (30,30)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 3},
        PhaseCase{.label = "exit on another known screen",
                  .cfg = kOther,
                  .start = at(true, 1, 0),
                  .state = GameState::MAIN_MENU,
                  .last_pos = cv::Point(7, 8),
                  .clicks = {{7, 8}},
                  .sleeps = {0.05},
                  .log = "画面已到 main_menu，点击 (7,8)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 1},
        PhaseCase{.label = "exit keyword missed on ESC screen",
                  .cfg = kOther,
                  .start = at(true, 1, 0, 0, 0, 1),
                  .state = GameState::ESC,
                  .last_pos = cv::Point(7, 8),
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "等待 ESC (2/5)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_fail = 2},
        PhaseCase{.label = "exit skipped after the 5th miss",
                  .cfg = kOther,
                  .start = at(true, 1, 1, 0, 0, 4),
                  .state = GameState::UNKNOWN,
                  .clicks = {},
                  .sleeps = {0.05},
                  .log = "退出返回 连续5次未匹配，强制跳过",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 2},
        // Exit done
        PhaseCase{.label = "leftover dialog clicked",
                  .cfg = kOther,
                  .start = at(true, 1, 3),
                  .state = GameState::CONFIRM_ORANGE,
                  .last_pos = cv::Point(9, 9),
                  .clicks = {{9, 9}},
                  .sleeps = {1.0},
                  .log = "退出阶段残留confirm_orange，点击 (9,9)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 3},
        PhaseCase{.label = "attempt reset",
                  .cfg = kOther,
                  .start = at(true, 1, 3),
                  .state = GameState::UNKNOWN,
                  .clicks = {},
                  .sleeps = {},
                  .log = "退出完成准备下一轮"},
        PhaseCase{.label = "exit keyword on a dialog: its button, not the question above it",
                  .cfg = kOther,
                  .start = at(true, 1, 1),
                  .state = GameState::UNKNOWN,
                  .reads = {{{"确定要返回主界面吗？", 700, 400, 520, 40}, {"返回", 900, 600, 120, 50}}},
                  .clicks = {{960, 625}},
                  .sleeps = {0.05},
                  .log = "找到 返回 (960,625)",
                  .exiting = true,
                  .entry_idx = 1,
                  .exit_idx = 2},
        PhaseCase{
            .label = "two cards, the target's halves at their ends: no click",
            .cfg = {{"ocr", {{"entry_keywords", Json::array()}}}},
            .start = at(false, 0, 0),
            .state = GameState::UNKNOWN,
            .reads = {{{"获得金币移除2张", 100, 300, 320, 40}, {"所选卡牌后抽一张牌", 560, 300, 360, 40}}},
            .clicks = {},
            .sleeps = {0.05},
            .log = "未找到目标Buff(1次，继续)",
            .buff_miss = 1},
        PhaseCase{.label = "no exit keywords: straight to the leftover step",
                  .cfg = {{"ocr", {{"exit_keywords", Json::array()}}}},
                  .start = at(true, 1, 0),
                  .state = GameState::UNKNOWN,
                  .clicks = {},
                  .sleeps = {},
                  .log = "退出完成准备下一轮"}),
    [](const auto& info) { return "phase" + std::to_string(info.index); });

TEST(SeasonReroll, ReaderThatCannotStartFailsTheTurnAndIsTriedAgain) {
    TemplateMatcher matcher(std::nullopt);
    StateDetector detector(matcher);
    Document cfg(Json{{"ocr", {{"backend", "paddle"}}}});
    OcrState st;
    int attempts = 0;
    SeasonRerollHooks hooks;
    hooks.make_reader = [&](const std::string& backend) -> std::unique_ptr<OcrReader> {
        ++attempts;
        EXPECT_EQ(backend, "paddle");
        throw OcrError("PaddleOCR 未安装");
    };
    const cv::Mat frame(10, 10, CV_8UC3, cv::Scalar::all(0));
    EXPECT_THROW(season_reroll_step(cfg, frame, GameState::UNKNOWN, detector, st, hooks, 0.05), OcrError);
    EXPECT_THROW(season_reroll_step(cfg, frame, GameState::UNKNOWN, detector, st, hooks, 0.05), OcrError);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(st.ocr);
}

TEST(SeasonReroll, MalformedExitOffsetFailsTheTurn) {
    TemplateMatcher matcher(std::nullopt);
    StateDetector detector(matcher);
    detector.last_pos = cv::Point(1, 1);
    Document cfg(Json{{"ocr", {{"exit_keyword_offsets", {{0, 0}, "left"}}}}});
    OcrState st = state_of(at(true, 1, 1));
    std::deque<std::vector<TextBox>> reads;
    SeasonRerollHooks hooks;
    hooks.click = [](int, int) {};
    hooks.sleep = [](double) {};
    hooks.make_reader = [&](const std::string&) {
        return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
    };
    EXPECT_THROW(
        season_reroll_step(cfg, cv::Mat(10, 10, CV_8UC3), GameState::RETREAT, detector, st, hooks, 0.05),
        std::runtime_error);
    EXPECT_EQ(st.exit_idx, 1);
}

// The buff scan's search on boxes as data: which box a layout gives, or none.
struct TargetCase {
    const char* label;
    std::vector<TextBox> boxes;
    std::string keyword;
    std::optional<cv::Point> point;
    bool joined = false;
};

class TargetTable : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetTable, FindsTheTargetOnlyWithinOneText) {
    const TargetCase& c = GetParam();
    const auto hit = locate_target(c.boxes, c.keyword);
    ASSERT_EQ(hit.has_value(), c.point.has_value()) << c.label;
    if (!hit) return;
    EXPECT_EQ(hit->point, *c.point) << c.label;
    EXPECT_EQ(hit->joined, c.joined) << c.label;
}

const std::string kKeyword = "移除2张所选卡牌";

INSTANTIATE_TEST_SUITE_P(
    Layouts, TargetTable,
    ::testing::Values(
        TargetCase{"in one box", {{"获得金币", 0, 0, 80, 40}, kTarget}, kKeyword, cv::Point(200, 220)},
        TargetCase{"two cards side by side, the halves at their ends",
                   {{"获得金币移除2张", 100, 300, 320, 40}, {"所选卡牌后抽一张牌", 560, 300, 360, 40}},
                   kKeyword,
                   std::nullopt},
        TargetCase{"the halves one character apart on one line",
                   {{"获得金币移除2张", 100, 300, 320, 40}, {"所选卡牌后抽一张牌", 460, 300, 360, 40}},
                   kKeyword,
                   cv::Point(260, 320),
                   true},
        TargetCase{"the halves on two lines of one card",
                   {{"移除2张", 100, 300, 160, 40}, {"所选卡牌", 100, 350, 160, 40}},
                   kKeyword,
                   std::nullopt},
        TargetCase{"single characters along one line",
                   {{"除", 122, 200, 20, 20}, {"移", 100, 200, 20, 20}},
                   "移除",
                   cv::Point(110, 210)},
        TargetCase{"single characters at two cards' ends",
                   {{"移", 100, 200, 20, 20}, {"除", 400, 200, 20, 20}},
                   "移除",
                   std::nullopt},
        TargetCase{"a whole-text box is preferred",
                   {{"移除2张所选卡牌的说明", 0, 0, 200, 40}, kTarget},
                   kKeyword,
                   cv::Point(200, 220)},
        TargetCase{"an empty keyword finds nothing", {kTarget}, "", std::nullopt},
        TargetCase{"a blank keyword finds nothing", {{"Lv 3", 0, 0, 40, 20}}, " ", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Two texts read from one run of boxes and one of another card: a keyword spanning
// the first run's boxes is found at the box where it begins.
TEST(SeasonReroll, JoinedSearchLooksInsideEachTextOnly) {
    const std::vector<TextBox> boxes = {{"卡牌", 100, 100, 80, 40},      // the end of the card on the left
                                        {"移除2张", 560, 100, 150, 40},  // the card on the right
                                        {"所选卡牌", 710, 100, 160, 40}};
    const auto hit = locate_target(boxes, kKeyword);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->point, cv::Point(635, 120));
    EXPECT_FALSE(locate_target(boxes, "卡牌移除")) << "across the two cards";
}

TEST(SeasonReroll, BlankTargetEditedDuringTheRunStopsWithoutAClick) {
    TemplateMatcher matcher(std::nullopt);
    StateDetector detector(matcher);
    Document cfg(Json{{"ocr", {{"entry_keywords", Json::array()}, {"keyword", ""}}}});
    OcrState st;
    std::deque<std::vector<TextBox>> reads = {{kTarget}};
    int clicks = 0, stops = 0;
    std::vector<std::string> notices;
    SeasonRerollHooks hooks;
    hooks.click = [&](int, int) { ++clicks; };
    hooks.sleep = [](double) {};
    hooks.notify = [&](const std::string& t) { notices.push_back(t); };
    hooks.request_stop = [&] { ++stops; };
    hooks.make_reader = [&](const std::string&) {
        return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
    };
    test::LogCapture log;
    season_reroll_step(cfg, cv::Mat(10, 10, CV_8UC3), GameState::UNKNOWN, detector, st, hooks, 0.05);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(log.contains("目标关键词 ocr.keyword 为空"));
}

struct StartCase {
    const char* label;
    Json cfg;
    const char* problem;  // a fragment of the line that ends the start; "" when it starts
    bool reader_made;     // the reader was made (and kept for the run)
};

class StartChecks : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartChecks, RefuseWhatCannotWorkBeforeAnyClick) {
    const StartCase& c = GetParam();
    OcrState st;
    std::deque<std::vector<TextBox>> reads;
    int made = 0;
    const auto problem = season_reroll_start_problem(Document(c.cfg), st, [&](const std::string& backend) {
        ++made;
        if (backend == "no-language")
            return std::make_unique<OcrReader>(
                std::make_unique<ScriptedReaderBackend>(&reads, "Windows OCR 没有 zh-cn 的识别语言"));
        if (backend == "paddle")
            throw OcrError(
                "PaddleOCR 未安装 (ocr_engine 中缺少 libonnxruntime.so.1)，请运行 scripts/install-deps "
                "--ocr");
        return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
    });
    if (std::string(c.problem).empty()) {
        EXPECT_FALSE(problem) << c.label << ": " << problem.value_or("");
    } else {
        ASSERT_TRUE(problem) << c.label;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << c.label << ": " << *problem;
    }
    EXPECT_EQ(made > 0 && !problem, c.reader_made) << c.label;
    EXPECT_EQ(static_cast<bool>(st.ocr), c.reader_made) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartChecks,
    ::testing::Values(
        StartCase{"absent keyword: the default target", Json::object(), "", true},
        StartCase{"empty keyword", {{"ocr", {{"keyword", ""}}}}, "目标关键词 ocr.keyword 为空", false},
        StartCase{"only blanks", {{"ocr", {{"keyword", " \xE3\x80\x80 "}}}}, "无法开始运行", false},
        StartCase{"an empty exit keyword keeps its meaning",
                  {{"ocr", {{"keyword", "攻击"}, {"exit_keywords", {""}}, {"entry_keywords", {""}}}}},
                  "",
                  true},
        StartCase{"a recogniser that would read nothing",
                  {{"ocr", {{"keyword", "攻击"}, {"backend", "no-language"}}}},
                  "OCR 后端 no-language 无法使用，无法开始运行: Windows OCR 没有 zh-cn 的识别语言",
                  false},
        StartCase{"engine missing",
                  {{"ocr", {{"keyword", "攻击"}, {"backend", "paddle"}}}},
                  "OCR 后端 paddle 无法使用，无法开始运行: PaddleOCR 未安装",
                  false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SeasonReroll, JoinedMatchMapsToTheBoxWhereItBegins) {
    const std::vector<TextBox> boxes = {
        {"移除所有诅咒卡牌", 0, 0, 1, 1}, {"移除2张", 0, 0, 1, 1}, {"所选卡牌", 0, 0, 1, 1}};
    EXPECT_EQ(box_of_joined_match(boxes, "移除2张所选卡牌"), 1u);
    EXPECT_EQ(box_of_joined_match(boxes, "卡牌移除"), 0u);
    EXPECT_EQ(box_of_joined_match(boxes, "所选"), 2u);
    EXPECT_EQ(box_of_joined_match(boxes, "不在"), std::nullopt);
    EXPECT_EQ(box_of_joined_match({}, "x"), std::nullopt);
}

TEST(SeasonReroll, KeywordsAreConvertedAndDefaultsFollowTheProfile) {
    const SeasonKeywords other = read_season_keywords(Document(Json::object()));
    EXPECT_FALSE(other.global);
    EXPECT_EQ(other.target, "移除2张所选卡牌");
    EXPECT_EQ(other.entry, std::vector<std::string>{""});
    EXPECT_EQ(other.exit, (std::vector<std::string>{"ESC", "返回", "关闭"}));
    const SeasonKeywords global = read_season_keywords(
        Document(Json{{"template_profile", "templates_global"}, {"ocr", {{"keyword", "移除2張所選卡牌"}}}}));
    EXPECT_TRUE(global.global);
    EXPECT_EQ(global.target, "移除2张所选卡牌");
    EXPECT_EQ(global.entry, std::vector<std::string>{"M"});
    EXPECT_EQ(global.exit, (std::vector<std::string>{"ESC", "退出", "_J"}));
    EXPECT_THROW(read_season_keywords(Document(Json{{"ocr", {{"entry_keywords", {1}}}}})),
                 std::runtime_error);
}

// ---- the season map's bound ----

// A program folder of its own for the turns' diagnostic pictures.
struct TempBase {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrow-season-bound-" + std::to_string(::getpid()));
    TempBase() { set_base_dir(dir); }
    ~TempBase() {
        set_base_dir({});
        std::filesystem::remove_all(dir);
    }
};

// Turns of a reroll on a clock the test moves: each turn is (time, detected state).
struct BoundRun {
    TempBase base;
    TemplateMatcher matcher{std::nullopt};
    StateDetector detector{matcher, pixel_rules()};
    std::deque<std::vector<TextBox>> reads;
    OcrState st;
    double now = 0;
    int clicks = 0, stops = 0;
    std::vector<std::string> ended;
    SeasonRerollHooks hooks;

    BoundRun() {
        detector.last_pos = cv::Point(960, 850);
        hooks.click = [this](int, int) { ++clicks; };
        hooks.sleep = [](double) {};
        hooks.notify = [](const std::string&) {};
        hooks.request_stop = [this] { ++stops; };
        hooks.now = [this] { return now; };
        hooks.end_run = [this](const std::string& text) { ended.push_back(text); };
        hooks.make_reader = [this](const std::string&) {
            return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
        };
    }
    void turn(const Document& cfg, double at, GameState state) {
        now = at;
        season_reroll_step(cfg, cv::Mat(400, 400, CV_8UC3, cv::Scalar(30, 30, 30)), state, detector, st,
                           hooks, 0.05);
    }
};

TEST(SeasonMapBound, ARerollAwayFromTheMapEndsWithALineInsteadOfPlayingOn) {
    const Document cfg(Json{{"ocr", {{"entry_keywords", {"M"}}}}});
    BoundRun r;
    test::LogCapture log;
    r.turn(cfg, 0, GameState::MAIN_MENU);  // the known screen is clicked, as ever
    EXPECT_EQ(r.clicks, 1);
    r.turn(cfg, 30, GameState::ZERO_SYSTEM_ENTRY);
    r.turn(cfg, 59.9, GameState::CODEX_SELECT);
    EXPECT_TRUE(r.ended.empty());
    const int clicks = r.clicks;
    r.turn(cfg, 60, GameState::TEAM_ENTER);
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_EQ(r.clicks, clicks) << "nothing clicked on the turn that ends the run";
    EXPECT_NE(r.ended[0].find("60 秒内未到达赛季图（当前画面 team_enter）"), std::string::npos) << r.ended[0];
    EXPECT_TRUE(log.contains("ERROR 60 秒内未到达赛季图"));
    EXPECT_TRUE(log.contains("赛季图初始刷取须在赛季图入口画面开始"));
}

TEST(SeasonMapBound, EverySightOfTheMapStartsTheTimeAgain) {
    const Document cfg(Json{{"ocr", {{"entry_keywords", {"M"}}, {"season_map_seconds", 20}}}});
    BoundRun r;
    r.turn(cfg, 0, GameState::UNKNOWN);
    r.turn(cfg, 15, GameState::IN1);  // the map's entry screen, detected
    r.turn(cfg, 30, GameState::UNKNOWN);
    EXPECT_TRUE(r.ended.empty());
    r.reads = {{{"M", 10, 10, 20, 20}}};  // the entry keyword read on the screen
    r.turn(cfg, 34, GameState::UNKNOWN);
    EXPECT_EQ(r.st.entry_idx, 1);
    r.st.reset_round();  // a new attempt keeps the time the map was last seen
    r.turn(cfg, 53, GameState::UNKNOWN);
    EXPECT_TRUE(r.ended.empty());
    r.turn(cfg, 54, GameState::UNKNOWN);
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_NE(r.ended[0].find("20 秒内未到达赛季图"), std::string::npos) << r.ended[0];
}

TEST(SeasonMapBound, ZeroTurnsTheBoundOffAndABadValueTakesTheDefault) {
    BoundRun off;
    const Document no_bound(Json{{"ocr", {{"entry_keywords", {"M"}}, {"season_map_seconds", 0}}}});
    for (double t : {0.0, 100.0, 1000.0})
        off.turn(no_bound, t, GameState::MAIN_MENU);
    EXPECT_TRUE(off.ended.empty());
    BoundRun bad;
    const Document text_bound(Json{{"ocr", {{"entry_keywords", {"M"}}, {"season_map_seconds", "5"}}}});
    bad.turn(text_bound, 0, GameState::UNKNOWN);
    bad.turn(text_bound, 59, GameState::UNKNOWN);
    EXPECT_TRUE(bad.ended.empty());
    bad.turn(text_bound, 60, GameState::UNKNOWN);
    EXPECT_EQ(bad.ended.size(), 1u);
}

TEST(SeasonMapBound, WithoutAClockThereIsNoBound) {
    const Document cfg(Json{{"ocr", {{"entry_keywords", {"M"}}}}});
    BoundRun r;
    r.hooks.now = nullptr;
    for (double t : {0.0, 500.0})
        r.turn(cfg, t, GameState::MAIN_MENU);
    EXPECT_TRUE(r.ended.empty());
    EXPECT_EQ(r.stops, 0);
}

// ---- the buff scan's region ----

// Records the region of every scan.
class RegionRecorder : public OcrBackend {
  public:
    explicit RegionRecorder(std::vector<OcrRegion>* seen) : seen_(seen) {}
    std::vector<TextBox> scan(const cv::Mat&, const OcrRegion& region) override {
        seen_->push_back(region);
        return {};
    }

  private:
    std::vector<OcrRegion>* seen_;
};

TEST(BuffScanRegion, TheScanReadsTheConfiguredRegionScaledToTheFrame) {
    struct Case {
        Json region;  // nothing: absent
        cv::Size frame;
        OcrRegion expected;
    };
    const std::vector<Case> cases = {
        {nullptr, {1920, 1080}, std::nullopt},
        {{260, 320, 1400, 360}, {1920, 1080}, cv::Rect(260, 320, 1400, 360)},
        {{260, 320, 1400, 360}, {960, 540}, cv::Rect(130, 160, 700, 180)},
        {{0, 0, 1920, 1080}, {1280, 720}, cv::Rect(0, 0, 1280, 720)},
        {{100, 300, 1e12, 1e300}, {1920, 1080}, cv::Rect(100, 300, 1820, 780)},  // cut at the frame's edge
    };
    TempBase base;
    for (const auto& c : cases) {
        Json ocr = {{"entry_keywords", Json::array()}};
        if (!c.region.is_null()) ocr["buff_region"] = c.region;
        const Document cfg(Json{{"ocr", ocr}});
        EXPECT_EQ(buff_scan_region(cfg, c.frame), c.expected) << c.region.dump();

        TemplateMatcher matcher(std::nullopt);
        StateDetector detector(matcher);
        std::vector<OcrRegion> seen;
        OcrState st;
        st.ocr = std::make_unique<OcrReader>(std::make_unique<RegionRecorder>(&seen));
        SeasonRerollHooks hooks;
        hooks.click = [](int, int) {};
        hooks.sleep = [](double) {};
        season_reroll_step(cfg, cv::Mat(c.frame, CV_8UC3, cv::Scalar::all(0)), GameState::UNKNOWN, detector,
                           st, hooks, 0.05);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.expected) << c.region.dump();
    }
}

TEST(BuffScanRegion, ARefusedRegionFailsTheTurnAndTheStartSayingWhy) {
    for (const Json& region : {Json{100, 300, 0, 300}, Json{2000, 300, 100, 100}, Json{-5, 0, 100, 100}}) {
        const Document cfg(Json{{"ocr", {{"buff_region", region}}}});
        EXPECT_THROW((void)buff_scan_region(cfg, {1920, 1080}), ConfigKeyError) << region.dump();
        OcrState st;
        std::deque<std::vector<TextBox>> reads;
        const auto problem = season_reroll_start_problem(cfg, st, [&](const std::string&) {
            return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
        });
        ASSERT_TRUE(problem) << region.dump();
        EXPECT_NE(problem->find("配置项 ocr.buff_region 无效（区域"), std::string::npos) << *problem;
    }
}

}  // namespace
}  // namespace kestrow
