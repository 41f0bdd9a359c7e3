#pragma once

#include <QThread>

#include <atomic>
#include <functional>

namespace kestrow::gui {

// One piece of the template kit's work (a library check, a crop's test) on a thread of
// its own, so that the page stays responsive. The work writes its results into what
// its function captured; they are read after QThread::finished, once done() holds.
class KitTask : public QThread {
    Q_OBJECT

  public:
    explicit KitTask(std::function<void()> work, QObject* parent = nullptr)
        : QThread(parent), work_(std::move(work)) {}
    ~KitTask() override { wait(); }
    bool done() const { return done_.load(std::memory_order_acquire); }

  protected:
    void run() override {
        work_();
        done_.store(true, std::memory_order_release);
    }

  private:
    std::function<void()> work_;
    std::atomic<bool> done_{false};
};

}  // namespace kestrow::gui
