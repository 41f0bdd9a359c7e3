#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/notify/run_end_notice.h"

namespace kestrow::notify {

// The webhook body shapes Kestrow can post, by the preset's key:
//   generic     {"event", "text", "time"}, and "stats" and "run_seconds" when known
//   discord     {"content"}; with a frame, multipart with payload_json and the picture
//   telegram    the bot API: {"chat_id", "text"} to .../sendMessage?chat_id=ID; with a
//               frame, multipart chat_id, caption and photo to .../sendPhoto
//   serverchan  a form: title, desp
//   bark        {"title", "body", "group"}
//   dingtalk    {"msgtype": "text", "text": {"content"}}
// An unknown key posts the generic shape.
QStringList webhook_presets();
// The preset's label for the Settings page ("通用 JSON", "Discord", ...).
QString webhook_preset_label(const QString& key);

struct WebhookRequest {
    QUrl url;
    QByteArray content_type;
    QByteArray body;
};

WebhookRequest webhook_request(const QString& preset, const QUrl& url, const RunEndNotice& notice);

// The text a notice carries: the heading, what happened, the counters and the run's
// length, each on its own line.
QString notice_message(const RunEndNotice& notice);

}  // namespace kestrow::notify
