#include "core/notify/notifier.h"

namespace kestrow::notify {

void Notifier::add(std::unique_ptr<NotificationChannel> channel) {
    if (channel) channels_.push_back(std::move(channel));
}

void Notifier::notify(const RunEndNotice& notice) {
    for (const auto& channel : channels_)
        channel->deliver(notice);
}

void Notifier::test(const RunEndNotice& notice, std::function<void(const QString&, const QString&)> answer) {
    for (const auto& channel : channels_) {
        const QString name = channel->channel_name();
        channel->deliver_test(notice, [answer, name](const QString& text) { answer(name, text); });
    }
}

}  // namespace kestrow::notify
