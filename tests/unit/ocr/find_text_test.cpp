#include <gtest/gtest.h>

#include <climits>

#include "core/ocr/ocr_backend.h"
#include "core/ocr/simplified.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

// Hands out fixed boxes and remembers the region it was asked for.
class ScriptedBackend : public OcrBackend {
  public:
    explicit ScriptedBackend(std::vector<TextBox> boxes) : boxes_(std::move(boxes)) {}
    std::vector<TextBox> scan(const cv::Mat&, const OcrRegion& region) override {
        ++scans;
        asked = region;
        return boxes_;
    }
    int scans = 0;
    OcrRegion asked;

  private:
    std::vector<TextBox> boxes_;
};

struct FindCase {
    const char* label;
    std::vector<TextBox> boxes;
    std::string keyword;
    bool consecutive;
    std::optional<cv::Point> expected;
    const char* log_fragment;  // "" when nothing is logged
};

class FindTextTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTable, FindsWhatTheRulesSay) {
    const FindCase& c = GetParam();
    ScriptedBackend backend(c.boxes);
    test::LogCapture log;
    const cv::Mat frame(10, 10, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(backend.find_text(frame, c.keyword, std::nullopt, c.consecutive), c.expected) << c.label;
    EXPECT_EQ(backend.scans, 1);
    if (std::string(c.log_fragment).empty()) {
        EXPECT_TRUE(log.messages().empty()) << c.label;
    } else {
        EXPECT_TRUE(log.contains(c.log_fragment)) << c.label;
    }
}

const TextBox kYi{"移", 100, 200, 20, 20};
const TextBox kChu{"除", 122, 200, 20, 20};

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTable,
    ::testing::Values(
        FindCase{"contained",
                 {{"获得金币", 0, 0, 80, 20}, {"移除2张所选卡牌吧", 10, 50, 101, 31}},
                 "移除2张所选卡牌",
                 false,
                 cv::Point(60, 65),
                 "OCR 精确匹配「移除2张所选卡牌」: 「移除2张所选卡牌吧」 at (60, 65)"},
        FindCase{"first of two in scan order",
                 {{"ESC", 300, 300, 40, 20}, {"ESC", 10, 10, 40, 20}},
                 "ESC",
                 false,
                 cv::Point(320, 310),
                 "OCR 精确匹配「ESC」"},
        FindCase{"case-sensitive", {{"esc", 0, 0, 10, 10}}, "ESC", true, std::nullopt, ""},
        FindCase{"halves in two boxes",
                 {{"移除2张", 0, 0, 40, 20}, {"所选卡牌", 40, 0, 40, 20}},
                 "移除2张所选卡牌",
                 true,
                 std::nullopt,
                 ""},
        FindCase{"consecutive characters",
                 {kYi, kChu},
                 "移除",
                 true,
                 cv::Point(121, 210),
                 "OCR 连续匹配「移除」 at (121, 210)"},
        FindCase{"consecutive off", {kYi, kChu}, "移除", false, std::nullopt, ""},
        FindCase{
            "tops 201 and 200 sort apart", {{"移", 100, 201, 20, 20}, kChu}, "移除", true, std::nullopt, ""},
        FindCase{"sorted into reading order",
                 {kChu, {"x", 0, 300, 5, 5}, kYi},
                 "移除",
                 true,
                 cv::Point(121, 210),
                 "OCR 连续匹配"},
        FindCase{"run must be single characters",
                 {{"移a", 100, 200, 20, 20}, kChu},
                 "移除",
                 true,
                 std::nullopt,
                 ""},
        FindCase{"one character: containment only",
                 {{"甲", 0, 0, 10, 10}, {"M", 50, 50, 11, 11}},
                 "M",
                 true,
                 cv::Point(55, 55),
                 "OCR 精确匹配「M」"},
        FindCase{"empty keyword takes the first box",
                 {{"任意", 4, 6, 10, 10}, {"b", 0, 0, 1, 1}},
                 "",
                 true,
                 cv::Point(9, 11),
                 "OCR 精确匹配「」"},
        FindCase{"empty keyword, no boxes", {}, "", true, std::nullopt, ""},
        FindCase{"a dialog's question above its button: the button's label wins",
                 {{"确定要返回主界面吗？", 700, 400, 520, 40}, {"返回", 900, 600, 120, 50}},
                 "返回",
                 true,
                 cv::Point(960, 625),
                 "OCR 精确匹配「返回」: 「返回」 at (960, 625)"},
        FindCase{"two labels: the first in scan order",
                 {{"返回主界面", 0, 0, 100, 20}, {"返回", 500, 500, 40, 20}, {"返回", 10, 10, 40, 20}},
                 "返回",
                 false,
                 cv::Point(520, 510),
                 "at (520, 510)"},
        FindCase{"no label: the first containing box",
                 {{"甲", 0, 0, 10, 10}, {"点击返回", 100, 0, 80, 20}, {"返回主界面", 0, 100, 100, 20}},
                 "返回",
                 false,
                 cv::Point(140, 10),
                 "「点击返回」"},
        FindCase{"odd sizes floor", {{"ab", 3, 3, 5, 7}}, "ab", false, cv::Point(5, 6), "at (5, 6)"},
        FindCase{"traditional text is not the simplified keyword",
                 {{"移除2張所選卡牌", 0, 0, 10, 10}},
                 "移除2张所选卡牌",
                 true,
                 std::nullopt,
                 ""},
        // Boxes whose far edges lie beyond the int range (found by the fuzz target: the
        // sums overflowed); a centre beyond it is held at its end.
        FindCase{"a box reaching past the int range",
                 {{"ab", INT_MAX - 1, INT_MIN, INT_MAX, INT_MAX}},
                 "ab",
                 false,
                 cv::Point(INT_MAX, -1073741825),
                 "OCR 精确匹配「ab」: 「ab」 at (2147483647, -1073741825)"},
        FindCase{"consecutive characters spanning the int range",
                 {{"移", INT_MIN, 0, 2, 2}, {"除", INT_MAX - 1, 0, INT_MAX, 2}},
                 "移除",
                 true,
                 cv::Point(1073741822, 1),
                 "OCR 连续匹配「移除」 at (1073741822, 1)"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FindText, TraditionalTextMatchesOnceConverted) {
    // The reroll compares texts after t2s; the conversion is what makes the
    // traditional reading of the keyword match.
    EXPECT_EQ(to_simplified("移除2張所選卡牌"), "移除2张所选卡牌");
    EXPECT_EQ(to_simplified("退出 ESC"), "退出 ESC");
    EXPECT_EQ(to_simplified(""), "");
}

TEST(FindText, RegionIsPassedToTheScan) {
    ScriptedBackend backend({{"ESC", 150, 320, 30, 20}});
    const cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(backend.find_text(frame, "ESC", cv::Rect(100, 300, 800, 300), true), cv::Point(165, 330));
    ASSERT_TRUE(backend.asked.has_value());
    EXPECT_EQ(*backend.asked, cv::Rect(100, 300, 800, 300));
}

struct CutCase {
    OcrRegion region;
    cv::Size size;
    cv::Point offset;
};

class CutRegionTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutRegionTable, CutsAtTheFrameEdges) {
    const CutCase& c = GetParam();
    const cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    cv::Point offset{-1, -1};
    const cv::Mat part = cut_region(frame, c.region, offset);
    EXPECT_EQ(part.size(), c.size);
    EXPECT_EQ(offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutRegionTable,
                         ::testing::Values(CutCase{std::nullopt, {1920, 1080}, {0, 0}},
                                           CutCase{cv::Rect(0, 0, 0, 0), {1920, 1080}, {0, 0}},
                                           CutCase{cv::Rect(100, 300, 800, 300), {800, 300}, {100, 300}},
                                           CutCase{cv::Rect(1800, 1000, 400, 400), {120, 80}, {1800, 1000}},
                                           CutCase{cv::Rect(-50, -20, 100, 100), {50, 80}, {0, 0}},
                                           CutCase{cv::Rect(2000, 10, 100, 100), {0, 0}, {2000, 10}}));

TEST(Utf8, SplitsAndTrims) {
    EXPECT_EQ(utf8_chars("移除2张"), (std::vector<std::string>{"移", "除", "2", "张"}));
    EXPECT_EQ(trim_text("\u3000 ESC \t"), "ESC");
    EXPECT_EQ(trim_text("  \u3000 "), "");
}

}  // namespace
}  // namespace kestrow
