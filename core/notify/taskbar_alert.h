#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "core/notify/notification_channel.h"

namespace kestrow::notify {

// Flashes the window's taskbar entry (QApplication::alert) until the operator
// looks at the window: a run that ended unattended is noticed from across the room.
class TaskbarAlert : public NotificationChannel {
  public:
    using AlertFunction = std::function<void(QWidget*)>;

    // `alert` replaces QApplication::alert (tests).
    explicit TaskbarAlert(QWidget* window, AlertFunction alert = {});
    void deliver(const RunEndNotice& notice) override;
    QString channel_name() const override { return QStringLiteral("任务栏闪烁"); }
    void set_alert_function(AlertFunction alert) { alert_ = std::move(alert); }

  private:
    QPointer<QWidget> window_;
    AlertFunction alert_;
};

}  // namespace kestrow::notify
