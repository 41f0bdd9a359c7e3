/*
 * Runs the deep-learning recogniser over rendered scenes whose texts and positions are known, and
 * checks what it reads and where it says the text lies. The fixture points the program at its
 * folder, skips when the engine is not installed, and otherwise builds one backend that the tests
 * share. Two tests scan with that backend directly; the keyword test goes through an OcrReader,
 * which takes ownership of a backend of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/config/paths.h"
#include "core/ocr/ocr_reader.h"
#include "core/ocr/paddle_engine.h"
#include "core/ocr/paddle_ocr_backend.h"
#include "core/ocr/simplified.h"
#include "tests/integration/ocr/text_scenes.h"

namespace kestrow {
namespace {

// The engine is optional: these tests run where scripts/install-deps --ocr put it
// into the program folder (CI does), and say why they are skipped elsewhere.
class PaddleRecogniser : public ::testing::Test {
  protected:
    // The base folder is set first, before the engine folder is asked for.
    void SetUp() override {
        set_base_dir(KESTROW_PROGRAM_DIR);
        if (!PaddleEngine::installed(PaddleOcrBackend::engine_dir()))
            GTEST_SKIP() << "the deep-learning OCR engine is not installed in "
                         << PaddleOcrBackend::engine_dir() << "; scripts/install-deps --ocr installs it";
        // GoogleTest makes a new fixture object for each test, so the backend is kept in a static
        // member and built only by the first test that gets past the skip.
        if (!backend_) backend_ = std::make_unique<PaddleOcrBackend>("ch");
    }
    static std::unique_ptr<PaddleOcrBackend> backend_;
};

std::unique_ptr<PaddleOcrBackend> PaddleRecogniser::backend_;

TEST_F(PaddleRecogniser, AccuracyFloorOnTheRenderedSet) {
    int total = 0, exact = 0;
    for (const auto& scene : ocrtest::accuracy_set()) {
        const auto boxes = backend_->scan(scene.frame);
        for (const auto& drawn : scene.texts) {
            const std::string want = to_simplified(drawn.text);
            bool ok = false;
            // One box must hold the whole text: a line split over two boxes, or read with an extra
            // character, counts as missed. Both sides are simplified, so the script of the reading
            // does not matter.
            for (const auto& b : boxes)
                ok = ok || to_simplified(b.text) == want;
            ++total;
            exact += ok;
            if (!ok)
                std::printf("missed: %s (%s, %d px)\n", drawn.text.c_str(), drawn.font.c_str(), drawn.px);
        }
    }
    const double rate = static_cast<double>(exact) / total;
    std::printf("exact reads: %d / %d (%.1f %%)\n", exact, total, 100 * rate);
    // Of 20 texts, 19 exact reads give 0.95 and pass, while 18 give 0.90 and fail. An empty set
    // gives 0.0 / 0, which is NaN and fails as well.
    EXPECT_GE(rate, 0.95);
}

TEST_F(PaddleRecogniser, FoundKeywordLiesInsideTheDrawnText) {
    const auto scene =
        ocrtest::render_scene({"移除所有诅咒卡牌", "移除2张所选卡牌", "ESC"}, {ocrtest::cjk_fonts().at(0)},
                              {40, 36, 36}, {ocrtest::Style::DarkPanel, ocrtest::Style::Button}, 9);
    OcrReader reader(std::make_unique<PaddleOcrBackend>("ch"));
    // The first text is only a distractor: it shares 移除 and 卡牌 with the second, so a loose match
    // could land on the wrong plate.
    for (std::size_t i : {1u, 2u}) {
        const auto at = reader.find_text(scene.frame, scene.texts[i].text, std::nullopt, true);
        ASSERT_TRUE(at) << scene.texts[i].text;
        EXPECT_TRUE(scene.texts[i].plate.contains(*at)) << *at << " vs " << scene.texts[i].plate;
    }
}

TEST_F(PaddleRecogniser, RegionBoxesAreOffset) {
    const auto scene =
        ocrtest::render_scene({"获得100金币", "移除所有诅咒卡牌"}, {ocrtest::cjk_fonts().at(0)}, {40},
                              {ocrtest::Style::DarkPanel}, 3);
    const cv::Rect plate = scene.texts[1].plate;
    // The plate grown by 10 px left and right and 5 px above and below, hence width + 20 and
    // height + 10.
    const cv::Rect region(plate.x - 10, plate.y - 5, plate.width + 20, plate.height + 10);
    const auto boxes = backend_->scan(scene.frame, region);
    // Without this check an empty result would pass, as the loop would have nothing to compare.
    ASSERT_FALSE(boxes.empty());
    for (const auto& b : boxes) {
        // A box measured from the region's own corner would start only a few pixels from 0; the
        // scan has to add the region's position.
        EXPECT_GE(b.x, region.x);
        EXPECT_GE(b.y, region.y);
    }
}

}  // namespace
}  // namespace kestrow
