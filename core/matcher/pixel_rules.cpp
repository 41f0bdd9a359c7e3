#include "core/matcher/pixel_rules.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/config/json_depth.h"
#include "core/config/paths.h"
#include "core/config/whole_file.h"
#include "core/log/log.h"

namespace kestrow {
namespace {

// Positions beyond this are treated as not representable: far outside any frame,
// and safe to add and compare without overflow.
constexpr double kPixelLimit = 4.0e15;

// Marks a rule value of the wrong kind or shape. parse catches exactly this type, so a helper that
// threw another one would abort the whole list instead of skipping one entry.
class ConversionError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string trim(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\n\r\f\v");
    // A blank text becomes empty, and both number readers then reject it because it holds no
    // digits.
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t\n\r\f\v");
    return s.substr(begin, end - begin + 1);
}

// Strips the underscores that may separate digits in a numeric text.
std::string without_digit_underscores(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            bool between_digits = i > 0 && i + 1 < s.size() &&
                                  std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
                                  std::isdigit(static_cast<unsigned char>(s[i + 1]));
            if (!between_digits) throw ConversionError("could not convert string to number: '" + s + "'");
            continue;
        }
        out += s[i];
    }
    return out;
}

// The power of ten of the first significant digit of a decimal numeral such as
// "-0.0012e-3" (here -6); only its sign matters, to tell overflow from underflow.
long long decimal_magnitude(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    long long int_digits = 0, zeros_after_point = 0;
    bool point = false, significant = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            point = true;
        } else if (!point) {
            significant = significant || c != '0';
            if (significant) ++int_digits;
        } else if (!significant) {
            if (c == '0')
                ++zeros_after_point;
            else
                significant = true;
        }
    }
    long long exponent = 0;
    if (i + 1 < text.size()) {
        std::string_view e = text.substr(i + 1);
        if (e.front() == '+') e.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(e.data(), e.data() + e.size(), exponent);
        if (ec == std::errc::result_out_of_range) exponent = e.front() == '-' ? -(1LL << 40) : (1LL << 40);
    }
    return (int_digits > 0 ? int_digits - 1 : -(zeros_after_point + 1)) + exponent;
}

// A decimal numeral read the same way in every locale (a desktop set to de_DE or
// fr_FR must still read "0.5"): an optional sign, digits with a point and an
// exponent, "inf", "infinity" or "nan". Values beyond a double become infinite or
// zero, as the rule files' other readers have them.
std::optional<double> parse_real(std::string_view text) {
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses a plus. A second sign must be
    // refused here, or "+-5" would pass as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    double d = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
    // Stopping before the end means trailing text, so "1.5px" is no number.
    if (ptr != text.data() + text.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    // from_chars doesn't say which way the value left the range and leaves `d` unset: "1e400" has
    // magnitude 400 and becomes infinity, "1e-400" becomes zero.
    if (ec == std::errc::result_out_of_range)
        d = decimal_magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -d : d;
}

// A real from a number, a boolean or a text that holds one.
double to_real(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string raw = v.get<std::string>();
        const std::string text = without_digit_underscores(trim(raw));
        if (auto d = parse_real(text)) return *d;
        throw ConversionError("could not convert string to float: '" + raw + "'");
    }
    throw ConversionError("float() argument must be a string or a real number, not '" +
                          std::string(v.type_name()) + "'");
}

int saturate_int(long long v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

long long saturate(double d) {
    // Converting a double outside the 64-bit range is undefined, so the cut is made at 9.0e18, a
    // little inside the real limit of about 9.22e18.
    if (d >= 9.0e18) return std::numeric_limits<long long>::max();
    if (d <= -9.0e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
}

// An integer from a number (fractions cut toward zero), a boolean or a text that
// holds an integer. Values beyond 64 bits saturate: they can never match a colour.
long long to_integer(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            auto u = v.get<unsigned long long>();
            return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                       ? std::numeric_limits<long long>::max()
                       : static_cast<long long>(u);
        }
        return v.get<long long>();
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isnan(d)) throw ConversionError("cannot convert float NaN to integer");
        if (std::isinf(d)) throw ConversionError("cannot convert float infinity to integer");
        return saturate(std::trunc(d));
    }
    if (v.is_string()) {
        const std::string raw = v.get<std::string>();
        std::string text = without_digit_underscores(trim(raw));
        std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        bool digits = i < text.size();
        for (std::size_t j = i; j < text.size(); ++j)
            digits = digits && std::isdigit(static_cast<unsigned char>(text[j]));
        if (!digits) throw ConversionError("invalid literal for int() with base 10: '" + raw + "'");
        errno = 0;
        long long n = std::strtoll(text.c_str(), nullptr, 10);
        return n;  // strtoll saturates on overflow
    }
    throw ConversionError("int() argument must be a string or a real number, not '" +
                          std::string(v.type_name()) + "'");
}

// False and 0 don't count as empty: a name of 0 becomes "0", and a click of false is an error
// rather than a missing click.
bool is_empty_value(const Json& v) {
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    return v.is_null() || ((v.is_array() || v.is_object()) && v.empty());
}

