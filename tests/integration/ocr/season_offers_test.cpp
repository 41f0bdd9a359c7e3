// The simulated game's season offers as the system recogniser reads them: every
// card font and size, both scripts, on the textured cards, through the device's
// scaling. The figures are printed so that a weak font shows by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/ocr/simplified.h"
#include "core/ocr/tesseract_ocr_backend.h"
#include "tools/gamesim/game.h"
#include "tools/gamesim/scene_renderer.h"

namespace kestrow {
namespace {

using gamesim::Game;

TesseractOcrBackend& recogniser() {
    static TesseractOcrBackend backend("zh-cn");
    return backend;
}

// What Kestrow sees through adb: the scene scaled to the device, sent as PNG and
// scaled back (bilinear both ways).
cv::Mat through_device(const cv::Mat& scene) {
    const auto png = gamesim::encode_png(gamesim::scale_to(scene, {2400, 1080}));
    cv::Mat back;
    cv::resize(cv::imdecode(png, cv::IMREAD_COLOR), back, scene.size(), 0, 0, cv::INTER_LINEAR);
    return back;
}

// Whether a box, read in simplified form, holds `text`.
bool holds(const TextBox& box, const std::string& text) {
    return to_simplified(box.text).find(text) != std::string::npos;
}

bool any_holds(const std::vector<TextBox>& boxes, const std::string& text) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const TextBox& b) { return holds(b, text); });
}

// The boxes' texts, quoted, for a failure message.
std::string listed(const std::vector<TextBox>& boxes) {
    std::string lines;
    for (const auto& b : boxes)
        lines += " '" + b.text + "'";
    return lines;
}

TEST(SeasonOffers, EveryBuffTextHasATraditionalFormThatMapsBack) {
    std::vector<std::string> buffs = gamesim::decoy_buffs();
    buffs.push_back(gamesim::kTargetBuff);
    for (const auto& buff : buffs) {
        const std::string traditional = gamesim::traditional_form(buff);
        EXPECT_NE(traditional, buff) << buff;
        EXPECT_EQ(to_simplified(traditional), buff) << traditional;
    }
    EXPECT_EQ(gamesim::traditional_form(gamesim::kTargetBuff), gamesim::kTargetBuffTraditional);
}

struct Tally {
    int read = 0;
    int shown = 0;
};

// Each offer counts as read when one line, in simplified form, holds its text; a
// target counts as found where the engine would click it: inside its drawn text.
TEST(SeasonOffers, TheRecogniserReadsTheCardsInEveryLookAndScript) {
    std::map<std::string, Tally> by_look;
    Tally all, targets;
    int false_targets = 0;
    for (auto script : {Game::BuffScript::Simplified, Game::BuffScript::Traditional}) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            Game::Options options;
            options.seed = seed;
            options.buff_script = script;
            options.start = "season_lobby";
            Game game(options, Game::Clock::time_point{});
            for (int attempt = 0; attempt < 4; ++attempt) {
                game.tap({960, 500});  // the lobby's M
                ASSERT_EQ(game.screen(), "season_offer");
                std::vector<cv::Rect> ink;
                const cv::Mat frame = through_device(gamesim::render_scene(game.scene(), &ink));
                const auto boxes = recogniser().scan(frame);
                const auto& view = game.view();
                for (std::size_t i = 0; i < view.offers.size(); ++i) {
                    const std::string want = to_simplified(view.offers[i]);
                    const auto& look = view.offer_looks.at(i);
                    const std::string look_name =
                        look.font + " " + std::to_string(look.font_px) + (look.bold ? " bold" : "");
                    const bool read = any_holds(boxes, want);
                    ++by_look[look_name].shown;
                    by_look[look_name].read += read;
                    ++all.shown;
                    all.read += read;
                    if (!read)
                        std::printf("missed: %s (%s); read:%s\n", view.offers[i].c_str(), look_name.c_str(),
                                    listed(boxes).c_str());
                    if (!gamesim::is_target_buff(view.offers[i])) continue;
                    ++targets.shown;
                    const cv::Rect card_ink = ink.at(2 + i);  // after the ESC label and the title
                    for (const auto& b : boxes)
                        if (holds(b, gamesim::kTargetBuff) &&
                            card_ink.contains({b.x + b.w / 2, b.y + b.h / 2})) {
                            ++targets.read;
                            break;
                        }
                }
                const bool offered =
                    std::any_of(view.offers.begin(), view.offers.end(), gamesim::is_target_buff);
                for (const auto& b : boxes)
                    false_targets += !offered && holds(b, gamesim::kTargetBuff);
                game.tap({125, 68});    // ESC
                game.tap({1150, 670});  // 退出
                ASSERT_EQ(game.screen(), "season_lobby");
            }
        }
    }
    for (const auto& [look, t] : by_look)
        std::printf("%-32s %d / %d\n", look.c_str(), t.read, t.shown);
    std::printf("offers read: %d / %d; targets found inside their text: %d / %d; false targets: %d\n",
                all.read, all.shown, targets.read, targets.shown, false_targets);
    // The mission depends on these two: the target is never taken for another
    // buff, and never missed where it shows.
    EXPECT_EQ(false_targets, 0);
    EXPECT_EQ(targets.read, targets.shown);
    // Decoys misread now and then cost nothing but are watched: the serif face at
    // its larger size is the weakest (咒 and 1 are its usual slips).
    EXPECT_GE(all.read * 100, all.shown * 95);
    for (const auto& [look, t] : by_look)
        EXPECT_GE(t.read * 10, t.shown * 8) << look;
}

