// The season reroll's buff scan on cards in simplified, traditional and mixed
// characters, in several CJK fonts, for both server profiles, read by each recogniser
// (Tesseract, and PP-OCR where it is installed): the target is taken on its own
// text in every case. Tesseract reads some simplified glyphs in their traditional
// forms ("移除2張所選卡牌"); the reroll compares texts in simplified characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "core/config/paths.h"
#include "core/engine/season_reroll.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/ocr/paddle_engine.h"
#include "core/ocr/paddle_ocr_backend.h"
#include "tests/integration/ocr/text_scenes.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using ocrtest::Style;

constexpr const char* kTarget = "移除2张所选卡牌";

struct ScriptCase {
    const char* label;
    const char* backend;  // ocr.backend
    const char* font;
    std::vector<std::string> cards;  // left to right; the target is the second
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.label;
}

std::unique_ptr<OcrReader> make_reader(const std::string& backend) {
    set_base_dir(KESTROW_PROGRAM_DIR);  // where the deep-learning engine is installed
    auto reader = std::make_unique<OcrReader>("zh-cn", backend);
    set_base_dir({});
    return reader;
}

// One reader per backend for the whole suite: creating one takes seconds. Each is the
// initializer of its own static, so it is destroyed before the recogniser's own
// process-wide caches that its creation set up.
OcrReader* reader_for(const std::string& backend) {
    if (backend == "paddle") {
        static const auto paddle = make_reader("paddle");
        return paddle.get();
    }
    static const auto system = make_reader(backend);
    return system.get();
}

class RerollScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RerollScripts, TheTargetIsTakenOnItsTextInEitherScriptAndProfile) {
    const ScriptCase& c = GetParam();
    const auto fonts = ocrtest::cjk_fonts();
    if (std::find(fonts.begin(), fonts.end(), c.font) == fonts.end())
        GTEST_SKIP() << c.font << " is not installed";
    if (std::string(c.backend) == "paddle") {
        set_base_dir(KESTROW_PROGRAM_DIR);
        const bool installed = PaddleEngine::installed(PaddleOcrBackend::engine_dir());
        set_base_dir({});
        if (!installed)
            GTEST_SKIP() << "the deep-learning OCR engine is not installed; scripts/install-deps --ocr";
    }
    const auto scene = ocrtest::render_scene(c.cards, {c.font}, {36}, {Style::Card}, 5);
    const cv::Rect ink = scene.texts[1].ink;
    test::TempDir base;  // a missed scan leaves its picture there
    OcrReader* reader = reader_for(c.backend);
    for (const char* profile : {"templates_cn", "templates_global"}) {
        SCOPED_TRACE(profile);
        set_base_dir(base.path());
        TemplateMatcher matcher(std::nullopt);
        StateDetector detector(matcher);
        OcrState st;
        st.ocr = std::unique_ptr<OcrReader>(reader);
        std::vector<cv::Point> clicks;
        std::vector<std::string> notices;
        SeasonRerollHooks hooks;
        hooks.click = [&](int x, int y) { clicks.emplace_back(x, y); };
        hooks.sleep = [](double) {};
        hooks.notify = [&](const std::string& text) { notices.push_back(text); };
        hooks.request_stop = [] {};
        const Document cfg(Json{{"template_profile", profile},
                                {"ocr", {{"keyword", kTarget}, {"entry_keywords", Json::array()}}}});
        season_reroll_step(cfg, scene.frame, GameState::UNKNOWN, detector, st, hooks, 0.0);
        (void)st.ocr.release();  // the suite's reader
        set_base_dir({});
        std::string read;
        for (const auto& b : read_simplified(*reader, scene.frame))
            read += " '" + b.text + "'";
        ASSERT_EQ(clicks.size(), 2u) << "the target was not taken; read:" << read;
        EXPECT_TRUE(ink.contains(clicks[0]))
            << "clicked at " << clicks[0] << ", the target's text is at " << ink;
        EXPECT_EQ(notices, std::vector<std::string>{kTarget});
    }
}

std::vector<ScriptCase> cases() {
    static const char* const fonts[][2] = {{"NotoSans", "Noto Sans CJK SC"},
                                           {"NotoSerif", "Noto Serif CJK SC"},
                                           {"WenQuanYi", "WenQuanYi Micro Hei"},
                                           {"UKai", "AR PL UKai CN"}};
    // Decoys that share characters with the target; a mixed frame has cards in both
    // scripts, as the global server may show them.
    static const std::vector<std::pair<const char*, std::vector<std::string>>> scripts = {
        {"Simplified", {"移除所有诅咒卡牌", "移除2张所选卡牌", "复制2张所选卡牌"}},
        {"Traditional", {"移除所有詛咒卡牌", "移除2張所選卡牌", "複製2張所選卡牌"}},
        {"MixedTraditionalTarget", {"移除所有诅咒卡牌", "移除2張所選卡牌", "复制2张所选卡牌"}},
        {"MixedSimplifiedTarget", {"移除所有詛咒卡牌", "移除2张所选卡牌", "複製2張所選卡牌"}}};
    static std::vector<std::string> labels;
    std::vector<ScriptCase> out;
    labels.reserve(2 * 4 * 4);
    for (const char* backend : {"windows", "paddle"})
        for (const auto& font : fonts)
            for (const auto& script : scripts) {
                labels.push_back(std::string(backend == std::string("windows") ? "Tesseract" : "PPOCR") +
                                 "_" + font[0] + "_" + script.first);
                out.push_back({labels.back().c_str(), backend, font[1], script.second});
            }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Frames, RerollScripts, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kestrow
