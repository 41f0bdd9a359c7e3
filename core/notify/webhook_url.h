#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace kestrow::notify {

// The configured webhook address when it is one Kestrow posts to: an http or https
// URL with a host. Empty text gives nothing quietly (no webhook set); anything else
// that is refused gives nothing and a warning. The warning never quotes the address,
// which may carry a token in its user-info or query.
std::optional<QUrl> accepted_webhook_url(const std::string& text);

// What the log may say about a webhook address: its host, never its path, query or
// user-info.
QString loggable_host(const QUrl& url);

}  // namespace kestrow::notify
