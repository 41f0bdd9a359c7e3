/*
 * Shows a run's end as a balloon from a tray icon built at the first notice that can be shown and
 * kept for later ones; where the system has no tray or no tray messages, the notice ends as a
 * warning in the log.
 */
#include "core/notify/tray_notification.h"

#include <QSystemTrayIcon>

#include "core/log/log.h"

namespace kestrow::notify {

namespace {
constexpr int kBalloonMs = 10000;
}

TrayNotification::TrayNotification(const QIcon& icon) : icon_(icon) {}

// Defined here because unique_ptr must see the whole QSystemTrayIcon to delete it, and the header
// just forward-declares it.
TrayNotification::~TrayNotification() = default;

void TrayNotification::deliver(const RunEndNotice& notice) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        log_warning("桌面通知不可用：系统没有托盘");
        return;
    }
    if (!tray_) {
        // A message needs a visible icon; the window's icon keeps it recognisable.
        tray_ = std::make_unique<QSystemTrayIcon>(icon_);
        tray_->setToolTip(QStringLiteral("Kestrow"));
    }
    tray_->show();
    tray_->showMessage(notice_title(notice.event), notice.text, QSystemTrayIcon::Information, kBalloonMs);
}

}  // namespace kestrow::notify
