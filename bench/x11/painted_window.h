#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/x11/x11_windows.h"
#include "core/platform/x11/xcb_handles.h"

// A 1920x1080 window for the X11 capture benchmarks, painted by the X server itself (its
// background colour changed and cleared `fps` times a second), so the painting costs the
// benchmark almost nothing. Paint n has the colour 0x80hhll with n = hhll, which dates
// every captured frame; it paints at most 65535 times, so that a colour names one paint.
namespace kestrow::bench {

class PaintedWindow {
  public:
    using Clock = std::chrono::steady_clock;

    PaintedWindow(std::string title, int fps) : title_(std::move(title)), fps_(fps) {
        using namespace platform::x11;
        int screen = 0;
        connection_ = connect_display(&screen);
        if (!connection_) return;
        c_ = connection_.get();
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {0x800000, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_of(c_, screen), 0, 0, 1920, 1080, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(title_.size()), title_.c_str());
        xcb_map_window(c_, window_);
        sync();
    }
    ~PaintedWindow() { stop(); }
    PaintedWindow(const PaintedWindow&) = delete;
    PaintedWindow& operator=(const PaintedWindow&) = delete;

    bool ok() const { return c_ != nullptr; }
    WindowHandle handle() const { return window_; }
    const std::string& title() const { return title_; }

    void start() {
        running_ = true;
        painter_ = std::thread([this] { paint(); });
    }
    void stop() {
        running_ = false;
        if (painter_.joinable()) painter_.join();
    }
    // When paint `n` had reached the window, or nothing when it is unknown.
    std::optional<Clock::time_point> painted_at(uint32_t n) {
        std::lock_guard lock(mutex_);
        if (n == 0 || n >= painted_at_.size()) return std::nullopt;
        return painted_at_[n];
    }

  private:
    void paint() {
        auto next = Clock::now();
        for (uint32_t n = 1; running_ && n < 0x10000; ++n) {
            const uint32_t colour = 0x800000u | n;
            xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXEL, &colour);
            xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
            sync();
            {
                std::lock_guard lock(mutex_);
                painted_at_.resize(std::max<size_t>(painted_at_.size(), n + 1));
                painted_at_[n] = Clock::now();
            }
            next += std::chrono::microseconds(1000000 / fps_);
            std::this_thread::sleep_until(next);
        }
    }
    void sync() {
        platform::x11::Reply<xcb_get_input_focus_reply_t> r(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    std::string title_;
    int fps_;
    platform::x11::Connection connection_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    std::atomic<bool> running_{false};
    std::thread painter_;
    std::mutex mutex_;
    std::vector<Clock::time_point> painted_at_;
};

}  // namespace kestrow::bench
