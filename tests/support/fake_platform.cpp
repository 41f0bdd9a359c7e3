#include "tests/support/fake_platform.h"

#include <algorithm>

namespace kestrow::test {

namespace {

// Reads the owner's desktop image at the time of each grab, so a test can change it between
// frames. It holds a plain reference, so the FakePlatform must outlive it.
class FakeGrabber : public platform::DesktopGrabber {
  public:
    explicit FakeGrabber(FakePlatform& owner) : owner_(owner) {}
    std::optional<Image> grab() override { return owner_.desktop; }
    void stop() override {}

  private:
    FakePlatform& owner_;
};

// Right and bottom edges are outside: a rectangle from 10 to 20 contains 19 but not 20, so
// adjoining windows never both claim a point.
bool contains(const Rect& r, Point p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

// Appends below the existing windows, so add the top-most first. Handles are not checked for
// duplicates; lookups return the first match.
void FakePlatform::add_window(const FakeWindow& window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
}

void FakePlatform::remove_window(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const FakeWindow& w) { return w.hwnd == hwnd; });
}

// Handle 0 finds nothing, even if a record was left with the default handle. The pointer leads
// into windows_, so do not keep it across add_window or remove_window, which may move the records.
FakeWindow* FakePlatform::window(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) {
        if (w.hwnd == hwnd && hwnd != 0) return &w;
    }
    return nullptr;
}

// The frame keeps a size of 160x28 while the client area drops to 0x0. An unknown handle is
// ignored.
void FakePlatform::minimise(WindowHandle hwnd) {
    if (auto* w = window(hwnd)) {
        w->rect = Rect{-32000, -32000, -31840, -31972};
        w->client_origin = Point{-32000, -32000};
        w->client = Size{0, 0};
    }
}

// Leaves out children, hidden windows and those without a title. find_window below is less strict:
// it also finds a hidden top-level window by its exact title.
std::vector<platform::TopWindow> FakePlatform::enum_top_windows() {
    std::lock_guard lock(mutex_);
    std::vector<platform::TopWindow> result;
    for (const auto& w : windows_) {
        if (w.parent == 0 && w.visible && !w.title.empty()) result.push_back({w.hwnd, w.title});
    }
    return result;
}

std::string FakePlatform::window_title(WindowHandle hwnd) {
    auto* w = window(hwnd);
    return w ? w->title : std::string();
}

std::string FakePlatform::window_class(WindowHandle hwnd) {
    auto* w = window(hwnd);
    return w ? w->window_class : std::string();
}

WindowHandle FakePlatform::find_window(std::string_view title) {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w.parent == 0 && w.title == title) return w.hwnd;
    }
    return 0;
}

bool FakePlatform::is_window(WindowHandle hwnd) {
    return window(hwnd) != nullptr;
}

std::optional<Rect> FakePlatform::window_rect(WindowHandle hwnd) {
    auto* w = window(hwnd);
    if (!w) return std::nullopt;
    return w->rect;
}

std::optional<Size> FakePlatform::client_size(WindowHandle hwnd) {
    auto* w = window(hwnd);
    if (!w) return std::nullopt;
    return w->client;
}

std::optional<Point> FakePlatform::client_to_screen(WindowHandle hwnd, Point client) {
    auto* w = window(hwnd);
    if (!w) return std::nullopt;
    return Point{w->client_origin.x + client.x, w->client_origin.y + client.y};
}

std::optional<Point> FakePlatform::screen_to_client(WindowHandle hwnd, Point screen) {
    auto* w = window(hwnd);
    if (!w) return std::nullopt;
    return Point{screen.x - w->client_origin.x, screen.y - w->client_origin.y};
}

// Returns 0 for a point outside the parent's client area, the first matching direct child, or the
// parent itself if no child is hit. Child rectangles are in screen coordinates, so the point is
// converted first: with the client origin at (100, 50), client (10, 20) is tested as (110, 70).
WindowHandle FakePlatform::child_window_from_point(WindowHandle parent, Point client, unsigned flags) {
    std::lock_guard lock(mutex_);
    // window() locks mutex_ again on this thread, which works only because the mutex is recursive.
    auto* p = window(parent);
    if (!p) return 0;
    if (client.x < 0 || client.y < 0 || client.x >= p->client.width || client.y >= p->client.height) return 0;
    const Point screen{p->client_origin.x + client.x, p->client_origin.y + client.y};
    for (const auto& w : windows_) {
        if (w.parent != parent) continue;
        if ((flags & platform::kCwpSkipInvisible) && !w.visible) continue;
        if ((flags & platform::kCwpSkipDisabled) && !w.enabled) continue;
        if ((flags & platform::kCwpSkipTransparent) && w.transparent) continue;
        if (contains(w.rect, screen)) return w.hwnd;
    }
    return parent;
}

