/*
 * Owns the channels and calls them one after another on the caller's thread; null channels are
 * dropped when added.
 */
#include "core/notify/notifier.h"

namespace kestrow::notify {

void Notifier::add(std::unique_ptr<NotificationChannel> channel) {
    if (channel) channels_.push_back(std::move(channel));
}

void Notifier::notify(const RunEndNotice& notice) {
    for (const auto& channel : channels_)
        channel->deliver(notice);
}

}  // namespace kestrow::notify
