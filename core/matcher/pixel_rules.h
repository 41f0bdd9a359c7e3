#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/matcher/game_state.h"

// Pixel rules: a state recognised by the colours of a few sample points.
namespace kestrow {

inline constexpr int DEFAULT_PIXEL_TOL = 10;

struct PixelPoint {
    double rx = 0.0;
    double ry = 0.0;
    std::array<long long, 3> rgb{};  // red, green, blue
    long long tol = DEFAULT_PIXEL_TOL;
};

struct PixelRule {
    GameState state = GameState::UNKNOWN;
    std::string name;
    std::string mode;  // "all" or "any"
    std::vector<PixelPoint> points;
    std::optional<std::array<double, 2>> click;
    std::optional<std::string> before;  // a non-empty template name, or nothing

    bool any() const { return mode == "any"; }
};

struct PixelMatch {
    bool hit = false;
    std::optional<cv::Point> pos;  // set on a hit
};

// The verdict of one point on a frame, as the pixel debugger shows it.
struct PointVerdict {
    std::optional<cv::Point> pixel;  // nothing when the point lies outside the frame
    bool ok = false;
    std::array<int, 3> actual{};  // red, green, blue
    std::array<long long, 3> delta{};
};

// Rounds a relative position to a pixel, ties to the even integer; nothing when the
// result can't be held as an integer.
std::optional<long long> relative_to_pixel(double relative, int size);

// The verdict of one point on a frame (no frame pixels: outside).
PointVerdict check_point(const cv::Mat& frame, const PixelPoint& point);

class PixelChecker {
  public:
    // Validates the raw list at once; invalid entries are left out with a warning.
    explicit PixelChecker(const Json& raw_rules = Json::array());

    std::vector<PixelRule> rules;
    bool enabled() const { return !rules.empty(); }

    // The first rule of a state, for callers that test one rule themselves.
    const PixelRule* first_rule_of(GameState state) const;

    static PixelMatch match(const cv::Mat& frame, const PixelRule& rule);

    static std::vector<PixelRule> parse(const Json& raw_rules);
};

// Reads the raw rules of `profile` from <base>/templates/templates_colors:
// "<profile>.json" first (when a profile is given), then "pixel_checks.json". The
// first readable file wins, even when it holds no rules.
Json load_pixel_checks(const std::optional<std::string>& profile = std::nullopt,
                       const std::optional<std::filesystem::path>& base_dir = std::nullopt);

}  // namespace kestrow
