#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrow::win32_test {

// One mouse or key message as the window procedure saw it.
struct Received {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

// Fill colours of the test window: the client area and a square at (10, 10), 20 pixels.
inline constexpr COLORREF kClientColour = RGB(200, 40, 90);
inline constexpr COLORREF kSquareColour = RGB(30, 180, 60);

// A real top-level window, optionally with child windows, on a thread of its own with a
// message loop, as a game's window lives in another thread (or process) than the sender.
// Its procedure records every left-button, move and key-down message it gets and paints a known
// picture, for WM_PAINT and for WM_PRINTCLIENT alike.
class TestWindow {
  public:
    struct Child {
        RECT rect{};  // client coordinates of the parent
        bool visible = true;
        bool enabled = true;
        bool transparent = false;
    };

    // `outer` is the window's rectangle on the screen, frame included.
    TestWindow(std::wstring title, RECT outer, std::vector<Child> children = {});
    // Paints only for WM_PAINT, as a Qt or DirectX window does: WM_PRINTCLIENT goes to
    // DefWindowProc, which draws nothing. Call before the window is printed.
    void paint_only_on_wm_paint() { answers_print_client_ = false; }
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    HWND child(size_t index) const { return children_hwnd_.at(index); }

    // Button messages (down and up), moves and key presses received so far.
    std::vector<Received> received() const;
    void clear();
    // Waits until `done(received())` holds or `timeout_ms` passes; the result of `done`.
    bool wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                    int timeout_ms = 5000) const;
    // Destroys the window now; its handle goes dead.
    void destroy();

  private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void run(std::wstring title, RECT outer, std::vector<Child> children);

    HWND hwnd_ = nullptr;
    std::vector<HWND> children_hwnd_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received> received_;
    bool ready_ = false;
    std::atomic<bool> answers_print_client_{true};
};

// Whether the suite runs under Wine (its ntdll exports wine_get_version), for the few
// places where Wine is known to differ from Windows.
bool running_under_wine();

// Runs the message loop of the calling thread until `done()` holds or `timeout_ms` passes.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000);

}  // namespace kestrow::win32_test
