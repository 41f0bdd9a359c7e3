#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <limits>

#include "core/config/paths.h"
#include "core/matcher/pixel_rules.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using test::LogCapture;
using test::TempDir;

// ---- loading ----

class RuleFiles : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const std::string& text) {
        return dir.write("templates/templates_colors/" + name, text);
    }
    Json load(const std::optional<std::string>& profile) { return load_pixel_checks(profile, dir.path()); }
    TempDir dir;
    LogCapture log;
};

TEST_F(RuleFiles, ProfileFileWinsEvenWhenEmpty) {
    write("templates_cn.json", "[]");
    write("pixel_checks.json", R"([{"state": "esc", "points": [{"rx": 0, "ry": 0, "rgb": [0,0,0]}]}])");
    EXPECT_EQ(load("templates_cn"), Json::array());
    EXPECT_TRUE(log.contains("INFO Loaded pixel checks from templates/templates_colors/templates_cn.json"));
    EXPECT_FALSE(log.contains("pixel_checks.json"));
}

TEST_F(RuleFiles, ObjectWithoutMemberMeansNoRules) {
    write("templates_cn.json", R"({"other": 1})");
    EXPECT_EQ(load("templates_cn"), Json::array());
    write("templates_cn.json", R"({"pixel_checks": [{"state": "esc"}], "x": 2})");
    EXPECT_EQ(load("templates_cn").size(), 1u);
    write("templates_cn.json", R"({"pixel_checks": {"state": "esc"}})");
    EXPECT_EQ(load("templates_cn"), Json::array());
    write("templates_cn.json", R"("just text")");
    EXPECT_EQ(load("templates_cn"), Json::array());
}

TEST_F(RuleFiles, BrokenProfileFileFallsBackWithAWarningNamingItsPath) {
    auto broken = write("templates_cn.json", "[{,]");
    write("pixel_checks.json", R"([{"state": "esc"}])");
    EXPECT_EQ(load("templates_cn").size(), 1u);
    EXPECT_TRUE(log.contains("WARNING 读取像素规则 " +
                             path_to_utf8(std::filesystem::path(broken).make_preferred()) + " 失败: "));
    EXPECT_TRUE(log.contains("Loaded pixel checks from templates/templates_colors/pixel_checks.json"));
}

TEST_F(RuleFiles, UnreadableProfileFileFallsBackWithAWarning) {
    // A folder under the file's name opens but cannot be read.
    auto folder = dir / "templates/templates_colors/templates_cn.json";
    std::filesystem::create_directories(folder);
    write("pixel_checks.json", R"([{"state": "esc"}])");
    Json rules;
    ASSERT_NO_THROW(rules = load("templates_cn"));
    EXPECT_EQ(rules.size(), 1u);
    EXPECT_TRUE(log.contains("WARNING 读取像素规则 " +
                             path_to_utf8(std::filesystem::path(folder).make_preferred()) + " 失败: "));
    EXPECT_TRUE(log.contains("Loaded pixel checks from templates/templates_colors/pixel_checks.json"));
    // Nothing readable at all: no rules, two warnings.
    std::filesystem::remove(dir / "templates/templates_colors/pixel_checks.json");
    std::filesystem::create_directories(dir / "templates/templates_colors/pixel_checks.json");
    log.clear();
    ASSERT_NO_THROW(rules = load("templates_cn"));
    EXPECT_EQ(rules, Json::array());
    EXPECT_EQ(log.count("WARNING 读取像素规则"), 2u);
}

// A file nested some thousands of levels deep ran the stack out (found by the fuzz
// target); one deeper than the JSON limit is unreadable.
TEST_F(RuleFiles, FileNestedTooDeepFallsBackWithAWarning) {
    const auto deep = write("templates_cn.json", "{\"pixel_checks\": " + std::string(100000, '[') +
                                                     std::string(100000, ']') + "}");
    write("pixel_checks.json", R"([{"state": "esc"}])");
    EXPECT_EQ(load("templates_cn").size(), 1u);
    EXPECT_TRUE(log.contains("WARNING 读取像素规则 " +
                             path_to_utf8(std::filesystem::path(deep).make_preferred()) +
                             " 失败: nested more than 256 levels deep"));
    write("templates_cn.json", "[" + std::string(255, '[') + std::string(255, ']') + "]");
    EXPECT_EQ(load("templates_cn").size(), 1u) << "256 levels are read";
}

