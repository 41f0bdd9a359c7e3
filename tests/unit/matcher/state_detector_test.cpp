#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "core/matcher/state_detector.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_images.h"

namespace kestrow {
namespace {

using test::LogCapture;

// A library of distinct noise templates, and frames showing any of them.
class Detection : public ::testing::Test {
  protected:
    void add(const std::string& name, int w = 40, int h = 30) {
        matcher.templates.emplace(name, test::noise_gray(w, h, seed++));
    }
    // Pastes the named templates side by side on a noise frame.
    cv::Mat frame_showing(std::initializer_list<std::string> names) {
        cv::Mat frame = test::noise_image(640, 360, 4242);
        int x = 10;
        for (const auto& name : names) {
            cv::Mat bgr;
            cv::cvtColor(matcher.templates.at(name), bgr, cv::COLOR_GRAY2BGR);
            test::paste(frame, bgr, x, 100);
            positions[name] = cv::Point(x + bgr.cols / 2, 100 + bgr.rows / 2);
            x += bgr.cols + 20;
        }
        return frame;
    }
    static Json rule(const std::string& state, const std::string& before = "", const std::string& name = "") {
        Json r = {{"state", state},
                  {"points", {{{"rx", 0.0}, {"ry", 0.0}, {"rgb", {0, 0, 0}}, {"tol", 255}}}}};
        if (!before.empty()) r["before"] = before;
        if (!name.empty()) r["name"] = name;
        return r;
    }
    std::vector<std::string> pixel_steps(const StateDetector& d) {
        std::vector<std::string> out;
        auto order = d.detection_order();
        // Each rule with the template row it stands before.
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (!order[i].rule) continue;
            std::size_t next = i + 1;
            while (next < order.size() && order[next].rule)
                ++next;
            out.push_back(order[i].rule->name + "@" + std::string(order[next].template_name));
        }
        return out;
    }

