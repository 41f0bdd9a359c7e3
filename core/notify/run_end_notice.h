#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kestrow::notify {

// A run that ended by itself, as the worker's run_ended reports it: `event` is
// "target_found", "stuck" or "start_failed"; or what happened while it went on, as
// its run_event reports it: "restarted" or "restart_failed". `text` says what
// happened in the operator's words, `time` is when the window learned of it.
struct RunEndNotice {
    QString event;
    QString text;
    QDateTime time;
    QVariantMap stats;        // the run's counters, when known
    qint64 run_seconds = -1;  // how long it ran, pauses left out; -1 when unknown
    QByteArray frame_png;     // the last frame, for the services that take a picture
};

// A notice of `event` and `text` made now (local time).
RunEndNotice notice_now(const QString& event, const QString& text);

// Whether the document's notify.events lets `event` notify. "start_failed",
// "finished" and any end not named otherwise go under "run_ended".
bool event_wanted(const QStringList& chosen, const QString& event);
// The key under which `event` is chosen.
QString event_choice(const QString& event);

// The heading a notification shows for an event; a generic one for an event it does
// not know, so a new event still reaches the operator.
QString notice_title(const QString& event);

// `time` as ISO 8601 with its offset from UTC ("2026-12-15T10:20:00+08:00").
QString iso_local_time(const QDateTime& time);

}  // namespace kestrow::notify