TEST_F(RuleFiles, ByteOrderMarkAndBadUtf8Fail) {
    write("templates_cn.json", "\xEF\xBB\xBF[]");
    write("templates_global.json", "[\"\xC3\x28\"]");
    EXPECT_EQ(load("templates_cn"), Json::array());
    EXPECT_EQ(load("templates_global"), Json::array());
    EXPECT_EQ(log.count("WARNING 读取像素规则"), 2u);
}

TEST_F(RuleFiles, NoProfileReadsOnlyTheSharedFileAndNothingIsQuiet) {
    write("templates_cn.json", R"([{"state": "a"}])");
    EXPECT_EQ(load(std::nullopt), Json::array());
    EXPECT_EQ(load(std::string()), Json::array());
    EXPECT_TRUE(log.lines().empty());
    write("pixel_checks.json", R"([{"state": "b"}])");
    EXPECT_EQ(load(std::nullopt).at(0).at("state"), "b");
}

// ---- validation ----

struct ParseCase {
    const char* name;
    const char* entry;
    const char* warning;  // nullptr when the entry is kept
};

class RuleValidation : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RuleValidation, EntryIsKeptOrSkippedWithItsWarning) {
    const auto& c = GetParam();
    LogCapture log;
    Json raw = Json::parse(std::string("[") + c.entry +
                           R"(, {"state": "esc", "points": [{"rx": 0.5, "ry": 0.5, "rgb": [1, 2, 3]}]}])");
    PixelChecker checker(raw);
    if (c.warning) {
        ASSERT_EQ(checker.rules.size(), 1u);
        EXPECT_TRUE(log.contains(c.warning)) << testing::PrintToString(log.messages());
        EXPECT_EQ(log.count("WARNING"), 1u);
    } else {
        EXPECT_EQ(checker.rules.size(), 2u);
        EXPECT_EQ(log.count("WARNING"), 0u);
    }
    // The entry after a skipped one is still loaded and counted.
    EXPECT_TRUE(log.contains("INFO Loaded " + std::to_string(checker.rules.size()) + " pixel check rule(s)"));
}

