#pragma once

#include <QString>

#include "core/notify/notification_channel.h"

namespace kestrow::notify {

// The desktop notification on Linux: org.freedesktop.Notifications.Notify on the
// session bus, sent without waiting for the answer. The bus is the session's unless
// an address is given (tests run a private bus).
class DbusNotification : public NotificationChannel {
  public:
    explicit DbusNotification(QString bus_address = {});
    void deliver(const RunEndNotice& notice) override;
    QString channel_name() const override { return QStringLiteral("桌面通知"); }

  private:
    QString bus_address_;
};

}  // namespace kestrow::notify
