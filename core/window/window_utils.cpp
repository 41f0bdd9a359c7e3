#include "core/window/window_utils.h"

#include <exception>

namespace kestrow {

std::string get_window_title(WindowHandle hwnd) {
    if (hwnd == 0) return {};
    try {
        return platform::current()->windows().window_title(hwnd);
    } catch (const std::exception&) {
        return {};
    }
}

std::string get_window_class(WindowHandle hwnd) {
    if (hwnd == 0) return {};
    try {
        return platform::current()->windows().window_class(hwnd);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::pair<WindowHandle, std::string>> enum_top_windows() {
    std::vector<std::pair<WindowHandle, std::string>> result;
    try {
        for (auto& window : platform::current()->windows().enum_top_windows()) {
            // The result is declared outside the try, so entries added before an exception are
            // kept.
            if (!window.title.empty()) result.emplace_back(window.hwnd, std::move(window.title));
        }
    } catch (const std::exception&) {
        // What was gathered so far.
    }
    return result;
}

WindowHandle find_window_by_title(const std::string& title) {
    if (title.empty()) return 0;
    try {
        return platform::current()->windows().find_window(title);
    } catch (const std::exception&) {
        return 0;
    }
}

bool is_window(WindowHandle hwnd) {
    if (hwnd == 0) return false;
    try {
        // The answer holds only for the moment of asking, as the window may close right
        // afterwards.
        return platform::current()->windows().is_window(hwnd);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrow
