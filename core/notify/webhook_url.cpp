#include "core/notify/webhook_url.h"

#include "core/config/settings_table.h"
#include "core/log/log.h"

namespace kestrow::notify {

std::optional<QUrl> accepted_webhook_url(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    if (auto why = settings::refusal(settings::keys::NOTIFY_WEBHOOK_URL, Json(text))) {
        log_warning("Webhook 地址无效（{}），已忽略", *why);
        return std::nullopt;
    }
    return QUrl(trimmed, QUrl::StrictMode);
}

QString loggable_host(const QUrl& url) {
    return url.host(QUrl::FullyEncoded);
}

}  // namespace kestrow::notify