double finite_real(const Json& v, const char* what) {
    double d = to_real(v);
    // to_real lets "inf", "nan" and overflowing texts through; positions refuse them here.
    if (!std::isfinite(d)) throw ConversionError(std::string(what) + " is not a finite number");
    return d;
}

PixelPoint parse_point(const Json& p) {
    if (!p.is_object()) throw ConversionError("point is not an object");
    for (const char* key : {"rx", "ry", "rgb"})
        if (!p.contains(key)) throw ConversionError(std::string("point lacks '") + key + "'");
    PixelPoint point;
    point.rx = finite_real(p["rx"], "rx");
    point.ry = finite_real(p["ry"], "ry");
    const Json& rgb = p["rgb"];
    if (!rgb.is_array() || rgb.size() != 3) throw ConversionError("rgb must hold exactly three values");
    for (std::size_t c = 0; c < 3; ++c)
        point.rgb[c] = to_integer(rgb[c]);
    if (auto tol = p.find("tol"); tol != p.end()) point.tol = to_integer(*tol);
    return point;
}

std::optional<std::array<double, 2>> parse_click(const Json& entry) {
    auto it = entry.find("click");
    if (it == entry.end() || is_empty_value(*it)) return std::nullopt;
    // Elements after the second are ignored. An empty array never gets this far, as it counts as
    // no click.
    if (!it->is_array() || it->size() < 2) throw ConversionError("click must be [rx, ry]");
    return std::array<double, 2>{finite_real((*it)[0], "click rx"), finite_real((*it)[1], "click ry")};
}

std::string text_of(const Json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// |actual - expected| exactly; nothing when it does not fit in 64 bits. Expected
// colours may be anything a rule file holds, far outside 0..255.
std::optional<long long> colour_difference(int actual, long long expected) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    if (expected >= actual) return expected - actual;  // at most kMax, as actual >= 0
    // The test is arranged so that it can't overflow itself: `actual` isn't negative, so
    // subtracting kMax from it stays in range.
    if (expected < static_cast<long long>(actual) - kMax) return std::nullopt;
    return static_cast<long long>(actual) - expected;
}

}  // namespace

std::optional<long long> relative_to_pixel(double relative, int size) {
    // With the default rounding mode, 0.5 of 1921 is 960.5 and gives 960, while 0.5 of 1923 is
    // 961.5 and gives 962.
    double scaled = std::nearbyint(relative * static_cast<double>(size));  // ties to even
    if (!std::isfinite(scaled) || std::fabs(scaled) > kPixelLimit) return std::nullopt;
    return static_cast<long long>(scaled);
}

PointVerdict check_point(const cv::Mat& frame, const PixelPoint& point) {
    PointVerdict verdict;
    if (frame.empty()) return verdict;
    auto px = relative_to_pixel(point.rx, frame.cols);
    auto py = relative_to_pixel(point.ry, frame.rows);
    // Rounding comes before the range test: on a frame 1920 wide, 0.9998 gives 1920 and lies
    // outside, while -0.0002 gives 0 and lies inside.
    if (!px || !py || *px < 0 || *px >= frame.cols || *py < 0 || *py >= frame.rows) return verdict;
    const int x = static_cast<int>(*px);
    const int y = static_cast<int>(*py);
    verdict.pixel = cv::Point(x, y);
    // elemSize steps over three or four channels alike; reading single bytes assumes 8-bit
    // channels.
    const uchar* bgr = frame.ptr<uchar>(y) + static_cast<std::size_t>(x) * frame.elemSize();
    if (frame.channels() >= 3) {
        verdict.actual = {bgr[2], bgr[1], bgr[0]};
    } else {
        verdict.actual = {bgr[0], bgr[0], bgr[0]};
    }
    verdict.ok = true;
    // The loop goes on after a failed channel so that all three deltas are filled in.
    for (int c = 0; c < 3; ++c) {
        auto diff = colour_difference(verdict.actual[c], point.rgb[c]);
        verdict.delta[c] = diff.value_or(std::numeric_limits<long long>::max());
        if (!diff || *diff > point.tol) verdict.ok = false;
    }
    return verdict;
}

