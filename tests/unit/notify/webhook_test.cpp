// The webhook: one POST of {"event", "text", "time"} to a local HTTP server, and every
// way it can fail (no answer, refused, an HTTP error, an address it must not use)
// ending in a warning that names the host only.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

#include "core/notify/webhook.h"
#include "tests/support/log_capture.h"
#include "tests/unit/notify/notify_test_support.h"

namespace kestrow::notify {
namespace {

using test::spin_until;

// What the server read of one request.
struct Request {
    QByteArray method;
    QByteArray path;  // with the query
    QByteArray content_type;
    QByteArray body;
};

// A one-request HTTP server on loopback. `answer` is sent once the whole request is
// in; an empty answer means the server never answers (the connection stays open).
class HttpServer {
  public:
    explicit HttpServer(QByteArray answer) : answer_(std::move(answer)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            socket_ = server_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, [this] { read(); });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    std::optional<Request> request;

  private:
    void read() {
        buffer_ += socket_->readAll();
        const auto end = buffer_.indexOf("\r\n\r\n");
        if (end < 0 || request) return;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        Request r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        int length = 0;
        for (const auto& raw : lines.mid(1)) {
            const auto line = raw.trimmed();
            const auto colon = line.indexOf(':');
            const auto name = line.left(colon).trimmed().toLower();
            const auto value = line.mid(colon + 1).trimmed();
            if (name == "content-type") r.content_type = value;
            if (name == "content-length") length = value.toInt();
        }
        if (buffer_.size() < end + 4 + length) return;
        r.body = buffer_.mid(end + 4, length);
        request = r;
        if (!answer_.isEmpty()) {
            socket_->write(answer_);
            socket_->flush();
        }
    }

    QByteArray answer_;
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QByteArray buffer_;
};

const QByteArray kOk = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

RunEndNotice a_notice() {
    return {QStringLiteral("target_found"), QStringLiteral("找到目标Buff: 移除2张所选卡牌"),
            QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30))};
}

// Posts one notice to `url` and waits for the post to end.
void post(const std::string& url, int timeout_ms = kWebhookTimeoutMs) {
    WebhookChannel channel([url] { return url; }, timeout_ms);
    channel.deliver(a_notice());
    ASSERT_TRUE(spin_until([&] { return channel.pending() == 0; }, timeout_ms + 10000));
}

