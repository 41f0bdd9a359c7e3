#include "core/matcher/fast_matcher_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace kestrow {
namespace {

using fastmatch::kUnitRoundoff;
using fastmatch::same_pixels;

// Butterfly levels of a transform of `size`: a radix-2 stage is one, a radix-3 or
// radix-5 stage (a sum of 3 or 5 products) counts as the 2 or 3 radix-2 levels
// that sum would take, and the real/half-spectrum packing is one more.
int transform_levels(cv::Size size) {
    auto levels = [](int n) {
        int count = 0;
        for (const auto& [p, cost] : {std::pair{2, 1}, std::pair{3, 2}, std::pair{5, 3}})
            while (n % p == 0) {
                n /= p;
                count += cost;
            }
        if (n > 1) count += static_cast<int>(std::ceil(std::log2(n))) + 1;
        return count;
    };
    return levels(size.width) + levels(size.height) + 1;
}

// Worst-case error of one output of a circular correlation of f with k, computed by
// a forward transform of each, their product and an unnormalised inverse transform
// divided by the size N, all in single precision. With t levels, a transform of x
// has ||error||_2 <= tau sqrt(N) ||x||_2, tau = t eta / (1 - t eta),
// eta = u + gamma4 (sqrt2 + u) (radix-2 analysis, twiddles within u), and a complex
// product is within rho = sqrt2 gamma2 of its value. An output error is at most
// 1/N times the 1-norm of the spectrum's error (forward errors and product:
// ||F|| ||K|| terms), and the inverse's own error at most tau / sqrt(N) times the
// product's 2-norm, with |K| <= ||k||_1 at every frequency. The last term is one
// rounding of every output (OpenCV's scaling, or the fast path's rounded template).
double correlation_error(double f_l2, double k_l1, double k_l2, cv::Size size) {
    const double u = kUnitRoundoff;
    const double gamma2 = 2 * u / (1 - 2 * u), gamma4 = 4 * u / (1 - 4 * u);
    const double eta = u + gamma4 * (std::sqrt(2.0) + u);
    const double t = transform_levels(size);
    const double tau = t * eta / (1 - t * eta);
    const double rho = std::sqrt(2.0) * gamma2;
    const double sqrt_n = std::sqrt(static_cast<double>(size.area()));
    const double forward = (2 * tau + tau * tau + rho * (1 + tau) * (1 + tau)) * f_l2 * k_l2;
    const double inverse = tau * (1 + rho) * (1 + tau) * f_l2 * (k_l1 + tau * sqrt_n * k_l2);
    return forward + inverse + u * f_l2 * k_l2;
}

// Double-precision roundings around the numerators (the template's mean, S_W * mean),
// far below a single-precision step but not zero.
double double_roundings(const FastMatcher::Library::mapped_type& templ) {
    return 8.0 * std::ldexp(1.0, -53) * static_cast<double>(templ.total()) * 255.0 * 255.0;
}

// The 2-norm of a whole spectrum from its half: columns 0 and cols / 2 stand for
// themselves only, the others for their mirror image too.
double spectrum_l2(const fftwf_complex* half, cv::Size size) {
    const int half_width = size.width / 2 + 1;
    double total = 0.0;
    for (int y = 0; y < size.height; ++y) {
        const fftwf_complex* row = half + static_cast<std::size_t>(y) * half_width;
        double sum = 0.0;
        for (int u = 0; u < half_width; ++u) {
            const bool alone = u == 0 || (size.width % 2 == 0 && u == half_width - 1);
            const double m2 =
                static_cast<double>(row[u][0]) * row[u][0] + static_cast<double>(row[u][1]) * row[u][1];
            sum += alone ? m2 : 2.0 * m2;
        }
        total += sum;
    }
    return std::sqrt(total);
}

}  // namespace

