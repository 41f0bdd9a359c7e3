#include "core/platform/x11/x11_window_capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <xcb/composite.h>
#include <xcb/damage.h>

#include "core/platform/x11/x11_pixels.h"
#include "core/platform/x11/x11_windows.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

namespace {

constexpr int kRetryMs = 250;        // between attempts to (re)connect or find the window
constexpr int kScreenPeriodMs = 33;  // the whole screen is read at about 30 frames a second
// How long `refresh` waits for the thread: a read of a full-HD picture takes a few
// milliseconds; a thread still reconnecting leaves the receiver with the frame it has.
constexpr auto kRefreshWait = std::chrono::milliseconds(100);

// What the thread holds while one window is being followed on one connection; the X
// resources go with the connection, the shared memory is released with this.
struct Watch {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t frame = XCB_NONE;  // XCB_NONE: the whole screen
    xcb_damage_damage_t damage = XCB_NONE;
    uint8_t damage_event = 0;
    ShmSegment shm;
    std::vector<uint8_t> bgrx;
};

bool has_extension(xcb_connection_t* c, xcb_extension_t* id) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, id);
    return reply && reply->present;
}

// A round trip: every event the server generated before it has arrived once it returns.
void sync(xcb_connection_t* c) {
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

X11WindowCaptureSession::X11WindowCaptureSession(X11Windows& windows, std::string title,
                                                 FrameArrived on_frame)
    : windows_(windows),
      title_(std::move(title)),
      on_frame_(std::move(on_frame)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

X11WindowCaptureSession::~X11WindowCaptureSession() {
    stop();
    if (wake_fd_ >= 0) close(wake_fd_);
}

void X11WindowCaptureSession::stop() {
    {
        std::lock_guard lock(requests_mutex_);
        stopping_.store(true);
    }
    answered_.notify_all();
    wake();
    if (thread_.joinable()) thread_.join();
}

void X11WindowCaptureSession::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof(one));
}

void X11WindowCaptureSession::refresh() {
    std::unique_lock lock(requests_mutex_);
    if (stopping_.load()) return;
    on_demand_.store(true);
    const std::uint64_t request = ++requested_;
    wake();
    answered_.wait_for(lock, kRefreshWait,
                       [&] { return answered_up_to_ >= request || stopping_.load() || finished_; });
}

std::uint64_t X11WindowCaptureSession::pending_request() {
    std::lock_guard lock(requests_mutex_);
    return requested_ > answered_up_to_ ? requested_ : 0;
}

void X11WindowCaptureSession::answer(std::uint64_t request) {
    if (request == 0) return;
    {
        std::lock_guard lock(requests_mutex_);
        answered_up_to_ = std::max(answered_up_to_, request);
    }
    answered_.notify_all();
}