    TemplateMatcher matcher;
    std::map<std::string, cv::Point> positions;
    std::uint32_t seed = 300;
};

TEST_F(Detection, WithoutRulesTheFirstRowInTableOrderWins) {
    for (auto n : {"select_character", "confirm_option", "settlement_confirm", "main_menu"})
        add(n);
    StateDetector d(matcher);
    LogCapture log;
    EXPECT_EQ(d.detect(frame_showing({"confirm_option", "select_character"})), GameState::SELECT_CHARACTER);
    EXPECT_EQ(*d.last_template, "select_character");
    EXPECT_EQ(*d.last_pos, positions["select_character"]);
    // Row 53 comes before row 68.
    EXPECT_EQ(d.detect(frame_showing({"settlement_confirm", "main_menu"})), GameState::MAIN_MENU);
    EXPECT_TRUE(log.contains("DEBUG State: main_menu (conf=1.000)"));
    EXPECT_TRUE(log.lines().back().is_state);
}

TEST_F(Detection, TemplateRetreatYieldsTheRetreatMember) {
    add("retreat");
    StateDetector d(matcher);
    EXPECT_EQ(d.detect(frame_showing({"retreat"})), GameState::RETREAT);
    EXPECT_EQ(value(d.last_state), "retreat_btn");
}

TEST_F(Detection, TemplatesOutsideTheTableAreNeverConsulted) {
    for (auto n : {"room_select", "result_next", "extraction", "combat"})
        add(n);
    StateDetector d(matcher);
    EXPECT_EQ(d.detect(frame_showing({"room_select", "result_next", "extraction", "combat"})),
              GameState::UNKNOWN);
}

TEST_F(Detection, RulePlacementFollowsBefore) {
    Json rules = Json::array({rule("esc", "", "first"), rule("in1", "main_menu", "mm1"),
                              rule("in2", "main_menu", "mm2"), rule("tui1", "select_character", "sc"),
                              rule("tui2", "no_such_row", "never"), rule("off", "strong_select", "ss")});
    StateDetector d(matcher, rules);
    auto steps = pixel_steps(d);
    EXPECT_EQ(steps, (std::vector<std::string>{"first@retreat", "sc@select_character", "ss@strong_select",
                                               "mm1@main_menu", "mm2@main_menu", "sc@select_character",
                                               "ss@strong_select"}));
    // The rule placed before a missing row stays available to direct lookups.
    EXPECT_NE(d.pixel_checker.first_rule_of(GameState::TUI2), nullptr);
    auto order = d.detection_order();
    EXPECT_EQ(order.size(), 76u + 7u);
    // "before main_menu" sits between rows 52 and 53.
    auto mm = std::find_if(order.begin(), order.end(),
                           [](const DetectionStep& s) { return s.rule && s.rule->name == "mm1"; });
    EXPECT_EQ((mm - 1)->template_name, "zero_system_entry");
}

TEST_F(Detection, PixelHitRecordsScoreOneAndTheRuleName) {
    add("main_menu");
    Json rules = Json::array({rule("esc")});  // matches any pixel, tried before row 1
    StateDetector d(matcher, rules);
    LogCapture log;
    EXPECT_EQ(d.detect(frame_showing({"main_menu"})), GameState::ESC);
    EXPECT_EQ(*d.last_template, "pixel:esc");
    EXPECT_EQ(d.last_conf, 1.0);
    EXPECT_EQ(*d.last_pos, cv::Point(0, 0));
    EXPECT_TRUE(log.contains("DEBUG State: esc (pixel pixel:esc)"));
}

TEST_F(Detection, SkipSetsPassOverRulesAndTemplates) {
    add("retreat");
    add("main_menu");
    Json rules = Json::array({rule("tui1"), rule("tui2")});
    StateDetector d(matcher, rules);
    cv::Mat frame = frame_showing({"retreat", "main_menu"});
    EXPECT_EQ(d.detect(frame), GameState::TUI1);
    EXPECT_EQ(d.detect(frame, {"retreat"}, {GameState::TUI1, GameState::TUI2}), GameState::MAIN_MENU);
    EXPECT_EQ(d.detect(frame, {}, {GameState::TUI1}), GameState::TUI2);
}

TEST_F(Detection, UnknownKeepsTheLastMatchAndAddsNoHistory) {
    add("main_menu");
    StateDetector d(matcher);
    LogCapture log;
    ASSERT_EQ(d.detect(frame_showing({"main_menu"})), GameState::MAIN_MENU);
    auto pos = d.last_pos;
    EXPECT_EQ(d.detect(test::noise_image(640, 360, 1)), GameState::UNKNOWN);
    EXPECT_EQ(d.last_state, GameState::UNKNOWN);
    EXPECT_EQ(d.last_pos, pos);
    EXPECT_EQ(*d.last_template, "main_menu");
    EXPECT_EQ(d.history.size(), 1u);
    EXPECT_TRUE(log.contains("DEBUG State: unknown"));
    EXPECT_EQ(d.detect(cv::Mat()), GameState::UNKNOWN);
}

TEST_F(Detection, ThresholdsPerTemplateName) {
    // A copy of wrong_page blended with noise scores between 0.8 and 0.98.
    add("wrong_page", 60, 40);
    StateDetector d(matcher);
    cv::Mat frame = frame_showing({"wrong_page"});
    cv::Mat blended = frame.clone();
    cv::addWeighted(frame, 0.7, test::noise_image(640, 360, 77), 0.3, 0, blended);
    auto score = matcher.match(blended, "wrong_page").score;
    ASSERT_GT(score, 0.8);
    ASSERT_LT(score, 0.98);
    EXPECT_EQ(d.detect(blended), GameState::UNKNOWN);
    EXPECT_EQ(d.detect(frame), GameState::WRONG_PAGE);
}

TEST(DetectorRecord, HistoryKeepsTheLastTwenty) {
    TemplateMatcher m;
    StateDetector d(m);
    for (int i = 0; i < 25; ++i)
        d.record(i < 5 ? GameState::COMBAT : GameState::MAIN_MENU, cv::Point(i, i), 0.9, "t");
    ASSERT_EQ(d.history.size(), HISTORY_LIMIT);
    for (const auto& [time, state] : d.history)
        EXPECT_EQ(state, GameState::MAIN_MENU);
    EXPECT_LE(d.history.front().first, d.history.back().first);
    EXPECT_EQ(*d.last_pos, cv::Point(24, 24));
    EXPECT_EQ(d.last_conf, 0.9);
}

}  // namespace
}  // namespace kestrow
