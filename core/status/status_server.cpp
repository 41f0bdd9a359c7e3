#include "core/status/status_server.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QLockFile>
#include <QTcpServer>

#include "core/config/paths.h"
#include "core/status/status_page_html.h"

namespace kestrow::status {

namespace {

using Status = QHttpServerResponse::StatusCode;

QHttpServerResponse refused() {
    return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), QStringLiteral("令牌错误")}},
                               Status::Unauthorized);
}

}  // namespace

struct StatusServer::Impl {
    QHttpServer http;
    std::unique_ptr<QLockFile> lock;
    QByteArray token;

    bool allowed(const QHttpServerRequest& req) const {
        QByteArray given = req.value("X-Kestrow-Token");
        if (given.isEmpty()) given = req.query().queryItemValue(QStringLiteral("token")).toUtf8();
        return same_token(given, token);
    }
};

StatusServer::StatusServer(StatusHooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

StatusServer::~StatusServer() {
    stop();
}

bool StatusServer::available() {
    return true;
}

bool StatusServer::running() const {
    return impl_ != nullptr;
}

bool StatusServer::start(const QString& address, quint16 port, const QByteArray& token,
                         const std::filesystem::path& folder, QString* error) {
    stop();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QHostAddress host;
    if (!host.setAddress(address)) return fail(QStringLiteral("监听地址 %1 不是 IP 地址").arg(address));
    if (token.size() < 16) return fail(QStringLiteral("访问令牌太短"));

    auto impl = std::make_unique<Impl>();
    impl->token = token;
    impl->lock =
        std::make_unique<QLockFile>(QString::fromStdString(path_to_utf8(folder / "status_page.lock")));
    impl->lock->setStaleLockTime(0);  // a lock whose program is gone is taken over
    if (!impl->lock->tryLock(0)) return fail(QStringLiteral("同一程序文件夹的另一个 Kestrow 已在提供状态页"));

    Impl* self = impl.get();
    const auto guarded = [self](auto handler) {
        return [self, handler](const QHttpServerRequest& req) {
            if (!self->allowed(req)) return refused();
            return handler(req);
        };
    };
    using Method = QHttpServerRequest::Method;
    self->http.route(QStringLiteral("/"), Method::Get, guarded([](const QHttpServerRequest&) {
                         return QHttpServerResponse("text/html; charset=utf-8", status_page_html());
                     }));
    self->http.route(QStringLiteral("/api/status"), Method::Get, guarded([this](const QHttpServerRequest&) {
                         return QHttpServerResponse(hooks_.status ? hooks_.status() : QJsonObject());
                     }));
    self->http.route(QStringLiteral("/api/history"), Method::Get, guarded([this](const QHttpServerRequest&) {
                         return QHttpServerResponse(hooks_.history ? hooks_.history() : QJsonObject());
                     }));
    self->http.route(QStringLiteral("/api/frame.png"), Method::Get,
                     guarded([this](const QHttpServerRequest&) {
                         const QByteArray png = hooks_.frame_png ? hooks_.frame_png() : QByteArray();
                         if (png.isEmpty()) return QHttpServerResponse(Status::NotFound);
                         return QHttpServerResponse("image/png", png);
                     }));
    self->http.route(QStringLiteral("/api/log"), Method::Get, guarded([this](const QHttpServerRequest& req) {
                         bool ok = false;
                         int lines = req.query().queryItemValue(QStringLiteral("lines")).toInt(&ok);
                         if (!ok || lines <= 0) lines = 100;
                         lines = std::min(lines, 1000);
                         const QStringList tail = hooks_.log_tail ? hooks_.log_tail(lines) : QStringList();
                         return QHttpServerResponse(
                             QJsonObject{{QStringLiteral("lines"), QJsonArray::fromStringList(tail)}});
                     }));
    const auto action = [this, guarded](const char* path, std::function<void()>* hook) {
        impl_->http.route(QString::fromLatin1(path), Method::Post,
                          guarded([this, hook](const QHttpServerRequest&) {
                              if (*hook) (*hook)();
                              return QHttpServerResponse(hooks_.status ? hooks_.status() : QJsonObject());
                          }));
    };
    // The pages of other sites cannot post here: without the token every request is
    // refused, and the token is never in a page of theirs.
    self->http.afterRequest([](QHttpServerResponse&& response) {
        response.addHeader("Cache-Control", "no-store");
        response.addHeader("X-Content-Type-Options", "nosniff");
        response.addHeader("Referrer-Policy", "no-referrer");
        response.addHeader("Content-Security-Policy",
                           "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                           "img-src 'self' blob:; connect-src 'self'");
        return std::move(response);
    });

    impl_ = std::move(impl);
    action("/api/start", &hooks_.start);
    action("/api/pause", &hooks_.pause);
    action("/api/stop", &hooks_.stop);
    port_ = impl_->http.listen(host, port);
    if (port_ == 0) {
        impl_.reset();
        return fail(QStringLiteral("无法监听 %1:%2（端口已被占用？）").arg(address).arg(port));
    }
    return true;
}

void StatusServer::stop() {
    impl_.reset();  // the server closes its sockets; the lock is released
    port_ = 0;
}

}  // namespace kestrow::status
