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

using fastmatch::mark_tiles;

MatchResult FastMatcher::best_of(const Scan& scan, const cv::Mat& templ, double threshold, TileScores& tiles,
                                 double floor) {
    // The exact maximum is at least the largest lower limit, so only positions whose
    // upper limit reaches that can hold it.
    // With a floor the maximum is among the positions that can reach it, and so is the
    // largest lower limit that matters.
    double least_best = -std::numeric_limits<double>::infinity();
    if (floor > 0.0) {
        least_best = scan.best_lower_limit(floor);
    } else {
        for (int y = 0; y < scan.layout.corr.height; ++y)
            for (int x = 0; x < scan.layout.corr.width; ++x) {
                double lo, hi;
                scan.limits(x, y, lo, hi);
                least_best = std::max(least_best, lo);
            }
    }
    auto marked = mark_tiles(scan.layout, [&](int x, int y) {
        double lo, hi;
        scan.limits(x, y, lo, hi);
        if (hi < least_best) return false;
        // A maximum that reaches the threshold is at a position that can reach the floor.
        return floor <= 0.0 || scan.reaches(x, y, floor);
    });
    float best = -std::numeric_limits<float>::infinity();
    cv::Point best_at(-1, -1);
    fastmatch::for_each_exact_score(scan.layout, marked, tiles, [&](float score, int x, int y) {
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
        result.center = cv::Point(best_at.x + templ.cols / 2, best_at.y + templ.rows / 2);
    }
    return result;
}

}  // namespace kestrow
