#include "core/matcher/literal_tiles.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <opencv2/core/hal/hal.hpp>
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
    dft = cv::Size(dft_w, dft_h);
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

LiteralTileScorer::LiteralTileScorer(const cv::Mat& gray, const cv::Mat& sum, const cv::Mat& sqsum,
                                     const cv::Mat& templ, const LiteralLayout& layout)
    : gray_(gray), sum_(sum), sqsum_(sqsum), templ_(templ), layout_(layout) {
    // OpenCV's normaliser: meanStdDev, then sqrt(variance) / sqrt(1 / area).
    cv::Scalar mean, sdv;
    cv::meanStdDev(templ, mean, sdv);
    const double variance = sdv[0] * sdv[0];
    templ_flat_ = variance < DBL_EPSILON;
    templ_mean_ = mean[0];
    templ_norm_ = std::sqrt(variance) / std::sqrt(1.0 / (static_cast<double>(templ.rows) * templ.cols));
}

double LiteralTileScorer::window_sum(int x, int y) const {
    const int w = templ_.cols, h = templ_.rows;
    if (sum_.depth() == CV_32S)
        return static_cast<double>(sum_.at<int>(y, x) - sum_.at<int>(y, x + w) - sum_.at<int>(y + h, x) +
                                   sum_.at<int>(y + h, x + w));
    return sum_.at<double>(y, x) - sum_.at<double>(y, x + w) - sum_.at<double>(y + h, x) +
           sum_.at<double>(y + h, x + w);
}

cv::Mat LiteralTileScorer::tile(int tx, int ty) {
    const cv::Rect r = layout_.tile_rect(tx, ty);
    cv::Mat scores(r.size(), CV_32F);
    if (templ_flat_) {
        scores.setTo(1.0f);  // OpenCV's answer for a template without variance
        return scores;
    }
    const cv::Mat corr = correlation(tx, ty);
    for (int y = 0; y < r.height; ++y) {
        const float* c = corr.ptr<float>(y);
        float* out = scores.ptr<float>(y);
        for (int x = 0; x < r.width; ++x)
            out[x] = score(c[x], r.x + x, r.y + y);
    }
    return scores;
}

cv::Mat LiteralTileScorer::correlation(int tx, int ty, int rows) {
    const IppOffScope no_ipp;
    const cv::Rect r = layout_.tile_rect(tx, ty);
    rows = rows <= 0 ? r.height : std::min(rows, r.height);
    const cv::Size dft = layout_.dft;
    if (templ_spectrum_.empty()) {
        // The template at the top left, zeros to its right; the transform reads only
        // its first rows.
        templ_spectrum_.create(dft, CV_32F);
        templ_spectrum_.setTo(0.0f);
        templ_.convertTo(templ_spectrum_(cv::Rect(cv::Point(), templ_.size())), CV_32F);
        cv::Ptr<cv::hal::DFT2D> forward =
            cv::hal::DFT2D::create(dft.width, dft.height, CV_32F, 1, 1, CV_HAL_DFT_IS_INPLACE, templ_.rows);
        forward->apply(templ_spectrum_.data, static_cast<int>(templ_spectrum_.step), templ_spectrum_.data,
                       static_cast<int>(templ_spectrum_.step));
    }
    // The block with its template margin at the top left, zeros elsewhere.
    const cv::Size cut(r.width + templ_.cols - 1, r.height + templ_.rows - 1);
    if (scratch_.size() != dft) scratch_.create(dft, CV_32F);
    scratch_.setTo(0.0f);
    gray_(cv::Rect(r.tl(), cut)).convertTo(scratch_(cv::Rect(cv::Point(), cut)), CV_32F);
    const int step = static_cast<int>(scratch_.step);
    // Full-height tiles go through the plans OpenCV makes once per call, a lower
    // bottom tile through cv::dft with its own row counts, as OpenCV does.
    if (r.height == layout_.block.height) {
        cv::hal::DFT2D::create(dft.width, dft.height, CV_32F, 1, 1, CV_HAL_DFT_IS_INPLACE, cut.height)
            ->apply(scratch_.data, step, scratch_.data, step);
    } else {
        cv::dft(scratch_, scratch_, 0, cut.height);
    }
    cv::mulSpectrums(scratch_, templ_spectrum_, scratch_, 0, true);
    if (r.height == layout_.block.height) {
        cv::hal::DFT2D::create(dft.width, dft.height, CV_32F, 1, 1,
                               CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE, rows)
            ->apply(scratch_.data, step, scratch_.data, step);
    } else {
        cv::dft(scratch_, scratch_, cv::DFT_INVERSE + cv::DFT_SCALE, rows);
    }
    return scratch_(cv::Rect(0, 0, r.width, rows));
}

// OpenCV's normalisation of one position, from exact window sums.
float LiteralTileScorer::score(float correlation, int fx, int fy) const {
    if (templ_flat_) return 1.0f;
    const int w = templ_.cols, h = templ_.rows;
    const double inv_area = 1.0 / (static_cast<double>(h) * w);
    const double* q0 = sqsum_.ptr<double>(fy);
    const double* q1 = sqsum_.ptr<double>(fy + h);
    double num = correlation;
    const double s = window_sum(fx, fy);
    double wnd_mean2 = s * s;
    num -= s * templ_mean_;
    wnd_mean2 *= inv_area;
    const double wnd_sum2 = q0[fx] - q0[fx + w] - q1[fx] + q1[fx + w];
    const double diff2 = std::max(wnd_sum2 - wnd_mean2, 0.0);
    const double t =
        diff2 <= std::min(0.5, 10 * FLT_EPSILON * wnd_sum2) ? 0.0 : std::sqrt(diff2) * templ_norm_;
    if (std::fabs(num) < t)
        num /= t;
    else if (std::fabs(num) < t * 1.125)
        num = num > 0 ? 1 : -1;
    else
        num = 0;
    return static_cast<float>(num);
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
