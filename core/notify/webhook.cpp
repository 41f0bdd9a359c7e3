#include "core/notify/webhook.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "core/log/log.h"
#include "core/notify/webhook_body.h"
#include "core/notify/webhook_url.h"

namespace kestrow::notify {

namespace {

// Why a post failed, in words that hold nothing of the address: Qt's own error
// strings quote the whole URL, token and all.
std::string failure_of(QNetworkReply* reply, bool timed_out, int timeout_ms) {
    // Tested first because abort() ends the reply with a cancelled-operation error, which would
    // hide the real reason. 1500 ms reads as 1.5 seconds.
    if (timed_out) return fmt::format("{} 秒内无响应", timeout_ms / 1000.0);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status from 300 up counts as failed even where Qt reports no error, as for a redirect it
    // did not follow.
    if (status.isValid() && status.toInt() >= 300) return fmt::format("HTTP {}", status.toInt());
    if (reply->error() == QNetworkReply::NoError) return {};
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    return name ? name : fmt::format("网络错误 {}", static_cast<int>(reply->error()));
}

}  // namespace

WebhookChannel::WebhookChannel(UrlSource url, int timeout_ms, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      timeout_ms_(timeout_ms),
      network_(new QNetworkAccessManager(this)) {}

WebhookChannel::~WebhookChannel() = default;

void WebhookChannel::deliver(const RunEndNotice& notice) {
    post(notice, {});
}

void WebhookChannel::deliver_test(const RunEndNotice& notice, Answer answer) {
    post(notice, std::move(answer));
}

void WebhookChannel::post(const RunEndNotice& notice, Answer answer) {
    const auto url = accepted_webhook_url(url_ ? url_() : std::string());
    if (!url) {
        if (answer) answer(QStringLiteral("未设置可用的地址"));
        return;
    }
    const QString preset = QString::fromStdString(preset_ ? preset_() : std::string("generic"));
    const WebhookRequest shaped = webhook_request(preset, *url, notice);
    QNetworkRequest request(shaped.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(shaped.content_type));
    const std::string host = loggable_host(*url).toStdString();

    QNetworkReply* reply = network_->post(request, shaped.body);
    ++pending_;
    // The time-out covers the whole post (connecting included), not only silences
    // between bytes: a server that accepts and never answers is given up too.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    auto timed_out = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, reply, [reply, timed_out] {
        *timed_out = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timed_out, host, answer] {
        const std::string failure = failure_of(reply, *timed_out, timeout_ms_);
        if (answer) {
            // The reply's head only: a server's error page can be long, and nothing of
            // the address is repeated.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const QString head = QString::fromUtf8(reply->read(160)).simplified();
            if (failure.empty())
                answer(QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(head).trimmed());
            else
                answer(QStringLiteral("失败: %1 %2").arg(QString::fromStdString(failure), head).trimmed());
        }
        if (failure.empty())
            log_info("Webhook 通知已发送 ({})", host);
        else
            log_warning("Webhook 通知发送失败 ({}): {}", host, failure);
        reply->deleteLater();
        --pending_;
        emit post_ended();
    });
    timer->start(timeout_ms_);
}

void WebhookChannel::wait_for_pending() {
    // With nothing pending no signal would come to quit the loop.
    if (pending_ == 0) return;
    QEventLoop loop;
    connect(this, &WebhookChannel::post_ended, &loop, [this, &loop] {
        if (pending_ == 0) loop.quit();
    });
    loop.exec();
}

}  // namespace kestrow::notify
