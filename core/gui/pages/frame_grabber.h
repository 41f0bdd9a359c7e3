#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <optional>

#include <opencv2/core.hpp>

#include "core/gui/pages/pixel_diagnosis.h"

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

// One grab and one diagnosis on a thread of its own. Its end is QThread::finished; the
// result is then read with result(). The result stays in the grabber rather than
// travelling in a queued signal's arguments: those are copied on this thread and read
// on the page's thread across Qt's own queue locks, which ThreadSanitizer does not see,
// while `done_` orders them where it can see it.
class FrameGrabber : public QThread {
    Q_OBJECT

  public:
    struct Result {
        cv::Mat frame;
        bool found = false;  // whether a target was bound
        Diagnosis info;
        std::optional<QString> error;  // the grab failed: why
    };

    explicit FrameGrabber(ConfigManager& cfg, QObject* parent = nullptr);

    // Waits for the grab to end.
    void join();
    // The grab's result, once it has ended (after finished or join); nothing before.
    const Result* result() const;

  protected:
    void run() override;

  private:
    ConfigManager& cfg_;
    Result result_;
    std::atomic<bool> done_{false};
};

}  // namespace kestrow::gui
