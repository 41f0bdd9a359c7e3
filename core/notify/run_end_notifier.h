#pragma once

#include <memory>

#include "core/notify/notifier.h"
#include "core/notify/webhook.h"

class QWidget;

namespace kestrow::notify {

// Every channel a run's end goes out on from the window: the desktop notification,
// the flashing taskbar entry of `window`, and the webhook that `url` names.
// `preset` names the webhook body's shape.
std::unique_ptr<Notifier> make_run_end_notifier(QWidget* window, WebhookChannel::UrlSource url,
                                                WebhookChannel::UrlSource preset = {});

}  // namespace kestrow::notify
