#include "core/matcher/fast_matcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "core/matcher/game_state.h"
#include "core/matcher/image_io.h"
#include "core/matcher/literal_tiles.h"
#include "core/matcher/template_matcher.h"

namespace kestrow {
namespace {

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
// conversion to single precision. The error model is typical rather than
// worst-case (a strict worst-case bound is about sqrt(N) larger and would send
// nearly every position to the exact scoring); K = 8 leaves a margin of more than
// 25 over the largest error/bound ratio measured on textured, dark and near-flat
// frames (about 0.04, printed by the fast matcher's tests).
//
// Where the bound grows: E / t is large exactly where t is small, in windows of
// tiny variance. OpenCV treats windows with diff2 <= min(0.5, 10 FLT_EPSILON Q_W)
// as flat and scores them 0; that test uses only exact sums, so it is repeated here
// bit for bit and such windows are known to score exactly 0. Just above that
// limit the bound exceeds any threshold, so those windows are always scored again
// by OpenCV. Where |num| reaches t OpenCV reports +-1 (below 1.125 t) or 0; the
// lower and upper limits below allow for both.
constexpr double kBoundFactor = 8.0;
constexpr double kUnitRoundoff = 1.0 / (1 << 24);
constexpr double kScoreRounding = 2.0 / (1 << 24);

// Score maps smaller than this are cheaper to compute literally.
constexpr int kMinFastPositions = 4096;

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) return false;
    return true;
}

// Detection-table templates first, in table order; the rest after them.
int priority_of(std::string_view name) {
    for (std::size_t i = 0; i < STATE_CHECKS.size(); ++i)
        if (STATE_CHECKS[i].template_name == name) return static_cast<int>(i);
    return static_cast<int>(STATE_CHECKS.size());
}

}  // namespace

struct FastMatcher::Entry {
    cv::Mat pixels;           // a copy, to notice a template replaced or edited in place
    bool flat = false;        // no variance: OpenCV scores every position 1
    double norm = 0.0;        // OpenCV's template normaliser, sqrt(n) * standard deviation
    double raw_l1 = 0.0;      // sum of |T|
    double centred_l1 = 0.0;  // sum of |T - mean|
    cv::Mat centred;          // CV_32F, T - mean
    int priority = 0;
    // Kept when within the budget; shared so that a match using it keeps it alive
    // while the budget drops it. Guarded by the matcher's mutex.
    std::shared_ptr<const fftwf_complex[]> spectrum;
    cv::Size spectrum_size;

    std::size_t spectrum_bytes() const {
        return spectrum ? sizeof(fftwf_complex) * static_cast<std::size_t>(spectrum_size.height) *
                              (spectrum_size.width / 2 + 1)
                        : 0;
    }
};

// Scratch of one match at a time, for one transform size.
struct FastMatcher::Workspace {
    cv::Size size;
    RealBuffer template_real;  // zero outside the last template's rectangle
    cv::Rect template_dirty;
    ComplexBuffer template_spectrum;
    ComplexBuffer product;
    RealBuffer output;

    void ensure(cv::Size fft_size) {
        if (size == fft_size) return;
        const FftPlans& plans = plans_for(fft_size);
        size = fft_size;
        template_real = make_real_buffer(plans.real_count());
        std::fill_n(template_real.get(), plans.real_count(), 0.0f);
        template_dirty = {};
        template_spectrum = make_complex_buffer(plans.complex_count());
        product = make_complex_buffer(plans.complex_count());
        output = make_real_buffer(plans.real_count());
    }
};

// A workspace borrowed from the idle ones (or a new one) for the life of a call.
class FastMatcher::WorkspaceLease {
  public:
    WorkspaceLease(FastMatcher& owner, cv::Size fft_size) : owner_(owner) {
        {
            std::lock_guard lock(owner_.mutex_);
            if (!owner_.idle_workspaces_.empty()) {
                ws_ = std::move(owner_.idle_workspaces_.back());
                owner_.idle_workspaces_.pop_back();
            }
        }
        if (!ws_) ws_ = std::make_unique<Workspace>();
        ws_->ensure(fft_size);
    }
    ~WorkspaceLease() {
        std::lock_guard lock(owner_.mutex_);
        owner_.idle_workspaces_.push_back(std::move(ws_));
    }
    WorkspaceLease(const WorkspaceLease&) = delete;
    WorkspaceLease& operator=(const WorkspaceLease&) = delete;
    Workspace& operator*() const { return *ws_; }
    Workspace* operator->() const { return ws_.get(); }

