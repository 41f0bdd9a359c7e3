#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <vector>

#include <opencv2/core.hpp>

#include "core/gui/pages/pixel_diagnosis.h"

namespace kestrow::gui {

// The debugger's picture: the frame scaled into the view with its aspect kept, the
// rules' points and the operator's samples marked on it; a left click samples a pixel.
class ClickableImageView : public QWidget {
    Q_OBJECT

  public:
    explicit ClickableImageView(QWidget* parent = nullptr);

    void set_frame(const cv::Mat& frame);
    void set_rule_points(const std::vector<RuleMark>& points);
    void clear_points();  // the sample marks only

    // The rectangle the picture is drawn into for a view of `view` size.
    static QRect compute_draw_rect(QSize view, QSize image);

    const cv::Mat& frame() const { return frame_; }
    int sample_count() const { return static_cast<int>(samples_.size()); }
    int rule_mark_count() const { return static_cast<int>(rule_marks_.size()); }

  signals:
    void pointClicked(double rx, double ry, int r, int g, int b);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    struct Sample {
        int x;
        int y;
        QColor color;
    };
    cv::Mat frame_;
    QImage image_;
    std::vector<Sample> samples_;
    std::vector<RuleMark> rule_marks_;
    QRect last_rect_;
};

}  // namespace kestrow::gui
