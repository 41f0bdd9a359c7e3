/*
 * Turns the configured text into a URL fit for posting, or nothing, and reduces a URL to the host
 * that a log line may show.
 */
#include "core/notify/webhook_url.h"

#include "core/log/log.h"

namespace kestrow::notify {

std::optional<QUrl> accepted_webhook_url(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Strict parsing makes a malformed address invalid, where Qt's tolerant mode would repair some
    // mistakes.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        log_warning("Webhook 地址无效（只接受 http/https 地址），已忽略");
        return std::nullopt;
    }
    return url;
}

QString loggable_host(const QUrl& url) {
    return url.host(QUrl::FullyEncoded);
}

}  // namespace kestrow::notify
