#include "core/platform/x11/x11_capture.h"

#include <chrono>
#include <thread>

#include <xcb/composite.h>
#include <xcb/damage.h>

#include "core/log/log.h"
#include "core/platform/x11/x11_window_capture.h"
#include "core/platform/x11/x11_windows.h"

namespace kestrow::platform::x11 {

namespace {

bool has_extension(xcb_connection_t* c, xcb_extension_t* id) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, id);
    return reply && reply->present;
}

// The root window on a connection of the grabber's own; a lost connection makes `grab`
// give nothing, and the backend then builds a new grabber.
class RootGrabber : public DesktopGrabber {
  public:
    explicit RootGrabber(Connection connection, xcb_window_t root)
        : connection_(std::move(connection)), root_(root) {}
    ~RootGrabber() override { stop(); }

    std::optional<Image> grab() override {
        xcb_connection_t* c = connection_.get();
        if (!c || xcb_connection_has_error(c)) return std::nullopt;
        const auto visual = window_visual(c, root_);
        if (!visual) return std::nullopt;
        if (const auto problem = bgrx_problem(c, visual->visual, visual->depth)) {
            report_layout_problem(*problem);
            return std::nullopt;
        }
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, root_), nullptr));
        if (!geometry) return std::nullopt;
        std::string error;
        if (!read_bgrx(c, root_, 0, 0, geometry->width, geometry->height, &shm_, bgrx_, error))
            return std::nullopt;
        return bgr_from_bgrx(bgrx_, geometry->width, geometry->height);
    }
    void stop() override {
        if (connection_ && xcb_connection_has_error(connection_.get())) shm_.forget();
        shm_.release();
        connection_.reset();
    }

  private:
    Connection connection_;
    xcb_window_t root_;
    ShmSegment shm_;
    std::vector<uint8_t> bgrx_;
};

}  // namespace

std::unique_ptr<DesktopGrabber> X11Capture::create_desktop_grabber(std::string& error) {
    int screen = 0;
    Connection connection = connect_display(&screen);
    if (!connection) {
        error = "cannot open the X display";
        return nullptr;
    }
    const xcb_window_t root = root_of(connection.get(), screen);
    const auto visual = window_visual(connection.get(), root);
    if (!visual) {
        error = "cannot read the root window";
        return nullptr;
    }
    if (const auto problem = bgrx_problem(connection.get(), visual->visual, visual->depth)) {
        error = report_layout_problem(*problem);
        return nullptr;
    }
    return std::make_unique<RootGrabber>(std::move(connection), root);
}

xcb_connection_t* X11Capture::connection() {
    xcb_connection_t* c = connection_.get();
    if (connection_.generation() != generation_) {
        // Redirections and the segment belonged to the closed connection; the server
        // dropped them with it.
        generation_ = connection_.generation();
        redirected_.clear();
        shm_.forget();
    }
    return c;
}

bool X11Capture::composite_usable(xcb_connection_t* c) {
    if (!has_extension(c, &xcb_composite_id)) return false;
    Reply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    // NameWindowPixmap came with version 0.2.
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

bool X11Capture::print_window_available(std::string& error) {
    std::lock_guard lock(mutex_);
    if (connection()) return true;
    error = "cannot open the X display";
    return false;
}

void X11Capture::redirect(xcb_connection_t* c, xcb_window_t frame) {
    xcb_composite_redirect_window(c, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // The new pixmap starts as a copy of what the screen showed; have the window and its
    // children draw themselves into it.
    xcb_clear_area(c, 1, frame, 0, 0, 0, 0);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            xcb_clear_area(c, 1, children[i], 0, 0, 0, 0);
    }
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The frame's own pixmap where Composite can name it; else the frame as the screen shows it.
std::optional<Image> X11Capture::read_frame(xcb_connection_t* c, xcb_window_t frame, std::string& error) {
    if (composite_usable(c)) {
        // A window id remembered as redirected may since name a new window: when the
        // pixmap cannot be named, redirect once more and try again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (redirected_.insert(frame).second) redirect(c, frame);
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            Reply<xcb_generic_error_t> named(
                xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, frame, pixmap)));
            if (named) {
                redirected_.erase(frame);
                continue;
            }
            Reply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
            const bool ok = geometry && read_bgrx(c, pixmap, 0, 0, geometry->width, geometry->height, &shm_,
                                                  bgrx_, error);
            xcb_free_pixmap(c, pixmap);
            if (ok) return bgr_from_bgrx(bgrx_, geometry->width, geometry->height);
            return std::nullopt;
        }
        // Someone else's redirection or an odd window: read it from the screen instead.
    }
    int width = 0;
    int height = 0;
    if (!read_window_clipped(c, connection_.root(), frame, &shm_, bgrx_, width, height, error))
        return std::nullopt;
    return bgr_from_bgrx(bgrx_, width, height);
}

// The window's top-level frame; the window draws nothing itself, so `printed` is true
// whenever the pixels could be read.
std::optional<Image> X11Capture::print_window(WindowHandle hwnd, bool& printed) {
    std::lock_guard lock(mutex_);
    printed = false;
    xcb_connection_t* c = connection();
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
    if (const auto problem = bgrx_problem(c, attributes->visual, geometry->depth)) {
        report_layout_problem(*problem);
        return std::nullopt;
    }
    std::string error;
    auto image = read_frame(c, frame, error);
    if (!image) log_debug("X11: reading the window failed: {}", error);
    printed = image.has_value();
    return image;
}

bool X11Capture::window_capture_available(std::string& error) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c) {
        error = "cannot open the X display";
        return false;
    }
    if (!composite_usable(c)) {
        error = "the X server has no Composite extension (0.2 or later)";
        return false;
    }
    Reply<xcb_damage_query_version_reply_t> damage(
        has_extension(c, &xcb_damage_id)
            ? xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr)
            : nullptr);
    if (!damage) {
        error = "the X server has no DAMAGE extension";
        return false;
    }
    return true;
}

// X has one screen where Windows has monitors: without a title the whole screen is captured.
std::unique_ptr<WindowCaptureSession> X11Capture::start_window_capture(const std::string& title,
                                                                       int /*monitor*/, FrameArrived on_frame,
                                                                       std::string& error) {
    if (!on_frame) {
        error = "no frame callback";
        return nullptr;
    }
    if (!window_capture_available(error)) return nullptr;
    if (!title.empty() && windows_.find_window(title) == 0) {
        error = "no window titled \"" + title + "\"";
        return nullptr;
    }
    return std::make_unique<X11WindowCaptureSession>(windows_, title, std::move(on_frame));
}

}  // namespace kestrow::platform::x11
