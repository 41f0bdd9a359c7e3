// Screenshots as the device prints them: raw pixels behind their header in each pixel
// format, PNG, and the sizes and lengths that are refused before any pixel memory is
// taken.
#include <gtest/gtest.h>

#include <cstdint>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/adb/screenshot_decode.h"

namespace kestrow {
namespace {

using adb::decode_png_screenshot;
using adb::decode_raw_screenshot;

void put_le(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string raw_header(std::uint32_t width, std::uint32_t height, std::uint32_t format, bool colour_space) {
    std::string header;
    put_le(header, width);
    put_le(header, height);
    put_le(header, format);
    if (colour_space) put_le(header, 1);
    return header;
}

// A small picture with every pixel different, so that a channel mix-up shows.
cv::Mat picture() {
    cv::Mat bgr(6, 10, CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 25), static_cast<uchar>(y * 40),
                                                static_cast<uchar>(200 - x * 10 - y));
    return bgr;
}

std::string pixels_of(const cv::Mat& m) {
    return std::string(reinterpret_cast<const char*>(m.data), m.total() * m.elemSize());
}

std::string png_of(const cv::Mat& m) {
    std::vector<uchar> bytes;
    cv::imencode(".png", m, bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST(RawScreenshotTest, EachPixelFormatGivesTheSameFrameAsThePngOfTheScreen) {
    const cv::Mat bgr = picture();
    const auto from_png = decode_png_screenshot(png_of(bgr));
    ASSERT_TRUE(from_png.frame);
    EXPECT_EQ(cv::norm(*from_png.frame, bgr, cv::NORM_INF), 0.0);

    struct Case {
        const char* name;
        std::uint32_t format;
        int conversion;
    };
    const std::vector<Case> cases = {
        {"RGBA_8888", 1, cv::COLOR_BGR2RGBA},
        {"RGBX_8888", 2, cv::COLOR_BGR2RGBA},
        {"RGB_888", 3, cv::COLOR_BGR2RGB},
        {"BGRA_8888", 5, cv::COLOR_BGR2BGRA},
    };
    for (const auto& c : cases) {
        for (const bool colour_space : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (colour_space ? " with colour space" : " without colour space"));
            cv::Mat device;
            cv::cvtColor(bgr, device, c.conversion);
            const auto decoded =
                decode_raw_screenshot(raw_header(10, 6, c.format, colour_space) + pixels_of(device));
            ASSERT_TRUE(decoded.frame) << decoded.reason;
            EXPECT_EQ(decoded.frame->type(), CV_8UC3);
            EXPECT_EQ(cv::norm(*decoded.frame, *from_png.frame, cv::NORM_INF), 0.0);
        }
    }
}

TEST(RawScreenshotTest, Rgb565HasRedInItsHighBits) {
    // One pixel of pure red (0xf800) and one of pure blue (0x001f), little-endian.
    const std::string rows = std::string("\x00\xf8\x1f\x00", 4);
    const auto decoded = decode_raw_screenshot(raw_header(2, 1, 4, true) + rows);
    ASSERT_TRUE(decoded.frame) << decoded.reason;
    EXPECT_EQ(decoded.frame->at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 248));
    EXPECT_EQ(decoded.frame->at<cv::Vec3b>(0, 1), cv::Vec3b(248, 0, 0));
}

TEST(RawScreenshotTest, BrokenOutputIsAMissAndNoPhoneSizeIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        bool oversized;
    };
    const std::string rgba_10x6(10 * 6 * 4, '\x40');
    const std::vector<Case> cases = {
        {"nothing", "", false},
        {"a header cut short", raw_header(10, 6, 1, false).substr(0, 9), false},
        {"rows cut short", raw_header(10, 6, 1, true) + rgba_10x6.substr(1), false},
        {"rows too long", raw_header(10, 6, 1, true) + rgba_10x6 + "xy", false},
        {"an unknown pixel format", raw_header(10, 6, 0x16, true) + rgba_10x6, false},
        // Short output whose first words read as no phone's size is a message, not a bomb.
        {"a PNG is no raw picture", png_of(picture()), false},
        {"a complaint", "screencap: unknown option\n", false},
        {"no width", raw_header(0, 6, 1, true), false},
        {"32768x32768", raw_header(32768, 32768, 1, true) + std::string(130 * 1024, '\x7f'), true},
        {"a side of 5000", raw_header(5000, 1000, 1, true) + std::string(200 * 1024, '\x7f'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_raw_screenshot(c.bytes);
        EXPECT_FALSE(decoded.frame);
        EXPECT_EQ(decoded.oversized, c.oversized) << decoded.reason;
        EXPECT_FALSE(decoded.reason.empty());
    }
}

TEST(ScreenSizeTest, PhonesAndTabletsPassAndNothingLarger) {
    struct Case {
        long long width, height;
        bool refused;
    };
    const std::vector<Case> cases = {
        {2400, 1080, false}, {1080, 2400, false}, {3840, 2160, false},
        {2960, 1848, false}, {4096, 2048, false}, {4097, 100, true},
        {100, 4097, true},   {4096, 4096, true},  // 16.8 million pixels
        {0, 1080, true},     {1080, -1, true},    {32768, 32768, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(adb::refuse_screen_size(c.width, c.height).has_value(), c.refused);
    }
}

// A PNG's header is believed only up to a phone's size: one declaring 32768x32768 is
// refused from its header, before the decoder takes 3 GB for its pixels.
TEST(PngScreenshotTest, TheDeclaredSizeIsCheckedBeforeDecoding) {
    std::string png = png_of(picture());
    const auto declared = adb::png_declared_size(png);
    ASSERT_TRUE(declared);
    EXPECT_EQ(*declared, cv::Size(10, 6));
    png.replace(16, 8, std::string("\x00\x00\x80\x00\x00\x00\x80\x00", 8));  // 32768 x 32768
    EXPECT_EQ(adb::png_declared_size(png), cv::Size(32768, 32768));
    const auto decoded = decode_png_screenshot(png);
    EXPECT_FALSE(decoded.frame);
    EXPECT_TRUE(decoded.oversized);
    EXPECT_NE(decoded.reason.find("32768×32768"), std::string::npos) << decoded.reason;

    EXPECT_FALSE(adb::png_declared_size("\x89PNG\r\n\x1a\n"));
    EXPECT_FALSE(adb::png_declared_size("GIF89a......................"));
    const auto not_png = decode_png_screenshot("GIF89a");
    EXPECT_FALSE(not_png.frame);
    EXPECT_FALSE(not_png.oversized);
}

}  // namespace
}  // namespace kestrow
