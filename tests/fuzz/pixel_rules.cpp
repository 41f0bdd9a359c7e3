// Pixel-rule files: any bytes as the shared rule file. Whatever loads and validates
// is a list of rules that can be tested on any frame: every rule has points, finite
// positions and a finite click, and a rule's verdict on a frame is the verdict of its
// points (all of them, or any one in mode "any"), as the debugger shows them.

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

#include "core/matcher/pixel_rules.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

namespace {

// A small frame whose pixels differ, so that colours can match at some points only.
cv::Mat pattern_frame(int width, int height) {
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 37), static_cast<uchar>(y * 53),
                                                  static_cast<uchar>((x + y) * 11));
    return frame;
}

void check_rule_on(const cv::Mat& frame, const PixelRule& rule) {
    const PixelMatch match = PixelChecker::match(frame, rule);
    FUZZ_CHECK(match.hit == match.pos.has_value(), "a hit, and only a hit, has a position");
    if (frame.empty()) {
        FUZZ_CHECK(!match.hit, "no rule holds on a frame without pixels");
        return;
    }
    bool all = true, any = false;
    for (const auto& point : rule.points) {
        const PointVerdict verdict = check_point(frame, point);
        if (verdict.pixel) {
            FUZZ_CHECK(verdict.pixel->x >= 0 && verdict.pixel->x < frame.cols && verdict.pixel->y >= 0 &&
                           verdict.pixel->y < frame.rows,
                       "a point's pixel lies inside the frame");
        } else {
            FUZZ_CHECK(!verdict.ok, "a point outside the frame fails");
        }
        all = all && verdict.ok;
        any = any || verdict.ok;
    }
    FUZZ_CHECK(match.hit == (rule.any() ? any : all), "a rule holds as its points do");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_logging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto base = fuzz::scratch_dir();
    fuzz::write_bytes(base / "templates" / "templates_colors" / "pixel_checks.json",
                      std::string(reinterpret_cast<const char*>(data), size));

    const Json raw = load_pixel_checks(std::nullopt, base);
    FUZZ_CHECK(raw.is_array(), "the loader gives a list");
    const PixelChecker checker(raw);
    FUZZ_CHECK(checker.rules.size() <= raw.size(), "validation only leaves entries out");
    FUZZ_CHECK(checker.enabled() == !checker.rules.empty(), "a checker is on when it has rules");

    static const cv::Mat frames[] = {cv::Mat(), pattern_frame(1, 1), pattern_frame(16, 9)};
    for (const auto& rule : checker.rules) {
        FUZZ_CHECK(!rule.points.empty(), "a kept rule has points");
        FUZZ_CHECK(!rule.name.empty(), "a kept rule has a name");
        for (const auto& point : rule.points)
            FUZZ_CHECK(std::isfinite(point.rx) && std::isfinite(point.ry), "a kept point lies somewhere");
        if (rule.click)
            FUZZ_CHECK(std::isfinite((*rule.click)[0]) && std::isfinite((*rule.click)[1]),
                       "a kept click lies somewhere");
        FUZZ_CHECK(!rule.before || !rule.before->empty(), "a 'before' is a name or nothing");
        FUZZ_CHECK(checker.first_rule_of(rule.state) != nullptr, "every kept rule's state can be looked up");
        for (const auto& frame : frames)
            check_rule_on(frame, rule);
    }
    return 0;
}
