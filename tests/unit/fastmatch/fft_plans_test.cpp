#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/fft_plans.h"

namespace kestrow {
namespace {

// The inverse in two stages gives the one-call inverse's rows (to single-precision
// rounding), delivers them in order, and leaves the rows beyond the wanted ones as
// they were: tall and short sizes, odd widths, row counts off the chunk size.
TEST(FftPlans, StagedInverseEqualsTheOneCallInverseOnTheWantedRows) {
    struct Case {
        cv::Size size;
        int rows;
    };
    const Case cases[] = {{{320, 240}, 240}, {{320, 240}, 201}, {{375, 90}, 64},
                          {{375, 90}, 1},    {{64, 48}, 30},    {{1920, 1080}, 1000}};
    cv::RNG rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + ", " +
                     std::to_string(c.rows) + " rows");
        const FftPlans& plans = plans_for(c.size);
        RealBuffer image = make_real_buffer(plans.real_count());
        for (std::size_t i = 0; i < plans.real_count(); ++i)
            image[i] = static_cast<float>(rng.uniform(-128.0, 128.0));
        ComplexBuffer spectrum = make_complex_buffer(plans.complex_count());
        plans.forward(image.get(), spectrum.get());
        ComplexBuffer input = make_complex_buffer(plans.complex_count());
        auto copy_spectrum = [&] { std::copy_n(&spectrum[0][0], 2 * plans.complex_count(), &input[0][0]); };

        RealBuffer expected = make_real_buffer(plans.real_count());
        copy_spectrum();
        plans.inverse(input.get(), expected.get());
        RealBuffer staged = make_real_buffer(plans.real_count());
        std::fill_n(staged.get(), plans.real_count(), 12345.0f);
        copy_spectrum();
        int delivered = 0;
        plans.inverse_rows(input.get(), staged.get(), c.rows, [&](int y0, int y1) {
            EXPECT_EQ(y0, delivered);
            EXPECT_GT(y1, y0);
            delivered = y1;
        });
        EXPECT_EQ(delivered, c.rows);

        float largest = 0.0f;
        for (std::size_t i = 0; i < plans.real_count(); ++i)
            largest = std::max(largest, std::abs(expected[i]));
        for (int y = 0; y < c.size.height; ++y)
            for (int x = 0; x < c.size.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * c.size.width + x;
                if (y < c.rows)
                    ASSERT_NEAR(staged[i], expected[i], 1e-5 * largest) << x << "," << y;
                else if (c.size.height >= 4 * FftPlans::kRowChunk)
                    ASSERT_EQ(staged[i], 12345.0f) << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace kestrow
