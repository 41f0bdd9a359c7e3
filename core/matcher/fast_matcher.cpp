#include "core/matcher/fast_matcher.h"

#include <algorithm>
#include <cmath>

#include "core/matcher/fast_matcher_rescoring.h"
#include "core/matcher/fast_matcher_scan.h"
#include "core/matcher/fast_matcher_spectra.h"
#include "core/matcher/literal_tiles.h"
#include "core/matcher/template_matcher.h"
#include "core/system/system.h"

// The matcher's public calls. The work is split by concern: the spectrum store
// (fast_matcher_spectra), the frame scan with its error bound (fast_matcher_scan)
// and the exact re-scoring of candidate blocks (fast_matcher_rescoring).
namespace kestrow {
namespace {

using namespace fastmatch;

// Score maps smaller than this are cheaper to compute literally.
constexpr int kMinFastPositions = 4096;

}  // namespace

int FastMatcher::default_worker_threads() {
    // The processors this process may use (taskset, a cgroup's cpuset), not the machine's.
    const int cores = sys::usable_processors();
    return cores > 2 ? std::min(cores - 1, 3) : 0;
}

// The inner min keeps the unsigned subtraction from wrapping: if the workers' scratch exceeds the
// whole budget, the spectra get 0 bytes rather than a huge number.
FastMatcher::FastMatcher()
    : FastMatcher(kDefaultSpectrumBudget - std::min<std::size_t>(kDefaultSpectrumBudget,
                                                                 default_worker_threads() * kWorkspaceBytes),
                  default_worker_threads()) {}

FastMatcher::FastMatcher(std::size_t spectrum_budget, int worker_threads)
    : budget_(spectrum_budget), worker_threads_(std::max(worker_threads, 0)) {}

// Defined here because destroying the idle workspaces needs the complete Workspace type, which the
// class header only declares.
FastMatcher::~FastMatcher() = default;

bool FastMatcher::fast_path_applies(const PreparedFrame& frame, const cv::Mat& templ) const {
    if (!frame.valid() || templ.empty() || templ.type() != CV_8UC1) return false;
    if (templ.cols > frame.gray_.cols || templ.rows > frame.gray_.rows) return false;
    // Both factors are at least 1 after the size test above. On a 1920x1080 frame a 1857x1017
    // template leaves 64 * 64 = 4096 positions and just qualifies; one column wider leaves 63 * 64
    // = 4032 and doesn't.
    const int positions = (frame.gray_.cols - templ.cols + 1) * (frame.gray_.rows - templ.rows + 1);
    return positions >= kMinFastPositions;
}

MatchResult FastMatcher::match(const PreparedFrame& frame, std::string_view name, const cv::Mat& templ,
                               double threshold) {
    const IppOffScope no_ipp;
    if (!fast_path_applies(frame, templ)) return literal_match_on(frame.gray_, templ, threshold);
    const auto entry = entry_for(name, templ);
    if (entry->flat) return literal_match_on(frame.gray_, templ, threshold);
    WorkspaceLease ws(*this, frame.fft_size_);
    const double storage_error = correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, *ws, error_bound_, storage_error);
    TileScores tiles(frame, templ, scan.layout);
    return best_of(scan, templ, threshold, tiles);
}

std::optional<MatchResult> FastMatcher::match_if_found(const PreparedFrame& frame, std::string_view name,
                                                       const cv::Mat& templ, double threshold) {
    const IppOffScope no_ipp;
    const double floor = threshold_floor(threshold);
    const auto entry = fast_path_applies(frame, templ) ? entry_for(name, templ) : nullptr;
    if (!entry || entry->flat || floor <= 0.0) {
        MatchResult r = literal_match_on(frame.gray_, templ, threshold);
        if (!r.found) return std::nullopt;
        return r;
    }
    {
        std::lock_guard lock(frame.answers_mutex_);
        for (const auto& a : frame.answers_)
            if (a.entry == entry && a.threshold == threshold) return a.result;
    }
    const std::optional<MatchResult> result = fast_match_if_found(frame, entry, templ, threshold, floor);
    std::lock_guard lock(frame.answers_mutex_);
    frame.answers_.push_back({entry, threshold, result});
    return result;
}

