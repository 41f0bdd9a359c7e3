#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/fast_matcher.h"
#include "core/matcher/fast_matcher_spectra.h"
#include "core/matcher/literal_tiles.h"

// The frame scan of the fast matcher: the single-precision scores of one template
// over the whole frame, their error bound, and the blocks whose positions could
// reach what is asked.
namespace kestrow {
namespace fastmatch {

// Error bound of the filter.
//
// OpenCV computes a score as num / t with
//   num = ccorr(T, W) - S_W * mean(T),   t = sqrt(max(Q_W - S_W^2 / n, 0)) * |T - mean(T)|,
// where ccorr is a single-precision FFT correlation of the raw 8-bit template T with
// the raw frame block, and S_W, Q_W are the window's sum and sum of squares from
// double running sums (exact: they are whole numbers well below 2^53). The fast path
// computes num' = ccorr(T - mean(T), F - c) in single precision over the whole padded
// frame (c is the frame's rounded mean), and t exactly as OpenCV does.
//
// Only the numerators differ. A single-precision FFT correlation of a signal f with
// a kernel k has a per-output error of about u * log2(N) * ||k||_1 * rms(f)
// (u = 2^-24: every output is reached through log2(N) butterfly stages, each
// rounding its sums; the DC and low bins that dominate are scaled by ||k||_1 and
// the signal's mean square). Bounding rms(f) by the largest |f|:
//   |num_opencv - num_exact| <= K u log2(2N) ||T||_1      max|F|
//   |num_fast   - num_exact| <= K u log2(2N) ||T - mean||_1 max|F - c|
// plus the rounding of the centred template, which the same terms cover. With the
// sum E of both, |score_opencv - num'/t| <= E / t, plus 2^-23 for OpenCV's final
// conversion to single precision.
//
// What that guarantees: every score reported is OpenCV's own, so a wrong answer
// can only come from a position whose OpenCV score reaches the threshold (or the
// maximum) while its fast score plus E/t stays below it. E is an error model, not
// a proof: K = 8 leaves a margin of more than 20 over the largest error/bound ratio
// measured on textured, dark, near-flat frames and frames built to score at the
// threshold (about 0.045, printed by the fast matcher's tests).
//
// The worst case (ErrorBound::Rigorous, rigorous_fast and rigorous_opencv) follows
// the radix-2 FFT analysis through both correlations: per output at most
//   tau ||f||_2 (||k||_1 + tau sqrt(N) ||k||_2)
//     + (2 tau + tau^2 + rho (1 + tau)^2 + u) ||f||_2 ||k||_2,
// tau = t eta / (1 - t eta) with t butterfly levels and eta = u + gamma4 (sqrt2 + u),
// rho = sqrt2 gamma2: for the fast correlation f is the whole centred frame and k the
// centred template; for OpenCV's, f is the raw block (the largest of the frame's)
// and k the raw template. It holds, but OpenCV's raw 8-bit blocks make it about 1
// in score units on the benchmark's 1920x1080 frames, about 500 times the typical
// bound (2e-3): it marks 69 % of all positions, the blocks re-scored hold 86 %, and
// a detection pass takes about 17 times the processor time. A double-precision
// frame transform (about 1.3 times the time of a single-precision one) removes
// only the fast correlation's part (1 % of it), since OpenCV's own part stays. So
// matching uses the typical bound; the rigorous one is kept for the benchmark and
// the tests.
//
// Stored template spectra are kept in a compact form (16-bit values with a scale per
// run of 16, fast_matcher_spectra.h), which moves each stored value K by some dK.
// That part is not modelled but bounded: an output of the inverse transform changes
// by (1/N) sum_k F_k conj(dK_k) e^(...), at most ||F||_2 ||dK||_2 / N by
// Cauchy-Schwarz over the whole spectrum, with ||dK||_2 measured when the spectrum
// is stored and ||F||_2 when the frame is prepared. That term is added to both
// bounds (the rigorous one stays rigorous). On the benchmark's 1920x1080 frames it
// is 5 to 17 % of the typical bound (the larger shares for the smallest templates),
// and the largest error/bound ratio the tests measure stays the 0.045 above.
//
// Where the bound grows: E / t is large exactly where t is small, in windows of
// tiny variance. OpenCV treats windows with diff2 <= min(0.5, 10 FLT_EPSILON Q_W)
// as flat and scores them 0; that test uses only exact sums, so it is repeated here
// bit for bit and such windows are known to score exactly 0. Just above that
// limit the bound exceeds any threshold, so those windows are always scored again
// by OpenCV. Where |num| reaches t OpenCV reports +-1 (below 1.125 t) or 0; the
// lower and upper limits (score_limits) allow for both.
//
// Near-flat windows. Where E / t exceeds kNearFlat the fast score says little: the
// fast correlation's own error alone can be a large part of the score. There the
// exact score (integer sums of products, no rounding at all) is computed instead, and
// the only uncertainty left is OpenCV's own rounding, which is bounded by
// kOpenCvShare * E / t. Measured on the simulated game's 22 screens with its 25
// templates (11733 such windows), OpenCV's score was within 0.016 E / t of the exact
// one (0.036 in score units at most), on the tests' frames of flat panels, single
// pixels and soft gradients within 0.035 E / t, and the largest ratio seen anywhere is
// the 0.045 above: the share leaves a margin of 5.5 over every one of them. This
// is what keeps flat UI panels from sending whole blocks to OpenCV: their windows' E / t
// is 0.1 to 3, so the plain test marks them at every threshold, while their exact
// scores are far below it.
//
// The blocks of a template that may be found. A block costs OpenCV's transforms of
// the block's size (the whole frame for the largest templates), far more than the
// exact scores of the few positions that could decide. So before a block is computed,
// its candidates are narrowed by their exact scores with the same share of E (the
// tests measure OpenCV's deviation from the exact score over textured, dark, near-flat
// and near-threshold windows alike, all within it): a block none of whose candidates
// can reach the threshold, or then the maximum, is not computed. Every score reported
// is still OpenCV's own, from a computed block. A block's candidates are narrowed only
// while their exact scores cost less than its transforms (kExactWorkPerPoint).
inline constexpr double kNearFlat = 0.05;
// Template pixels of exact scores worth one point of a block's transform size: the
// transforms of a block cost about 20 ns a point, an exact score about 0.3 ns a
// template pixel; narrowing stays well below the cost it can save.
inline constexpr double kExactWorkPerPoint = 16.0;
inline constexpr double kOpenCvShare = 0.25;
inline constexpr double kBoundFactor = 8.0;
inline constexpr double kUnitRoundoff = 1.0 / (1 << 24);
inline constexpr double kScoreRounding = 2.0 / (1 << 24);

// Marks the blocks holding a position for which `keep(x, y)` holds; a block once
// marked is not looked at again.
template <class Keep>
std::vector<char> mark_tiles(const LiteralLayout& layout, Keep keep) {
    std::vector<char> marked(layout.tiles_x * layout.tiles_y, 0);
    for (int y = 0; y < layout.corr.height; ++y) {
        const int ty = layout.tile_y_of(y);
        for (int x = 0; x < layout.corr.width; ++x) {
            const int tx = layout.tile_x_of(x);
            if (marked[ty * layout.tiles_x + tx]) {
                x = std::min(layout.corr.width, (tx + 1) * layout.block.width) - 1;
                continue;
            }
            if (keep(x, y)) marked[ty * layout.tiles_x + tx] = 1;
        }
    }
    return marked;
}

// The positive threshold below which OpenCV's single-precision score can't round up
// to `threshold`.
inline double threshold_floor(double threshold) {
    return threshold * (1.0 - 4 * kUnitRoundoff) - kScoreRounding;
}

// Limits of OpenCV's score where num / t lies within `e` of `r`: lo <= score <= hi.
// Where |num| reaches t OpenCV reports +-1 (below 1.125 t) or 0, and the single-precision
// result adds a rounding.
inline void score_limits(double r, double e, double& lo, double& hi) {
    const bool may_overflow = r + e >= 1.125 || r - e <= -1.125;
    lo = std::min(r - e, 1.0);
    hi = std::min(r + e, 1.0);
    if (may_overflow) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    lo -= kScoreRounding;
    hi += kScoreRounding;
}

// A position whose OpenCV score could reach what is asked, with the limits of that score.
struct Candidate {
    int x = 0, y = 0;
    double lo = 0.0, hi = 0.0;
    bool narrowed = false;  // by the window's exact score
};

}  // namespace fastmatch

// Per-template constants of one frame's scan, and the window statistics exactly as
// OpenCV computes them.
struct FastMatcher::Scan {
    const PreparedFrame& frame;
    cv::Size templ;
    const cv::Mat& pixels;  // the template's
    std::int64_t templ_sum;
    LiteralLayout layout;
    const fastmatch::GroupMaxima& maxima;  // of out
    const float* out;                      // unscaled correlation, fft_size_.width per row
    int out_stride;
    double inv_n;  // 1 / transform size
    double inv_area;
    double norm;   // template normaliser
    double bound;  // E, in numerator units