  private:
    FastMatcher& owner_;
    std::unique_ptr<Workspace> ws_;
};

// Per-template constants of one frame's scan, and the window statistics exactly as
// OpenCV computes them.
struct FastMatcher::Scan {
    const PreparedFrame& frame;
    cv::Size templ;
    LiteralLayout layout;
    const float* out;  // unscaled correlation, fft_size_.width per row
    int out_stride;
    double inv_n;  // 1 / transform size
    double inv_area;
    double norm;   // template normaliser
    double bound;  // E, in numerator units

    Scan(const PreparedFrame& f, const Entry& e, const float* output)
        : frame(f),
          templ(e.pixels.size()),
          layout(f.gray_.size(), e.pixels.size()),
          out(output),
          out_stride(f.fft_size_.width),
          inv_n(1.0 / static_cast<double>(f.fft_size_.area())),
          inv_area(1.0 / (static_cast<double>(e.pixels.rows) * e.pixels.cols)),
          norm(e.norm) {
        const double stages = std::log2(2.0 * static_cast<double>(f.fft_size_.area()));
        bound =
            kBoundFactor * kUnitRoundoff * stages * (e.raw_l1 * f.raw_peak_ + e.centred_l1 * f.centred_peak_);
    }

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

    // Limits of OpenCV's score at (x, y): lo <= score <= hi.
    void limits(int x, int y, double& lo, double& hi) const {
        const double d = diff2(x, y);
        if (d < 0) {
            lo = hi = 0.0;
            return;
        }
        const double t = std::sqrt(d) * norm;
        const double r = numerator(x, y) / t;
        const double e = bound / t;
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
};

// Exact scores of the blocks that hold candidates, each block computed once.
class FastMatcher::TileScores {
  public:
    TileScores(const cv::Mat& gray, const cv::Mat& templ, const LiteralLayout& layout)
        : gray_(gray), templ_(templ), layout_(layout), tiles_(layout.tiles_x * layout.tiles_y) {}

    const cv::Mat& get(int tx, int ty) {
        cv::Mat& m = tiles_[ty * layout_.tiles_x + tx];
        if (m.empty()) m = literal_tile_scores(gray_, templ_, layout_, tx, ty);
        return m;
    }

  private:
    const cv::Mat& gray_;
    const cv::Mat& templ_;
    const LiteralLayout& layout_;
    std::vector<cv::Mat> tiles_;
};

namespace {

std::size_t workspace_bytes(cv::Size frame_size) {
    const cv::Size fft = fft_size_for(frame_size);
    const std::size_t reals = static_cast<std::size_t>(fft.area());
    const std::size_t complexes = static_cast<std::size_t>(fft.height) * (fft.width / 2 + 1);
    return 2 * reals * sizeof(float) + 2 * complexes * sizeof(fftwf_complex);
}

}  // namespace

const std::size_t FastMatcher::kWorkspaceBytes = workspace_bytes(FastMatcher::kNormalFrameSize);

int FastMatcher::default_worker_threads() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores > 2 ? std::min(cores - 1, 3) : 0;
}

FastMatcher::FastMatcher()
    : FastMatcher(kDefaultSpectrumBudget - std::min<std::size_t>(kDefaultSpectrumBudget,
                                                                 default_worker_threads() * kWorkspaceBytes),
                  default_worker_threads()) {}

FastMatcher::FastMatcher(std::size_t spectrum_budget, int worker_threads)
    : budget_(spectrum_budget), worker_threads_(std::max(worker_threads, 0)) {}

FastMatcher::~FastMatcher() = default;

std::size_t FastMatcher::spectrum_budget() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

std::size_t FastMatcher::stored_spectra() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, e] : entries_)
        n += e->spectrum ? 1 : 0;
    return n;
}

std::size_t FastMatcher::stored_spectrum_bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, e] : entries_)
        n += e->spectrum_bytes();
    return n;
}

void FastMatcher::set_spectrum_budget(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    drop_spectra_beyond_budget();
}

