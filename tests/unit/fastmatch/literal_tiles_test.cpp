#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "core/matcher/literal_tiles.h"
#include "tests/support/test_images.h"

namespace kestrow {
namespace {

bool same_bits(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

// Every block scored alone equals the same part of the whole-frame map bit for bit,
// including narrower right-hand blocks and lower bottom blocks.
TEST(LiteralTiles, EveryBlockEqualsTheWholeFrameCall) {
    cv::RNG rng(11);
    int multi_tile_layouts = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const int w = rng.uniform(60, 700), h = rng.uniform(40, 450);
        const int tw = trial % 4 == 0 ? rng.uniform(1, 24) : rng.uniform(1, std::min(w, 260) + 1);
        const int th = trial % 4 == 0 ? rng.uniform(1, 24) : rng.uniform(1, std::min(h, 160) + 1);
        cv::Mat frame = test::noise_gray(w, h, 100 + trial);
        cv::Mat templ =
            frame(cv::Rect(rng.uniform(0, w - tw + 1), rng.uniform(0, h - th + 1), tw, th)).clone();
        cv::Mat whole;
        cv::matchTemplate(frame, templ, whole, cv::TM_CCOEFF_NORMED);
        LiteralLayout layout(frame.size(), templ.size());
        ASSERT_EQ(layout.corr, whole.size());
        if (layout.tiles_x * layout.tiles_y > 1) ++multi_tile_layouts;
        for (int ty = 0; ty < layout.tiles_y; ++ty)
            for (int tx = 0; tx < layout.tiles_x; ++tx) {
                const cv::Rect r = layout.tile_rect(tx, ty);
                EXPECT_TRUE(same_bits(literal_tile_scores(frame, templ, layout, tx, ty), whole(r)))
                    << "frame " << w << "x" << h << " template " << tw << "x" << th << " tile " << tx << ","
                    << ty;
            }
    }
    EXPECT_GE(multi_tile_layouts, 8);
}

// The scorer's tiles, made by OpenCV's own steps for one block, equal the same part of
// the whole-frame map bit for bit too: the same table of frames and templates, and
// flat templates, near-flat windows and windows OpenCV takes as flat.
TEST(LiteralTiles, ScorerTilesEqualTheWholeFrameCall) {
    cv::RNG rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        const int w = rng.uniform(60, 700), h = rng.uniform(40, 450);
        const int tw = trial % 4 == 0 ? rng.uniform(1, 24) : rng.uniform(1, std::min(w, 260) + 1);
        const int th = trial % 4 == 0 ? rng.uniform(1, 24) : rng.uniform(1, std::min(h, 160) + 1);
        cv::Mat frame = test::noise_gray(w, h, 100 + trial);
        if (trial % 3 == 1) {
            // A flat panel with a few pixels one level off: near-flat and flat windows.
            cv::Mat panel = frame(cv::Rect(0, 0, w / 2 + 1, h));
            panel.setTo(180);
            for (int i = 0; i < 6; ++i)
                panel.at<uchar>(rng.uniform(0, panel.rows), rng.uniform(0, panel.cols)) = 181;
        }
        cv::Mat templ =
            frame(cv::Rect(rng.uniform(0, w - tw + 1), rng.uniform(0, h - th + 1), tw, th)).clone();
        if (trial == 5) templ.setTo(77);  // no variance: OpenCV scores every position 1
        cv::Mat whole;
        cv::matchTemplate(frame, templ, whole, cv::TM_CCOEFF_NORMED);
        cv::Mat sum, sqsum;
        cv::integral(frame, sum, sqsum, CV_32S, CV_64F);
        LiteralLayout layout(frame.size(), templ.size());
        LiteralTileScorer scorer(frame, sum, sqsum, templ, layout);
        // Bottom row first: a tile does not depend on the ones scored before it.
        for (int ty = layout.tiles_y - 1; ty >= 0; --ty)
            for (int tx = 0; tx < layout.tiles_x; ++tx) {
                const cv::Rect r = layout.tile_rect(tx, ty);
                EXPECT_TRUE(same_bits(scorer.tile(tx, ty), whole(r)))
                    << "frame " << w << "x" << h << " template " << tw << "x" << th << " tile " << tx << ","
                    << ty;
            }
    }
}

// Single positions normalised from a block's correlation equal the whole-frame call bit
// for bit, at every position of every block (the first and last rows and columns, the
// narrower right blocks and the lower bottom one), in any order of the blocks, and so do
// the first rows of a correlation whose inverse stopped after them.
TEST(LiteralTiles, SinglePositionsFromABlocksCorrelationEqualTheWholeFrameCall) {
    struct Case {
        cv::Size frame, templ;
    };
    for (const Case& c : {Case{{640, 400}, {60, 40}}, Case{{700, 450}, {150, 90}},
                          Case{{500, 300}, {300, 140}}, Case{{333, 211}, {7, 5}}}) {
        cv::Mat frame = test::noise_gray(c.frame.width, c.frame.height, 300 + c.templ.width);
        frame(cv::Rect(0, 0, c.frame.width / 3, c.frame.height)).setTo(90);  // flat and near-flat windows
        frame.at<uchar>(10, 10) = 91;
        const cv::Mat templ = frame(cv::Rect(c.frame.width - c.templ.width, c.frame.height - c.templ.height,
                                             c.templ.width, c.templ.height))
                                  .clone();
        cv::Mat whole;
        cv::matchTemplate(frame, templ, whole, cv::TM_CCOEFF_NORMED);
        cv::Mat sum, sqsum;
        cv::integral(frame, sum, sqsum, CV_32S, CV_64F);
        const LiteralLayout layout(frame.size(), templ.size());
        LiteralTileScorer scorer(frame, sum, sqsum, templ, layout);
        int differ = 0;
        for (int ty = layout.tiles_y - 1; ty >= 0; --ty)
            for (int tx = layout.tiles_x - 1; tx >= 0; --tx) {
                const cv::Rect r = layout.tile_rect(tx, ty);
                // Every row, and the inverse stopped after the first row, after half of
                // them and one row short of all.
                for (int rows : {0, 1, r.height / 2 + 1, std::max(r.height - 1, 1)}) {
                    const cv::Mat corr = scorer.correlation(tx, ty, rows);
                    ASSERT_EQ(corr.cols, r.width);
                    ASSERT_EQ(corr.rows, rows == 0 ? r.height : rows);
                    for (int y = 0; y < corr.rows; ++y)
                        for (int x = 0; x < r.width; ++x) {
                            const float one = scorer.score(corr.at<float>(y, x), r.x + x, r.y + y);
                            const float literal = whole.at<float>(r.y + y, r.x + x);
                            differ += std::memcmp(&one, &literal, sizeof one) != 0;
                        }
                }
            }
        EXPECT_EQ(differ, 0) << "frame " << c.frame << " template " << c.templ;
    }
}

// The reason blocks are reproduced instead of cut out: a plain cut-out's scores
// differ in their last bits from the whole-frame call.
TEST(LiteralTiles, PlainCutOutIsNotBitExact) {
    cv::Mat frame = test::noise_gray(900, 500, 5);
    cv::Mat templ = frame(cv::Rect(300, 200, 40, 30)).clone();
    cv::Mat whole;
    cv::matchTemplate(frame, templ, whole, cv::TM_CCOEFF_NORMED);
    cv::Mat cut;
    cv::matchTemplate(frame(cv::Rect(250, 150, 150, 120)), templ, cut, cv::TM_CCOEFF_NORMED);
    EXPECT_FALSE(same_bits(cut, whole(cv::Rect(250, 150, cut.cols, cut.rows))));
}

}  // namespace
}  // namespace kestrow
