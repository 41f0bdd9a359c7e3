#include "core/matcher/fast_matcher_scan.h"

#include <opencv2/imgproc.hpp>

#include "core/matcher/image_io.h"

namespace kestrow {

using fastmatch::same_pixels;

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

}  // namespace kestrow
