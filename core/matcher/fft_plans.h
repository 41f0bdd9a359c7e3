#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include <fftw3.h>
#include <opencv2/core.hpp>

// FFTW single-precision plans shared by the whole process: one forward (real to
// half-spectrum) and one inverse (half-spectrum to real) plan per padded size.
// Plans are made once per size; the planner's findings ("wisdom") are kept in the
// user's cache (sys::user_cache_dir), shared by every program folder, so that
// later starts plan instantly.
namespace kestrow {

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// SIMD-aligned storage that every plan of the process may run on.
using RealBuffer = std::unique_ptr<float[], FftwFree>;
using ComplexBuffer = std::unique_ptr<fftwf_complex[], FftwFree>;

RealBuffer make_real_buffer(std::size_t count);
ComplexBuffer make_complex_buffer(std::size_t count);

// Out-of-place plans for a real image of `size` (cols x rows, row-major, no padding)
// and its half spectrum of rows x (cols / 2 + 1) complex values. The inverse is not
// scaled and destroys its input. Executing a plan is thread-safe; making one is not,
// so plans_for serialises all planning.
//
// The inverse also comes in two stages, for outputs of which only the first rows
// are wanted: the column transforms of the whole spectrum (in place), then the row
// transforms of the wanted rows alone, kRowChunk rows per call (and one by one for
// the last few). The same row-column
// algorithm as the one-call inverse, with the same rounding analysis; rows of the
// output beyond the wanted ones are left as they were.
class FftPlans {
  public:
    static constexpr int kRowChunk = 16;
    struct Inverse2 {
        fftwf_plan columns = nullptr;  // in place, every column of the half spectrum
        fftwf_plan rows = nullptr;     // kRowChunk rows, half spectrum to real
        fftwf_plan row = nullptr;      // one row at any alignment, for the last ones
    };
    FftPlans(cv::Size size, fftwf_plan forward, fftwf_plan inverse, Inverse2 staged);
    ~FftPlans();
    FftPlans(const FftPlans&) = delete;
    FftPlans& operator=(const FftPlans&) = delete;

    cv::Size size() const { return size_; }
    std::size_t real_count() const { return static_cast<std::size_t>(size_.area()); }
    std::size_t complex_count() const {
        return static_cast<std::size_t>(size_.height) * (size_.width / 2 + 1);
    }

    void forward(float* in, fftwf_complex* out) const { fftwf_execute_dft_r2c(forward_, in, out); }
    void inverse(fftwf_complex* in, float* out) const { fftwf_execute_dft_c2r(inverse_, in, out); }
    // The same result as inverse on the first `rows` rows of `out`; after(y0, y1) is
    // called as rows y0 .. y1 - 1 are done, in order, while they are in the cache.
    template <class After>
    void inverse_rows(fftwf_complex* in, float* out, int rows, After&& after) const {
        rows = std::min(rows, size_.height);
        if (!staged_.columns) {
            inverse(in, out);
            after(0, rows);
            return;
        }
        fftwf_execute_dft(staged_.columns, in, in);
        const std::size_t half_width = static_cast<std::size_t>(size_.width / 2 + 1);
        // Chunks of kRowChunk rows keep the alignment of the arrays the plan was made
        // on: kRowChunk * 8 bytes divides every offset.
        int y = 0;
        for (; y + kRowChunk <= rows; y += kRowChunk) {
            fftwf_execute_dft_c2r(staged_.rows, in + static_cast<std::size_t>(y) * half_width,
                                  out + static_cast<std::size_t>(y) * size_.width);
            after(y, y + kRowChunk);
        }
        for (; y < rows; ++y) {
            fftwf_execute_dft_c2r(staged_.row, in + static_cast<std::size_t>(y) * half_width,
                                  out + static_cast<std::size_t>(y) * size_.width);
            after(y, y + 1);
        }
    }
    void inverse_rows(fftwf_complex* in, float* out, int rows) const {
        inverse_rows(in, out, rows, [](int, int) {});
    }

  private:
    cv::Size size_;
    fftwf_plan forward_;
    fftwf_plan inverse_;
    Inverse2 staged_;
};

// The plans of one size, made on first use (reusing stored wisdom when there is
// some, otherwise measuring for a bounded time) and kept for the process's life.
const FftPlans& plans_for(cv::Size size);

// A size at least `size` in both directions whose factors are only 2, 3 and 5, so
// that the transforms stay fast whatever the frame's size.
cv::Size fft_size_for(cv::Size size);

}  // namespace kestrow
