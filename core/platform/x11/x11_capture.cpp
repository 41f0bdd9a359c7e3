#include "core/platform/x11/x11_capture.h"

namespace kestrow::platform::x11 {

namespace {

class RootGrabber : public DesktopGrabber {
  public:
    explicit RootGrabber(Connection connection, xcb_window_t root)
        : connection_(std::move(connection)), root_(root) {}

    std::optional<Image> grab() override {
        if (!connection_ || xcb_connection_has_error(connection_.get())) return std::nullopt;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_.get(), xcb_get_geometry(connection_.get(), root_), nullptr));
        if (!geometry) return std::nullopt;
        std::string error;
        return read_drawable(connection_.get(), root_, 0, 0, geometry->width, geometry->height, error);
    }
    void stop() override { connection_.reset(); }

  private:
    Connection connection_;
    xcb_window_t root_;
};

}  // namespace

std::optional<Image> read_drawable(xcb_connection_t* c, xcb_drawable_t drawable, int x, int y, int width,
                                   int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "empty area";
        return std::nullopt;
    }
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                          static_cast<uint16_t>(height), ~0u),
                            &raw_error));
    Reply<xcb_generic_error_t> owned_error(raw_error);
    if (!reply) {
        error = "GetImage failed (X error " + std::to_string(raw_error ? raw_error->error_code : 0) + ")";
        return std::nullopt;
    }
    const int length = xcb_get_image_data_length(reply.get());
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (reply->depth < 24 || static_cast<size_t>(length) < pixels * 4) {
        error = "unsupported pixel format (depth " + std::to_string(reply->depth) + ")";
        return std::nullopt;
    }
    // 32 bits per pixel, little-endian B, G, R, X.
    const uint8_t* data = xcb_get_image_data(reply.get());
    Image image{width, height, std::vector<uint8_t>(pixels * 3)};
    for (size_t i = 0; i < pixels; ++i) {
        image.bgr[i * 3] = data[i * 4];
        image.bgr[i * 3 + 1] = data[i * 4 + 1];
        image.bgr[i * 3 + 2] = data[i * 4 + 2];
    }
    return image;
}

std::unique_ptr<DesktopGrabber> X11Capture::create_desktop_grabber(std::string& error) {
    int screen = 0;
    Connection connection = connect_display(&screen);
    if (!connection) {
        error = "cannot open the X display";
        return nullptr;
    }
    const xcb_window_t root = root_of(connection.get(), screen);
    return std::make_unique<RootGrabber>(std::move(connection), root);
}

bool X11Capture::print_window_available(std::string& error) {
    std::lock_guard lock(mutex_);
    if (connection_.get()) return true;
    error = "cannot open the X display";
    return false;
}

// The window's top-level frame read from the server; the window draws nothing itself,
// so `printed` is true whenever the pixels could be read.
std::optional<Image> X11Capture::print_window(WindowHandle hwnd, bool& printed) {
    std::lock_guard lock(mutex_);
    printed = false;
    xcb_connection_t* c = connection_.get();
    if (!c || hwnd == 0) return std::nullopt;
    const xcb_window_t frame = top_level_of(c, connection_.root(), static_cast<xcb_window_t>(hwnd));
    if (frame == XCB_NONE) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    if (!geometry) return std::nullopt;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame), nullptr));
    if (!attributes) return std::nullopt;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        // An unmapped (minimised) window has no pixels the server could hand out. Like
        // printing a minimised window elsewhere, this is a black picture that was not
        // printed, not a failure; its empty client area then makes it the blank frame.
        const size_t bytes = static_cast<size_t>(geometry->width) * geometry->height * 3;
        return Image{geometry->width, geometry->height, std::vector<uint8_t>(bytes, 0)};
    }
    std::string error;
    auto image = read_drawable(c, frame, 0, 0, geometry->width, geometry->height, error);
    printed = image.has_value();
    return image;
}

bool X11Capture::window_capture_available(std::string& error) {
    error = "continuous window capture is not available on X11 in this build";
    return false;
}

std::unique_ptr<WindowCaptureSession> X11Capture::start_window_capture(const std::string&, int, FrameArrived,
                                                                       std::string& error) {
    window_capture_available(error);
    return nullptr;
}

}  // namespace kestrow::platform::x11
