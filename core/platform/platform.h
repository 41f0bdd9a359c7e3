#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The thin OS layer: plain types and small interfaces with no policy. Everything
// above this folder is portable and reaches the OS only through `platform::current()`.
// Implementations: x11/ (Linux), win32/ (Windows) and a recording fake for tests.
// This header uses only the standard library so every implementation can build without
// Qt or OpenCV.
namespace kestrow {

// HWND on Windows; on X11 the application's client window id.
using WindowHandle = std::uintptr_t;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Screen pixels; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A picture as the OS layer hands it out: rows top-down, 3 bytes per pixel (B, G, R).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

namespace platform {

// Windows' own message and flag values; the X11 layer translates them.
inline constexpr unsigned kWmMouseMove = 0x0200;
inline constexpr unsigned kWmLButtonDown = 0x0201;
inline constexpr unsigned kWmLButtonUp = 0x0202;
inline constexpr std::uintptr_t kMkLButton = 0x0001;
inline constexpr unsigned kCwpSkipInvisible = 0x0001;
inline constexpr unsigned kCwpSkipDisabled = 0x0002;
inline constexpr unsigned kCwpSkipTransparent = 0x0004;

inline constexpr int kSmCxScreen = 0;
inline constexpr int kSmCyScreen = 1;
inline constexpr int kSmXVirtualScreen = 76;
inline constexpr int kSmYVirtualScreen = 77;
inline constexpr int kSmCxVirtualScreen = 78;
inline constexpr int kSmCyVirtualScreen = 79;

inline constexpr std::uint32_t kMouseEventMove = 0x0001;
inline constexpr std::uint32_t kMouseEventLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseEventLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseEventVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseEventAbsolute = 0x8000;

inline constexpr std::uint32_t kEsContinuous = 0x80000000u;
inline constexpr std::uint32_t kEsSystemRequired = 0x00000001u;
inline constexpr std::uint32_t kEsDisplayRequired = 0x00000002u;

struct TopWindow {
    WindowHandle hwnd = 0;
    std::string title;  // UTF-8
    friend bool operator==(const TopWindow&, const TopWindow&) = default;
};

// Window queries. Every call is safe with a handle that no longer names a window.
class Windows {
  public:
    virtual ~Windows() = default;
    // Visible top-level windows with a non-empty title, in the system's order.
    virtual std::vector<TopWindow> enum_top_windows() = 0;
    // The title (UTF-8), empty when there is none or the handle is dead.
    virtual std::string window_title(WindowHandle hwnd) = 0;
    // The window's class as the system names it (X11: the class part of WM_CLASS;
    // Windows: the window class name), empty when there is none, the handle is dead or
    // the layer cannot tell.
    virtual std::string window_class(WindowHandle) { return {}; }
    // The first top-level window whose title is exactly `title`, or 0.
    virtual WindowHandle find_window(std::string_view title) = 0;
    virtual bool is_window(WindowHandle hwnd) = 0;
    // The outer rectangle (frame included) in screen coordinates.
    virtual std::optional<Rect> window_rect(WindowHandle hwnd) = 0;
    virtual std::optional<Size> client_size(WindowHandle hwnd) = 0;
    virtual std::optional<Point> client_to_screen(WindowHandle hwnd, Point client) = 0;
    virtual std::optional<Point> screen_to_client(WindowHandle hwnd, Point screen) = 0;
    // The child of `parent` at a client point, honouring the kCwpSkip* flags; `parent`
    // itself when no child is there; 0 when the point lies outside `parent`.
    virtual WindowHandle child_window_from_point(WindowHandle parent, Point client, unsigned flags) = 0;
};

// One absolute or relative mouse input record, as SendInput takes it.
struct MouseInput {
    int dx = 0;
    int dy = 0;
    std::uint32_t mouse_data = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extra_info = 0;
    friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

class Mouse {
  public:
    virtual ~Mouse() = default;
    // Queue a mouse message for the window; returns at once.
    virtual bool post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
    // Deliver a mouse message and wait until the window has had it.
    virtual bool send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
    virtual std::optional<Point> cursor_pos() = 0;
    virtual bool set_cursor_pos(Point screen) = 0;
    // GetSystemMetrics for the kSm* indices; 0 when unknown.
    virtual int system_metric(int index) = 0;
    virtual bool send_mouse_input(const MouseInput& input) = 0;
};

class DesktopGrabber {
  public:
    virtual ~DesktopGrabber() = default;
    // The whole desktop of the grabber's output, or nothing when it has no frame.
    virtual std::optional<Image> grab() = 0;
    virtual void stop() = 0;
};

// A running continuous capture; `stop` (or destruction) ends the deliveries.
class WindowCaptureSession {
  public:
    virtual ~WindowCaptureSession() = default;
    virtual void stop() = 0;
    // A frame is about to be used: a session that reads the picture only when asked
    // delivers the current one (when it changed since the last) before returning, within
    // about 100 ms. Sessions that deliver every frame as it comes need do nothing.
    virtual void refresh() {}
};

// Called on the session's own thread; the buffer (height x width x 4, B G R A) is valid
// only during the call.
using FrameArrived = std::function<void(const std::uint8_t* bgra, int width, int height)>;

class Capture {
  public:
    virtual ~Capture() = default;
    // A grabber, or null with the reason in `error`.
    virtual std::unique_ptr<DesktopGrabber> create_desktop_grabber(std::string& error) = 0;
    // Whether windows can be printed here; the reason when they cannot.
    virtual bool print_window_available(std::string& error) = 0;
    // The whole window (frame included) drawn into an image. `printed` tells whether the
    // window drew itself; nothing when the pixels could not be read at all.
    virtual std::optional<Image> print_window(WindowHandle hwnd, bool& printed) = 0;
    // Whether continuous window capture exists here; the reason when it does not.
    virtual bool window_capture_available(std::string& error) = 0;
    // Starts a capture of the window titled `title`, or of monitor `monitor` when the
    // title is empty. Null with the reason in `error` when it cannot start.
    virtual std::unique_ptr<WindowCaptureSession> start_window_capture(const std::string& title, int monitor,
                                                                       FrameArrived on_frame,
                                                                       std::string& error) = 0;
};

class Power {
  public:
    virtual ~Power() = default;
    // False where the call does not exist on this system.
    virtual bool execution_state_available() = 0;
    // SetThreadExecutionState: the previous state, or 0 on failure.
    virtual std::uint32_t set_thread_execution_state(std::uint32_t flags) = 0;
};

enum class Hotkey { F6, F8, F9 };

class HotkeyRegistration {
  public:
    virtual ~HotkeyRegistration() = default;
};

class Hotkeys {
  public:
    virtual ~Hotkeys() = default;
    // Registers F6, F8 and F9 system-wide, in that order (keys swallowed); the callback
    // runs on the hotkey thread. When a key cannot be registered, `error` holds the
    // reason and the keys after it are not tried; the keys registered before it stay
    // registered for as long as the returned object lives. Null when no key was.
    virtual std::unique_ptr<HotkeyRegistration> register_hotkeys(std::function<void(Hotkey)> on_key,
                                                                 std::string& error) = 0;
};

class AppIdentity {
  public:
    virtual ~AppIdentity() = default;
    // Sets the application user-model id; true where it is meaningless.
    virtual bool set_app_user_model_id(std::string_view id) = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;
    virtual Windows& windows() = 0;
    virtual Mouse& mouse() = 0;
    virtual Capture& capture() = 0;
    virtual Power& power() = 0;
    virtual Hotkeys& hotkeys() = 0;
    virtual AppIdentity& identity() = 0;
};

// The active implementation: the one installed last, else the native one of this OS
// (created on first use). Safe to call from any thread.
std::shared_ptr<Platform> current();

// Makes `platform` the active implementation and returns the previous one; null
// restores the native implementation. Tests install the fake with it.
std::shared_ptr<Platform> install(std::shared_ptr<Platform> platform);

}  // namespace platform
}  // namespace kestrow
