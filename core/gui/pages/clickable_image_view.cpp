#include "core/gui/pages/clickable_image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "core/gui/theme.h"

namespace kestrow::gui {

ClickableImageView::ClickableImageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imageView"));
    setMinimumSize(480, 270);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_StyledBackground);
}

void ClickableImageView::set_frame(const cv::Mat& frame) {
    frame_ = frame.clone();
    if (frame_.empty() || frame_.type() != CV_8UC3) {
        image_ = QImage();
    } else {
        // BGR rows into an RGB copy the painter can draw.
        image_ = QImage(frame_.data, frame_.cols, frame_.rows, static_cast<int>(frame_.step),
                        QImage::Format_BGR888)
                     .convertToFormat(QImage::Format_RGB888);
    }
    samples_.clear();
    rule_marks_.clear();
    selection_.reset();
    drag_from_.reset();
    update();
}

void ClickableImageView::set_selection(const std::optional<QRect>& rect) {
    selection_ = rect;
    update();
}

std::optional<QPoint> ClickableImageView::frame_pixel(QPointF view_pos, bool inside_only) const {
    if (frame_.empty() || image_.isNull()) return std::nullopt;
    const QRect r = compute_draw_rect(size(), image_.size());
    if (r.isEmpty() || (inside_only && !r.contains(view_pos.toPoint()))) return std::nullopt;
    const int x = static_cast<int>(std::floor((view_pos.x() - r.left()) / r.width() * frame_.cols));
    const int y = static_cast<int>(std::floor((view_pos.y() - r.top()) / r.height() * frame_.rows));
    return QPoint(std::clamp(x, 0, frame_.cols - 1), std::clamp(y, 0, frame_.rows - 1));
}

void ClickableImageView::set_rule_points(const std::vector<RuleMark>& points) {
    rule_marks_ = points;
    update();
}

void ClickableImageView::clear_points() {
    samples_.clear();
    update();
}

// Takes the smaller of the two ratios, so the whole picture fits, and centres it. For a 960x600
// view and a 1920x1080 image the ratios are 0.5 and 0.56, giving 960x540 at left 0, top 30.
QRect ClickableImageView::compute_draw_rect(QSize view, QSize image) {
    if (image.isEmpty()) return {};
    const double scale = std::min(static_cast<double>(view.width()) / image.width(),
                                  static_cast<double>(view.height()) / image.height());
    const int w = static_cast<int>(image.width() * scale);
    const int h = static_cast<int>(image.height() * scale);
    const int left = static_cast<int>(std::floor((view.width() - w) / 2.0));
    const int top = static_cast<int>(std::floor((view.height() - h) / 2.0));
    return {left, top, w, h};
}

void ClickableImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(Palette::LOG_BG));
    if (image_.isNull()) {
        p.setPen(QColor(Palette::TEXT_MUTED));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("点击「捕获画面」获取最新游戏画面"));
        return;
    }
    last_rect_ = compute_draw_rect(size(), image_.size());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(last_rect_, image_);
    const double scale = static_cast<double>(last_rect_.width()) / image_.width();
    auto on_screen = [&](int x, int y) {
        return QPoint(last_rect_.left() + static_cast<int>(x * scale),
                      last_rect_.top() + static_cast<int>(y * scale));
    };
    p.setBrush(Qt::NoBrush);
    for (const auto& mark : rule_marks_) {
        p.setPen(QPen(QColor(mark.ok ? Palette::RUNNING : Palette::LOG_ERROR), 2));
        const QPoint at = on_screen(mark.x, mark.y);
        p.drawRect(at.x() - 6, at.y() - 6, 12, 12);
    }
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    int n = 1;
    for (const auto& sample : samples_) {
        const QPoint at = on_screen(sample.x, sample.y);
        for (const auto& [colour, width] :
             {std::pair{QColor(Qt::black), 3}, std::pair{QColor(Palette::PRIMARY), 1}}) {
            p.setPen(QPen(colour, width));
            p.drawLine(at.x() - 7, at.y(), at.x() + 7, at.y());
            p.drawLine(at.x(), at.y() - 7, at.x(), at.y() + 7);
        }
        p.setPen(QColor(Palette::PRIMARY));
        p.drawText(at.x() + 8, at.y() - 6, QString::number(n++));
    }
    if (selection_) {
        const QPoint a = on_screen(selection_->left(), selection_->top());
        const QPoint b =
            on_screen(selection_->left() + selection_->width(), selection_->top() + selection_->height());
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(Qt::black), 3));
        p.drawRect(QRect(a, b).adjusted(0, 0, -1, -1));
        p.setPen(QPen(QColor(Palette::PRIMARY), 1, Qt::DashLine));
        p.drawRect(QRect(a, b).adjusted(0, 0, -1, -1));
    }
}

void ClickableImageView::mousePressEvent(QMouseEvent* event) {
    if (frame_.empty() || image_.isNull() || event->button() != Qt::LeftButton) return;
    if (rect_mode_) {
        drag_from_ = frame_pixel(event->position(), true);
        if (drag_from_) set_selection(QRect(*drag_from_, QSize(1, 1)));
        return;
    }
    const QRect r = compute_draw_rect(size(), image_.size());
    const QPoint pos = event->position().toPoint();
    if (!r.contains(pos)) return;
    const int w = frame_.cols;
    const int h = frame_.rows;
    int x = static_cast<int>((event->position().x() - r.left()) / r.width() * w);
    int y = static_cast<int>((event->position().y() - r.top()) / r.height() * h);
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const auto& px = frame_.at<cv::Vec3b>(y, x);
    const int b = px[0], g = px[1], red = px[2];
    samples_.push_back({x, y, QColor(red, g, b)});
    update();
    emit pointClicked(static_cast<double>(x) / w, static_cast<double>(y) / h, red, g, b);
}

namespace {

// The rectangle with both pixels as corners, whichever way the drag went (QRect's own
// normalized() drops a row and a column of a rectangle given backwards).
QRect spanning(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

void ClickableImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!rect_mode_ || !drag_from_) return;
    if (auto to = frame_pixel(event->position(), false)) set_selection(spanning(*drag_from_, *to));
}

void ClickableImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (!rect_mode_ || !drag_from_ || event->button() != Qt::LeftButton) return;
    // Both corner pixels belong to the rectangle.
    if (auto to = frame_pixel(event->position(), false)) selection_ = spanning(*drag_from_, *to);
    drag_from_.reset();
    update();
    if (selection_) emit rectSelected(*selection_);
}

}  // namespace kestrow::gui