    // `storage_error`: what the stored spectrum's compact form adds (correlate's answer).
    // `ws` holds correlate's output.
    Scan(const PreparedFrame& f, const Entry& e, const Workspace& ws, ErrorBound mode, double storage_error)
        : frame(f),
          templ(e.pixels.size()),
          pixels(e.pixels),
          templ_sum(static_cast<std::int64_t>(e.raw_l1)),
          layout(f.gray_.size(), e.pixels.size()),
          maxima(ws.maxima),
          out(ws.output.get()),
          out_stride(f.fft_size_.width),
          inv_n(1.0 / static_cast<double>(f.fft_size_.area())),
          inv_area(1.0 / (static_cast<double>(e.pixels.rows) * e.pixels.cols)),
          norm(e.norm) {
        bound = (mode == ErrorBound::Rigorous ? rigorous_fast(f, e) + rigorous_opencv(f, e, layout)
                                              : typical_bound(f, e)) +
                storage_error;
    }

    static double typical_bound(const PreparedFrame& f, const Entry& e) {
        const double stages = std::log2(2.0 * static_cast<double>(f.fft_size_.area()));
        return fastmatch::kBoundFactor * fastmatch::kUnitRoundoff * stages *
               (e.raw_l1 * f.raw_peak_ + e.centred_l1 * f.centred_peak_);
    }
    // The worst-case parts of the numerator's error: the fast correlation's, and the
    // largest of OpenCV's blocks.
    static double rigorous_fast(const PreparedFrame& f, const Entry& e);
    static double rigorous_opencv(const PreparedFrame& f, const Entry& e, const LiteralLayout& layout);