std::optional<MatchResult> FastMatcher::fast_match_if_found(const PreparedFrame& frame,
                                                            const std::shared_ptr<Entry>& entry,
                                                            const cv::Mat& templ, double threshold,
                                                            double floor) {
    WorkspaceLease ws(*this, frame.fft_size_);
    const double storage_error = correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, *ws, error_bound_, storage_error);
    std::vector<Candidate> candidates = scan.candidates(floor);
    if (candidates.empty()) return std::nullopt;
    TileScores tiles(frame, templ, scan.layout);
    return found_best(scan, candidates, templ, threshold, floor, tiles);
}

std::vector<MatchHit> FastMatcher::match_all(const PreparedFrame& frame, std::string_view name,
                                             const cv::Mat& templ, double threshold) {
    const IppOffScope no_ipp;
    const double floor = threshold_floor(threshold);
    const auto entry = fast_path_applies(frame, templ) ? entry_for(name, templ) : nullptr;
    if (!entry || entry->flat || floor <= 0.0) return literal_hits_on(frame.gray_, templ, threshold);
    WorkspaceLease ws(*this, frame.fft_size_);
    const double storage_error = correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, *ws, error_bound_, storage_error);
    const auto marked = scan.tiles_reaching(floor);
    TileScores tiles(frame, templ, scan.layout);
    struct Hit {
        float score;
        int x, y;
    };
    std::vector<Hit> found;
    for_each_exact_score(scan.layout, marked, tiles, [&](float score, int x, int y) {
        if (score >= threshold) found.push_back({score, x, y});
    });
    // Row order first, then the stable sort by centre x that the literal list has.
    std::sort(found.begin(), found.end(),
              [](const Hit& a, const Hit& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<MatchHit> hits;
    hits.reserve(found.size());
    for (const Hit& h : found)
        hits.push_back({h.score, h.x + templ.cols / 2, h.y + templ.rows / 2});
    std::stable_sort(hits.begin(), hits.end(),
                     [](const MatchHit& a, const MatchHit& b) { return a.cx < b.cx; });
    return hits;
}

ApproximateScores FastMatcher::approximate_scores(const PreparedFrame& frame, std::string_view name,
                                                  const cv::Mat& templ) {
    const IppOffScope no_ipp;
    if (!fast_path_applies(frame, templ)) return {};
    const auto entry = entry_for(name, templ);
    if (entry->flat) return {};
    WorkspaceLease ws(*this, frame.fft_size_);
    const double storage_error = correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, *ws, error_bound_, storage_error);
    ApproximateScores result;
    result.scores.create(scan.layout.corr, CV_32F);
    result.bounds.create(scan.layout.corr, CV_32F);
    result.denominators.create(scan.layout.corr, CV_64F);
    result.rigorous_fast = Scan::rigorous_fast(frame, *entry) + storage_error;
    result.rigorous_opencv = Scan::rigorous_opencv(frame, *entry, scan.layout);
    for (int y = 0; y < scan.layout.corr.height; ++y)
        for (int x = 0; x < scan.layout.corr.width; ++x) {
            const double d = scan.diff2(x, y);
            if (d < 0) {
                result.scores.at<float>(y, x) = 0.0f;
                result.bounds.at<float>(y, x) = 0.0f;
                result.denominators.at<double>(y, x) = 0.0;
                continue;
            }
            const double t = std::sqrt(d) * scan.norm;
            result.scores.at<float>(y, x) = static_cast<float>(scan.numerator(x, y) / t);
            result.bounds.at<float>(y, x) = static_cast<float>(scan.bound / t + kScoreRounding);
            result.denominators.at<double>(y, x) = t;
        }
    return result;
}

}  // namespace kestrow
