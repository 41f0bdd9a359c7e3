/*
 * Keeps the screen from blanking while a caller requires the system or display, using
 * Windows-style execution state flags. set_thread_execution_state calls take() or release(), which
 * manage two independent holds: an X screen saver suspend and a D-Bus inhibit cookie. Both helpers
 * expect mutex_ to be held already.
 */
#include "core/platform/x11/x11_power.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include <xcb/screensaver.h>

#include "core/log/log.h"

namespace kestrow::platform::x11 {

namespace {

// Serves as both the bus name and the interface name in the calls below.
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

// Suspends the screen saver (and DPMS) for as long as `connection` stays open.
bool suspend_screensaver(xcb_connection_t* connection, bool suspend) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) return false;
    xcb_void_cookie_t cookie = xcb_screensaver_suspend_checked(connection, suspend ? 1 : 0);
    Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return error == nullptr;
}

// D-Bus needs the Qt application object for its own thread; without one we skip it.
bool session_bus_usable() {
    return QCoreApplication::instance() != nullptr && QDBusConnection::sessionBus().isConnected();
}

}  // namespace

X11Power::X11Power() = default;

X11Power::~X11Power() {
    std::lock_guard lock(mutex_);
    release();
}

// Returns the previously stored state, or 0 with that state unchanged when neither hold could be
// obtained.
std::uint32_t X11Power::set_thread_execution_state(std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    const bool wants = (flags & (kEsSystemRequired | kEsDisplayRequired)) != 0;
    const std::uint32_t previous = state_;
    if (wants) {
        if (!take()) return 0;
    } else if (flags & kEsContinuous) {
        release();
    }
    // Only a continuous request is remembered and reported as the previous state by later calls.
    if (flags & kEsContinuous) state_ = flags;
    return previous;
}

// One hold is enough for success. A hold already in place is kept rather than stacked, and a
// missing one is tried again on each call.
bool X11Power::take() {
    if (!suspend_connection_) {
        int screen = 0;
        Connection connection = connect_display(&screen);
        // Stored only once the suspend is accepted, so a non-null suspend_connection_ means that
        // hold is active.
        if (connection && suspend_screensaver(connection.get(), true))
            suspend_connection_ = std::move(connection);
    }
    if (!inhibited_ && session_bus_usable()) {
        QDBusInterface screensaver(kService, kPath, kService, QDBusConnection::sessionBus());
        QDBusReply<uint> reply =
            screensaver.call("Inhibit", QStringLiteral("kestrow"), QStringLiteral("automation run"));
        if (reply.isValid()) {
            inhibit_cookie_ = reply.value();
            inhibited_ = true;
        }
    }
    return suspend_connection_ != nullptr || inhibited_;
}

void X11Power::release() {
    if (suspend_connection_) {
        suspend_screensaver(suspend_connection_.get(), false);
        suspend_connection_.reset();
    }
    if (inhibited_) {
        if (session_bus_usable()) {
            QDBusInterface screensaver(kService, kPath, kService, QDBusConnection::sessionBus());
            screensaver.call("UnInhibit", inhibit_cookie_);
        }
        // Cleared even when the bus is gone, so the next take() asks for a new cookie.
        inhibited_ = false;
    }
}

}  // namespace kestrow::platform::x11
