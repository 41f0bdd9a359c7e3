#pragma once

#include <functional>

#include "core/notify/run_end_notice.h"

namespace kestrow::notify {

// One way of telling the operator that a run ended. deliver runs on the UI thread (or
// the thread that owns the channel), returns at once and never fails the caller: a
// channel that cannot deliver logs a warning.
class NotificationChannel {
  public:
    virtual ~NotificationChannel() = default;
    virtual void deliver(const RunEndNotice& notice) = 0;

    // What the channel answered to a test notice, in the operator's words.
    using Answer = std::function<void(const QString&)>;
    // The channel's name on the Settings page ("桌面通知", "任务栏闪烁", "Webhook").
    virtual QString channel_name() const { return QStringLiteral("通知"); }
    // Delivers `notice` and tells `answer` what came of it, at once or later (a post
    // answers when the server has).
    virtual void deliver_test(const RunEndNotice& notice, Answer answer) {
        deliver(notice);
        answer(QStringLiteral("已发送"));
    }
};

}  // namespace kestrow::notify
