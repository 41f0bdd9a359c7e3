#include "core/notify/run_end_notifier.h"

#include <QWidget>

#include "core/notify/desktop_notification.h"
#include "core/notify/taskbar_alert.h"

namespace kestrow::notify {

std::unique_ptr<Notifier> make_run_end_notifier(QWidget* window, WebhookChannel::UrlSource url,
                                                WebhookChannel::UrlSource preset) {
    auto notifier = std::make_unique<Notifier>();
    notifier->add(make_desktop_notification(window ? window->windowIcon() : QIcon()));
    notifier->add(std::make_unique<TaskbarAlert>(window));
    auto webhook = std::make_unique<WebhookChannel>(std::move(url));
    webhook->set_preset_source(std::move(preset));
    notifier->add(std::move(webhook));
    return notifier;
}

}  // namespace kestrow::notify
