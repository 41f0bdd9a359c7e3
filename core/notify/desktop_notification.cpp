#include "core/notify/desktop_notification.h"

#include "core/notify/tray_notification.h"
#ifdef KESTROW_HAVE_DBUS
#include "core/notify/dbus_notification.h"
#endif

namespace kestrow::notify {

// KESTROW_HAVE_DBUS is the build's feature switch (set in CMakeLists.txt where Qt's D-Bus
// module exists), not a test of the system: both channels are Qt classes, which the OS
// layer's standard-library-only headers cannot name, so the choice stays here.

std::unique_ptr<NotificationChannel> make_desktop_notification([[maybe_unused]] const QIcon& icon) {
#ifdef KESTROW_HAVE_DBUS
    return std::make_unique<DbusNotification>();
#else
    return std::make_unique<TrayNotification>(icon);
#endif
}

}  // namespace kestrow::notify