void X11WindowCaptureSession::run() {
    // The thread gives up for good on a server without Composite or Damage: nobody waits
    // for it after that.
    struct Finished {
        X11WindowCaptureSession& session;
        ~Finished() {
            {
                std::lock_guard lock(session.requests_mutex_);
                session.finished_ = true;
            }
            session.answered_.notify_all();
        }
    } finished{*this};
    // Sleeps up to `ms`, or until stop() or refresh() is called; false once stopping.
    auto wait = [this](int fd, int ms) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
        poll(fds, fd >= 0 ? 2 : 1, ms);
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof(count));
        }
        return !stopping_.load();
    };
    // Between connections, and while the window is missing, there is nothing to read: a
    // request is answered at once, and the receiver keeps the frame it has.
    auto wait_unwatched = [&](int ms) {
        answer(pending_request());
        const bool go_on = wait(-1, ms);
        answer(pending_request());
        return go_on;
    };

    while (!stopping_.load()) {
        int screen = 0;
        Connection connection = connect_display(&screen);
        if (!connection) {
            if (!wait_unwatched(kRetryMs)) return;
            continue;
        }
        Watch watch;
        watch.c = connection.get();
        watch.root = root_of(watch.c, screen);
        xcb_connection_t* c = watch.c;

        if (!title_.empty()) {
            const WindowHandle client = windows_.find_window(title_);
            watch.frame = client ? top_level_of(c, watch.root, static_cast<xcb_window_t>(client)) : XCB_NONE;
            if (watch.frame == XCB_NONE) {
                if (!wait_unwatched(kRetryMs)) return;
                continue;
            }
            if (!has_extension(c, &xcb_composite_id) || !has_extension(c, &xcb_damage_id)) return;
            Reply<xcb_composite_query_version_reply_t> composite(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
            Reply<xcb_damage_query_version_reply_t> damage(
                xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
            if (!composite || !damage) return;
            watch.damage_event = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
            // Redirected for as long as this connection lives; the server still shows it.
            xcb_composite_redirect_window(c, watch.frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, watch.frame, XCB_CW_EVENT_MASK, &events);
            watch.damage = xcb_generate_id(c);
            xcb_damage_create(c, watch.damage, watch.frame, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            // The new off-screen picture starts as a copy of the screen; have the window
            // draw itself into it.
            xcb_clear_area(c, 1, static_cast<xcb_window_t>(windows_.find_window(title_)), 0, 0, 0, 0);
            xcb_flush(c);
        }

        // A window keeps its visual for life: checked once.
        const xcb_window_t source = watch.frame != XCB_NONE ? watch.frame : watch.root;
        const auto visual = window_visual(c, source);
        if (!visual) {
            if (!wait_unwatched(kRetryMs)) return;
            continue;
        }
        const auto problem = bgrx_problem(c, visual->visual, visual->depth);
        if (problem) report_layout_problem(*problem);

        // Reads the picture and hands it out; false when the window is gone.
        auto deliver = [&]() {
            if (problem) return true;
            int width = 0;
            int height = 0;
            std::string error;
            bool ok = false;
            if (watch.frame == XCB_NONE) {
                ok = read_window_clipped(c, watch.root, watch.root, &watch.shm, watch.bgrx, width, height,
                                         error);
            } else {
                const xcb_pixmap_t pixmap = xcb_generate_id(c);
                Reply<xcb_generic_error_t> named(
                    xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, watch.frame, pixmap)));
                if (named) return true;  // unmapped for now: no picture until it is shown again
                Reply<xcb_get_geometry_reply_t> geometry(
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
                if (geometry) {
                    width = geometry->width;
                    height = geometry->height;
                    ok = read_bgrx(c, pixmap, 0, 0, width, height, &watch.shm, watch.bgrx, error);
                }
                xcb_free_pixmap(c, pixmap);
            }
            if (ok && !stopping_.load()) {
                try {
                    on_frame_(watch.bgrx.data(), width, height);
                } catch (...) {
                    // the receiver drops that frame
                }
            }
            return true;
        };

        // Reads the events that arrived; marks the picture out of date on drawing, a map
        // or a new size, and `alive` false when the window is destroyed.
        bool dirty = false;
        bool alive = true;
        auto take_events = [&]() {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                Reply<xcb_generic_event_t> event(raw);
                const uint8_t type = raw->response_type & 0x7f;
                if (watch.damage && type == watch.damage_event + XCB_DAMAGE_NOTIFY) {
                    dirty = true;
                } else if (type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY) {
                    dirty = true;
                } else if (type == XCB_DESTROY_NOTIFY) {
                    alive = false;
                }
            }
        };
        // Everything drawn so far is in the frame about to be read; later drawing raises
        // a new notification.
        auto deliver_fresh = [&]() {
            if (watch.damage) xcb_damage_subtract(c, watch.damage, XCB_NONE, XCB_NONE);
            dirty = false;
            alive = deliver();
        };

        alive = deliver();
        while (alive && !stopping_.load() && !xcb_connection_has_error(c)) {
            take_events();
            if (!alive) break;
            if (on_demand_.load()) {
                if (const std::uint64_t request = pending_request()) {
                    // Drawing the server did before the request has raised its damage
                    // by the end of a round trip.
                    sync(c);
                    take_events();
                    if (alive && (dirty || watch.frame == XCB_NONE)) deliver_fresh();
                    answer(request);
                    continue;
                }
            } else if (dirty) {
                deliver_fresh();
                continue;
            }
            if (watch.frame == XCB_NONE && !on_demand_.load()) {
                if (!wait(xcb_get_file_descriptor(c), kScreenPeriodMs)) break;
                deliver_fresh();
            } else if (!wait(xcb_get_file_descriptor(c), -1)) {
                break;
            }
        }
        answer(pending_request());
        if (xcb_connection_has_error(c)) watch.shm.forget();
        if (stopping_.load()) return;
        if (!wait_unwatched(kRetryMs)) return;
    }
}

}  // namespace kestrow::platform::x11
