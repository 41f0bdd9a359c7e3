#include "core/matcher/fast_matcher_rescoring.h"

#include <limits>

#include <opencv2/imgproc.hpp>

#include "core/matcher/fast_matcher_scan.h"

namespace kestrow {
namespace fastmatch {

MatchResult literal_match_on(const cv::Mat& gray, const cv::Mat& templ, double threshold) {
    if (gray.empty() || templ.empty() || templ.cols > gray.cols || templ.rows > gray.rows) return {};
    cv::Mat scores;
    cv::matchTemplate(gray, templ, scores, cv::TM_CCOEFF_NORMED);
    return literal_best(scores, templ.size(), threshold);
}

std::vector<MatchHit> literal_hits_on(const cv::Mat& gray, const cv::Mat& templ, double threshold) {
    if (gray.empty() || templ.empty() || templ.cols > gray.cols || templ.rows > gray.rows) return {};
    cv::Mat scores;
    cv::matchTemplate(gray, templ, scores, cv::TM_CCOEFF_NORMED);
    return literal_hits(scores, templ.size(), threshold);
}

}  // namespace fastmatch

using fastmatch::Candidate;
using fastmatch::mark_tiles;

namespace {

// The first maximum in row order over the exact scores of the marked blocks.
template <class Tiles>
MatchResult first_maximum(const LiteralLayout& layout, const std::vector<char>& marked, Tiles& tiles,
                          cv::Size templ, double threshold) {
    float best = -std::numeric_limits<float>::infinity();
    cv::Point best_at(-1, -1);
    fastmatch::for_each_exact_score(layout, marked, tiles, [&](float score, int x, int y) {
        const cv::Point at(x, y);
        if (score > best ||
            (score == best && (at.y < best_at.y || (at.y == best_at.y && at.x < best_at.x)))) {
            best = score;
            best_at = at;
        }
    });
    MatchResult result;
    result.score = best;
    if (result.score >= threshold) {
        result.found = true;
        result.center = cv::Point(best_at.x + templ.width / 2, best_at.y + templ.height / 2);
    }
    return result;
}

// The candidates of one block: [begin, end) of the list, which holds them block by block,
// and the lowest row of the score map among them.
struct BlockRange {
    int tx, ty;
    std::size_t begin, end;
    int last_y;
};

std::vector<BlockRange> block_ranges(const LiteralLayout& layout, const std::vector<Candidate>& candidates) {
    std::vector<BlockRange> blocks;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const int tx = layout.tile_x_of(candidates[i].x), ty = layout.tile_y_of(candidates[i].y);
        if (blocks.empty() || blocks.back().tx != tx || blocks.back().ty != ty)
            blocks.push_back({tx, ty, i, i, candidates[i].y});
        blocks.back().end = i + 1;
        blocks.back().last_y = std::max(blocks.back().last_y, candidates[i].y);
    }
    return blocks;
}

}  // namespace

MatchResult FastMatcher::best_of(const Scan& scan, const cv::Mat& templ, double threshold,
                                 TileScores& tiles) {
    // The exact maximum is at least the largest lower limit, so only positions whose
    // upper limit reaches that can hold it.
    double least_best = -std::numeric_limits<double>::infinity();
    for (int y = 0; y < scan.layout.corr.height; ++y)
        for (int x = 0; x < scan.layout.corr.width; ++x) {
            double lo, hi;
            scan.limits(x, y, lo, hi);
            least_best = std::max(least_best, lo);
        }
    const auto marked = mark_tiles(scan.layout, [&](int x, int y) {
        double lo, hi;
        scan.limits(x, y, lo, hi);
        return hi >= least_best;
    });
    return first_maximum(scan.layout, marked, tiles, templ.size(), threshold);
}

// A score that reaches the threshold is at a candidate, so only the candidates' scores
// can decide. First the blocks in row order until one holds a candidate scoring at the
// threshold (a block none of whose candidates can reach the floor is passed over);
// then the maximum, which is at least that score and every candidate's lower limit, is
// among the candidates whose upper limit reaches that, and so is any position scoring
// the same (the first in row order wins). Scores are OpenCV's own, each from its
// block correlated once (down to its lowest candidate's row), normalised only where
// asked. A block's candidates are narrowed
// by their exact scores only while that costs less than the block's transforms.
std::optional<MatchResult> FastMatcher::found_best(const Scan& scan, std::vector<Candidate>& candidates,
                                                   const cv::Mat& templ, double threshold, double floor,
                                                   TileScores& tiles) {
    const LiteralLayout& layout = scan.layout;
    const double exact_limit = fastmatch::kExactWorkPerPoint * static_cast<double>(layout.dft.area());
    const auto narrowable = [&](const BlockRange& b) {
        return static_cast<double>(b.end - b.begin) * static_cast<double>(templ.total()) <= exact_limit;
    };
    const std::vector<BlockRange> blocks = block_ranges(layout, candidates);

    double reached = -std::numeric_limits<double>::infinity();
    for (const BlockRange& b : blocks) {
        bool may_reach = !narrowable(b);
        for (std::size_t i = b.begin; i < b.end && !may_reach; ++i) {
            scan.narrow_by_exact_score(candidates[i]);
            may_reach = candidates[i].hi >= floor;
        }
        if (!may_reach) continue;
        for (std::size_t i = b.begin; i < b.end; ++i)
            reached = std::max(reached,
                               static_cast<double>(tiles.score(candidates[i].x, candidates[i].y, b.last_y)));
        if (reached >= threshold) break;
    }
    if (reached < threshold) return std::nullopt;

    double least_best = reached;
    for (const Candidate& c : candidates)
        least_best = std::max(least_best, c.lo);
    float best = -std::numeric_limits<float>::infinity();
    cv::Point best_at(-1, -1);
    for (const BlockRange& b : blocks) {
        const bool narrow = narrowable(b) && !tiles.computed(b.tx, b.ty);
        for (std::size_t i = b.begin; i < b.end; ++i) {
            Candidate& c = candidates[i];
            if (c.hi < least_best) continue;
            if (narrow) scan.narrow_by_exact_score(c);
            if (c.hi < least_best) continue;
            const float score = tiles.score(c.x, c.y, b.last_y);
            if (score > best ||
                (score == best && (c.y < best_at.y || (c.y == best_at.y && c.x < best_at.x)))) {
                best = score;
                best_at = cv::Point(c.x, c.y);
            }
        }
    }
    if (best < threshold) return std::nullopt;  // only if a score left its limits
    MatchResult result;
    result.score = best;
    result.found = true;
    result.center = cv::Point(best_at.x + templ.cols / 2, best_at.y + templ.rows / 2);
    return result;
}

}  // namespace kestrow
