#include "bench/fastmatch/bench_support.h"

#include <time.h>

#include <algorithm>

#include "core/matcher/fft_plans.h"
#include "core/matcher/image_io.h"

namespace kestrow::bench {

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

cv::Mat fresh_copy(const cv::Mat& frame) {
    static int count = 0;
    cv::Mat copy = frame.clone();
    copy.at<cv::Vec3b>(0, 0)[1] ^= static_cast<uchar>(1 + (count++ & 1));
    return copy;
}

double floor_cpu_ms(const cv::Mat& frame, std::size_t inverses, bool staged) {
    const cv::Size size = fft_size_for(frame.size());
    const FftPlans& plans = plans_for(size);
    RealBuffer real = make_real_buffer(plans.real_count());
    ComplexBuffer spectrum = make_complex_buffer(plans.complex_count());
    ComplexBuffer product = make_complex_buffer(plans.complex_count());
    std::fill_n(real.get(), plans.real_count(), 0.0f);
    const cv::Mat gray = to_gray(frame);
    cv::Mat real_view(size, CV_32F, real.get());
    gray.convertTo(real_view(cv::Rect(cv::Point(), gray.size())), CV_32F, 1.0, -128.0);
    double c0 = cpu_ms();
    plans.forward(real.get(), spectrum.get());
    double cpu = cpu_ms() - c0;
    for (std::size_t i = 0; i < inverses; ++i) {
        std::copy_n(&spectrum[0][0], 2 * plans.complex_count(), &product[0][0]);
        c0 = cpu_ms();
        if (staged)
            plans.inverse_rows(product.get(), real.get(), size.height);
        else
            plans.inverse(product.get(), real.get());
        cpu += cpu_ms() - c0;
    }
    return cpu;
}

}  // namespace kestrow::bench
