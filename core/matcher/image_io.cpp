#include "core/matcher/image_io.h"

#include <fstream>
#include <limits>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/config/whole_file.h"

namespace kestrow {

namespace {

// Whether the bytes start as a PNG, JPEG or BMP file does, the kinds of picture files
// Kestrow reads. OpenCV reads some other formats through a temporary file and leaks its
// descriptor when the header is broken (an HDR picture's, 4.6), so no other kind reaches it.
bool is_png_jpeg_or_bmp(const std::string& bytes) {
    return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF") ||
           bytes.starts_with("BM");
}

}  // namespace

cv::Mat imread_unicode(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes || !is_png_jpeg_or_bmp(*bytes) ||
        bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    try {
        // A view of the bytes, not a copy; imdecode makes a picture of its own.
        const cv::Mat raw(1, static_cast<int>(bytes->size()), CV_8U, bytes->data());
        return cv::imdecode(raw, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return {};
    }
}

bool imwrite_unicode(const std::filesystem::path& path, const cv::Mat& img) {
    std::vector<uchar> bytes;
    try {
        if (img.empty() || !cv::imencode(".png", img, bytes)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    // Opening truncates an existing file, so it waits until encoding has succeeded.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the state is tested makes a late write error, such as a full disk, come back
    // as false.
    return static_cast<bool>(out.flush());
}

cv::Mat to_gray(const cv::Mat& img) {
    // This Mat shares its pixels with `img`, while the converted one below has its own.
    if (img.channels() == 1) return img;
    cv::Mat gray;
    cv::cvtColor(img, gray, img.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace kestrow
