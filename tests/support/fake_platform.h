#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/platform.h"

// A scriptable, recording OS layer for tests. Windows are plain records with a frame
// rectangle, a client area and optional children; mouse messages, cursor moves, input
// records and execution-state calls are recorded in order.
namespace kestrow::test {

struct FakeWindow {
    WindowHandle hwnd = 0;
    std::string title;
    bool visible = true;
    Rect rect;                // outer rectangle in screen coordinates
    Point client_origin;      // client (0, 0) in screen coordinates
    Size client;              // client size
    WindowHandle parent = 0;  // 0 for a top-level window
    bool enabled = true;
    bool transparent = false;
    std::string window_class;  // empty: the layer cannot tell
};

struct PostedMessage {
    bool sent = false;  // true: send_message, false: post_message
    WindowHandle hwnd = 0;
    unsigned message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

class FakePlatform : public platform::Platform,
                     public platform::Windows,
                     public platform::Mouse,
                     public platform::Capture,
                     public platform::Power,
                     public platform::Hotkeys,
                     public platform::AppIdentity {
  public:
    platform::Windows& windows() override { return *this; }
    platform::Mouse& mouse() override { return *this; }
    platform::Capture& capture() override { return *this; }
    platform::Power& power() override { return *this; }
    platform::Hotkeys& hotkeys() override { return *this; }
    platform::AppIdentity& identity() override { return *this; }

    // ---- script ----
    void add_window(const FakeWindow& window);
    void remove_window(WindowHandle hwnd);
    FakeWindow* window(WindowHandle hwnd);
    // Minimise as Windows shows it: client 0x0, frame far off-screen.
    void minimise(WindowHandle hwnd);

    std::map<int, int> metrics;  // system_metric answers
    Point cursor{0, 0};
    std::optional<Image> desktop;  // what the desktop grabber returns (nothing: no frame)
    bool grabber_available = false;
    int grabbers_created = 0;
    bool window_capture = false;
    // What a started window-capture session delivers at each refresh (nothing: no frame),
    // and the titles sessions were started for.
    std::optional<Image> window_capture_picture;
    std::vector<std::string> window_capture_titles;
    bool print_available = false;
    std::optional<Image> printed_image;
    bool print_succeeds = true;
    bool execution_state_exists = true;
    std::uint32_t execution_state_result = 0x80000000u;  // 0 simulates a failing call

    // ---- recordings ----
    std::vector<PostedMessage> messages;
    std::vector<Point> cursor_moves;
    std::vector<platform::MouseInput> inputs;
    std::vector<std::uint32_t> execution_state_calls;

    // ---- Windows ----
    std::vector<platform::TopWindow> enum_top_windows() override;
    std::string window_title(WindowHandle hwnd) override;
    std::string window_class(WindowHandle hwnd) override;
    WindowHandle find_window(std::string_view title) override;
    bool is_window(WindowHandle hwnd) override;
    std::optional<Rect> window_rect(WindowHandle hwnd) override;
    std::optional<Size> client_size(WindowHandle hwnd) override;
    std::optional<Point> client_to_screen(WindowHandle hwnd, Point client) override;
    std::optional<Point> screen_to_client(WindowHandle hwnd, Point screen) override;
    WindowHandle child_window_from_point(WindowHandle parent, Point client, unsigned flags) override;

    // ---- Mouse ----
    bool post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    bool send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    std::optional<Point> cursor_pos() override;
    bool set_cursor_pos(Point screen) override;
    int system_metric(int index) override;
    bool send_mouse_input(const platform::MouseInput& input) override;

    // ---- Capture ----
    std::unique_ptr<platform::DesktopGrabber> create_desktop_grabber(std::string& error) override;
    bool print_window_available(std::string& error) override;
    std::optional<Image> print_window(WindowHandle hwnd, bool& printed) override;
    bool window_capture_available(std::string& error) override;
    std::unique_ptr<platform::WindowCaptureSession> start_window_capture(const std::string& title,
                                                                         int monitor,
                                                                         platform::FrameArrived on_frame,
                                                                         std::string& error) override;

    // ---- Power ----
    bool execution_state_available() override { return execution_state_exists; }
    std::uint32_t set_thread_execution_state(std::uint32_t flags) override;

    // ---- Hotkeys, identity ----
    std::unique_ptr<platform::HotkeyRegistration> register_hotkeys(std::function<void(platform::Hotkey)>,
                                                                   std::string& error) override;
    bool set_app_user_model_id(std::string_view) override { return true; }

  private:
    std::recursive_mutex mutex_;
    std::vector<FakeWindow> windows_;  // z-order, top-most first
};

// Installs a fresh FakePlatform for a scope and restores the previous layer afterwards.
class ScopedFakePlatform {
  public:
    ScopedFakePlatform();
    ~ScopedFakePlatform();
    ScopedFakePlatform(const ScopedFakePlatform&) = delete;
    ScopedFakePlatform& operator=(const ScopedFakePlatform&) = delete;
    FakePlatform& operator*() { return *fake_; }
    FakePlatform* operator->() { return fake_.get(); }

  private:
    std::shared_ptr<FakePlatform> fake_;
    std::shared_ptr<platform::Platform> previous_;
};

// A solid BGR image.
Image solid_image(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r);

}  // namespace kestrow::test
