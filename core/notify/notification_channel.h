#pragma once

#include "core/notify/run_end_notice.h"

namespace kestrow::notify {

// One way of telling the operator that a run ended. deliver runs on the UI thread (or
// the thread that owns the channel), returns at once and never fails the caller: a
// channel that cannot deliver logs a warning.
class NotificationChannel {
  public:
    virtual ~NotificationChannel() = default;
    virtual void deliver(const RunEndNotice& notice) = 0;
};

}  // namespace kestrow::notify