TEST(Webhook, PostsTheNoticeAsJsonAndLogsTheHostOnly) {
    kestrow::test::LogCapture log;
    HttpServer server(kOk);
    const auto url =
        "http://operator:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/hook?token=t0ken";
    post(url);

    ASSERT_TRUE(server.request.has_value());
    EXPECT_EQ(server.request->method, "POST");
    EXPECT_EQ(server.request->path, "/hook?token=t0ken");
    EXPECT_EQ(server.request->content_type, "application/json");
    const QJsonObject body = QJsonDocument::fromJson(server.request->body).object();
    EXPECT_EQ(body.value("event").toString(), "target_found");
    EXPECT_EQ(body.value("text").toString(), QStringLiteral("找到目标Buff: 移除2张所选卡牌"));
    const QString time = body.value("time").toString();
    const QDateTime sent = QDateTime::fromString(time, Qt::ISODate);
    ASSERT_TRUE(sent.isValid()) << time.toStdString();
    EXPECT_EQ(sent.toUTC(), a_notice().time.toUTC());
    EXPECT_TRUE(time.startsWith("2026-12-15T10:20:30")) << time.toStdString();
    EXPECT_TRUE(time.endsWith('Z') || time.contains('+') || time.lastIndexOf('-') > 10) << time.toStdString();
    EXPECT_EQ(body.size(), 3);

    EXPECT_TRUE(log.contains("Webhook 通知已发送 (127.0.0.1)"));
    for (const char* secret : {"s3cret", "t0ken", "operator", "/hook"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST(Webhook, AServerThatNeverAnswersIsGivenUpAfterTheTimeOut) {
    kestrow::test::LogCapture log;
    HttpServer server(QByteArray{});
    post("http://127.0.0.1:" + std::to_string(server.port()) + "/hook?token=t0ken");
    EXPECT_TRUE(server.request.has_value());
    EXPECT_TRUE(log.contains("WARNING Webhook 通知发送失败 (127.0.0.1): 5 秒内无响应"));
    EXPECT_FALSE(log.contains("t0ken"));
}

TEST(Webhook, ARefusedConnectionIsAWarning) {
    kestrow::test::LogCapture log;
    quint16 closed_port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed_port = probe.serverPort();
    }
    post("http://127.0.0.1:" + std::to_string(closed_port) + "/hook");
    EXPECT_TRUE(log.contains("WARNING Webhook 通知发送失败 (127.0.0.1): ConnectionRefusedError"));
}

TEST(Webhook, AnHttpErrorStatusIsAWarning) {
    kestrow::test::LogCapture log;
    HttpServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    post("http://127.0.0.1:" + std::to_string(server.port()) + "/hook");
    EXPECT_TRUE(log.contains("WARNING Webhook 通知发送失败 (127.0.0.1): HTTP 500"));
}

struct RefusedCase {
    const char* name;
    const char* url;
    bool warns;
    const char* why = "";  // the reason the warning gives
};

class RefusedUrls : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedUrls, NothingIsSent) {
    const auto& c = GetParam();
    kestrow::test::LogCapture log;
    WebhookChannel channel([&] { return std::string(c.url); });
    channel.deliver(a_notice());
    EXPECT_EQ(channel.pending(), 0);
    EXPECT_EQ(log.contains("WARNING Webhook 地址无效（"), c.warns);
    if (c.warns) EXPECT_TRUE(log.contains("WARNING Webhook 地址无效（" + std::string(c.why) + "），已忽略"));
    EXPECT_FALSE(log.contains("s3cret"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedUrls,
                         testing::Values(RefusedCase{"empty_means_no_webhook", "", false},
                                         RefusedCase{"blanks_mean_no_webhook", "   ", false},
                                         RefusedCase{"ftp", "ftp://user:s3cret@example.org/hook", true,
                                                     "只接受 http:// 或 https:// 开头的地址"},
                                         RefusedCase{"file", "file:///etc/s3cret", true,
                                                     "只接受 http:// 或 https:// 开头的地址"},
                                         RefusedCase{"no_scheme", "example.org/s3cret", true,
                                                     "只接受 http:// 或 https:// 开头的地址"},
                                         RefusedCase{"no_host", "http:///s3cret", true, "地址中没有主机名"},
                                         RefusedCase{"javascript", "javascript:alert('s3cret')", true,
                                                     "只接受 http:// 或 https:// 开头的地址"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the test send ----

TEST(WebhookTest, AnswersWithTheStatusAndTheHeadOfTheReply) {
    kestrow::test::LogCapture log;
    HttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/hook?token=t0ken";
    WebhookChannel channel([url] { return url; });
    channel.set_preset_source([] { return std::string("dingtalk"); });
    QString answer;
    channel.deliver_test(a_notice(), [&](const QString& a) { answer = a; });
    ASSERT_TRUE(spin_until([&] { return !answer.isEmpty(); }));
    EXPECT_EQ(answer, QStringLiteral("HTTP 200 {\"ok\":true}"));
    ASSERT_TRUE(server.request.has_value());
    const QJsonObject body = QJsonDocument::fromJson(server.request->body).object();
    EXPECT_EQ(body.value("msgtype").toString(), "text");
    EXPECT_FALSE(answer.contains("t0ken"));
    EXPECT_FALSE(log.contains("t0ken"));
}

TEST(WebhookTest, AnswersWithTheFailureAndWithoutAnAddressSaysSo) {
    HttpServer server("HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\nConnection: close\r\n\r\nbad token");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    WebhookChannel channel([url] { return url; });
    QString answer;
    channel.deliver_test(a_notice(), [&](const QString& a) { answer = a; });
    ASSERT_TRUE(spin_until([&] { return !answer.isEmpty(); }));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("失败: HTTP 403"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("bad token")));

    WebhookChannel none([] { return std::string(); });
    QString nothing;
    none.deliver_test(a_notice(), [&](const QString& a) { nothing = a; });
    EXPECT_EQ(nothing, QStringLiteral("未设置可用的地址"));
}

}  // namespace
}  // namespace kestrow::notify
