// The webhook body presets: each service's shape, with and without the last frame, and
// the text every shape carries (reason, counters, run time).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "core/notify/notifier.h"
#include "core/notify/webhook_body.h"

namespace kestrow::notify {
namespace {

RunEndNotice notice(bool with_frame = false) {
    RunEndNotice n{QStringLiteral("stuck"), QStringLiteral("运行卡住: 状态 unknown 已 180 秒没有变化"),
                   QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30))};
    n.stats = {{QStringLiteral("runs"), 12},
               {QStringLiteral("battles"), 30},
               {QStringLiteral("events"), 5},
               {QStringLiteral("recoveries"), 1}};
    n.run_seconds = 3723;
    if (with_frame) n.frame_png = QByteArray("\x89PNG\r\n\x1a\nFRAME", 13);
    return n;
}

QJsonObject json_of(const WebhookRequest& r) {
    return QJsonDocument::fromJson(r.body).object();
}

TEST(WebhookBody, TheMessageCarriesTheReasonTheCountersAndTheRunTime) {
    const QString text = notice_message(notice());
    EXPECT_EQ(text, QStringLiteral("Kestrow: 运行卡住，已停止\n运行卡住: 状态 unknown 已 180 秒没有变化\n"
                                   "局 12 · 战 30 · 事件 5 · 恢复 1\n运行时间 01:02:03"));
}

struct ShapeCase {
    const char* preset;
    const char* url;
    const char* content_type;
    const char* sent_to;  // the path and query the post goes to
    std::function<void(const WebhookRequest&)> check;
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, EachServiceGetsItsOwnShape) {
    const auto& c = GetParam();
    const WebhookRequest r =
        webhook_request(QString::fromLatin1(c.preset), QUrl(QString::fromLatin1(c.url)), notice());
    EXPECT_EQ(r.content_type, c.content_type);
    EXPECT_EQ(r.url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority), QString::fromLatin1(c.sent_to));
    c.check(r);
}

const QString kMessage = notice_message(notice());

INSTANTIATE_TEST_SUITE_P(
    Presets, Shapes,
    testing::Values(
        ShapeCase{"generic", "http://h/hook", "application/json", "/hook",
                  [](const WebhookRequest& r) {
                      const auto o = json_of(r);
                      EXPECT_EQ(o.value("event").toString(), "stuck");
                      EXPECT_EQ(o.value("stats").toObject().value("runs").toInt(), 12);
                      EXPECT_EQ(o.value("run_seconds").toInt(), 3723);
                      EXPECT_TRUE(o.contains("time"));
                  }},
        ShapeCase{
            "discord", "https://h/api/webhooks/1/x", "application/json", "/api/webhooks/1/x",
            [](const WebhookRequest& r) { EXPECT_EQ(json_of(r).value("content").toString(), kMessage); }},
        ShapeCase{"telegram", "https://h/bot123:abc/sendMessage?chat_id=42", "application/json",
                  "/bot123:abc/sendMessage?chat_id=42",
                  [](const WebhookRequest& r) {
                      EXPECT_EQ(json_of(r).value("chat_id").toString(), "42");
                      EXPECT_EQ(json_of(r).value("text").toString(), kMessage);
                  }},
        ShapeCase{"serverchan", "https://h/SCT1.send", "application/x-www-form-urlencoded", "/SCT1.send",
                  [](const WebhookRequest& r) {
                      const QUrlQuery form(QString::fromUtf8(r.body));
                      EXPECT_EQ(form.queryItemValue("title", QUrl::FullyDecoded),
                                QStringLiteral("Kestrow: 运行卡住，已停止"));
                      EXPECT_EQ(form.queryItemValue("desp", QUrl::FullyDecoded), kMessage);
                  }},
        ShapeCase{"bark", "https://h/KEY", "application/json", "/KEY",
                  [](const WebhookRequest& r) {
                      EXPECT_EQ(json_of(r).value("title").toString(),
                                QStringLiteral("Kestrow: 运行卡住，已停止"));
                      EXPECT_TRUE(json_of(r).value("body").toString().startsWith(QStringLiteral("运行卡住")));
                      EXPECT_EQ(json_of(r).value("group").toString(), "Kestrow");
                  }},
        ShapeCase{"dingtalk", "https://h/robot/send?access_token=T", "application/json",
                  "/robot/send?access_token=T",
                  [](const WebhookRequest& r) {
                      EXPECT_EQ(json_of(r).value("msgtype").toString(), "text");
                      EXPECT_EQ(json_of(r).value("text").toObject().value("content").toString(), kMessage);
                  }},
        ShapeCase{
            "no_such_preset", "http://h/hook", "application/json", "/hook",
            [](const WebhookRequest& r) { EXPECT_EQ(json_of(r).value("event").toString(), "stuck"); }}));

TEST(WebhookBody, DiscordAndTelegramTakeTheLastFrameAsAPicture) {
    const auto discord =
        webhook_request(QStringLiteral("discord"), QUrl(QStringLiteral("https://h/w")), notice(true));
    EXPECT_TRUE(discord.content_type.startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(discord.body.contains("name=\"payload_json\""));
    EXPECT_TRUE(discord.body.contains("name=\"files[0]\"; filename=\"frame.png\""));
    EXPECT_TRUE(discord.body.contains("FRAME"));

    const auto telegram =
        webhook_request(QStringLiteral("telegram"),
                        QUrl(QStringLiteral("https://h/bot1:a/sendMessage?chat_id=7")), notice(true));
    EXPECT_EQ(telegram.url.path(), QStringLiteral("/bot1:a/sendPhoto"));
    EXPECT_TRUE(telegram.body.contains("name=\"chat_id\"\r\n\r\n7\r\n"));
    EXPECT_TRUE(telegram.body.contains("name=\"photo\"; filename=\"frame.png\""));
    EXPECT_TRUE(telegram.body.contains(notice_message(notice()).toUtf8()));
    const QByteArray boundary = telegram.content_type.mid(telegram.content_type.indexOf('=') + 1);
    EXPECT_TRUE(telegram.body.endsWith("--" + boundary + "--\r\n"));

    // A service that takes no picture gets the text only.
    const auto bark =
        webhook_request(QStringLiteral("bark"), QUrl(QStringLiteral("https://h/K")), notice(true));
    EXPECT_FALSE(bark.body.contains("FRAME"));
}

TEST(WebhookBody, EveryPresetHasALabel) {
    const QStringList keys = webhook_presets();
    EXPECT_EQ(keys, (QStringList{"generic", "discord", "telegram", "serverchan", "bark", "dingtalk"}));
    for (const QString& key : keys)
        EXPECT_FALSE(webhook_preset_label(key).isEmpty());
    EXPECT_EQ(webhook_preset_label("generic"), QStringLiteral("通用 JSON"));
}

TEST(NotifyEvents, EndsAreChosenByTheirKind) {
    struct Row {
        const char* event;
        QStringList chosen;
        bool wanted;
    };
    const Row rows[] = {
        {"target_found", {"target_found"}, true},
        {"target_found", {"run_ended"}, false},
        {"stuck", {"stuck"}, true},
        {"restarted", {"run_ended", "stuck"}, false},
        {"restarted", {"restarted"}, true},
        {"start_failed", {"run_ended"}, true},
        {"finished", {"run_ended"}, true},
        {"finished", {}, false},
        {"test", {}, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(event_wanted(row.chosen, QString::fromLatin1(row.event)), row.wanted) << row.event;
}

}  // namespace
}  // namespace kestrow::notify