void FastMatcher::drop_spectra_beyond_budget() {
    std::vector<Entry*> stored;
    for (auto& [name, e] : entries_)
        if (e->spectrum) stored.push_back(e.get());
    std::stable_sort(stored.begin(), stored.end(),
                     [](auto* a, auto* b) { return a->priority < b->priority; });
    std::size_t used = 0;
    for (Entry* e : stored) {
        used += e->spectrum_bytes();
        if (used > budget_) e->spectrum.reset();
    }
}

std::shared_ptr<FastMatcher::Entry> FastMatcher::entry_for(std::string_view name, const cv::Mat& templ) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it != entries_.end() && same_pixels(it->second->pixels, templ)) return it->second;
    // A template replaced or edited in place gets a new entry; a match still using the
    // old one keeps it alive.
    auto e = std::make_shared<Entry>();
    e->pixels = templ.clone();
    e->priority = priority_of(name);
    cv::Scalar mean, sdv;
    cv::meanStdDev(templ, mean, sdv);
    const double variance = sdv[0] * sdv[0];
    e->flat = variance < DBL_EPSILON;
    e->norm = std::sqrt(variance) / std::sqrt(1.0 / (static_cast<double>(templ.rows) * templ.cols));
    templ.convertTo(e->centred, CV_32F, 1.0, -mean[0]);
    e->raw_l1 = cv::norm(templ, cv::NORM_L1);
    e->centred_l1 = cv::norm(e->centred, cv::NORM_L1);
    if (it != entries_.end()) {
        it->second = std::move(e);
        return it->second;
    }
    return entries_.emplace(std::string(name), std::move(e)).first->second;
}

FastMatcher::SpectrumRef FastMatcher::spectrum_of(Entry& entry, cv::Size fft_size, Workspace& ws) {
    const FftPlans& plans = plans_for(fft_size);
    const std::size_t bytes = sizeof(fftwf_complex) * plans.complex_count();
    bool keep = false;
    {
        std::lock_guard lock(mutex_);
        if (entry.spectrum && entry.spectrum_size == fft_size) return {entry.spectrum, entry.spectrum.get()};
        // A spectrum of another size is dropped: frames keep one size for a long time.
        if (entry.spectrum) entry.spectrum.reset();
        // Kept while the budget allows: a frame's pass reaches templates in table
        // order, so the rows tried on every frame are the ones kept.
        keep = !entry.flat && stored_bytes_for(fft_size) + bytes <= budget_;
    }
    std::shared_ptr<fftwf_complex[]> stored;
    fftwf_complex* target = ws.template_spectrum.get();
    if (keep) {
        stored = std::shared_ptr<fftwf_complex[]>(make_complex_buffer(plans.complex_count()).release(),
                                                  FftwFree{});
        target = stored.get();
    }
    const cv::Rect dirty = ws.template_dirty;
    for (int y = dirty.y; y < dirty.y + dirty.height; ++y)
        std::fill_n(ws.template_real.get() + static_cast<std::size_t>(y) * fft_size.width + dirty.x,
                    dirty.width, 0.0f);
    for (int y = 0; y < entry.centred.rows; ++y)
        std::copy_n(entry.centred.ptr<float>(y), entry.centred.cols,
                    ws.template_real.get() + static_cast<std::size_t>(y) * fft_size.width);
    ws.template_dirty = cv::Rect(0, 0, entry.centred.cols, entry.centred.rows);
    plans.forward(ws.template_real.get(), target);
    if (!stored) return {nullptr, target};
    {
        // Another thread may have stored one meanwhile, or spent the budget.
        std::lock_guard lock(mutex_);
        if (entry.spectrum && entry.spectrum_size == fft_size) return {entry.spectrum, entry.spectrum.get()};
        if (stored_bytes_for(fft_size) + bytes <= budget_) {
            entry.spectrum = stored;
            entry.spectrum_size = fft_size;
        }
    }
    return {stored, stored.get()};
}

std::size_t FastMatcher::stored_bytes_for(cv::Size fft_size) const {
    std::size_t used = 0;
    for (const auto& [name, e] : entries_)
        if (e->spectrum && e->spectrum_size == fft_size) used += e->spectrum_bytes();
    return used;
}

