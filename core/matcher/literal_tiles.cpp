/*
 * Recomputes single tiles of a TM_CCOEFF_NORMED score map and picks matches out of score maps. A
 * LiteralLayout is built first from the frame and template sizes; literal_tile_scores then takes
 * one tile index of it, cuts out the pixels that tile depends on and correlates them with IPP
 * switched off on the thread. literal_best and literal_hits read a score map they are given and
 * turn its positions, which are top-left corners of the template, into template centres. The
 * start-up check compares the running OpenCV with the release whose tiling is followed here.
 */
#include "core/matcher/literal_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "core/log/log.h"

namespace kestrow {

// The block sizes follow OpenCV's correlation: about 4.5 template sizes, at least a
// 256-point transform, no more than the score map, then widened to fill the
// transform size that OpenCV picks for it.
LiteralLayout::LiteralLayout(cv::Size frame, cv::Size templ)
    : corr(frame.width - templ.width + 1, frame.height - templ.height + 1) {
    constexpr double kBlockScale = 4.5;
    constexpr int kMinBlockSize = 256;
    int bw = cvRound(templ.width * kBlockScale);
    bw = std::max(bw, kMinBlockSize - templ.width + 1);
    bw = std::min(bw, corr.width);
    int bh = cvRound(templ.height * kBlockScale);
    bh = std::max(bh, kMinBlockSize - templ.height + 1);
    bh = std::min(bh, corr.height);
    const int dft_w = std::max(cv::getOptimalDFTSize(bw + templ.width - 1), 2);
    const int dft_h = cv::getOptimalDFTSize(bh + templ.height - 1);
    // For a frame 1920 wide and a template 100 wide, corr.width is 1821 and bw 450; the needed 549
    // widens to a transform of 576, so a block holds 477 scores. Four tiles then cover the width,
    // the last one 390 wide.
    block.width = std::min(dft_w - templ.width + 1, corr.width);
    block.height = std::min(dft_h - templ.height + 1, corr.height);
    tiles_x = (corr.width + block.width - 1) / block.width;
    tiles_y = (corr.height + block.height - 1) / block.height;
}

cv::Rect LiteralLayout::tile_rect(int tx, int ty) const {
    const int x = tx * block.width;
    const int y = ty * block.height;
    return {x, y, std::min(block.width, corr.width - x), std::min(block.height, corr.height - y)};
}

cv::Mat literal_tile_scores(const cv::Mat& gray, const cv::Mat& templ, const LiteralLayout& layout, int tx,
                            int ty) {
    const IppOffScope no_ipp;
    const cv::Rect tile = layout.tile_rect(tx, ty);
    // A lower bottom tile is reproduced under a full one: the tile above it.
    const int rows_above = tile.height < layout.block.height ? layout.block.height : 0;
    const int src_y = tile.y - rows_above;
    const cv::Size src_size(tile.width + templ.cols - 1, rows_above + tile.height + templ.rows - 1);
    cv::Mat cut = cv::Mat::zeros(rows_above + tile.height + templ.rows - 1,
                                 layout.block.width + templ.cols - 1, CV_8UC1);
    // The source is narrower than `cut` for a short right-hand tile; the columns it doesn't reach
    // keep their zeros.
    gray(cv::Rect(cv::Point(tile.x, src_y), src_size)).copyTo(cut(cv::Rect(cv::Point(0, 0), src_size)));
    cv::Mat scores;
    cv::matchTemplate(cut, templ, scores, cv::TM_CCOEFF_NORMED);
    // Drops the scores of the tile above and of the padding. The clone keeps the larger score map
    // from staying in memory behind a small view.
    return scores(cv::Rect(0, rows_above, tile.width, tile.height)).clone();
}

namespace {

std::atomic<IppProbe> ipp_probe{nullptr};

}  // namespace

IppOffScope::IppOffScope() : was_on_(cv::ipp::useIPP()) {
    cv::ipp::setUseIPP(false);
    // Runs after the switch, so the probe sees the setting that the matching code will run with.
    if (const IppProbe probe = ipp_probe.load(std::memory_order_acquire)) probe(cv::ipp::useIPP());
}

IppOffScope::~IppOffScope() {
    // A nested scope finds IPP already off and leaves it off, so only the outermost one that
    // turned it off brings it back.
    if (was_on_) cv::ipp::setUseIPP(true);
}

void set_ipp_probe(IppProbe probe) {
    ipp_probe.store(probe, std::memory_order_release);
}

std::vector<std::string> opencv_build_warnings(std::string_view version, std::string_view ipp_version) {
    std::vector<std::string> warnings;
    if (!ipp_version.empty() && ipp_version != "disabled")
        warnings.push_back("OpenCV 带有 IPP (" + std::string(ipp_version) +
                           ")：模板匹配在每个匹配线程上关闭 IPP，其余 OpenCV 调用不受影响");
    int major = -1, minor = -1, revision = -1;
    const std::string text(version);
    // sscanf ignores what follows the third number, so "4.6.0-dev" counts as 4.6.0. A text with
    // fewer than three numbers leaves `parsed` false and gets the warning.
    const bool parsed = std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &revision) == 3;
    if (!parsed || major != kTilingRulesOpenCv[0] || minor != kTilingRulesOpenCv[1] ||
        revision != kTilingRulesOpenCv[2]) {
        const std::string expected = std::to_string(kTilingRulesOpenCv[0]) + "." +
                                     std::to_string(kTilingRulesOpenCv[1]) + "." +
                                     std::to_string(kTilingRulesOpenCv[2]);
        warnings.push_back("OpenCV 版本 " + text + " 不是快速匹配分块规则所依据的 " + expected +
                           "：快速匹配的结果可能与 matchTemplate 有细微差别");
    }
    return warnings;
}

void check_opencv_build() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& warning : opencv_build_warnings(cv::getVersionString(), cv::ipp::getIppVersion()))
            log_warning("{}", warning);
    });
}

}  // namespace kestrow

#include "core/matcher/template_matcher.h"

namespace kestrow {

MatchResult literal_best(const cv::Mat& scores, cv::Size templ, double threshold) {
    if (scores.empty()) return {};
    double max_value = 0.0;
    cv::Point max_loc;
    cv::minMaxLoc(scores, nullptr, &max_value, nullptr, &max_loc);
    MatchResult result;
    // The score is reported even below the threshold, while `found` and `center` are set only when
    // it is reached.
    result.score = max_value;
    if (max_value >= threshold) {
        result.found = true;
        result.center = cv::Point(max_loc.x + templ.width / 2, max_loc.y + templ.height / 2);
    }
    return result;
}

std::vector<MatchHit> literal_hits(const cv::Mat& scores, cv::Size templ, double threshold) {
    std::vector<MatchHit> hits;
    for (int y = 0; y < scores.rows; ++y) {
        const float* row = scores.ptr<float>(y);
        // The float score is widened to double for the comparison: with a threshold of 0.9, the
        // float nearest to 0.9 is slightly smaller and isn't a hit. literal_best compares the same
        // way.
        for (int x = 0; x < scores.cols; ++x)
            if (row[x] >= threshold) hits.push_back({row[x], x + templ.width / 2, y + templ.height / 2});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const MatchHit& a, const MatchHit& b) { return a.cx < b.cx; });
    return hits;
}

}  // namespace kestrow
