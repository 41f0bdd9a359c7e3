#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/fast_matcher.h"

// The spectrum store of the fast matcher: per-template constants and the template
// spectra kept within the budget, and the scratch that one match at a time uses.
namespace kestrow {
namespace fastmatch {

bool same_pixels(const cv::Mat& a, const cv::Mat& b);

// Deletes an array of its own; leaves a view into a mapped file alone.
template <typename T>
struct OwnedOrView {
    bool owned = true;
    void operator()(T* p) const {
        if (owned) delete[] p;
    }
};

}  // namespace fastmatch

// A stored template spectrum in half the space of single precision: each run of
// kBlock complex values keeps 16-bit integers and one scale (the run's largest
// component over 32767). What that rounding changes is measured once, against the
// single-precision spectrum it came from: by Cauchy-Schwarz over the whole spectrum,
// no numerator moves by more than ||F||_2 ||dK||_2 / N, which the scan adds to its
// bound for the frame's spectrum F at hand.
struct FastMatcher::CompactSpectrum {
    static constexpr std::size_t kBlock = 16;
    // Arrays of the spectrum's own, or views into the mapped spectrum file.
    template <typename T>
    using Array = std::unique_ptr<T[], fastmatch::OwnedOrView<T>>;

    cv::Size size;                        // the transform size
    std::size_t count = 0;                // complex values: rows x (cols / 2 + 1)
    Array<const std::int16_t> values;     // real and imaginary parts, interleaved
    Array<const float> scales;            // one per block
    double error_l2 = 0.0;                // ||dK||_2 over both halves of the spectrum
    std::shared_ptr<const void> mapping;  // what the views point into

    static std::size_t bytes_for(std::size_t complex_count) {
        const std::size_t blocks = (complex_count + kBlock - 1) / kBlock;
        return complex_count * 2 * sizeof(std::int16_t) + blocks * sizeof(float);
    }
    std::size_t bytes() const { return bytes_for(count); }

    // The compact form of the half spectrum `spectrum` of a real image of `size`.
    static std::shared_ptr<const CompactSpectrum> from(const fftwf_complex* spectrum, cv::Size size);
    // The same into `values` (2 x count) and `scales` (one per block); returns error_l2.
    static double quantize(const fftwf_complex* spectrum, cv::Size size, std::int16_t* values, float* scales);
};

struct FastMatcher::Entry {
    cv::Mat pixels;           // a copy, to notice a template replaced or edited in place
    bool flat = false;        // no variance: OpenCV scores every position 1
    double norm = 0.0;        // OpenCV's template normaliser, sqrt(n) * standard deviation
    double raw_l1 = 0.0;      // sum of |T|
    double centred_l1 = 0.0;  // sum of |T - mean|
    double raw_l2 = 0.0;      // 2-norm of T
    double centred_l2 = 0.0;  // 2-norm of the single-precision T - mean
    cv::Mat centred;          // CV_32F, T - mean
    int priority = 0;
    // Kept when within the budget; shared so that a match using it keeps it alive
    // while the budget drops it. Guarded by the matcher's mutex.
    std::shared_ptr<const CompactSpectrum> spectrum;

    std::size_t spectrum_bytes() const { return spectrum ? spectrum->bytes() : 0; }
    bool has_spectrum(cv::Size fft_size) const { return spectrum && spectrum->size == fft_size; }
};

namespace fastmatch {

// The largest value of each PreparedFrame::kCell x kCell group of positions of the
// correlation output, taken row by row as the inverse transform delivers the rows,
// while they are in the cache.
class GroupMaxima {
  public:
    // For a score map of `size`.
    void start(cv::Size size);
    // Rows y0 .. y1 - 1 of the output, in order.
    void add_rows(const float* out, std::size_t stride, int y0, int y1);
    const float* row(int gy) const { return maxima_.data() + static_cast<std::size_t>(gy) * groups_x_; }

  private:
    cv::Size size_;
    int groups_x_ = 0;
    std::vector<float> column_max_;
    std::vector<float> maxima_;
};

}  // namespace fastmatch

// Scratch of one match at a time, for one transform size.
struct FastMatcher::Workspace {
    cv::Size size;
    RealBuffer template_real;  // zero outside the last template's rectangle
    cv::Rect template_dirty;
    ComplexBuffer template_spectrum;
    ComplexBuffer product;
    RealBuffer output;
    fastmatch::GroupMaxima maxima;  // of the output's score map

    void ensure(cv::Size fft_size) {
        if (size == fft_size) return;
        const FftPlans& plans = plans_for(fft_size);
        size = fft_size;
        template_real.reset();
        template_spectrum.reset();
        product = make_complex_buffer(plans.complex_count());
        output = make_real_buffer(plans.real_count());
    }
    // The template's side, made when a template is first transformed here: with every
    // spectrum stored, a workspace never needs it.
    void ensure_template_buffers() {
        if (template_real) return;
        const FftPlans& plans = plans_for(size);
        template_real = make_real_buffer(plans.real_count());
        std::fill_n(template_real.get(), plans.real_count(), 0.0f);
        template_dirty = {};
        template_spectrum = make_complex_buffer(plans.complex_count());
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

}  // namespace kestrow
