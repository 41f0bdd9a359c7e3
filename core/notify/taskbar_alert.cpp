#include "core/notify/taskbar_alert.h"

#include <QApplication>

namespace kestrow::notify {

TaskbarAlert::TaskbarAlert(QWidget* window, AlertFunction alert) : window_(window), alert_(std::move(alert)) {
    // A duration of 0 keeps the entry flashing until the window is activated.
    if (!alert_) alert_ = [](QWidget* w) { QApplication::alert(w, 0); };
}

void TaskbarAlert::deliver(const RunEndNotice&) {
    if (window_) alert_(window_);
}

}  // namespace kestrow::notify
