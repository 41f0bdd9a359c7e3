// The status page's server over real HTTP on loopback: every endpoint refuses a
// request without the right token, serves with it, acts on the window's hooks, and a
// second server of the same program folder is refused.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include "core/status/status_server.h"
#include "tests/support/temp_dir.h"

namespace kestrow::status {
namespace {

const QByteArray kToken = "0123456789abcdef0123456789abcdef";

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray type;
};

Answer ask(quint16 port, const QByteArray& method, const QString& path, const QByteArray& header_token = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    if (!header_token.isEmpty()) request.setRawHeader("X-Kestrow-Token", header_token);
    QNetworkReply* reply = network.sendCustomRequest(request, method);
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
             reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    reply->deleteLater();
    return a;
}

struct Served {
    test::TempDir folder;
    int starts = 0, pauses = 0, stops = 0;
    StatusServer server{hooks()};

    StatusHooks hooks() {
        StatusHooks h;
        h.status = [] { return QJsonObject{{"state", "stopped"}}; };
        h.history = [] { return QJsonObject{{"hours", 24}}; };
        h.frame_png = [] { return QByteArray(); };
        h.log_tail = [](int n) { return QStringList{QStringLiteral("第 %1 行").arg(n)}; };
        h.start = [this] { ++starts; };
        h.pause = [this] { ++pauses; };
        h.stop = [this] { ++stops; };
        return h;
    }
};

TEST(StatusToken, ComparedWholeAndNeverEmpty) {
    struct Row {
        QByteArray a, b;
        bool same;
    };
    const Row rows[] = {{kToken, kToken, true},
                        {kToken, kToken.left(31), false},
                        {kToken.left(31), kToken, false},
                        {kToken, "1" + kToken.mid(1), false},
                        {"", "", false},
                        {kToken, kToken + "0", false}};
    for (const Row& r : rows)
        EXPECT_EQ(same_token(r.a, r.b), r.same) << r.a.toStdString() << " / " << r.b.toStdString();
    const QByteArray one = generate_token(), two = generate_token();
    EXPECT_EQ(one.size(), 32);
    EXPECT_NE(one, two);
}

TEST(StatusServer, EveryEndpointNeedsTheToken) {
    if (!StatusServer::available()) GTEST_SKIP() << "built without the status page";
    Served s;
    QString error;
    ASSERT_TRUE(s.server.start("127.0.0.1", 0, kToken, s.folder.path(), &error)) << error.toStdString();
    const quint16 port = s.server.port();
    for (const char* path : {"/", "/api/status", "/api/history", "/api/frame.png", "/api/log"}) {
        EXPECT_EQ(ask(port, "GET", path).status, 401) << path;
        EXPECT_EQ(ask(port, "GET", QString(path) + "?token=wrong").status, 401) << path;
        EXPECT_EQ(ask(port, "GET", path, "wrong").status, 401) << path;
    }
    for (const char* path : {"/api/start", "/api/pause", "/api/stop"})
        EXPECT_EQ(ask(port, "POST", path).status, 401) << path;
    EXPECT_EQ(s.starts + s.pauses + s.stops, 0);
    EXPECT_TRUE(ask(port, "GET", "/api/status").body.contains("令牌错误"));
}

TEST(StatusServer, WithTheTokenItServesAndActs) {
    if (!StatusServer::available()) GTEST_SKIP() << "built without the status page";
    Served s;
    ASSERT_TRUE(s.server.start("127.0.0.1", 0, kToken, s.folder.path(), nullptr));
    const quint16 port = s.server.port();
    const Answer page = ask(port, "GET", "/?token=" + kToken);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.type.startsWith("text/html"));
    EXPECT_TRUE(page.body.contains("Kestrow 运行状态"));
    EXPECT_EQ(QJsonDocument::fromJson(ask(port, "GET", "/api/status", kToken).body).object().value("state"),
              "stopped");
    EXPECT_EQ(QJsonDocument::fromJson(ask(port, "GET", "/api/log?lines=5000", kToken).body)
                  .object()
                  .value("lines")
                  .toArray()
                  .first()
                  .toString(),
              QStringLiteral("第 1000 行"))
        << "the tail is capped";
    EXPECT_EQ(ask(port, "GET", "/api/frame.png", kToken).status, 404) << "no frame yet";
    EXPECT_EQ(ask(port, "POST", "/api/start", kToken).status, 200);
    EXPECT_EQ(ask(port, "POST", "/api/pause?token=" + kToken).status, 200);
    EXPECT_EQ(ask(port, "POST", "/api/stop", kToken).status, 200);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(s.pauses, 1);
    EXPECT_EQ(s.stops, 1);
    // Reading is not acting: a GET of an action is not routed.
    EXPECT_NE(ask(port, "GET", "/api/stop", kToken).status, 200);
    EXPECT_EQ(s.stops, 1);
}

TEST(StatusServer, OneInstancePerProgramFolderAndClearRefusals) {
    if (!StatusServer::available()) GTEST_SKIP() << "built without the status page";
    Served first;
    ASSERT_TRUE(first.server.start("127.0.0.1", 0, kToken, first.folder.path(), nullptr));
    StatusServer second(StatusHooks{});
    QString error;
    EXPECT_FALSE(second.start("127.0.0.1", 0, kToken, first.folder.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("另一个"))) << error.toStdString();
    // Another folder (another unit of a farm) serves on a port of its own.
    test::TempDir other;
    EXPECT_TRUE(second.start("127.0.0.1", 0, kToken, other.path(), &error)) << error.toStdString();
    EXPECT_NE(second.port(), first.server.port());
    // The port of the first is taken.
    StatusServer third(StatusHooks{});
    test::TempDir third_folder;
    EXPECT_FALSE(third.start("127.0.0.1", first.server.port(), kToken, third_folder.path(), &error));
    EXPECT_FALSE(third.start("localhost:80", 0, kToken, third_folder.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("不是 IP 地址")));
    EXPECT_FALSE(third.start("127.0.0.1", 0, "short", third_folder.path(), &error));
    // Stopped, the folder is free again.
    first.server.stop();
    StatusServer fourth(StatusHooks{});
    EXPECT_TRUE(fourth.start("127.0.0.1", 0, kToken, first.folder.path(), &error)) << error.toStdString();
}

}  // namespace
}  // namespace kestrow::status
