#include "core/notify/run_end_notice.h"

#include <QTimeZone>

namespace kestrow::notify {

RunEndNotice notice_now(const QString& event, const QString& text) {
    return {event, text, QDateTime::currentDateTime()};
}

QString event_choice(const QString& event) {
    // A restart that failed is chosen with the restarts: both say the game hung.
    if (event == QLatin1String("restart_failed")) return QStringLiteral("restarted");
    for (const char* own : {"stuck", "restarted", "target_found", "test"})
        if (event == QLatin1String(own)) return event;
    return QStringLiteral("run_ended");
}

bool event_wanted(const QStringList& chosen, const QString& event) {
    const QString key = event_choice(event);
    return key == QLatin1String("test") || chosen.contains(key);
}

QString notice_title(const QString& event) {
    if (event == QLatin1String("finished")) return QStringLiteral("Kestrow: 已达到停止条件");
    if (event == QLatin1String("test")) return QStringLiteral("Kestrow: 测试通知");
    if (event == QLatin1String("target_found")) return QStringLiteral("Kestrow: 找到目标Buff");
    if (event == QLatin1String("stuck")) return QStringLiteral("Kestrow: 运行卡住，已停止");
    if (event == QLatin1String("start_failed")) return QStringLiteral("Kestrow: 无法开始运行");
    if (event == QLatin1String("season_map_unreached"))
        return QStringLiteral("Kestrow: 未到达赛季图，已停止");
    if (event == QLatin1String("restarted")) return QStringLiteral("Kestrow: 游戏卡住，已重启");
    if (event == QLatin1String("restart_failed")) return QStringLiteral("Kestrow: 游戏卡住，重启未成功");
    return QStringLiteral("Kestrow: 运行已结束");
}

QString iso_local_time(const QDateTime& time) {
    // A local time written as is carries no offset; a receiver on another machine
    // could not place it. The same instant at a fixed offset is written with it.
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

}  // namespace kestrow::notify
