#include "core/notify/webhook_body.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

namespace kestrow::notify {

namespace {

struct Preset {
    const char* key;
    const char* label;
};
constexpr Preset kPresets[] = {
    {"generic", "通用 JSON"},   {"discord", "Discord"}, {"telegram", "Telegram Bot"},
    {"serverchan", "Server酱"}, {"bark", "Bark"},       {"dingtalk", "钉钉机器人"}};

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString length_text(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A multipart/form-data body of text fields and at most one picture.
struct Multipart {
    QByteArray boundary = "kestrow-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray body;

    void field(const QByteArray& name, const QByteArray& value, const QByteArray& type = {}) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n";
        if (!type.isEmpty()) body += "Content-Type: " + type + "\r\n";
        body += "\r\n" + value + "\r\n";
    }
    void picture(const QByteArray& name, const QByteArray& png) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"; filename=\"frame.png\"\r\nContent-Type: image/png\r\n\r\n" + png + "\r\n";
    }
    WebhookRequest finish(const QUrl& url) {
        body += "--" + boundary + "--\r\n";
        return {url, "multipart/form-data; boundary=" + boundary, body};
    }
};

QUrl with_last_segment(QUrl url, const QString& segment) {
    QString path = url.path();
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    path = (slash >= 0 ? path.left(slash + 1) : QStringLiteral("/")) + segment;
    url.setPath(path);
    return url;
}

}  // namespace

QStringList webhook_presets() {
    QStringList keys;
    for (const auto& p : kPresets)
        keys << QString::fromLatin1(p.key);
    return keys;
}

QString webhook_preset_label(const QString& key) {
    for (const auto& p : kPresets)
        if (key == QLatin1String(p.key)) return QString::fromUtf8(p.label);
    return key;
}

QString notice_message(const RunEndNotice& n) {
    QStringList lines{notice_title(n.event), n.text};
    if (!n.stats.isEmpty()) {
        lines << QStringLiteral("局 %1 · 战 %2 · 事件 %3 · 恢复 %4")
                     .arg(n.stats.value(QStringLiteral("runs"), 0).toInt())
                     .arg(n.stats.value(QStringLiteral("battles"), 0).toInt())
                     .arg(n.stats.value(QStringLiteral("events"), 0).toInt())
                     .arg(n.stats.value(QStringLiteral("recoveries"), 0).toInt());
        if (n.stats.contains(QStringLiteral("attempts")))
            lines << QStringLiteral("尝试 %1 次").arg(n.stats.value(QStringLiteral("attempts")).toInt());
    }
    if (n.run_seconds >= 0) lines << QStringLiteral("运行时间 %1").arg(length_text(n.run_seconds));
    return lines.join(QLatin1Char('\n'));
}

WebhookRequest webhook_request(const QString& preset, const QUrl& url, const RunEndNotice& n) {
    const QString message = notice_message(n);
    const bool picture = !n.frame_png.isEmpty();
    if (preset == QLatin1String("discord")) {
        const QJsonObject payload{{QStringLiteral("content"), message}};
        if (!picture) return {url, "application/json", json(payload)};
        Multipart form;
        form.field("payload_json", json(payload), "application/json");
        form.picture("files[0]", n.frame_png);
        return form.finish(url);
    }
    if (preset == QLatin1String("telegram")) {
        // The chat is named in the address (…/sendMessage?chat_id=ID), so the one
        // setting holds all a bot needs.
        const QString chat = QUrlQuery(url).queryItemValue(QStringLiteral("chat_id"));
        if (!picture)
            return {with_last_segment(url, QStringLiteral("sendMessage")), "application/json",
                    json({{QStringLiteral("chat_id"), chat}, {QStringLiteral("text"), message}})};
        Multipart form;
        form.field("chat_id", chat.toUtf8());
        form.field("caption", message.toUtf8());
        form.picture("photo", n.frame_png);
        return form.finish(with_last_segment(url, QStringLiteral("sendPhoto")));
    }
    if (preset == QLatin1String("serverchan")) {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("title"), notice_title(n.event));
        form.addQueryItem(QStringLiteral("desp"), message);
        return {url, "application/x-www-form-urlencoded", form.toString(QUrl::FullyEncoded).toUtf8()};
    }
    if (preset == QLatin1String("bark"))
        return {url, "application/json",
                json({{QStringLiteral("title"), notice_title(n.event)},
                      {QStringLiteral("body"), message.section(QLatin1Char('\n'), 1)},
                      {QStringLiteral("group"), QStringLiteral("Kestrow")}})};
    if (preset == QLatin1String("dingtalk"))
        return {url, "application/json",
                json({{QStringLiteral("msgtype"), QStringLiteral("text")},
                      {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), message}}}})};
    QJsonObject object{{QStringLiteral("event"), n.event},
                       {QStringLiteral("text"), n.text},
                       {QStringLiteral("time"), iso_local_time(n.time)}};
    if (!n.stats.isEmpty()) object.insert(QStringLiteral("stats"), QJsonObject::fromVariantMap(n.stats));
    if (n.run_seconds >= 0) object.insert(QStringLiteral("run_seconds"), n.run_seconds);
    return {url, "application/json", json(object)};
}

}  // namespace kestrow::notify