// Cards the simulator does not draw, each with three offers that must be read
// whole. Large text nearly fills a card: its first and last glyphs lie close to
// the card's edge and the dark scene beyond it, and were read as "除2张所选卡".
// On a mid-tone card dark text is looked for and so is light text; the paper
// between bold dark strokes must not count as light text.
TEST(SeasonOffers, OffersOnCardsOfOtherSizesAndColoursAreReadWhole) {
    struct CardLook {
        gamesim::TextLook text;
        gamesim::Rgb fill;
        gamesim::Rgb ink;
    };
    const gamesim::Rgb paper{236, 228, 210}, dark_ink{28, 26, 36};
    const std::vector<CardLook> cards = {
        {{"Noto Sans CJK SC", 50, true}, paper, dark_ink},
        {{"Noto Serif CJK SC", 50, true}, paper, dark_ink},
        {{"WenQuanYi Micro Hei", 50, false}, paper, dark_ink},
        {{"Noto Sans Mono CJK SC", 50, false}, paper, dark_ink},
        {{"Noto Sans CJK SC", 40, true}, {170, 170, 170}, {20, 20, 20}},
        {{"Noto Sans CJK SC", 40, true}, {200, 160, 60}, dark_ink},
        {{"Noto Sans CJK SC", 40, true}, {90, 190, 180}, {10, 30, 40}},
        {{"Noto Serif CJK SC", 44, false}, {200, 160, 60}, dark_ink},
    };
    const std::vector<std::string> offers = {"获得2张随机卡牌", gamesim::kTargetBuff, "复制2张所选卡牌"};
    for (const auto& card : cards) {
        gamesim::FlowView view;
        view.offers = offers;
        view.offer_looks = {card.text, card.text, card.text};
        gamesim::Scene scene = gamesim::build_scene("season_offer", view);
        for (auto& e : scene.elements) {
            if (e.kind != gamesim::Element::Kind::Card) continue;
            e.fill = card.fill;
            e.ink = card.ink;
        }
        const auto boxes = recogniser().scan(through_device(gamesim::render_scene(scene)));
        for (const auto& offer : offers)
            EXPECT_TRUE(any_holds(boxes, offer))
                << offer << " in " << card.text.font << " " << card.text.font_px << " on (" << card.fill.r
                << "," << card.fill.g << "," << card.fill.b << "); read:" << listed(boxes);
    }
}

}  // namespace
}  // namespace kestrow
