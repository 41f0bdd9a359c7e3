#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "core/gui/pages/pixel_diagnosis.h"

namespace kestrow::gui {

// The debugger's picture: the frame scaled into the view with its aspect kept, the
// rules' points and the operator's samples marked on it; a left click samples a pixel.
// In rectangle mode a left drag selects a rectangle in frame pixels instead.
class ClickableImageView : public QWidget {
    Q_OBJECT

  public:
    explicit ClickableImageView(QWidget* parent = nullptr);

    void set_frame(const cv::Mat& frame);
    void set_rule_points(const std::vector<RuleMark>& points);
    void clear_points();  // the sample marks only

    // The rectangle the picture is drawn into for a view of `view` size.
    static QRect compute_draw_rect(QSize view, QSize image);

    // Rectangle mode: a drag selects, a click no longer samples.
    void set_rect_mode(bool on) { rect_mode_ = on; }
    // The selected rectangle in frame pixels (set by a drag or by the program).
    const std::optional<QRect>& selection() const { return selection_; }
    void set_selection(const std::optional<QRect>& rect);

    // The frame pixel under a point of the view (clamped into the frame); nothing
    // outside the drawn picture when `inside_only`.
    std::optional<QPoint> frame_pixel(QPointF view_pos, bool inside_only) const;

    const cv::Mat& frame() const { return frame_; }
    int sample_count() const { return static_cast<int>(samples_.size()); }
    int rule_mark_count() const { return static_cast<int>(rule_marks_.size()); }

  signals:
    void pointClicked(double rx, double ry, int r, int g, int b);
    // A drag ended: the rectangle in frame pixels, at least 1x1.
    void rectSelected(QRect rect);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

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
    bool rect_mode_ = false;
    std::optional<QPoint> drag_from_;
    std::optional<QRect> selection_;
};

}  // namespace kestrow::gui
