// The reroll's buff scan on rendered frames through the real recogniser, taken two
// ways: by kestrow-cli ocr --find and by one buff-scan turn of the run. Both must
// land on the same point, or both miss; and a keyword whose halves end one card and
// start the next is not found. Also the start checks against a recogniser that
// lacks its language data or its engine.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <deque>
#include <opencv2/imgcodecs.hpp>

#include "core/config/paths.h"
#include "core/engine/season_reroll.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "tests/integration/ocr/text_scenes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using ocrtest::Style;

constexpr const char* kFont = "Noto Sans CJK SC";

struct FrameCase {
    const char* label;
    std::vector<std::string> cards;  // rendered as cards, left and right on each row
    std::string keyword;
    const char* profile;
    int card = -1;  // the card whose text the click must land on; -1: not found
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.label;
}

struct Landing {
    bool found = false;
    cv::Point point;
};

// kestrow-cli ocr FRAME --find KEYWORD --json in a program folder with `profile`.
Landing cli_landing(const test::TempDir& dir, const std::string& frame, const FrameCase& c) {
    dir.write("config.json", Json{{"template_profile", c.profile}, {"ocr", {{"backend", "windows"}}}}.dump());
    QProcess cli;
    cli.start(QStringLiteral(KESTROW_PROGRAM_DIR "/kestrow-cli"),
              {"--base", QString::fromStdString(dir.path().string()), "ocr", QString::fromStdString(frame),
               "--find", QString::fromStdString(c.keyword), "--json"});
    if (!cli.waitForFinished(120000)) {
        cli.kill();
        cli.waitForFinished();
        ADD_FAILURE() << "kestrow-cli ocr did not finish";
        return {};
    }
    const std::string out = cli.readAllStandardOutput().toStdString();
    EXPECT_EQ(cli.exitCode(), c.card >= 0 ? 0 : 1) << cli.readAllStandardError().toStdString();
    const Json result = Json::parse(out, nullptr, false);
    if (result.is_discarded() || !result.contains("find")) {
        ADD_FAILURE() << "no search in: " << out;
        return {};
    }
    const Json& find = result["find"];
    if (!find["found"].get<bool>()) return {};
    return {true, {find["x"].get<int>(), find["y"].get<int>()}};
}

// One buff-scan turn of the run on the frame: where it clicks, if anywhere.
Landing run_landing(const cv::Mat& frame, const FrameCase& c) {
    static std::unique_ptr<OcrReader> reader = std::make_unique<OcrReader>("zh-cn", "windows");
    TemplateMatcher matcher(std::nullopt);
    StateDetector detector(matcher);
    OcrState st;
    st.ocr = std::move(reader);
    std::vector<cv::Point> clicks;
    SeasonRerollHooks hooks;
    hooks.click = [&](int x, int y) { clicks.emplace_back(x, y); };
    hooks.sleep = [](double) {};
    hooks.notify = [](const std::string&) {};
    hooks.request_stop = [] {};
    const Document cfg(Json{{"template_profile", c.profile},
                            {"ocr", {{"keyword", c.keyword}, {"entry_keywords", Json::array()}}}});
    season_reroll_step(cfg, frame, GameState::UNKNOWN, detector, st, hooks, 0.0);
    reader = std::move(st.ocr);
    if (clicks.empty()) return {};
    EXPECT_EQ(clicks.size(), 2u) << "the found buff is clicked twice";
    return {true, clicks.front()};
}

class BuffScanAgreement : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BuffScanAgreement, TheToolShowsWhereTheRunClicks) {
    const FrameCase& c = GetParam();
    const auto fonts = ocrtest::cjk_fonts();
    if (std::find(fonts.begin(), fonts.end(), kFont) == fonts.end())
        GTEST_SKIP() << kFont << " is not installed";
    const auto scene = ocrtest::render_scene(c.cards, {kFont}, {36}, {Style::Card}, 3);
    test::TempDir dir;
    set_base_dir(dir.path());  // a missed scan leaves its picture there
    const std::string png = (dir / "frame.png").string();
    ASSERT_TRUE(cv::imwrite(png, scene.frame));

    const Landing run = run_landing(scene.frame, c);
    const Landing cli = cli_landing(dir, png, c);
    set_base_dir({});
    EXPECT_EQ(run.found, c.card >= 0);
    EXPECT_EQ(cli.found, run.found);
    if (!run.found || !cli.found) return;
    EXPECT_EQ(cli.point, run.point);
    const cv::Rect ink = scene.texts[static_cast<std::size_t>(c.card)].ink;
    EXPECT_TRUE(ink.contains(run.point)) << "clicked at " << run.point << ", the card's text is at " << ink;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BuffScanAgreement,
    ::testing::Values(
        FrameCase{"TargetOnTheSecondCard",
                  {"移除所有诅咒卡牌", "移除2张所选卡牌"},
                  "移除2张所选卡牌",
                  "templates_cn",
                  1},
        FrameCase{
            "HalvesAtTwoCardsEnds", {"获得金币移除2张", "所选卡牌后抽牌"}, "移除2张所选卡牌", "templates_cn"},
        FrameCase{"TraditionalCardGlobalProfile",
                  {"获得100金币", "移除2張所選卡牌"},
                  "移除2张所选卡牌",
                  "templates_global",
                  1},
        FrameCase{"TraditionalCardOtherProfile",
                  {"获得100金币", "移除2張所選卡牌"},
                  "移除2张所选卡牌",
                  "templates_cn",
                  1},
        FrameCase{"NoTarget", {"获得100金币", "最大生命值提高10"}, "移除2张所选卡牌", "templates_cn"}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.label); });

// The start of a season reroll with the run's own recogniser factory.
std::optional<std::string> start_problem(const Json& cfg) {
    OcrState st;
    return season_reroll_start_problem(Document(cfg), st, [](const std::string& backend) {
        return std::make_unique<OcrReader>("zh-cn", backend);
    });
}

TEST(SeasonStart, MissingLanguageDataIsNamedWithItsInstallCommand) {
    test::TempDir empty;
    std::optional<std::string> problem;
    {
        test::ScopedEnv data("TESSDATA_PREFIX", empty.path().string());
        problem = start_problem(Json{{"ocr", {{"backend", "windows"}}}});
    }
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("chi_sim, chi_tra"), std::string::npos) << *problem;
    EXPECT_NE(problem->find(empty.path().string()), std::string::npos) << *problem;
    EXPECT_NE(problem->find("scripts/install-deps"), std::string::npos) << *problem;
    EXPECT_FALSE(start_problem(Json{{"ocr", {{"backend", "windows"}}}})) << "the data is back";
}

TEST(SeasonStart, MissingEngineIsNamedWithItsInstallCommand) {
    test::TempDir program;  // a program folder without ocr_engine/
    set_base_dir(program.path());
    const auto problem = start_problem(Json{{"ocr", {{"backend", "paddle"}}}});
    set_base_dir({});
    ASSERT_TRUE(problem);
#ifdef _WIN32
    EXPECT_NE(problem->find("onnxruntime.dll"), std::string::npos) << *problem;
#else
    EXPECT_NE(problem->find("libonnxruntime.so.1"), std::string::npos) << *problem;
#endif
    EXPECT_NE(problem->find("ch_PP-OCRv4_det_infer.onnx"), std::string::npos) << *problem;
    EXPECT_NE(problem->find("scripts/install-deps --ocr"), std::string::npos) << *problem;
}

}  // namespace
}  // namespace kestrow
