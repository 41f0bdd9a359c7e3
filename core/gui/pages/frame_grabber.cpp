#include "core/gui/pages/frame_grabber.h"

#include <exception>

namespace kestrow::gui {

FrameGrabber::FrameGrabber(ConfigManager& cfg, QObject* parent) : QThread(parent), cfg_(cfg) {}

void FrameGrabber::run() {
    try {
        auto [frame, found] = grab_game_frame(cfg_);
        result_.info = diagnose_frame(cfg_, frame);
        result_.frame = std::move(frame);
        result_.found = found;
    } catch (const std::exception& e) {
        result_.error = QString::fromStdString(e.what());
    } catch (...) {
        // The grabber thread's edge; the page logs the failure ("调试像素点: 捕获失败 ...").
        result_.error = QStringLiteral("unknown error");
    }
    done_.store(true, std::memory_order_release);
}

void FrameGrabber::join() {
    wait();
}

const FrameGrabber::Result* FrameGrabber::result() const {
    return done_.load(std::memory_order_acquire) ? &result_ : nullptr;
}

}  // namespace kestrow::gui