// Exact: a cell's sum S is at most 64 * 255, so S * S / 64 is exact, and the running
// sums of these multiples of 1/64 stay far below 2^53.
void FastMatcher::cell_deviations(PreparedFrame& p) {
    constexpr int c = PreparedFrame::kCell;
    const int cols = p.gray_.cols / c, rows = p.gray_.rows / c;
    p.cell_ss_.create(rows + 1, cols + 1, CV_64F);
    p.cell_ss_.row(0).setTo(0.0);
    for (int b = 0; b < rows; ++b) {
        const int* s0 = p.sum_.ptr<int>(b * c);
        const int* s1 = p.sum_.ptr<int>(b * c + c);
        const double* q0 = p.sqsum_.ptr<double>(b * c);
        const double* q1 = p.sqsum_.ptr<double>(b * c + c);
        const double* above = p.cell_ss_.ptr<double>(b);
        double* row = p.cell_ss_.ptr<double>(b + 1);
        double running = 0.0;
        row[0] = 0.0;
        for (int a = 0; a < cols; ++a) {
            const int x0 = a * c, x1 = x0 + c;
            const double s = static_cast<double>(s1[x1] - s1[x0] - s0[x1] + s0[x0]);
            const double q = q1[x1] - q1[x0] - q0[x1] + q0[x0];
            running += q - s * s / (c * c);
            row[a + 1] = above[a + 1] + running;
        }
    }
}

namespace fastmatch {

void GroupMaxima::start(cv::Size size) {
    constexpr int c = PreparedFrame::kCell;
    size_ = size;
    groups_x_ = (size.width + c - 1) / c;
    column_max_.resize(static_cast<std::size_t>(size.width));
    maxima_.resize(static_cast<std::size_t>(groups_x_) * ((size.height + c - 1) / c));
}

void GroupMaxima::add_rows(const float* out, std::size_t stride, int y0, int y1) {
    constexpr int c = PreparedFrame::kCell;
    float* m = column_max_.data();
    for (int y = y0; y < std::min(y1, size_.height); ++y) {
        const float* row = out + static_cast<std::size_t>(y) * stride;
        if (y % c == 0)
            std::copy_n(row, size_.width, m);
        else
            for (int x = 0; x < size_.width; ++x)
                m[x] = row[x] > m[x] ? row[x] : m[x];
        if (y % c != c - 1 && y != size_.height - 1) continue;
        float* group = maxima_.data() + static_cast<std::size_t>(y / c) * groups_x_;
        for (int x0 = 0, gx = 0; x0 < size_.width; x0 += c, ++gx) {
            const int x1 = std::min(x0 + c, size_.width);
            float largest = m[x0];
            for (int x = x0 + 1; x < x1; ++x)
                largest = m[x] > largest ? m[x] : largest;
            group[gx] = largest;
        }
    }
}

}  // namespace fastmatch

