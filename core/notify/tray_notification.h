#pragma once

#include <QIcon>

#include <memory>

#include "core/notify/notification_channel.h"

class QSystemTrayIcon;

namespace kestrow::notify {

// The desktop notification where there is no freedesktop notification service
// (Windows): a balloon of a tray icon that shows only while a message is up.
class TrayNotification : public NotificationChannel {
  public:
    explicit TrayNotification(const QIcon& icon);
    ~TrayNotification() override;
    void deliver(const RunEndNotice& notice) override;
    QString channel_name() const override { return QStringLiteral("桌面通知"); }

  private:
    QIcon icon_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace kestrow::notify
