#include "core/screencap/window_capture_backends.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "core/log/log.h"
#include "core/window/window_utils.h"

namespace kestrow::screencap {

Frame frame_from_image(const Image& image) {
    // The product is taken in size_t so that it can't overflow int. A 1920x1080 picture needs
    // 6,220,800 bytes; a shorter buffer gives an empty frame instead of a read past its end.
    if (image.width <= 0 || image.height <= 0 ||
        image.bgr.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
        return Frame();
    }
    Frame frame(image.height, image.width, CV_8UC3);
    // One block copy is enough, because a Mat that allocates its own pixels has no padding between
    // rows.
    std::memcpy(frame.data, image.bgr.data(), static_cast<size_t>(image.width) * image.height * 3);
    return frame;
}

// ---- desktop ----

DXGIBackend::DXGIBackend() {
    create_grabber();
}

DXGIBackend::~DXGIBackend() {
    close();
}

void DXGIBackend::create_grabber() {
    std::string error;
    try {
        grabber_ = platform::current()->capture().create_desktop_grabber(error);
    } catch (const std::exception& e) {
        error = e.what();
        grabber_.reset();
    }
    // A failure here isn't final: grabber_ stays null, and the next grab tries to create it again.
    if (!grabber_) log_error("DXGI 截图器创建失败: {}", error);
}

std::optional<Frame> DXGIBackend::grab() {
    if (!grabber_) create_grabber();
    if (!grabber_) return std::nullopt;
    auto image = grabber_->grab();
    if (!image) image = grabber_->grab();  // a second try at once, no wait
    if (!image) {
        log_warning("DXGI 截图失败（连续两次无画面），重建截图器实例");
        // Dropping the grabber makes the next grab build a new one; this call still returns
        // nothing.
        close();
        return std::nullopt;
    }
    Frame frame = frame_from_image(*image);
    if (frame.empty()) return std::nullopt;
    return frame;
}

void DXGIBackend::close() {
    if (!grabber_) return;
    grabber_->stop();
    grabber_.reset();
}

// ---- continuous window capture ----

FramePoolBackend::~FramePoolBackend() {
    close();
}

void FramePoolBackend::set_window(WindowHandle hwnd) {
    ScreencapBackend::set_window(hwnd);
    title_ = get_window_title(hwnd);
    // Ends the old session and forgets its last picture before the new window is looked up, so
    // that picture isn't returned for the new window.
    close();
    const WindowHandle titled = title_.empty() ? 0 : find_window_by_title(title_);
    // With window 20 bound, a title lookup giving 10 means printing by handle; a lookup giving 20
    // or 0 means using the session.
    by_handle_ = titled != 0 && titled != hwnd;
    if (by_handle_) {
        log_warning("FramePool: 另有同名窗口 '{}'，改为按句柄截取所选窗口 {}", title_, hwnd);
        return;
    }
    start();
}

bool FramePoolBackend::start() {
    std::string error;
    auto on_frame = [this](const std::uint8_t* bgra, int width, int height) {
        try {
            const cv::Mat source(height, width, CV_8UC4, const_cast<std::uint8_t*>(bgra));
            Frame copy;
            cv::Mat channels[4];
            cv::split(source, channels);
            cv::merge(channels, 3, copy);
            std::lock_guard lock(latest_mutex_);
            latest_ = std::move(copy);
        } catch (const std::exception& e) {
            // The session's thread is no place for an exception (OpenCV's, or memory
            // running out): that frame is dropped, and the next may be fine.
            log_warning("FramePool 画面转换失败，丢弃该帧: {}", e.what());
        }
    };
    try {
        session_ = platform::current()->capture().start_window_capture(title_, 1, on_frame, error);
    } catch (const std::exception& e) {
        error = e.what();
        session_.reset();
    }
    if (!session_) {
        log_error("FramePool 启动失败: {}", error);
        started_ = false;
        return false;
    }
    started_ = true;
    return true;
}

std::optional<Frame> FramePoolBackend::grab() {
    if (by_handle_) return print_window_frame(hwnd_);
    if (!started_ && !start()) return std::nullopt;
    // A session that reads the window only when asked brings the latest frame up to date
    // now; the others have delivered it already.
    session_->refresh();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(latest_mutex_);
            if (latest_) return latest_->clone();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(latest_mutex_);
    if (latest_) return latest_->clone();
    return std::nullopt;
}

void FramePoolBackend::close() {
    if (session_) {
        session_->stop();
        session_.reset();
    }
    started_ = false;
    std::lock_guard lock(latest_mutex_);
    latest_.reset();
}

// ---- window printing ----

std::optional<Frame> PrintWindowBackend::grab() {
    return print_window_frame(hwnd_);
}

std::optional<Frame> print_window_frame(WindowHandle hwnd) {
    if (hwnd == 0) return std::nullopt;
    auto rect = platform::current()->windows().window_rect(hwnd);
    if (!rect || rect->width() <= 0 || rect->height() <= 0) return std::nullopt;
    bool printed = false;
    auto image = platform::current()->capture().print_window(hwnd, printed);
    if (!image) {
        log_warning("PrintWindow: GetDIBits 失败");
        return std::nullopt;
    }
    // The flag affects only the log; the picture is used either way.
    if (!printed) log_debug("PrintWindow 返回 0（部分窗口仍可得到画面）");
    Frame frame = frame_from_image(*image);
    if (frame.empty()) return std::nullopt;
    return frame;
}

}  // namespace kestrow::screencap
