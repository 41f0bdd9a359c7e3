#include "core/platform/x11/x11_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/log/log.h"

namespace kestrow::platform::x11 {

Connection connect_display(int* screen_number) {
    int screen = 0;
    Connection connection(xcb_connect(nullptr, &screen));
    if (!connection || xcb_connection_has_error(connection.get())) return nullptr;
    if (screen_number) *screen_number = screen;
    return connection;
}

xcb_window_t root_of(xcb_connection_t* connection, int screen_number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == screen_number) return it.data->root;
    }
    return XCB_NONE;
}

xcb_window_t top_level_of(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_window_t current = window;
    for (int guard = 0; guard < 16; ++guard) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree) return XCB_NONE;
        if (tree->parent == root || tree->parent == XCB_NONE) return current;
        current = tree->parent;
    }
    return current;
}

xcb_connection_t* SharedConnection::get() {
    if (connection_) {
        // A closed socket shows only when read; reading here finds a server that went away
        // before this call rather than during it. Nothing is listened for on this
        // connection, so what is read is at most stray errors.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get()))
            std::free(event);
    }
    if (connection_ && xcb_connection_has_error(connection_.get())) {
        log_warning("X11: the connection to the display was lost; opening a new one");
        connection_.reset();
    }
    if (!connection_) {
        int screen = 0;
        connection_ = connect_display(&screen);
        if (!connection_) {
            if (!warned_) log_warning("X11: cannot open the display");
            warned_ = true;
            return nullptr;
        }
        warned_ = false;
        root_ = root_of(connection_.get(), screen);
        ++generation_;
    }
    return connection_.get();
}

X11Windows::X11Windows() = default;

xcb_connection_t* X11Windows::connection() {
    // Callers hold mutex_.
    const unsigned before = connection_.generation();
    xcb_connection_t* c = connection_.get();
    if (c && connection_.generation() != before) {
        // Atoms are the server's: a new connection may be to a server that numbers them anew.
        root_ = connection_.root();
        wm_state_ = atom(c, "WM_STATE");
        net_wm_name_ = atom(c, "_NET_WM_NAME");
        utf8_string_ = atom(c, "UTF8_STRING");
    }
    return c;
}

xcb_atom_t X11Windows::atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

bool X11Windows::has_wm_state(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wm_state_, XCB_ATOM_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_NONE;
}

// The descendant carrying WM_STATE (breadth-first, a few levels deep), or XCB_NONE.
xcb_window_t X11Windows::find_client(xcb_connection_t* c, xcb_window_t window, int depth) {
    if (has_wm_state(c, window)) return window;
    if (depth <= 0) return XCB_NONE;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) {
        if (xcb_window_t found = find_client(c, children[i], depth - 1)) return found;
    }
    return XCB_NONE;
}

bool X11Windows::viewable(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Root children top-most first, each replaced by its client window when a window manager
// frames it. Visibility is the frame's (a framed client may be mapped inside an unmapped frame).
std::vector<X11Windows::Client> X11Windows::top_level_clients(xcb_connection_t* c) {
    std::vector<Client> result;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree) return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) {
        xcb_window_t client = find_client(c, children[i], 3);
        if (client == XCB_NONE) client = children[i];
        result.push_back({client, viewable(c, children[i]) && viewable(c, client)});
    }
    return result;
}

std::string X11Windows::title_of(xcb_connection_t* c, xcb_window_t window) {
    for (auto [property, type] : {std::pair{net_wm_name_, utf8_string_},
                                  std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_ANY)}}) {
        if (property == XCB_NONE) continue;
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
        if (!reply || reply->format != 8) continue;
        const int length = xcb_get_property_value_length(reply.get());
        if (length <= 0) continue;
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<size_t>(length));
    }
    return {};
}

xcb_window_t X11Windows::frame_of(xcb_connection_t* c, xcb_window_t window) {
    return top_level_of(c, root_, window);
}

std::vector<TopWindow> X11Windows::enum_top_windows() {
    std::lock_guard lock(mutex_);
    std::vector<TopWindow> result;
    xcb_connection_t* c = connection();
    if (!c) return result;
    for (const Client& client : top_level_clients(c)) {
        if (!client.viewable) continue;
        std::string title = title_of(c, client.window);
        if (!title.empty()) result.push_back({client.window, std::move(title)});
    }
    return result;
}

std::string X11Windows::window_title(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return {};
    return title_of(c, static_cast<xcb_window_t>(hwnd));
}

// WM_CLASS holds two NUL-terminated strings, the instance name and the class name.
std::string X11Windows::window_class(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return {};
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, static_cast<xcb_window_t>(hwnd), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply || reply->format != 8) return {};
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return {};
    const std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            static_cast<size_t>(length));
    const auto nul = value.find('\0');
    if (nul == std::string::npos) return {};
    std::string name = value.substr(nul + 1);
    if (const auto end = name.find('\0'); end != std::string::npos) name.resize(end);
    return name;
}