std::shared_ptr<const PreparedFrame> FastMatcher::prepare(const cv::Mat& frame) {
    std::lock_guard lock(prepare_mutex_);
    if (last_prepared_ && same_pixels(last_source_, frame)) return last_prepared_;

    auto prepared = std::make_shared<PreparedFrame>();
    if (!frame.empty()) {
        cv::Mat gray = to_gray(frame);
        if (gray.type() == CV_8UC1) {
            PreparedFrame& p = *prepared;
            p.gray_ = gray.data == frame.data ? gray.clone() : gray;
            cv::integral(p.gray_, p.sum_, p.sqsum_, CV_32S, CV_64F);
            p.fft_size_ = fft_size_for(p.gray_.size());
            const FftPlans& plans = plans_for(p.fft_size_);
            WorkspaceLease ws(*this, p.fft_size_);
            double lo = 0, hi = 0;
            cv::minMaxLoc(p.gray_, &lo, &hi);
            const double centre = std::round(cv::mean(p.gray_)[0]);
            p.raw_peak_ = hi;
            p.centred_peak_ = std::max(hi - centre, centre - lo);
            // The frame's real input borrows the output buffer, free between templates.
            std::fill_n(ws->output.get(), plans.real_count(), 0.0f);
            cv::Mat real(p.fft_size_, CV_32F, ws->output.get());
            p.gray_.convertTo(real(cv::Rect(cv::Point(), p.gray_.size())), CV_32F, 1.0, -centre);
            p.spectrum_ = make_complex_buffer(plans.complex_count());
            plans.forward(ws->output.get(), p.spectrum_.get());
        }
    }
    last_source_ = frame.clone();
    last_prepared_ = prepared;
    return prepared;
}

void FastMatcher::preload(const Library& library, cv::Size frame_size) {
    const cv::Size fft_size = fft_size_for(frame_size);
    std::vector<std::shared_ptr<Entry>> order;
    for (const auto& [name, templ] : library) {
        if (templ.empty() || templ.type() != CV_8UC1) continue;
        if (templ.cols > frame_size.width || templ.rows > frame_size.height) continue;
        order.push_back(entry_for(name, templ));
    }
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a->priority < b->priority; });
    WorkspaceLease ws(*this, fft_size);
    for (const auto& e : order) {
        if (e->flat) continue;
        spectrum_of(*e, fft_size, *ws);
        std::lock_guard lock(mutex_);
        if (!e->spectrum) break;  // the budget is spent
    }
}

bool FastMatcher::fast_path_applies(const PreparedFrame& frame, const cv::Mat& templ) const {
    if (!frame.valid() || templ.empty() || templ.type() != CV_8UC1) return false;
    if (templ.cols > frame.gray_.cols || templ.rows > frame.gray_.rows) return false;
    const int positions = (frame.gray_.cols - templ.cols + 1) * (frame.gray_.rows - templ.rows + 1);
    return positions >= kMinFastPositions;
}

void FastMatcher::correlate(const PreparedFrame& frame, Entry& entry, Workspace& ws) {
    const FftPlans& plans = plans_for(frame.fft_size_);
    const SpectrumRef spectrum = spectrum_of(entry, frame.fft_size_, ws);
    const fftwf_complex* t = spectrum.data;
    const fftwf_complex* f = frame.spectrum_.get();
    fftwf_complex* p = ws.product.get();
    const std::size_t n = plans.complex_count();
    // Correlation: the frame's spectrum times the conjugate of the template's.
    for (std::size_t k = 0; k < n; ++k) {
        const float tr = t[k][0], ti = t[k][1], fr = f[k][0], fi = f[k][1];
        p[k][0] = tr * fr + ti * fi;
        p[k][1] = tr * fi - ti * fr;
    }
    plans.inverse(ws.product.get(), ws.output.get());
}

namespace {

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
double threshold_floor(double threshold) {
    return threshold * (1.0 - 4 * kUnitRoundoff) - kScoreRounding;
}

}  // namespace