#define PT R"({"rx": 0.1, "ry": 0.2, "rgb": [1, 2, 3]})"
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleValidation,
    ::testing::Values(
        ParseCase{"valid", R"({"state": "main_menu", "points": [)" PT "]}", nullptr},
        ParseCase{"unknown_state_accepted", R"({"state": "unknown", "points": [)" PT "]}", nullptr},
        ParseCase{"not_object", "[1, 2]", "pixel_checks[0] 解析失败("},
        ParseCase{"case_differs", R"({"state": "Main_Menu", "points": [)" PT "]}",
                  "pixel_checks[0] 未知 state='Main_Menu'，已跳过"},
        ParseCase{"no_such_state", R"({"state": "boss", "points": [)" PT "]}",
                  "pixel_checks[0] 未知 state='boss'，已跳过"},
        ParseCase{"missing_state", R"({"points": [)" PT "]}", "pixel_checks[0] 未知 state="},
        ParseCase{"lacks_rgb", R"({"state": "esc", "points": [{"rx": 0.1, "ry": 0.2}]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"null_tol",
                  R"({"state": "esc", "points": [{"rx": 0.1, "ry": 0.2, "rgb": [1,2,3], "tol": null}]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"two_channels", R"({"state": "esc", "points": [{"rx": 0.1, "ry": 0.2, "rgb": [1,2]}]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"text_rx", R"({"state": "esc", "points": [{"rx": "abc", "ry": 0.2, "rgb": [1,2,3]}]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"infinite_rx", R"({"state": "esc", "points": [{"rx": "inf", "ry": 0.2, "rgb": [1,2,3]}]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"fraction_in_rgb_text",
                  R"({"state": "esc", "points": [{"rx": 0.1, "ry": 0.2, "rgb": ["1.5",2,3]}]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{
            "numeric_texts",
            R"({"state": "esc", "points": [{"rx": " 0.25 ", "ry": "1e-1", "rgb": ["7", 2.9, 3], "tol": "5"}]})",
            nullptr},
        ParseCase{"point_not_object", R"({"state": "esc", "points": [5]})", "pixel_checks[0] 解析失败("},
        ParseCase{"empty_points", R"({"state": "esc", "points": []})", "pixel_checks[0] 没有 points，已跳过"},
        ParseCase{"missing_points", R"({"state": "esc"})", "pixel_checks[0] 没有 points，已跳过"},
        ParseCase{"null_points", R"({"state": "esc", "points": null})",
                  "pixel_checks[0] 没有 points，已跳过"},
        ParseCase{"bad_click", R"({"state": "esc", "points": [)" PT R"(], "click": [0.5]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"text_click", R"({"state": "esc", "points": [)" PT R"(], "click": "x"})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"nan_click", R"({"state": "esc", "points": [)" PT R"(], "click": ["nan", 1]})",
                  "pixel_checks[0] 解析失败("},
        ParseCase{"empty_click", R"({"state": "esc", "points": [)" PT R"(], "click": []})", nullptr},
        ParseCase{"long_click", R"({"state": "esc", "points": [)" PT R"(], "click": [0.5, 0.5, "ignored"]})",
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
#undef PT

// A Qt program on Unix runs in the desktop's locale; on a comma-decimal desktop the C
// library reads "0.5" as 0. Numbers written as text must read the same there.
TEST(RuleValidation, NumbersAsTextReadTheSameUnderACommaDecimalLocale) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows program keeps the C locale; the fault is a Unix desktop's";
#endif
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ASSERT_NE(std::strtod("0.5", nullptr), 0.5) << "the locale does not show the fault";
    const struct {
        const char* text;
        double value;
    } cases[] = {{"0.5", 0.5},   {"+0.25", 0.25}, {"5e-1", 0.5}, {".75", 0.75},      {"1.", 1.0},
                 {"-0.0", -0.0}, {"1_0.5", 10.5}, {"1e-400", 0}, {"-2.5E-1", -0.25}, {" 0.125\t", 0.125}};
    for (const auto& c : cases) {
        LogCapture log;
        const Json rules = Json::array(
            {{{"state", "esc"}, {"points", {{{"rx", c.text}, {"ry", "0.5"}, {"rgb", {1, 2, 3}}}}}}});
        PixelChecker checker(rules);
        ASSERT_EQ(checker.rules.size(), 1u) << c.text;
        EXPECT_EQ(checker.rules[0].points[0].rx, c.value) << c.text;
        EXPECT_EQ(checker.rules[0].points[0].ry, 0.5) << c.text;
    }
    for (const char* bad : {"0,5", "+-1", "++1", "0x1p3", "1e", "", "- 1", "1..0"}) {
        LogCapture log;
        PixelChecker checker(
            Json::array({{{"state", "esc"}, {"points", {{{"rx", bad}, {"ry", 0.5}, {"rgb", {1, 2, 3}}}}}}}));
        EXPECT_TRUE(checker.rules.empty()) << bad;
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(RuleValidation, IndicesCountSkippedEntriesAndNoCountLineWhenNoneKept) {
    LogCapture log;
    PixelChecker checker(Json::parse(R"([1, {"state": "x"}, {"state": "esc", "points": []}])"));
    EXPECT_TRUE(checker.rules.empty());
    EXPECT_FALSE(checker.enabled());
    EXPECT_TRUE(log.contains("pixel_checks[0] 解析失败("));
    EXPECT_TRUE(log.contains("pixel_checks[1] 未知 state='x'"));
    EXPECT_TRUE(log.contains("pixel_checks[2] 没有 points"));
    EXPECT_FALSE(log.contains("pixel check rule(s)"));
}

TEST(RuleValidation, FieldsAndDefaults) {
    PixelChecker checker(Json::parse(R"([
        {"state": "esc", "points": [{"rx": 0.1, "ry": 0.2, "rgb": [1, 2, 3]}]},
        {"state": "retreat", "name": "back", "mode": "ANY", "before": "main_menu", "click": [0.5, "0.25"],
         "points": [{"rx": 0.1, "ry": 0.2, "rgb": [255.9, "0", true], "tol": 3.7}]},
        {"state": "tui1", "name": "", "mode": "some", "before": "", "points": [{"rx": 1, "ry": 0, "rgb": [0,0,0]}]}
    ])"));
    ASSERT_EQ(checker.rules.size(), 3u);
    const auto& a = checker.rules[0];
    EXPECT_EQ(a.state, GameState::ESC);
    EXPECT_EQ(a.name, "pixel:esc");
    EXPECT_EQ(a.mode, "all");
    EXPECT_EQ(a.points[0].tol, DEFAULT_PIXEL_TOL);
    EXPECT_FALSE(a.click);
    EXPECT_FALSE(a.before);
    const auto& b = checker.rules[1];
    EXPECT_EQ(b.state, GameState::RETREAT_FALLBACK);  // "retreat" is the fallback member
    EXPECT_EQ(b.name, "back");
    EXPECT_EQ(b.mode, "any");
    EXPECT_EQ(*b.before, "main_menu");
    EXPECT_EQ(*b.click, (std::array<double, 2>{0.5, 0.25}));
    EXPECT_EQ(b.points[0].rgb, (std::array<long long, 3>{255, 0, 1}));
    EXPECT_EQ(b.points[0].tol, 3);
    const auto& c = checker.rules[2];
    EXPECT_EQ(c.name, "pixel:tui1");
    EXPECT_EQ(c.mode, "all");
    EXPECT_FALSE(c.before);
    EXPECT_EQ(checker.first_rule_of(GameState::TUI1), &checker.rules[2]);
    EXPECT_EQ(checker.first_rule_of(GameState::IN1), nullptr);
}

// ---- matching ----

PixelRule rule_of(const std::string& json) {
    auto rules = PixelChecker::parse(Json::array({Json::parse(json)}));
    EXPECT_EQ(rules.size(), 1u);
    return rules.at(0);
}

cv::Mat frame_with(int w, int h, cv::Point at, cv::Vec3b bgr) {
    cv::Mat frame(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    frame.at<cv::Vec3b>(at) = bgr;
    return frame;
}

TEST(RuleMatch, RoundingIsTiesToEven) {
    EXPECT_EQ(relative_to_pixel(959.5 / 1920.0, 1920), 960);
    EXPECT_EQ(relative_to_pixel(958.5 / 1920.0, 1920), 958);
    EXPECT_EQ(relative_to_pixel(0.5, 1920), 960);
    EXPECT_EQ(relative_to_pixel(-0.0001, 1920), 0);
    EXPECT_EQ(relative_to_pixel(1.0, 1920), 1920);
    EXPECT_FALSE(relative_to_pixel(1e300, 1920));
}

TEST(RuleMatch, ToleranceIsPerChannelAndInclusive) {
    auto rule =
        rule_of(R"({"state": "esc", "points": [{"rx": 0.5, "ry": 0.5, "rgb": [200, 100, 50], "tol": 10}]})");
    // The frame is BGR: blue 60, green 110, red 190.
    EXPECT_TRUE(PixelChecker::match(frame_with(100, 100, {50, 50}, {60, 110, 190}), rule).hit);
    EXPECT_FALSE(PixelChecker::match(frame_with(100, 100, {50, 50}, {61, 110, 190}), rule).hit);
    EXPECT_FALSE(PixelChecker::match(frame_with(100, 100, {50, 50}, {60, 111, 190}), rule).hit);
    EXPECT_FALSE(PixelChecker::match(frame_with(100, 100, {50, 50}, {60, 110, 189}), rule).hit);
    auto hit = PixelChecker::match(frame_with(100, 100, {50, 50}, {50, 100, 200}), rule);
    EXPECT_EQ(*hit.pos, cv::Point(50, 50));
}

TEST(RuleMatch, FarOffExpectedColoursAreComparedExactly) {
    struct Case {
        std::array<long long, 3> rgb;
        long long tol;
        bool ok;
        std::array<long long, 3> delta;
    };
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    // The pixel is red 0, green 0, blue 100.
    const Case cases[] = {
        {{2'000'000, 0, 100}, 3'000'000, true, {2'000'000, 0, 0}},
        {{2'000'000, 0, 100}, 1'999'999, false, {2'000'000, 0, 0}},
        {{-5'000'000, 0, 100}, 5'000'000, true, {5'000'000, 0, 0}},
        {{0, 0, 100 + 4'000'000'000'000LL}, 4'000'000'000'000LL, true, {0, 0, 4'000'000'000'000LL}},
        // Beyond 64 bits the difference saturates instead of wrapping.
        {{kMin, 0, 100}, kMax, false, {kMax, 0, 0}},
        {{0, kMax, 100}, kMax, true, {0, kMax, 0}},
    };
    cv::Mat frame(1, 1, CV_8UC3, cv::Scalar(100, 0, 0));
    for (const auto& c : cases) {
        auto verdict = check_point(frame, {0.0, 0.0, c.rgb, c.tol});
        EXPECT_EQ(verdict.ok, c.ok) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
        EXPECT_EQ(verdict.delta, c.delta) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
    }
}

TEST(RuleMatch, BoundsOfPoints) {
    struct Case {
        double rx, ry;
        bool inside;
    };
    const Case cases[] = {{1.0, 0.5, false},    {0.0, 0.0, true},     {-0.004, 0.0, true},
                          {-0.006, 0.0, false}, {0.994, 0.994, true}, {0.995, 0.5, false},
                          {0.5, 1.0, false},    {1e300, 0.5, false},  {0.5, -1e300, false}};
    cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    for (const auto& c : cases) {
        PixelRule rule;
        rule.mode = "all";
        rule.points.push_back({c.rx, c.ry, {0, 0, 0}, 0});
        EXPECT_EQ(PixelChecker::match(frame, rule).hit, c.inside) << c.rx << "," << c.ry;
    }
}

TEST(RuleMatch, AnyModeReportsTheFirstPointEvenOutsideTheFrame) {
    auto rule = rule_of(R"({"state": "esc", "mode": "any", "points": [
        {"rx": 1.2, "ry": 0.5, "rgb": [0, 0, 0]}, {"rx": 0.25, "ry": 0.25, "rgb": [255, 255, 255]}]})");
    auto hit = PixelChecker::match(frame_with(200, 100, {50, 25}, {255, 255, 255}), rule);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(*hit.pos, cv::Point(240, 50));
    auto all = rule;
    all.mode = "all";
    EXPECT_FALSE(PixelChecker::match(frame_with(200, 100, {50, 25}, {255, 255, 255}), all).hit);
}

TEST(RuleMatch, ClickOverridesThePositionWithoutBounds) {
    auto rule =
        rule_of(R"({"state": "esc", "click": [0.5, 0.5], "points": [{"rx": 0, "ry": 0, "rgb": [0, 0, 0]}]})");
    cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_EQ(*PixelChecker::match(frame, rule).pos, cv::Point(960, 540));
    auto outside = rule_of(
        R"({"state": "esc", "click": [1.5, -0.25], "points": [{"rx": 0, "ry": 0, "rgb": [0, 0, 0]}]})");
    EXPECT_EQ(*PixelChecker::match(frame, outside).pos, cv::Point(2880, -270));
}

TEST(RuleMatch, EmptyFrameNeverHits) {
    auto rule = rule_of(R"({"state": "esc", "points": [{"rx": 0, "ry": 0, "rgb": [0, 0, 0], "tol": 300}]})");
    EXPECT_FALSE(PixelChecker::match(cv::Mat(), rule).hit);
}

}  // namespace
}  // namespace kestrow
