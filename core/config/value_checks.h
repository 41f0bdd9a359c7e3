#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The checks of setting values that the readers take only when they are sound: an
// Android package name handed to the device's shell, a webhook address posted to.
// Each gives the reason a value is refused, in the words the log and the Settings
// page show, or nothing when the value is taken. Plain loops over the text: a value
// of any length is checked in one pass, with no recursion.
namespace kestrow::settings {

// Android installs a package only if its name passes the same rules: ASCII letters,
// digits, '_' and '.', at most 223 characters.
inline constexpr std::size_t kMaxPackageNameLength = 223;

// An Android package name: two or more segments separated by '.', each beginning
// with an ASCII letter and going on with letters, digits or '_' ("com.example.game").
std::optional<std::string> package_name_problem(std::string_view name);

// A webhook address Kestrow posts to: an http or https URL with a host. Surrounding
// blanks are ignored; an empty text is no webhook and is taken. The reason never
// quotes the address, which may carry a token.
std::optional<std::string> webhook_url_problem(std::string_view text);

// A region [x, y, w, h] of the 1920x1080 game area that a scan reads: a width and a
// height above 0, a corner inside the area.
std::optional<std::string> scan_region_problem(double x, double y, double w, double h);

}  // namespace kestrow::settings
