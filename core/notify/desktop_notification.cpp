/*
 * Picks the desktop channel at build time: with KESTROW_HAVE_DBUS defined the icon goes unused,
 * otherwise the tray channel receives it.
 */
#include "core/notify/desktop_notification.h"

#include "core/notify/tray_notification.h"
#ifdef KESTROW_HAVE_DBUS
#include "core/notify/dbus_notification.h"
#endif

namespace kestrow::notify {

std::unique_ptr<NotificationChannel> make_desktop_notification([[maybe_unused]] const QIcon& icon) {
#ifdef KESTROW_HAVE_DBUS
    return std::make_unique<DbusNotification>();
#else
    return std::make_unique<TrayNotification>(icon);
#endif
}

}  // namespace kestrow::notify
