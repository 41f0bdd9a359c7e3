#include "core/gui/pages/frame_grabber.h"

#include <exception>

namespace kestrow::gui {

FrameGrabber::FrameGrabber(ConfigManager& cfg, QObject* parent) : QThread(parent), cfg_(cfg) {
    qRegisterMetaType<cv::Mat>();
    qRegisterMetaType<Diagnosis>();
}

void FrameGrabber::run() {
    try {
        auto [frame, found] = grab_game_frame(cfg_);
        auto info = diagnose_frame(cfg_, frame);
        emit captured(frame, found, info);
    } catch (const std::exception& e) {
        emit failed(QString::fromStdString(e.what()));
    } catch (...) {
        // The grabber thread's edge; the page logs the failure ("调试像素点: 捕获失败 ...").
        emit failed(QStringLiteral("unknown error"));
    }
}

}  // namespace kestrow::gui
