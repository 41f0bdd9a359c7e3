#include "core/screencap/screen_capturer.h"

#include <algorithm>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "core/config/integer_division.h"
#include "core/log/log.h"
#include "core/screencap/adb_screencap_backend.h"
#include "core/screencap/window_capture_backends.h"

namespace kestrow {

namespace screencap {

// The window backends exist only where the OS layer supports their method; it is asked
// first, and its answer (with the reason when it is "no") decides the fall-back.
std::unique_ptr<ScreencapBackend> create_backend(CaptureMethod method) {
    std::string reason;
    switch (method) {
        case CaptureMethod::ADB:
            return std::make_unique<AdbScreencapBackend>();
        case CaptureMethod::FRAMEPOOL:
            if (platform::current()->capture().window_capture_available(reason))
                return std::make_unique<FramePoolBackend>();
            log_error("FramePool 后端不可用，回退到 DXGI: {}", reason);
            break;
        case CaptureMethod::PRINTWINDOW:
            if (platform::current()->capture().print_window_available(reason))
                return std::make_unique<PrintWindowBackend>();
            log_error("PrintWindow 后端不可用，回退到 DXGI: {}", reason);
            break;
        case CaptureMethod::AUTO:
        case CaptureMethod::DXGI:
            break;
    }
    return std::make_unique<DXGIBackend>();
}

std::unique_ptr<ScreencapBackend> create_backend(std::string_view method) {
    return create_backend(parse(method).method);
}

}  // namespace screencap

namespace {

Frame to_base(const Frame& frame) {
    // At base size the result shares its pixels with the input; no copy is made.
    if (frame.cols == ScreenCapturer::BASE_W && frame.rows == ScreenCapturer::BASE_H) return frame;
    Frame resized;
    cv::resize(frame, resized, cv::Size(ScreenCapturer::BASE_W, ScreenCapturer::BASE_H), 0, 0,
               cv::INTER_LINEAR);
    return resized;
}

}  // namespace

ScreenCapturer::ScreenCapturer(std::string_view method) : ScreenCapturer(screencap::parse(method)) {}

ScreenCapturer::ScreenCapturer(screencap::CaptureMethod method) : ScreenCapturer(screencap::chosen(method)) {}

ScreenCapturer::ScreenCapturer(screencap::ChosenCapture method)
    : method_(std::move(method)), backend_(screencap::create_backend(method_.method)) {
    log_choice();
}

ScreenCapturer::ScreenCapturer(std::string_view method, std::unique_ptr<screencap::ScreencapBackend> backend)
    : method_(screencap::parse(method)), backend_(std::move(backend)) {
    log_choice();
}

ScreenCapturer::~ScreenCapturer() {
    close();
}

void ScreenCapturer::log_choice() {
    const std::string actual = backend_->name();
    const bool window_method = method_.method == screencap::CaptureMethod::FRAMEPOOL ||
                               method_.method == screencap::CaptureMethod::PRINTWINDOW;
    if (window_method && actual != method_.name) {
        log_warning("屏幕捕获: 请求方式 '{}' 不可用，已回退到 '{}'", method_.name, actual);
    } else {
        log_info("屏幕捕获方式: {} (后端: {})", method_.name, actual);
    }
}

Frame ScreenCapturer::blank_frame() {
    return Frame::zeros(BASE_H, BASE_W, CV_8UC3);
}

void ScreenCapturer::set_window(WindowHandle hwnd) {
    hwnd_ = hwnd;
    backend_->set_window(hwnd);
}

void ScreenCapturer::set_device(const std::string& serial) {
    // A cast across sibling bases: a device backend inherits both interfaces, and other backends
    // give null here.
    if (auto* device = dynamic_cast<screencap::DeviceBackend*>(backend_.get())) device->set_device(serial);
}

void ScreenCapturer::bind(const TargetBinding& target) {
    if (target.is_device()) {
        set_device(target.serial());
    } else if (target.is_window()) {
        set_window(target.hwnd());
    }
}

Frame ScreenCapturer::capture() {
    std::optional<Frame> frame;
    try {
        frame = backend_->grab();
    } catch (const std::exception& e) {
        log_debug("[{}] grab failed: {}", backend_->name(), e.what());
        frame.reset();
    }
    if (!frame || frame->empty()) {
        log_debug("[{}] 截图失败，返回空白帧", backend_->name());
        return blank_frame();
    }
    return *frame;
}

ScreenCapturer::Geometry ScreenCapturer::query_geometry() const {
    Geometry geometry;
    // With no window bound, all three fields stay empty, which callers tell apart from the zero
    // rectangles of a dead handle.
    if (hwnd_ == 0) return geometry;
    try {
        auto& windows = platform::current()->windows();
        // A dead handle reads as empty rectangles at (0, 0), which the paths turn into the blank frame.
        const Rect window = windows.window_rect(hwnd_).value_or(Rect{});
        const Size client = windows.client_size(hwnd_).value_or(Size{});
        const Point origin = windows.client_to_screen(hwnd_, Point{0, 0}).value_or(Point{});
        geometry.window_rect = window;
        geometry.client_size = client;
        geometry.client_rect = Rect{origin.x, origin.y, origin.x + client.width, origin.y + client.height};
    } catch (const std::exception&) {
        // Drops values already read, so callers never see half a geometry.
        return Geometry{};
    }
    return geometry;
}

Frame ScreenCapturer::crop_client(const Frame& frame, std::optional<Size> client_size) {
    if (!client_size) return frame;
    const int cw = client_size->width;
    const int ch = client_size->height;
    if (frame.cols == cw && frame.rows == ch) return frame;
    if (frame.cols < cw || frame.rows < ch) return frame;
    // Side borders are taken as equal and the bottom border as wide as a side; the rest of the
    // extra height is the title bar. A 1296x759 picture with a 1280x720 client gives side 8 and
    // top 759 - 720 - 8 = 31.
    const int side = std::max(0, floor_div(frame.cols - cw, 2));
    const int top = std::max(0, frame.rows - ch - side);
    // A view into the picture's pixels, not a copy.
    return frame(cv::Rect(side, top, cw, ch));
}

Frame ScreenCapturer::capture_game_area() {
    Frame frame = capture();
    const std::string name = backend_->name();

    if (backend_->is_device()) {
        last_resolution_ = {BASE_W, BASE_H};
        return to_base(frame);
    }

    const Geometry geometry = query_geometry();

    if (backend_->returns_window_only()) {
        // Without a bound window the client size is empty and the whole picture passes through.
        Frame crop = crop_client(frame, geometry.client_size);
        if (crop.rows == 0 || crop.cols == 0) {
            log_debug("[{}] 客户区为空（窗口可能已最小化），返回空白帧", name);
            last_resolution_ = {BASE_W, BASE_H};
            return blank_frame();
        }
        // Kept for game_to_screen, since this path does not scale to the base size.
        last_resolution_ = {crop.cols, crop.rows};
        log_debug("[{}] 裁剪客户区 {}x{} -> {}x{}", name, frame.cols, frame.rows, crop.cols, crop.rows);
        return crop;
    }

    if (!geometry.window_rect) {
        log_debug("[{}] 未绑定窗口，使用整屏", name);
        last_resolution_ = {BASE_W, BASE_H};
        return to_base(frame);
    }

    const Rect& r = *geometry.window_rect;
    // Clamps the window to the picture: left -8 and right 1928 on a 1920-wide picture become 0 and
    // 1920. A window wholly outside ends with x1 <= x0 or y1 <= y0.
    const int x0 = std::min(std::max(0, r.left), frame.cols);
    const int x1 = std::min(std::max(0, r.right), frame.cols);
    const int y0 = std::min(std::max(0, r.top), frame.rows);
    const int y1 = std::min(std::max(0, r.bottom), frame.rows);
    if (x1 <= x0 || y1 <= y0) {
        log_debug("[{}] 裁剪为空（窗口可能已最小化），返回空白帧", name);
        last_resolution_ = {BASE_W, BASE_H};
        return blank_frame();
    }
    log_debug("[{}] 按窗口裁剪 ({}, {}, {}, {}) -> {}x{}", name, r.left, r.top, r.right, r.bottom, x1 - x0,
              y1 - y0);
    last_resolution_ = {BASE_W, BASE_H};
    return to_base(frame(cv::Range(y0, y1), cv::Range(x0, x1)));
}

Point ScreenCapturer::game_to_screen(int gx, int gy) const {
    if (backend_->is_device()) {
        const auto* device = dynamic_cast<const screencap::DeviceBackend*>(backend_.get());
        const auto size = device ? device->device_size() : std::nullopt;
        // Before the first good screenshot the device size is unknown, so the point is returned
        // unchanged.
        if (!size) return {gx, gy};
        // Widened before multiplying so the product cannot overflow int. On a 1280-wide device, gx
        // 960 gives 960 * 1280 / 1920 = 640.
        return {floor_div(static_cast<long long>(gx) * size->width, BASE_W),
                floor_div(static_cast<long long>(gy) * size->height, BASE_H)};
    }
    const Geometry geometry = query_geometry();
    if (!geometry.window_rect) return {gx, gy};
    if (backend_->returns_window_only() && geometry.client_rect) {
        const Rect& c = *geometry.client_rect;
        // Scales from the last frame's size to the client's present size: gx 640 in a 1280-wide
        // frame, with the client now 1600 wide at left 100, gives 100 + 800 = 900.
        return {c.left + floor_div(static_cast<long long>(gx) * c.width(), last_resolution_.width),
                c.top + floor_div(static_cast<long long>(gy) * c.height(), last_resolution_.height)};
    }
    const Rect& w = *geometry.window_rect;
    return {w.left + floor_div(static_cast<long long>(gx) * w.width(), BASE_W),
            w.top + floor_div(static_cast<long long>(gy) * w.height(), BASE_H)};
}

void ScreenCapturer::close() {
    if (closed_) return;
    closed_ = true;
    // A backend's close releases what it holds and throws nothing.
    backend_->close();
}

}  // namespace kestrow
