#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace kestrow::notify::test {

// Runs the event loop until `done` holds or `timeout_ms` have passed; whether it holds.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 15000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace kestrow::notify::test