// Calls fn(score, x, y) for every exact score of the marked tiles.
template <class Tiles, class F>
static void for_each_exact_score(const LiteralLayout& layout, const std::vector<char>& marked, Tiles& tiles,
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
    auto marked = mark_tiles(scan.layout, [&](int x, int y) {
        double lo, hi;
        scan.limits(x, y, lo, hi);
        return hi >= least_best;
    });
    float best = -std::numeric_limits<float>::infinity();
    cv::Point best_at(-1, -1);
    for_each_exact_score(scan.layout, marked, tiles, [&](float score, int x, int y) {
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

MatchResult FastMatcher::match(const PreparedFrame& frame, std::string_view name, const cv::Mat& templ,
                               double threshold) {
    if (!fast_path_applies(frame, templ)) return literal_match_on(frame.gray_, templ, threshold);
    const auto entry = entry_for(name, templ);
    if (entry->flat) return literal_match_on(frame.gray_, templ, threshold);
    WorkspaceLease ws(*this, frame.fft_size_);
    correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, ws->output.get());
    TileScores tiles(frame.gray_, templ, scan.layout);
    return best_of(scan, templ, threshold, tiles);
}

std::optional<MatchResult> FastMatcher::match_if_found(const PreparedFrame& frame, std::string_view name,
                                                       const cv::Mat& templ, double threshold) {
    const double floor = threshold_floor(threshold);
    const auto entry = fast_path_applies(frame, templ) ? entry_for(name, templ) : nullptr;
    if (!entry || entry->flat || floor <= 0.0) {
        MatchResult r = literal_match_on(frame.gray_, templ, threshold);
        if (!r.found) return std::nullopt;
        return r;
    }
    WorkspaceLease ws(*this, frame.fft_size_);
    correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, ws->output.get());
    // Squared comparison of num + E >= floor * t, without a root per position.
    const double floor2 = floor * floor * (1.0 - 1e-9);
    const double norm2 = scan.norm * scan.norm;
    auto marked = mark_tiles(scan.layout, [&](int x, int y) {
        const double d = scan.diff2(x, y);
        if (d < 0) return false;  // scores exactly 0
        const double lhs = scan.numerator(x, y) + scan.bound;
        return lhs >= 0 && lhs * lhs >= floor2 * d * norm2;
    });
    if (std::find(marked.begin(), marked.end(), 1) == marked.end()) return std::nullopt;
    TileScores tiles(frame.gray_, templ, scan.layout);
    bool reached = false;
    for (int ty = 0; ty < scan.layout.tiles_y && !reached; ++ty)
        for (int tx = 0; tx < scan.layout.tiles_x && !reached; ++tx) {
            if (!marked[ty * scan.layout.tiles_x + tx]) continue;
            double max_value = 0.0;
            cv::minMaxLoc(tiles.get(tx, ty), nullptr, &max_value);
            reached = max_value >= threshold;
        }
    if (!reached) return std::nullopt;
    return best_of(scan, templ, threshold, tiles);
}

std::vector<MatchHit> FastMatcher::match_all(const PreparedFrame& frame, std::string_view name,
                                             const cv::Mat& templ, double threshold) {
    const double floor = threshold_floor(threshold);
    const auto entry = fast_path_applies(frame, templ) ? entry_for(name, templ) : nullptr;
    if (!entry || entry->flat || floor <= 0.0) return literal_hits_on(frame.gray_, templ, threshold);
    WorkspaceLease ws(*this, frame.fft_size_);
    correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, ws->output.get());
    const double floor2 = floor * floor * (1.0 - 1e-9);
    const double norm2 = scan.norm * scan.norm;
    auto marked = mark_tiles(scan.layout, [&](int x, int y) {
        const double d = scan.diff2(x, y);
        if (d < 0) return false;
        const double lhs = scan.numerator(x, y) + scan.bound;
        return lhs >= 0 && lhs * lhs >= floor2 * d * norm2;
    });
    TileScores tiles(frame.gray_, templ, scan.layout);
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
    if (!fast_path_applies(frame, templ)) return {};
    const auto entry = entry_for(name, templ);
    if (entry->flat) return {};
    WorkspaceLease ws(*this, frame.fft_size_);
    correlate(frame, *entry, *ws);
    const Scan scan(frame, *entry, ws->output.get());
    ApproximateScores result{cv::Mat(scan.layout.corr, CV_32F), cv::Mat(scan.layout.corr, CV_32F)};
    for (int y = 0; y < scan.layout.corr.height; ++y)
        for (int x = 0; x < scan.layout.corr.width; ++x) {
            const double d = scan.diff2(x, y);
            if (d < 0) {
                result.scores.at<float>(y, x) = 0.0f;
                result.bounds.at<float>(y, x) = 0.0f;
                continue;
            }
            const double t = std::sqrt(d) * scan.norm;
            result.scores.at<float>(y, x) = static_cast<float>(scan.numerator(x, y) / t);
            result.bounds.at<float>(y, x) = static_cast<float>(scan.bound / t + kScoreRounding);
        }
    return result;
}

}  // namespace kestrow
