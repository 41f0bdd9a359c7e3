#pragma once

#include <memory>
#include <vector>

#include "core/notify/notification_channel.h"

namespace kestrow::notify {

// Hands one notice to every channel, in the order they were added.
class Notifier {
  public:
    void add(std::unique_ptr<NotificationChannel> channel);
    void notify(const RunEndNotice& notice);
    // Sends `notice` through every channel; `answer` gets each channel's name and
    // what it answered.
    void test(const RunEndNotice& notice, std::function<void(const QString&, const QString&)> answer);

    // The first channel of type T, or null (tests reach a channel's seam through it).
    template <class T>
    T* find() const {
        for (const auto& channel : channels_)
            if (auto* typed = dynamic_cast<T*>(channel.get())) return typed;
        return nullptr;
    }
    std::size_t size() const { return channels_.size(); }

  private:
    std::vector<std::unique_ptr<NotificationChannel>> channels_;
};

}  // namespace kestrow::notify
