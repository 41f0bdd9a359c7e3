#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

namespace kestrow::gui {

// One piece of the template kit's work (a library check, a crop's test) on a thread of
// its own, so that the page stays responsive. The work writes its results into what its
// function captured; they are read after `finished`, once done() holds. The thread is
// joined (at the latest by the destructor), which orders everything it wrote before
// whatever follows, for ThreadSanitizer as well as for the program.
class KitTask : public QObject {
    Q_OBJECT

  public:
    explicit KitTask(std::function<void()> work, QObject* parent = nullptr)
        : QObject(parent), work_(std::move(work)) {}
    ~KitTask() override { join(); }

    void start() {
        thread_ = std::thread([this] {
            work_();
            done_.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(
                this, [this] { emit finished(); }, Qt::QueuedConnection);
        });
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_.load(std::memory_order_acquire); }

  signals:
    // On the owner's thread, after the work.
    void finished();

  private:
    std::function<void()> work_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace kestrow::gui
