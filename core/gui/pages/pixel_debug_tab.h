#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "core/gui/pages/pixel_diagnosis.h"
#include "core/gui/pages/pixel_export.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

class ClickableImageView;
class FrameGrabber;

// The tab that helps write pixel rules: capture, every rule checked point by point,
// sampling by clicking the picture, and the export of the samples as a rule entry.
class PixelDebugTab : public QWidget {
    Q_OBJECT

  public:
    explicit PixelDebugTab(ConfigManager& cfg, QWidget* parent = nullptr);
    ~PixelDebugTab() override;

    void capture();
    // Waits for a capture in progress to end; its result is dropped. The window calls
    // it before the configuration manager and the log sinks it uses go away.
    void finish_capture();
    void clear_samples();
    void export_rule();
    void on_grab_finished(const FrameGrabber& grabber);
    void on_captured(const cv::Mat& frame, bool found, const Diagnosis& info);
    void on_failed(const QString& text);
    void on_point(double rx, double ry, int r, int g, int b);
    // The captured frame into the library under the state box's name (else the
    // detected state).
    void save_sample();
    // The samples as a rule of the state box's state, tried on the library; the check
    // view shows where it holds.
    void try_on_library();

    // "#1A2B3C".
    static QString hex_color(int r, int g, int b);

    FrameGrabber* grabber() const { return grabber_; }
    const std::vector<PixelSample>& samples() const { return samples_; }
    ClickableImageView* image_view() const { return view_; }
    QPushButton* capture_button() const { return btn_capture_; }
    QLabel* result_label() const { return result_; }
    QLabel* state_label() const { return state_; }
    QTextEdit* check_view() const { return checks_; }
    QListWidget* sample_list() const { return list_; }
    QLineEdit* state_box() const { return state_box_; }
    const cv::Mat& frame() const { return frame_; }

  signals:
    // The document was reloaded for a capture; the other pages show it from now on.
    void documentReloaded();

  private:
    ConfigManager& cfg_;
    FrameGrabber* grabber_ = nullptr;
    std::vector<PixelSample> samples_;
    cv::Mat frame_;
    std::string detected_;

    QPushButton* btn_capture_ = nullptr;
    QLabel* result_ = nullptr;
    ClickableImageView* view_ = nullptr;
    QLabel* state_ = nullptr;
    QTextEdit* checks_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* state_box_ = nullptr;
};

}  // namespace kestrow::gui
