// The desktop notification on Linux against a private session bus (a dbus-daemon of
// the test's own) on which a small service stands in for the desktop's notification
// server and records each call.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "core/notify/dbus_notification.h"
#include "tests/support/log_capture.h"
#include "tests/unit/notify/notify_test_support.h"

namespace kestrow::notify {

// The freedesktop notification server's one method that Kestrow calls.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Call {
        QString app_name;
        uint replaces_id;
        QString summary;
        QString body;
        int expire_timeout;
    };
    std::optional<Call> call;

  public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& /*app_icon*/,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int expire_timeout) {
        call = Call{app_name, replaces_id, summary, body, expire_timeout};
        return 7;
    }
};

namespace {

using test::spin_until;

// A session bus of the test's own, ended with the test.
class PrivateBus : public testing::Test {
  protected:
    void SetUp() override {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon cannot start here";
        ASSERT_TRUE(spin_until([&] { return daemon_.canReadLine() || daemon_.waitForReadyRead(50); }, 10000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    // Puts the stand-in server on the bus under the service's well-known name.
    void serve(NotificationServer& server) {
        auto bus = QDBusConnection::connectToBus(address_, QStringLiteral("notification-server"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    QProcess daemon_;
    QString address_;
};

TEST_F(PrivateBus, NotifyReachesTheNotificationServer) {
    NotificationServer server;
    serve(server);
    kestrow::test::LogCapture log;
    DbusNotification channel(address_);
    channel.deliver({QStringLiteral("stuck"), QStringLiteral("画面 180 秒无变化，已停止运行"),
                     QDateTime::currentDateTime()});
    ASSERT_TRUE(spin_until([&] { return server.call.has_value(); }));
    EXPECT_EQ(server.call->app_name, "Kestrow");
    EXPECT_EQ(server.call->replaces_id, 0u);
    EXPECT_EQ(server.call->summary, QStringLiteral("Kestrow: 运行卡住，已停止"));
    EXPECT_EQ(server.call->body, QStringLiteral("画面 180 秒无变化，已停止运行"));
    EXPECT_EQ(server.call->expire_timeout, -1);
    spin_until([] { return false; }, 100);  // the answer, which must not be a failure
    EXPECT_FALSE(log.contains("WARNING"));
}

TEST_F(PrivateBus, NoNotificationServerIsAWarning) {
    kestrow::test::LogCapture log;
    DbusNotification channel(address_);
    channel.deliver({QStringLiteral("start_failed"), QStringLiteral("缺少配置 game.resolution"),
                     QDateTime::currentDateTime()});
    ASSERT_TRUE(spin_until([&] { return log.contains("WARNING 桌面通知发送失败"); }));
    EXPECT_TRUE(log.contains("org.freedesktop.DBus.Error.ServiceUnknown"));
}

TEST(DbusNotification, NoBusIsAWarning) {
    kestrow::test::LogCapture log;
    DbusNotification channel(QStringLiteral("unix:path=/nonexistent/kestrow-test-bus"));
    channel.deliver({QStringLiteral("stuck"), QStringLiteral("x"), QDateTime::currentDateTime()});
    EXPECT_TRUE(log.contains("WARNING 桌面通知不可用：没有 D-Bus 会话总线"));
}

}  // namespace
}  // namespace kestrow::notify

#include "dbus_notification_test.moc"
