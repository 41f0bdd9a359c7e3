#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/platform/platform.h"

// Window helpers over the OS layer. None of them fails outward: a failed read gives an
// empty text, a failed enumeration what was gathered, a failed liveness test false.
namespace kestrow {

// Empty for handle 0 or on failure.
std::string get_window_title(WindowHandle hwnd);

// The window's class (empty for handle 0, on failure, or where the OS layer cannot tell).
std::string get_window_class(WindowHandle hwnd);

// Visible top-level windows with a non-empty title, in the system's order.
std::vector<std::pair<WindowHandle, std::string>> enum_top_windows();

// 0 for an empty title or when no window has exactly this title.
WindowHandle find_window_by_title(const std::string& title);

// True when the handle is non-zero and names an existing window.
bool is_window(WindowHandle hwnd);

}  // namespace kestrow
