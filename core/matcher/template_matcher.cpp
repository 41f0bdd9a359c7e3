#include "core/matcher/template_matcher.h"

#include <algorithm>
#include <system_error>

#include <QString>
#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/image_io.h"
#include "core/matcher/literal_tiles.h"

namespace kestrow {
namespace {

// A file's sort key: its path components below the folder, each lower-cased and
// held as code points, so UTF-8 and UTF-16 platforms sort alike.
using SortKey = std::vector<std::vector<char32_t>>;

// Comparing by component differs from comparing whole paths: "a/z.png" sorts before "a.b/c.png"
// because "a" is a prefix of "a.b", though as plain strings '.' would come before '/'.
SortKey sort_key(const std::filesystem::path& relative) {
    SortKey key;
    for (const auto& part : relative) {
        // In UTF-16 a character above U+FFFF starts with a surrogate (from U+D800) and would sort
        // before U+FF01; as a code point it sorts after it.
        auto ucs4 = QString::fromStdString(path_to_utf8(part)).toLower().toStdU32String();
        key.emplace_back(ucs4.begin(), ucs4.end());
    }
    return key;
}

// Case doesn't matter, so "A.PNG" passes. The list holds suffixes with their dot, as file_suffix
// returns them.
bool has_image_suffix(const std::string& file_name) {
    auto suffix = QString::fromStdString(file_suffix(file_name)).toLower().toStdString();
    return std::find(IMAGE_SUFFIXES.begin(), IMAGE_SUFFIXES.end(), suffix) != IMAGE_SUFFIXES.end();
}

}  // namespace

// A leading dot is part of the name, not a suffix (".png" has no suffix), and a
// trailing dot gives no suffix either.
std::string file_suffix(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

// Cuts off exactly what file_suffix returns, so ".png" and "a." are their own stems.
std::string file_stem(const std::string& name) {
    auto suffix = file_suffix(name);
    return name.substr(0, name.size() - suffix.size());
}

std::vector<std::filesystem::path> template_walk_order(const std::filesystem::path& dir) {
    std::vector<std::pair<SortKey, std::filesystem::path>> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return {};
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code file_ec;
        if (!it->is_regular_file(file_ec)) continue;
        // By name only: a symlinked file sorts where its own name puts it, not its target.
        files.emplace_back(sort_key(it->path().lexically_relative(dir)), it->path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::filesystem::path> ordered;
    ordered.reserve(files.size());
    for (auto& f : files)
        ordered.push_back(std::move(f.second));
    return ordered;
}

TemplateMatcher::TemplateMatcher(const std::optional<std::filesystem::path>& templates_dir)
    : fast_(std::make_shared<FastMatcher>()) {
    check_opencv_build();
    std::error_code ec;
    if (!templates_dir || templates_dir->empty() || !std::filesystem::is_directory(*templates_dir, ec))
        return;
    for (const auto& file : template_walk_order(*templates_dir)) {
        const std::string name = path_to_utf8(file.filename());
        if (!has_image_suffix(name)) continue;
        cv::Mat img = imread_unicode(file);
        if (img.empty()) continue;
        const std::string stem = file_stem(name);
        cv::Mat gray = to_gray(img);
        log_info("Loaded template [{}] {}x{}", stem, gray.cols, gray.rows);
        templates.insert_or_assign(stem, std::move(gray));
    }
    log_info("Total {} templates loaded", templates.size());
}

void TemplateMatcher::keep_spectra_in(const std::filesystem::path& cache_dir) const {
    fast_->keep_spectra_in(cache_dir, templates);
}

bool TemplateMatcher::exists(std::string_view name) const {
    return templates.find(name) != templates.end();
}

cv::Mat TemplateMatcher::score_map(const cv::Mat& frame, std::string_view template_name) const {
    auto it = templates.find(template_name);
    if (it == templates.end() || frame.empty()) return {};
    const cv::Mat& tpl = it->second;
    // The map has one score per placement of the template: a 1280x720 frame and a 100x40 template
    // give 1181x681. A larger template has no placement.
    if (tpl.cols > frame.cols || tpl.rows > frame.rows) return {};
    // Held until the function returns, so both the gray conversion and matchTemplate run with IPP
    // off.
    const IppOffScope no_ipp;
    cv::Mat scores;
    cv::matchTemplate(to_gray(frame), tpl, scores, cv::TM_CCOEFF_NORMED);
    return scores;
}

// The pointer leads into the map. std::map doesn't move its nodes, so adding templates leaves it
// valid; erasing this one doesn't.
const cv::Mat* TemplateMatcher::find_template(std::string_view name) const {
    auto it = templates.find(name);
    return it == templates.end() ? nullptr : &it->second;
}

std::shared_ptr<const PreparedFrame> TemplateMatcher::prepare(const cv::Mat& frame) const {
    return fast_->prepare(frame);
}

MatchResult TemplateMatcher::match(const cv::Mat& frame, std::string_view template_name,
                                   double threshold_) const {
    if (!exists(template_name) || frame.empty()) return {};
    return match(*prepare(frame), template_name, threshold_);
}

std::vector<MatchHit> TemplateMatcher::match_all(const cv::Mat& frame, std::string_view template_name,
                                                 double threshold_) const {
    if (!exists(template_name) || frame.empty()) return {};
    return match_all(*prepare(frame), template_name, threshold_);
}

MatchResult TemplateMatcher::match(const PreparedFrame& frame, std::string_view template_name,
                                   double threshold_) const {
    const cv::Mat* tpl = find_template(template_name);
    if (!tpl || !frame.valid()) return {};
    // With `threshold` at 0.8, a request of 0.0 searches at 0.8 and a request of 0.65 at 0.65.
    return fast_->match(frame, template_name, *tpl, effective_threshold(threshold_));
}

std::optional<MatchResult> TemplateMatcher::match_if_found(const PreparedFrame& frame,
                                                           std::string_view template_name,
                                                           double threshold_) const {
    const cv::Mat* tpl = find_template(template_name);
    if (!tpl || !frame.valid()) return std::nullopt;
    return fast_->match_if_found(frame, template_name, *tpl, effective_threshold(threshold_));
}

std::vector<MatchHit> TemplateMatcher::match_all(const PreparedFrame& frame, std::string_view template_name,
                                                 double threshold_) const {
    const cv::Mat* tpl = find_template(template_name);
    if (!tpl || !frame.valid()) return {};
    return fast_->match_all(frame, template_name, *tpl, effective_threshold(threshold_));
}

MatchResult TemplateMatcher::literal_match(const cv::Mat& frame, std::string_view template_name,
                                           double threshold_) const {
    cv::Mat scores = score_map(frame, template_name);
    if (scores.empty()) return {};
    // A non-empty map means score_map found the template, so the pointer can't be null here. The
    // size is needed because map positions are top-left corners: a 100x40 template at (10, 20) is
    // centred on (60, 40).
    return literal_best(scores, find_template(template_name)->size(), effective_threshold(threshold_));
}

std::vector<MatchHit> TemplateMatcher::literal_match_all(const cv::Mat& frame, std::string_view template_name,
                                                         double threshold_) const {
    cv::Mat scores = score_map(frame, template_name);
    if (scores.empty()) return {};
    // The dereference rests on the same check as in literal_match: no template, no scores.
    return literal_hits(scores, find_template(template_name)->size(), effective_threshold(threshold_));
}

}  // namespace kestrow
