#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/fast_matcher.h"
#include "core/matcher/literal_tiles.h"
#include "core/matcher/template_matcher.h"

// Exact re-scoring for the fast matcher: the blocks that hold candidates are scored
// by OpenCV itself, each once, and only those scores are reported.
namespace kestrow {

// Exact scores of the blocks that hold candidates, each block computed once, by
// OpenCV's own steps for that block (LiteralTileScorer): whole blocks, or single
// positions of a block correlated once.
class FastMatcher::TileScores {
  public:
    TileScores(const PreparedFrame& frame, const cv::Mat& templ, const LiteralLayout& layout)
        : layout_(layout),
          scorer_(frame.gray_, frame.sum_, frame.sqsum_, templ, layout),
          tiles_(layout.tiles_x * layout.tiles_y),
          correlations_(tiles_.size()) {}

    const cv::Mat& get(int tx, int ty) {
        cv::Mat& m = tiles_[ty * layout_.tiles_x + tx];
        if (m.empty()) m = scorer_.tile(tx, ty);
        return m;
    }
    // OpenCV's score at score-map position (x, y): the block holding it is correlated
    // once, down to row `last_y` of the score map (the lowest position that will be
    // asked for there), and only the positions asked for are normalised.
    float score(int x, int y, int last_y) {
        const int tx = layout_.tile_x_of(x), ty = layout_.tile_y_of(y);
        const std::size_t i = static_cast<std::size_t>(ty) * layout_.tiles_x + tx;
        const cv::Rect r = layout_.tile_rect(tx, ty);
        if (!tiles_[i].empty()) return tiles_[i].at<float>(y - r.y, x - r.x);
        cv::Mat& c = correlations_[i];
        if (c.rows <= y - r.y) c = scorer_.correlation(tx, ty, std::max(last_y, y) - r.y + 1).clone();
        return scorer_.score(c.at<float>(y - r.y, x - r.x), x, y);
    }

    bool computed(int tx, int ty) const {
        const std::size_t i = static_cast<std::size_t>(ty) * layout_.tiles_x + tx;
        return !tiles_[i].empty() || !correlations_[i].empty();
    }

  private:
    const LiteralLayout& layout_;
    LiteralTileScorer scorer_;
    std::vector<cv::Mat> tiles_;
    std::vector<cv::Mat> correlations_;  // of the blocks scored position by position
};

namespace fastmatch {

// The literal answers from one whole-frame cv::matchTemplate, for what the fast path
// doesn't take.
MatchResult literal_match_on(const cv::Mat& gray, const cv::Mat& templ, double threshold);
std::vector<MatchHit> literal_hits_on(const cv::Mat& gray, const cv::Mat& templ, double threshold);

// Calls fn(score, x, y) for every exact score of the marked tiles.
template <class Tiles, class F>
void for_each_exact_score(const LiteralLayout& layout, const std::vector<char>& marked, Tiles& tiles,
                          F&& fn) {
    for (int ty = 0; ty < layout.tiles_y; ++ty)
        for (int tx = 0; tx < layout.tiles_x; ++tx) {
            if (!marked[ty * layout.tiles_x + tx]) continue;
            const cv::Mat& s = tiles.get(tx, ty);
            const cv::Rect r = layout.tile_rect(tx, ty);
            for (int y = 0; y < r.height; ++y) {
                const float* row = s.ptr<float>(y);
                for (int x = 0; x < r.width; ++x)
                    fn(row[x], r.x + x, r.y + y);
            }
        }
}

}  // namespace fastmatch
}  // namespace kestrow