std::vector<PixelRule> PixelChecker::parse(const Json& raw_rules) {
    std::vector<PixelRule> parsed;
    if (!raw_rules.is_array()) return parsed;
    std::size_t i = 0;
    for (const Json& entry : raw_rules) {
        const std::size_t index = i++;
        auto parse_failure = [&](const std::string& why) {
            log_warning("pixel_checks[{}] 解析失败({})，已跳过", index, why);
        };
        if (!entry.is_object()) {
            parse_failure("entry is not an object");
            continue;
        }
        auto state_it = entry.find("state");
        std::optional<GameState> state;
        if (state_it != entry.end() && state_it->is_string())
            state = state_from_value(state_it->get<std::string>());
        if (!state) {
            std::string shown = state_it == entry.end() ? "None" : text_of(*state_it);
            log_warning("pixel_checks[{}] 未知 state='{}'，已跳过", index, shown);
            continue;
        }
        PixelRule rule;
        rule.state = *state;
        try {
            auto points_it = entry.find("points");
            if (points_it != entry.end() && !points_it->is_null()) {
                if (!points_it->is_array()) throw ConversionError("points must be a list");
                for (const Json& p : *points_it)
                    rule.points.push_back(parse_point(p));
            }
        } catch (const ConversionError& e) {
            parse_failure(e.what());
            continue;
        }
        if (rule.points.empty()) {
            log_warning("pixel_checks[{}] 没有 points，已跳过", index);
            continue;
        }
        try {
            rule.click = parse_click(entry);
        } catch (const ConversionError& e) {
            parse_failure(e.what());
            continue;
        }
        auto name_it = entry.find("name");
        rule.name = (name_it == entry.end() || is_empty_value(*name_it))
                        ? "pixel:" + std::string(value(rule.state))
                        : text_of(*name_it);
        auto mode_it = entry.find("mode");
        std::string mode = mode_it == entry.end() ? "" : text_of(*mode_it);
        for (auto& ch : mode)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        rule.mode = mode == "any" ? "any" : "all";
        auto before_it = entry.find("before");
        if (before_it != entry.end() && !is_empty_value(*before_it)) rule.before = text_of(*before_it);
        parsed.push_back(std::move(rule));
    }
    if (!parsed.empty()) log_info("Loaded {} pixel check rule(s)", parsed.size());
    return parsed;
}

PixelChecker::PixelChecker(const Json& raw_rules) : rules(parse(raw_rules)) {}

const PixelRule* PixelChecker::first_rule_of(GameState state) const {
    // List order decides between rules of one state. The pointer refers into `rules` and is valid
    // only while that vector isn't changed.
    for (const auto& rule : rules)
        if (rule.state == state) return &rule;
    return nullptr;
}

PixelMatch PixelChecker::match(const cv::Mat& frame, const PixelRule& rule) {
    if (frame.empty()) return {};
    std::optional<cv::Point> first;
    bool first_set = false;
    bool all = true;
    bool any = false;
    for (const auto& point : rule.points) {
        // Only the first listed point can supply the fallback position, whether or not it passes.
        // If it can't be represented, later points don't replace it and the result is (0, 0).
        if (!first_set) {
            first_set = true;
            auto px = relative_to_pixel(point.rx, frame.cols);
            auto py = relative_to_pixel(point.ry, frame.rows);
            // relative_to_pixel allows values up to 4.0e15, well beyond an int, so they are capped
            // for cv::Point.
            if (px && py) first = cv::Point(saturate_int(*px), saturate_int(*py));
        }
        bool ok = check_point(frame, point).ok;
        all = all && ok;
        any = any || ok;
    }
    if (!(rule.any() ? any : all)) return {};
    PixelMatch result;
    result.hit = true;
    if (rule.click) {
        auto cx = relative_to_pixel((*rule.click)[0], frame.cols);
        auto cy = relative_to_pixel((*rule.click)[1], frame.rows);
        result.pos = cv::Point(cx ? saturate_int(*cx) : 0, cy ? saturate_int(*cy) : 0);
    } else {
        result.pos = first.value_or(cv::Point(0, 0));
    }
    return result;
}

Json load_pixel_checks(const std::optional<std::string>& profile,
                       const std::optional<std::filesystem::path>& base_dir) {
    const auto folder = base_dir.value_or(BASE_DIR()) / "templates" / "templates_colors";
    std::vector<std::filesystem::path> candidates;
    if (profile && !profile->empty()) candidates.push_back(folder / path_from_utf8(*profile + ".json"));
    candidates.push_back(folder / "pixel_checks.json");
    for (const auto& file : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        ReadFailure failure;
        auto content = read_whole_file(file, &failure);
        if (!content) {
            log_warning("读取像素规则 {} 失败: {}", path_to_utf8(file), failure.reason);
            continue;
        }
        const std::string& text = *content;
        if (text.starts_with("\xEF\xBB\xBF")) {
            log_warning("读取像素规则 {} 失败: {}", path_to_utf8(file),
                        "Unexpected UTF-8 BOM: line 1 column 1 (char 0)");
            continue;
        }
        if (json_nested_deeper_than(text)) {
            log_warning("读取像素规则 {} 失败: nested more than {} levels deep", path_to_utf8(file),
                        kMaxJsonDepth);
            continue;
        }
        Json doc;
        try {
            doc = Json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            log_warning("读取像素规则 {} 失败: {}", path_to_utf8(file), e.what());
            continue;
        }
        log_info("Loaded pixel checks from templates/templates_colors/{}", path_to_utf8(file.filename()));
        if (doc.is_object()) {
            auto it = doc.find("pixel_checks");
            doc = it == doc.end() ? Json::array() : *it;
        }
        return doc.is_array() ? doc : Json::array();
    }
    return Json::array();
}

}  // namespace kestrow
