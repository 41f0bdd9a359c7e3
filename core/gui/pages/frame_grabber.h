#pragma once

#include <QString>
#include <QThread>

#include <opencv2/core.hpp>

#include "core/gui/pages/pixel_diagnosis.h"

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

// One grab and one diagnosis on a thread of its own.
class FrameGrabber : public QThread {
    Q_OBJECT

  public:
    explicit FrameGrabber(ConfigManager& cfg, QObject* parent = nullptr);

  signals:
    void captured(const cv::Mat& frame, bool found, const kestrow::gui::Diagnosis& info);
    void failed(const QString& text);

  protected:
    void run() override;

  private:
    ConfigManager& cfg_;
};

}  // namespace kestrow::gui

Q_DECLARE_METATYPE(cv::Mat)
Q_DECLARE_METATYPE(kestrow::gui::Diagnosis)