WindowHandle X11Windows::find_window(std::string_view title) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || title.empty()) return 0;
    for (const Client& client : top_level_clients(c)) {
        if (title_of(c, client.window) == title) return client.window;
    }
    return 0;
}

bool X11Windows::is_window(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(hwnd)), nullptr));
    return attributes != nullptr;
}

// The outer rectangle of the window's top-level frame where the server has it, mapped or not.
std::optional<Rect> X11Windows::frame_rect(xcb_connection_t* c, xcb_window_t window) {
    const xcb_window_t frame = frame_of(c, window);
    if (frame == XCB_NONE) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, frame, root_, 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    const int border = geometry->border_width;
    return Rect{origin->dst_x - border, origin->dst_y - border, origin->dst_x + geometry->width + border,
                origin->dst_y + geometry->height + border};
}

// An unmapped (iconified) window, or one inside an unmapped frame, shows nothing: it is what a
// minimised window is on Windows.
bool X11Windows::minimised(xcb_connection_t* c, xcb_window_t window) {
    if (!viewable(c, window)) return true;
    const xcb_window_t frame = frame_of(c, window);
    return frame != XCB_NONE && frame != window && !viewable(c, frame);
}

// What to add to the server's screen positions of a window so that a minimised one reads as
// parked far off-screen, at the same size, as Windows reports it. Zero for a shown window.
std::optional<Point> X11Windows::parking_offset(xcb_connection_t* c, xcb_window_t window) {
    if (!minimised(c, window)) return Point{0, 0};
    const auto rect = frame_rect(c, window);
    if (!rect) return std::nullopt;
    return Point{kMinimisedOrigin - rect->left, kMinimisedOrigin - rect->top};
}

std::optional<Rect> X11Windows::window_rect(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(hwnd);
    auto rect = frame_rect(c, window);
    if (!rect) return std::nullopt;
    if (minimised(c, window)) {
        // Same size, moved so its top-left corner sits at the parking spot; any crop of the
        // desktop at that place is empty.
        const int width = rect->width();
        const int height = rect->height();
        return Rect{kMinimisedOrigin, kMinimisedOrigin, kMinimisedOrigin + width, kMinimisedOrigin + height};
    }
    return rect;
}

std::optional<Size> X11Windows::client_size(WindowHandle hwnd) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(hwnd);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    if (minimised(c, window)) return Size{0, 0};
    return Size{geometry->width, geometry->height};
}

// The window's client origin on the screen: where the server has it for a shown window, moved
// with the parked rectangle for a minimised one. Points are added in int, so far-off points
// never wrap around X's 16-bit coordinates.
std::optional<Point> X11Windows::client_origin(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root_, 0, 0), nullptr));
    if (!reply) return std::nullopt;
    const auto offset = parking_offset(c, window);
    if (!offset) return std::nullopt;
    return Point{reply->dst_x + offset->x, reply->dst_y + offset->y};
}

std::optional<Point> X11Windows::client_to_screen(WindowHandle hwnd, Point client) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return std::nullopt;
    const auto origin = client_origin(c, static_cast<xcb_window_t>(hwnd));
    if (!origin) return std::nullopt;
    return Point{origin->x + client.x, origin->y + client.y};
}

std::optional<Point> X11Windows::screen_to_client(WindowHandle hwnd, Point screen) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || hwnd == 0) return std::nullopt;
    const auto origin = client_origin(c, static_cast<xcb_window_t>(hwnd));
    if (!origin) return std::nullopt;
    return Point{screen.x - origin->x, screen.y - origin->y};
}

// X has no disabled or transparent windows; unmapped children are never reported by
// TranslateCoordinates, which is what skipping invisible ones asks for.
WindowHandle X11Windows::child_window_from_point(WindowHandle parent, Point client, unsigned /*flags*/) {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection();
    if (!c || parent == 0) return 0;
    auto window = static_cast<xcb_window_t>(parent);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry || client.x < 0 || client.y < 0 || client.x >= geometry->width ||
        client.y >= geometry->height) {
        return 0;
    }
    Point point = client;
    for (int guard = 0; guard < 32; ++guard) {
        Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
            c,
            xcb_translate_coordinates(c, window, window, static_cast<int16_t>(point.x),
                                      static_cast<int16_t>(point.y)),
            nullptr));
        if (!reply || reply->child == XCB_NONE) break;
        Reply<xcb_translate_coordinates_reply_t> inner(xcb_translate_coordinates_reply(
            c,
            xcb_translate_coordinates(c, window, reply->child, static_cast<int16_t>(point.x),
                                      static_cast<int16_t>(point.y)),
            nullptr));
        if (!inner) break;
        window = reply->child;
        point = Point{inner->dst_x, inner->dst_y};
    }
    return window;
}

}  // namespace kestrow::platform::x11
