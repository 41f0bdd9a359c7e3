#pragma once

#include <filesystem>

#include <opencv2/core.hpp>

// Pictures are read and written through memory: the bytes go through ordinary file
// input and output and are decoded or encoded in memory, so folder names with
// non-ASCII characters work on every platform.
namespace kestrow {

// A 3-channel BGR picture, or an empty Mat when the file can't be read, is empty, is no
// PNG, JPEG or BMP file, or doesn't decode. An alpha channel is dropped; a gray file
// becomes three channels.
cv::Mat imread_unicode(const std::filesystem::path& path);

// Encodes `img` as PNG and writes it to `path`. False when encoding or writing fails.
bool imwrite_unicode(const std::filesystem::path& path, const cv::Mat& img);

// BGR (or BGRA) to gray; a single-channel picture is returned unchanged.
cv::Mat to_gray(const cv::Mat& img);

}  // namespace kestrow