    // diff2 of the window at (x, y), or a negative value when OpenCV takes it as flat.
    double diff2(int x, int y) const {
        const int* s0 = frame.sum_.ptr<int>(y);
        const int* s1 = frame.sum_.ptr<int>(y + templ.height);
        const double* q0 = frame.sqsum_.ptr<double>(y);
        const double* q1 = frame.sqsum_.ptr<double>(y + templ.height);
        const double s = static_cast<double>(s0[x] - s0[x + templ.width] - s1[x] + s1[x + templ.width]);
        const double q = q0[x] - q0[x + templ.width] - q1[x] + q1[x + templ.width];
        double wnd_mean2 = s * s;
        wnd_mean2 *= inv_area;
        const double d = std::max(q - wnd_mean2, 0.0);
        if (d <= std::min(0.5, 10 * FLT_EPSILON * q)) return -1.0;
        return d;
    }

    double numerator(int x, int y) const { return out[static_cast<std::size_t>(y) * out_stride + x] * inv_n; }

    // The blocks holding a position whose OpenCV score could reach `floor` (> 0):
    // num + E >= floor * t, compared squared, and for near-flat windows the exact
    // numerator plus OpenCV's share of E.
    std::vector<char> tiles_reaching(double floor) const;

    // Whether OpenCV's score at (x, y) could reach `floor` (> 0).
    bool reaches(int x, int y, double floor) const;
    // Every position whose OpenCV score could reach `floor` (> 0), with the limits of
    // its score from the single-precision one, in the order of the blocks (row order of
    // the blocks), within a block by descending upper limit.
    std::vector<fastmatch::Candidate> candidates(double floor) const;
    // Narrows a candidate's limits by the window's exact score, from which OpenCV's own
    // stays within its share of E (see kOpenCvShare): both limits hold, so their
    // intersection does.
    void narrow_by_exact_score(fastmatch::Candidate& c) const;
    template <class Visit>
    void visit_groups(double floor, Visit visit) const;
    template <class Visit>
    void visit_row(int y, int x0, int x1, double floor, Visit visit) const;

    // The numerator of the window at (x, y) in exact arithmetic: sum T W - S_W S_T / n.
    double exact_numerator(int x, int y) const;
    // Whether OpenCV's score at (x, y) could reach `floor` (> 0); `d` is diff2(x, y) >= 0.
    bool may_reach(int x, int y, double d, double floor) const {
        const double t = std::sqrt(d) * norm;
        if (numerator(x, y) + bound < floor * t * (1.0 - 1e-9)) return false;
        if (bound <= fastmatch::kNearFlat * t) return true;
        return exact_numerator(x, y) + fastmatch::kOpenCvShare * bound >= floor * t * (1.0 - 1e-9);
    }

    // Limits of OpenCV's score at (x, y): lo <= score <= hi.
    void limits(int x, int y, double& lo, double& hi) const {
        const double d = diff2(x, y);
        if (d < 0) {
            lo = hi = 0.0;
            return;
        }
        const double t = std::sqrt(d) * norm;
        fastmatch::score_limits(numerator(x, y) / t, bound / t, lo, hi);
    }
};

}  // namespace kestrow