// Positions are taken in groups of kCell x kCell. Two lower bounds of each window's
// diff2 as OpenCV computes it (the slack covers its roundings) serve for a whole group:
// first the deviations within the cells wholly inside every window of the group
// (columns gx + 1 .. gx + span_x, rows gy + 1 .. gy + span_y of the cell grid, which
// stays in the cache), then, where that is not enough (flat panels, whose cells have no
// deviation of their own), the deviations of all the pixels that every window of the
// group holds (a rectangle: the last window's top left to the first window's bottom
// right; a window's deviations from its own mean, over those pixels alone, are at least
// their deviations from their own mean), which count the differences between cells
// too. The group's largest numerator bounds each of its numerators from above. A group
// whose bounds can't reach the floor holds no candidate; visit(x0, x1, y0, y1) is
// called for the others, whose positions are then tested one by one.
template <class Visit>
void FastMatcher::Scan::visit_groups(double floor, Visit visit) const {
    const double floor2 = floor * floor * (1.0 - 1e-9);
    const double norm2 = norm * norm;
    constexpr int c = PreparedFrame::kCell;
    const double slack = std::ldexp(1.0, -40) * 255.0 * 255.0 * templ.area();
    const int span_x = templ.width / c - 1, span_y = templ.height / c - 1;
    const bool cells_inside = span_x >= 1 && span_y >= 1;
    const cv::Mat& cells = frame.cell_ss_;
    for (int y0 = 0, gy = 0; y0 < layout.corr.height; y0 += c, ++gy) {
        const int y1 = std::min(y0 + c, layout.corr.height);
        const float* group_max = maxima.row(gy);
        const double* cells_top = cells_inside ? cells.ptr<double>(gy + 1) : nullptr;
        const double* cells_bottom = cells_inside ? cells.ptr<double>(gy + 1 + span_y) : nullptr;
        const int top = y1 - 1, bottom = y0 + templ.height;
        const int* s0 = frame.sum_.ptr<int>(top);
        const int* s1 = frame.sum_.ptr<int>(bottom);
        const double* q0 = frame.sqsum_.ptr<double>(top);
        const double* q1 = frame.sqsum_.ptr<double>(bottom);
        const int full_width = templ.width - c + 1;
        const double inv_full =
            full_width > 0 && top < bottom ? 1.0 / (static_cast<double>(full_width) * (bottom - top)) : 0.0;
        for (int x0 = 0, gx = 0; x0 < layout.corr.width; x0 += c, ++gx) {
            const int x1 = std::min(x0 + c, layout.corr.width);
            const double lmax = group_max[gx] * inv_n + bound;
            if (lmax < 0) continue;
            if (cells_inside) {
                const int a0 = gx + 1, a1 = gx + 1 + span_x;
                const double inside = cells_bottom[a1] - cells_bottom[a0] - cells_top[a1] + cells_top[a0];
                const double d_low = inside * (1.0 - 1e-9) - slack;
                if (d_low > 0 && lmax * lmax < floor2 * d_low * norm2) continue;
            }
            const int left = x1 - 1, right = x0 + templ.width;
            if (left < right && top < bottom) {
                // The sums are whole numbers, exact; the few roundings of the deviations
                // (relative 2^-52 of the sum of squares) are far inside the slack.
                const double sw = static_cast<double>(s1[right] - s1[left] - s0[right] + s0[left]);
                const double q = q1[right] - q1[left] - q0[right] + q0[left];
                const double inv_count = right - left == full_width
                                             ? inv_full
                                             : 1.0 / (static_cast<double>(right - left) * (bottom - top));
                const double d_low = (q - sw * sw * inv_count) * (1.0 - 1e-9) - slack;
                if (d_low > 0 && lmax * lmax < floor2 * d_low * norm2) continue;
            }
            visit(x0, x1, y0, y1);
        }
    }
}

bool FastMatcher::Scan::reaches(int x, int y, double floor) const {
    const double d = diff2(x, y);
    if (d < 0) return false;  // scores exactly 0
    const double lhs = numerator(x, y) + bound;
    // Squared first: no square root for most positions.
    if (!(lhs >= 0 && lhs * lhs >= floor * floor * (1.0 - 1e-9) * d * norm * norm)) return false;
    return may_reach(x, y, d, floor);
}

