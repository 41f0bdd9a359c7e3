#include "core/templatekit/frame_library.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/config/paths.h"
#include "core/matcher/game_state.h"
#include "core/matcher/image_io.h"
#include "core/matcher/template_matcher.h"

namespace kestrow {
namespace {

bool is_picture(const std::filesystem::path& file) {
    const std::string suffix = file_suffix(path_to_utf8(file.filename()));
    return std::find(IMAGE_SUFFIXES.begin(), IMAGE_SUFFIXES.end(), suffix) != IMAGE_SUFFIXES.end();
}

std::vector<std::filesystem::path> sorted_entries(const std::filesystem::path& dir, bool folders) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (folders ? it->is_directory(kind) : it->is_regular_file(kind)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::filesystem::path FRAMES_DIR() {
    return BASE_DIR() / "frames";
}

std::filesystem::path JOURNAL_DIR() {
    return BASE_DIR() / "journal";
}

std::vector<LabelledFrame> load_frame_library(const std::filesystem::path& dir) {
    std::vector<LabelledFrame> out;
    for (const auto& folder : sorted_entries(dir, true)) {
        const std::string label = path_to_utf8(folder.filename());
        for (const auto& file : sorted_entries(folder, false))
            if (is_picture(file)) out.push_back({file, label, imread_unicode(file)});
    }
    return out;
}

std::string file_time_stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
}

std::filesystem::path free_png_name(const std::filesystem::path& dir, const std::string& stem) {
    std::error_code ec;
    auto candidate = dir / path_from_utf8(stem + ".png");
    for (int n = 2; std::filesystem::exists(candidate, ec); ++n)
        candidate = dir / path_from_utf8(fmt::format("{}-{}.png", stem, n));
    return candidate;
}

std::optional<std::filesystem::path> save_labelled_frame(const std::filesystem::path& dir,
                                                         const std::string& label, const cv::Mat& frame,
                                                         std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::filesystem::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Only a state value names a folder: the label never leaves the library.
    if (!state_from_value(label)) return fail("'" + label + "' is not a state value");
    if (frame.empty()) return fail("no frame to save");
    const auto folder = dir / path_from_utf8(label);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + path_to_utf8(folder) + ": " + ec.message());
    const auto path = free_png_name(folder, file_time_stamp());
    if (!imwrite_unicode(path, frame)) return fail("cannot write " + path_to_utf8(path));
    return path;
}

}  // namespace kestrow
