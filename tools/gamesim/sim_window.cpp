/*
 * Caches the host's current frame as a QImage on each sceneChanged signal, stretches it over the
 * widget when painting, and sends left clicks back as taps.
 */
#include "tools/gamesim/sim_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <opencv2/imgproc.hpp>

namespace kestrow::gamesim {

SimWindow::SimWindow(GameHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&host_, &GameHost::sceneChanged, this, &SimWindow::refresh);
    // The signal only covers later changes, so the first picture is fetched here.
    refresh();
}

void SimWindow::refresh() {
    cv::Mat rgb;
    cv::cvtColor(host_.game().frame(), rgb, cv::COLOR_BGR2RGB);
    // QImage merely wraps the local rgb buffer; copy() keeps the pixels valid after return.
    picture_ =
        QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888).copy();
    update();
}

void SimWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_);
}

// The scene fills the whole client area, so the mapping is a plain scale.
void SimWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || width() <= 0 || height() <= 0) return;
    const QPointF pos = event->position();
    // At width 960, x = 480 maps to kSceneWidth / 2; the guard above prevents division by zero.
    const cv::Point scene(static_cast<int>(pos.x() * kSceneWidth / width()),
                          static_cast<int>(pos.y() * kSceneHeight / height()));
    host_.tap(scene);
}

}  // namespace kestrow::gamesim
