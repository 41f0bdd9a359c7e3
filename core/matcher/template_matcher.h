#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

// The template library of one server profile, and normalised cross-correlation
// (TM_CCOEFF_NORMED) of a template over a frame.
namespace kestrow {

inline constexpr std::array<std::string_view, 4> IMAGE_SUFFIXES = {".png", ".jpg", ".jpeg", ".bmp"};

struct MatchResult {
    bool found = false;
    double score = 0.0;               // the best score, reported on a miss too
    std::optional<cv::Point> center;  // set when found
};

struct MatchHit {
    double score;
    int cx;
    int cy;
    bool operator==(const MatchHit&) const = default;
};

class FastMatcher;
class PreparedFrame;

class TemplateMatcher {
  public:
    static constexpr double DEFAULT_THRESHOLD = 0.8;

    // Loads every picture beneath `templates_dir` (nothing when empty or missing).
    explicit TemplateMatcher(const std::optional<std::filesystem::path>& templates_dir = std::nullopt);

    // Template name -> grayscale picture.
    std::map<std::string, cv::Mat, std::less<>> templates;
    double threshold = DEFAULT_THRESHOLD;

    bool exists(std::string_view name) const;

    // Best position of the template. A threshold of 0 (or none) means `threshold`.
    // A template larger than the frame in either dimension never matches.
    MatchResult match(const cv::Mat& frame, std::string_view template_name, double threshold = 0.0) const;

    // Every position scoring at least the threshold, ordered by centre x (stable
    // over row order), without suppression of neighbours.
    std::vector<MatchHit> match_all(const cv::Mat& frame, std::string_view template_name,
                                    double threshold = 0.0) const;

    // The full score map of a template over the frame, or an empty Mat when the
    // template is unknown, the frame empty or the template larger than the frame.
    cv::Mat score_map(const cv::Mat& frame, std::string_view template_name) const;

    // The frame-wide part of matching (gray image, running sums, spectrum), done once
    // for all the templates tried on one frame. match(frame, ...) does it on its own
    // and reuses it while the frame's content stays the same.
    std::shared_ptr<const PreparedFrame> prepare(const cv::Mat& frame) const;
    MatchResult match(const PreparedFrame& frame, std::string_view template_name,
                      double threshold = 0.0) const;
    std::vector<MatchHit> match_all(const PreparedFrame& frame, std::string_view template_name,
                                    double threshold = 0.0) const;
    // match's result when the template is found, nothing when it is not. Cheaper than
    // match on a miss, whose best score it doesn't need.
    std::optional<MatchResult> match_if_found(const PreparedFrame& frame, std::string_view template_name,
                                              double threshold = 0.0) const;

    // The literal algorithm (one cv::matchTemplate over the whole frame, then the
    // maximum or the positions above the threshold): the reference that match and
    // match_all equal exactly.
    MatchResult literal_match(const cv::Mat& frame, std::string_view template_name,
                              double threshold = 0.0) const;
    std::vector<MatchHit> literal_match_all(const cv::Mat& frame, std::string_view template_name,
                                            double threshold = 0.0) const;

    // Keeps the template spectra of the fast path in a file in `cache_dir` that every
    // process with these templates maps, sharing one copy (see FastMatcher). Call once the
    // templates are loaded.
    void keep_spectra_in(const std::filesystem::path& cache_dir) const;

    // The engine behind match, for its memory settings and the benchmark.
    FastMatcher& fast_matcher() const { return *fast_; }

  private:
    double effective_threshold(double requested) const { return requested == 0.0 ? threshold : requested; }
    const cv::Mat* find_template(std::string_view name) const;

    std::shared_ptr<FastMatcher> fast_;
};

// The files of a template folder in the order they are loaded: ascending by path,
// component by component, each component compared by character code after
// lower-casing; a component that is a prefix of another sorts first.
std::vector<std::filesystem::path> template_walk_order(const std::filesystem::path& dir);

// Stem and suffix as the template library sees them ("a.b.png" -> "a.b", ".png").
std::string file_stem(const std::string& file_name);
std::string file_suffix(const std::string& file_name);

}  // namespace kestrow