// The squared test of reaches without its branches, for a run of one group row, so that
// the positions of flat panels and of groups the cells can't reject go by quickly. It
// lets through every position reaches could take (a looser slack, half OpenCV's flat
// limit); visit(x) is called for those, in order.
template <class Visit>
void FastMatcher::Scan::visit_row(int y, int x0, int x1, double floor, Visit visit) const {
    constexpr int c = PreparedFrame::kCell;
    const int w = templ.width;
    const int* s0 = frame.sum_.ptr<int>(y);
    const int* s1 = frame.sum_.ptr<int>(y + templ.height);
    const double* q0 = frame.sqsum_.ptr<double>(y);
    const double* q1 = frame.sqsum_.ptr<double>(y + templ.height);
    const float* num = out + static_cast<std::size_t>(y) * out_stride;
    const double k = floor * floor * (1.0 - 1e-6) * norm * norm;
    bool pass[c];
    const int count = x1 - x0;
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        const double sw = static_cast<double>(s0[x] - s0[x + w] - s1[x] + s1[x + w]);
        const double q = q0[x] - q0[x + w] - q1[x] + q1[x + w];
        const double d = std::max(q - sw * sw * inv_area, 0.0);
        const double lhs = num[x] * inv_n + bound;
        pass[i] = (d > 0.5 * std::min(0.5, 10 * FLT_EPSILON * q)) & (lhs >= 0) & (lhs * lhs >= k * d);
    }
    for (int i = 0; i < count; ++i)
        if (pass[i]) visit(x0 + i);
}

std::vector<char> FastMatcher::Scan::tiles_reaching(double floor) const {
    std::vector<char> marked(layout.tiles_x * layout.tiles_y, 0);
    visit_groups(floor, [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            char* tile_row = marked.data() + layout.tile_y_of(y) * layout.tiles_x;
            visit_row(y, x0, x1, floor, [&](int x) {
                char& tile = tile_row[layout.tile_x_of(x)];
                if (!tile && reaches(x, y, floor)) tile = 1;
            });
        }
    });
    return marked;
}

std::vector<fastmatch::Candidate> FastMatcher::Scan::candidates(double floor) const {
    std::vector<fastmatch::Candidate> found;
    visit_groups(floor, [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            visit_row(y, x0, x1, floor, [&](int x) {
                if (!reaches(x, y, floor)) return;
                fastmatch::Candidate c;
                c.x = x;
                c.y = y;
                limits(x, y, c.lo, c.hi);
                found.push_back(c);
            });
    });
    const auto block = [&](const fastmatch::Candidate& c) {
        return layout.tile_y_of(c.y) * layout.tiles_x + layout.tile_x_of(c.x);
    };
    std::sort(found.begin(), found.end(), [&](const fastmatch::Candidate& a, const fastmatch::Candidate& b) {
        const int ba = block(a), bb = block(b);
        return ba != bb ? ba < bb : a.hi > b.hi;
    });
    return found;
}

void FastMatcher::Scan::narrow_by_exact_score(fastmatch::Candidate& c) const {
    if (c.narrowed) return;
    c.narrowed = true;
    const double d = diff2(c.x, c.y);
    double lo = 0.0, hi = 0.0;
    if (d >= 0) {
        const double t = std::sqrt(d) * norm;
        fastmatch::score_limits(exact_numerator(c.x, c.y) / t, fastmatch::kOpenCvShare * bound / t, lo, hi);
    }
    c.lo = std::max(c.lo, lo);
    c.hi = std::min(c.hi, hi);
}

// Sums of products of 8-bit values: a row's fits in 32 bits for templates up to 66051
// columns, and n * sum - S_W * S_T in 64 bits for templates up to 11 million pixels,
// far beyond any frame matched.
double FastMatcher::Scan::exact_numerator(int x, int y) const {
    std::int64_t products = 0;
    std::int64_t window_sum = 0;
    for (int j = 0; j < templ.height; ++j) {
        const std::uint8_t* t = pixels.ptr<std::uint8_t>(j);
        const std::uint8_t* w = frame.gray_.ptr<std::uint8_t>(y + j) + x;
        std::uint32_t row = 0, row_sum = 0;
        for (int i = 0; i < templ.width; ++i) {
            row += static_cast<std::uint32_t>(t[i]) * w[i];
            row_sum += w[i];
        }
        products += row;
        window_sum += row_sum;
    }
    const std::int64_t n = static_cast<std::int64_t>(templ.width) * templ.height;
    // Exact in 64 bits, then one rounding to double and one division.
    return static_cast<double>(n * products - window_sum * templ_sum) / static_cast<double>(n);
}

