#pragma once

#include <QIcon>

#include <memory>

#include "core/notify/notification_channel.h"

namespace kestrow::notify {

// The desktop notification of this platform: the freedesktop service on D-Bus where
// Qt has D-Bus (Linux), the tray elsewhere (Windows).
std::unique_ptr<NotificationChannel> make_desktop_notification(const QIcon& icon);

}  // namespace kestrow::notify
