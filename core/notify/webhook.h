#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "core/notify/notification_channel.h"

class QNetworkAccessManager;

namespace kestrow::notify {

// How long one post may take before it is given up.
inline constexpr int kWebhookTimeoutMs = 5000;

// Posts each notice as one small JSON document {"event", "text", "time"} to the
// webhook the configuration names (`notify.webhook_url`), read anew at each notice
// so a change on the Settings page applies to the next one. Posts go out
// asynchronously on the owner's thread; a refused connection, an HTTP error or no
// answer within the time-out is a warning naming only the host, never fatal.
class WebhookChannel : public QObject, public NotificationChannel {
    Q_OBJECT

  public:
    using UrlSource = std::function<std::string()>;

    explicit WebhookChannel(UrlSource url, int timeout_ms = kWebhookTimeoutMs, QObject* parent = nullptr);
    // The body's shape (webhook_body.h), read at each notice; generic without one.
    void set_preset_source(UrlSource preset) { preset_ = std::move(preset); }
    ~WebhookChannel() override;

    void deliver(const RunEndNotice& notice) override;
    QString channel_name() const override { return QStringLiteral("Webhook"); }
    // Answers with the HTTP status and the head of the server's reply, or the failure.
    void deliver_test(const RunEndNotice& notice, Answer answer) override;

    // Posts sent and not yet ended.
    int pending() const { return pending_; }
    // Runs the event loop until every post sent so far has ended; each ends by its
    // time-out at the latest. A program about to exit calls it so its post goes out.
    void wait_for_pending();

  signals:
    // A post ended (answered, failed or timed out).
    void post_ended();

  private:
    void post(const RunEndNotice& notice, Answer answer);

    UrlSource url_;
    UrlSource preset_;
    int timeout_ms_;
    QNetworkAccessManager* network_;
    int pending_ = 0;
};

}  // namespace kestrow::notify