std::shared_ptr<const PreparedFrame> FastMatcher::prepare(const cv::Mat& frame) {
    std::lock_guard lock(prepare_mutex_);
    if (last_prepared_ && same_pixels(last_source_, frame)) return last_prepared_;

    // A frame's buffers go back to the pool when its last holder drops it, and the
    // next frame reuses them, so that a frame's work allocates, and faults in,
    // nothing. Dropping the last frame first lets it go straight back when no match
    // holds it any more.
    last_prepared_.reset();
    std::unique_ptr<PreparedFrame> recycled;
    {
        std::lock_guard pool_lock(frame_pool_->mutex);
        recycled = std::move(frame_pool_->spare);
    }
    if (!recycled) recycled = std::make_unique<PreparedFrame>();
    std::shared_ptr<PreparedFrame> prepared(recycled.release(), [pool = frame_pool_](PreparedFrame* dropped) {
        std::unique_ptr<PreparedFrame> frame(dropped);
        frame->answers_.clear();
        std::lock_guard pool_lock(pool->mutex);
        if (!pool->spare) pool->spare = std::move(frame);
    });
    PreparedFrame& p = *prepared;
    p.answers_.clear();
    if (frame.channels() == 1)
        frame.copyTo(p.gray_);
    else if (!frame.empty())
        cv::cvtColor(frame, p.gray_, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    if (frame.empty() || p.gray_.type() != CV_8UC1) p.gray_.release();
    if (p.valid()) {
        cv::integral(p.gray_, p.sum_, p.sqsum_, CV_32S, CV_64F);
        cell_deviations(p);
        const cv::Size fft_size = fft_size_for(p.gray_.size());
        const FftPlans& plans = plans_for(fft_size);
        if (!p.spectrum_ || p.fft_size_ != fft_size) p.spectrum_ = make_complex_buffer(plans.complex_count());
        p.fft_size_ = fft_size;
        WorkspaceLease ws(*this, p.fft_size_);
        double lo = 0, hi = 0;
        cv::minMaxLoc(p.gray_, &lo, &hi);
        const double centre = std::round(cv::mean(p.gray_)[0]);
        p.raw_peak_ = hi;
        p.centred_peak_ = std::max(hi - centre, centre - lo);
        const double s = p.sum_.at<int>(p.gray_.rows, p.gray_.cols);
        const double q = p.sqsum_.at<double>(p.gray_.rows, p.gray_.cols);
        p.centred_l2_ = std::sqrt(std::max(q - 2 * centre * s + centre * centre * p.gray_.total(), 0.0));
        // The frame's real input borrows the output buffer, free between templates.
        std::fill_n(ws->output.get(), plans.real_count(), 0.0f);
        cv::Mat real(p.fft_size_, CV_32F, ws->output.get());
        p.gray_.convertTo(real(cv::Rect(cv::Point(), p.gray_.size())), CV_32F, 1.0, -centre);
        plans.forward(ws->output.get(), p.spectrum_.get());
        p.spectrum_l2_ = spectrum_l2(p.spectrum_.get(), p.fft_size_);
    }
    frame.copyTo(last_source_);
    last_prepared_ = prepared;
    return prepared;
}

double FastMatcher::Scan::rigorous_fast(const PreparedFrame& f, const Entry& e) {
    return correlation_error(f.centred_l2_, e.centred_l1, e.centred_l2, f.fft_size_) * (1 + 1e-9) +
           double_roundings(e.pixels);
}

// OpenCV correlates the raw template with the raw pixels of each block, transformed
// at the block's own size; the worst block bounds every position.
double FastMatcher::Scan::rigorous_opencv(const PreparedFrame& f, const Entry& e,
                                          const LiteralLayout& layout) {
    const cv::Size templ = e.pixels.size();
    const cv::Size dft(std::max(cv::getOptimalDFTSize(layout.block.width + templ.width - 1), 2),
                       cv::getOptimalDFTSize(layout.block.height + templ.height - 1));
    double block_l2 = 0.0;
    for (int ty = 0; ty < layout.tiles_y; ++ty)
        for (int tx = 0; tx < layout.tiles_x; ++tx) {
            const cv::Rect r = layout.tile_rect(tx, ty);
            const int x0 = r.x, y0 = r.y, x1 = r.x + r.width + templ.width - 1,
                      y1 = r.y + r.height + templ.height - 1;
            const double q = f.sqsum_.at<double>(y1, x1) - f.sqsum_.at<double>(y0, x1) -
                             f.sqsum_.at<double>(y1, x0) + f.sqsum_.at<double>(y0, x0);
            block_l2 = std::max(block_l2, std::sqrt(std::max(q, 0.0)));
        }
    return correlation_error(block_l2, e.raw_l1, e.raw_l2, dft) * (1 + 1e-9) + double_roundings(e.pixels);
}

namespace {

// The frame's spectrum times the conjugate of the template's: the correlation.
void multiply(const fftwf_complex* templ, const float* __restrict f, float* __restrict p, std::size_t n) {
    const float* __restrict t = &templ[0][0];
    for (std::size_t k = 0; k < 2 * n; k += 2) {
        const float tr = t[k], ti = t[k + 1], fr = f[k], fi = f[k + 1];
        p[k] = tr * fr + ti * fi;
        p[k + 1] = tr * fi - ti * fr;
    }
}

template <std::size_t Count>
void multiply_run(const std::int16_t* __restrict q, float scale, const float* __restrict f,
                  float* __restrict p) {
    for (std::size_t k = 0; k < 2 * Count; k += 2) {
        const float tr = static_cast<float>(q[k]) * scale, ti = static_cast<float>(q[k + 1]) * scale;
        const float fr = f[k], fi = f[k + 1];
        p[k] = tr * fr + ti * fi;
        p[k + 1] = tr * fi - ti * fr;
    }
}

}  // namespace

double FastMatcher::correlate(const PreparedFrame& frame, Entry& entry, Workspace& ws) {
    const FftPlans& plans = plans_for(frame.fft_size_);
    const SpectrumRef spectrum = spectrum_of(entry, frame.fft_size_, ws);
    const float* f = &frame.spectrum_[0][0];
    float* p = &ws.product[0][0];
    const std::size_t n = plans.complex_count();
    double storage_error = 0.0;
    if (spectrum.stored) {
        const CompactSpectrum& c = *spectrum.stored;
        constexpr std::size_t run = CompactSpectrum::kBlock;
        const std::size_t whole = n / run;
        for (std::size_t b = 0; b < whole; ++b)
            multiply_run<run>(c.values.get() + 2 * run * b, c.scales[b], f + 2 * run * b, p + 2 * run * b);
        for (std::size_t k = whole * run; k < n; ++k)
            multiply_run<1>(c.values.get() + 2 * k, c.scales[whole], f + 2 * k, p + 2 * k);
        // Cauchy-Schwarz over the whole spectrum, with room for the roundings of both
        // norms and of the frame's spectrum itself.
        storage_error =
            frame.spectrum_l2_ * c.error_l2 / static_cast<double>(frame.fft_size_.area()) * (1.0 + 1e-6);
    } else {
        multiply(spectrum.computed, f, p, n);
    }
    // Only the rows that hold positions are wanted.
    const cv::Size positions(frame.gray_.cols - entry.pixels.cols + 1,
                             frame.gray_.rows - entry.pixels.rows + 1);
    ws.maxima.start(positions);
    plans.inverse_rows(ws.product.get(), ws.output.get(), positions.height, [&](int y0, int y1) {
        ws.maxima.add_rows(ws.output.get(), static_cast<std::size_t>(frame.fft_size_.width), y0, y1);
    });
    return storage_error;
}

}  // namespace kestrow
