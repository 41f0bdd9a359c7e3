/*
 * Turns a run-end notice into a Notify method call and sends it asynchronously. deliver returns
 * before the answer arrives; a watcher that outlives it handles the reply through the thread's
 * event loop, logs an error and deletes itself.
 */
#include "core/notify/dbus_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "core/log/log.h"

namespace kestrow::notify {

namespace {

constexpr int kServerDecidesExpiry = -1;

QDBusConnection bus_at(const QString& address) {
    if (address.isEmpty()) return QDBusConnection::sessionBus();
    // Qt keeps connections by name, so deriving the name from the address lets later notices reuse
    // the connection and keeps different addresses apart.
    return QDBusConnection::connectToBus(address, QStringLiteral("kestrow-notify:") + address);
}

}  // namespace

DbusNotification::DbusNotification(QString bus_address) : bus_address_(std::move(bus_address)) {}

void DbusNotification::deliver(const RunEndNotice& notice) {
    // The bus is looked up at each notice, not at start: a session bus that comes up
    // after Kestrow (a desktop session started late) is still used.
    QDBusConnection bus = bus_at(bus_address_);
    if (!bus.isConnected()) {
        log_warning("桌面通知不可用：没有 D-Bus 会话总线");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Order and types must match Notify's D-Bus signature: 0u goes out as the unsigned id of a
    // notification to replace, where 0 means a new one, and the expiry as a signed int.
    call << QStringLiteral("Kestrow") << 0u << QString() << notice_title(notice.event) << notice.text
         << QStringList() << QVariantMap() << kServerDecidesExpiry;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher has no parent, so this handler must free it. deleteLater is used because the
    // watcher is still emitting its signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) log_warning("桌面通知发送失败: {}", reply.error().name().toStdString());
        w->deleteLater();
    });
}

}  // namespace kestrow::notify
