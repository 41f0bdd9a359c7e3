#pragma once

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

// RAII owners for XCB connections and replies.
namespace kestrow::platform::x11 {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection to $DISPLAY and its default screen number; null when it cannot be opened.
Connection connect_display(int* screen_number = nullptr);

// The root window of screen `screen_number`, or XCB_NONE.
xcb_window_t root_of(xcb_connection_t* connection, int screen_number);

// The child of the root that contains `window` (its window manager frame, or the window
// itself when unframed); XCB_NONE when the window is gone.
xcb_window_t top_level_of(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

// One lazily opened connection with its root, for the primitives that need one. A
// connection the server has closed (the server restarted, the client was killed) is
// replaced by a new one at the next `get`, so one lost connection does not make every
// later call fail.
class SharedConnection {
  public:
    // Null when there is no display.
    xcb_connection_t* get();
    xcb_window_t root() const { return root_; }
    // Counts the connections opened; what was made on an earlier one is gone.
    unsigned generation() const { return generation_; }

  private:
    Connection connection_;
    xcb_window_t root_ = XCB_NONE;
    unsigned generation_ = 0;
    bool warned_ = false;
};

}  // namespace kestrow::platform::x11