// Records the message and succeeds without looking up the handle, so messages to windows that were
// never added show up too. The first field tells posted from sent.
bool FakePlatform::post_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                                std::intptr_t lparam) {
    std::lock_guard lock(mutex_);
    messages.push_back({false, hwnd, message, wparam, lparam});
    return true;
}

bool FakePlatform::send_message(WindowHandle hwnd, unsigned message, std::uintptr_t wparam,
                                std::intptr_t lparam) {
    std::lock_guard lock(mutex_);
    messages.push_back({true, hwnd, message, wparam, lparam});
    return true;
}

std::optional<Point> FakePlatform::cursor_pos() {
    std::lock_guard lock(mutex_);
    return cursor;
}

// Later cursor_pos calls return this point. A test that assigns cursor directly leaves no entry in
// cursor_moves.
bool FakePlatform::set_cursor_pos(Point screen) {
    std::lock_guard lock(mutex_);
    cursor = screen;
    cursor_moves.push_back(screen);
    return true;
}

// A metric the test did not script reads as 0.
int FakePlatform::system_metric(int index) {
    std::lock_guard lock(mutex_);
    auto it = metrics.find(index);
    return it == metrics.end() ? 0 : it->second;
}

bool FakePlatform::send_mouse_input(const platform::MouseInput& input) {
    std::lock_guard lock(mutex_);
    inputs.push_back(input);
    return true;
}

std::unique_ptr<platform::DesktopGrabber> FakePlatform::create_desktop_grabber(std::string& error) {
    if (!grabber_available) {
        error = "no desktop in the fake";
        return nullptr;
    }
    ++grabbers_created;
    return std::make_unique<FakeGrabber>(*this);
}

bool FakePlatform::print_window_available(std::string& error) {
    if (!print_available) error = "no printing in the fake";
    return print_available;
}

// Ignores the handle. The flag and the image are scripted separately, so a test can combine a
// failed print with an image, or a successful one with none.
std::optional<Image> FakePlatform::print_window(WindowHandle, bool& printed) {
    printed = print_succeeds;
    return printed_image;
}

bool FakePlatform::window_capture_available(std::string& error) {
    if (!window_capture) error = "no window capture in the fake";
    return window_capture;
}

namespace {

// Delivers the fake's picture, as B G R A, whenever the backend asks for a fresh frame.
class FakeCaptureSession : public platform::WindowCaptureSession {
  public:
    FakeCaptureSession(FakePlatform& fake, platform::FrameArrived on_frame)
        : fake_(fake), on_frame_(std::move(on_frame)) {}
    void stop() override { stopped_ = true; }
    void refresh() override {
        if (stopped_ || !fake_.window_capture_picture) return;
        const Image& image = *fake_.window_capture_picture;
        std::vector<std::uint8_t> bgra(static_cast<size_t>(image.width) * image.height * 4, 255);
        for (size_t i = 0, n = static_cast<size_t>(image.width) * image.height; i < n; ++i)
            std::copy_n(&image.bgr[i * 3], 3, &bgra[i * 4]);
        on_frame_(bgra.data(), image.width, image.height);
    }

  private:
    FakePlatform& fake_;
    platform::FrameArrived on_frame_;
    bool stopped_ = false;
};

}  // namespace

std::unique_ptr<platform::WindowCaptureSession> FakePlatform::start_window_capture(
    const std::string& title, int, platform::FrameArrived on_frame, std::string& error) {
    if (!window_capture) {
        error = "no window capture in the fake";
        return nullptr;
    }
    window_capture_titles.push_back(title);
    return std::make_unique<FakeCaptureSession>(*this, std::move(on_frame));
}

// The flags are recorded even when the scripted result is 0, so a simulated failure still shows
// what was asked.
std::uint32_t FakePlatform::set_thread_execution_state(std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    execution_state_calls.push_back(flags);
    return execution_state_result;
}

std::unique_ptr<platform::HotkeyRegistration> FakePlatform::register_hotkeys(
    std::function<void(platform::Hotkey)>, std::string& error) {
    error = "no hotkeys in the fake";
    return nullptr;
}

// Keeps the layer that install hands back for the destructor. Nested scopes must therefore end in
// reverse order, or an older layer would be put back too early.
ScopedFakePlatform::ScopedFakePlatform() : fake_(std::make_shared<FakePlatform>()) {
    previous_ = platform::install(fake_);
}

ScopedFakePlatform::~ScopedFakePlatform() {
    platform::install(previous_);
}

Image solid_image(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    Image image{width, height, {}};
    // Widening before the multiplication keeps the byte count out of int arithmetic. A 2x1 image
    // takes 6 bytes: b, g, r, b, g, r.
    image.bgr.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < image.bgr.size(); i += 3) {
        image.bgr[i] = b;
        image.bgr[i + 1] = g;
        image.bgr[i + 2] = r;
    }
    return image;
}

}  // namespace kestrow::test
