#include "core/gui/pages/history_chart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "core/gui/theme.h"

namespace kestrow::gui {

namespace {

// One panel: a title, a left axis with its top value, bars and labels under them.
struct Panel {
    QRectF area;
    QString title;
    QString unit;
    std::vector<double> values;
    std::vector<QString> labels;  // under the bars; empty ones are skipped
    QColor bar;
};

double values_max(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A round top value for the axis: 1, 2, 5 times a power of ten.
double axis_top(double max) {
    if (max <= 0) return 1;
    double step = 1;
    while (step * 10 <= max)
        step *= 10;
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (step * f >= max) return step * f;
    return step * 10;
}

void paint_panel(QPainter& p, const Panel& panel) {
    const QColor text(QLatin1String(Palette::TEXT_MUTED));
    const QColor grid(QLatin1String(Palette::BORDER));
    QFont small = p.font();
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(QColor(QLatin1String(Palette::TEXT)));
    p.drawText(QRectF(panel.area.left(), panel.area.top(), panel.area.width(), 18), Qt::AlignLeft,
               panel.title);

    const QRectF plot(panel.area.left() + 34, panel.area.top() + 24, panel.area.width() - 40,
                      panel.area.height() - 24 - 18);
    const double max = values_max(panel.values);
    const double top = axis_top(max);
    p.setPen(QPen(grid, 1));
    for (int i = 0; i <= 2; ++i) {
        const double y = plot.bottom() - plot.height() * i / 2.0;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        p.drawText(QRectF(panel.area.left(), y - 8, 30, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(top * i / 2.0, 'g', 3));
        p.setPen(QPen(grid, 1));
    }
    if (panel.values.empty()) {
        p.setPen(text);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("暂无记录"));
        return;
    }
    const double slot = plot.width() / static_cast<double>(panel.values.size());
    const double width = std::max(2.0, slot * 0.7);
    for (std::size_t i = 0; i < panel.values.size(); ++i) {
        const double h = plot.height() * panel.values[i] / top;
        const QRectF bar(plot.left() + slot * static_cast<double>(i) + (slot - width) / 2, plot.bottom() - h,
                         width, h);
        QPainterPath path;
        path.addRoundedRect(bar, 2, 2);
        p.fillPath(path, panel.bar);
        if (i < panel.labels.size() && !panel.labels[i].isEmpty()) {
            p.setPen(text);
            p.drawText(QRectF(bar.center().x() - 20, plot.bottom() + 2, 40, 16), Qt::AlignCenter,
                       panel.labels[i]);
        }
    }
    p.setPen(text);
    p.drawText(QRectF(plot.right() - 80, panel.area.top(), 80, 18), Qt::AlignRight, panel.unit);
}

}  // namespace

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyChart"));
    setMinimumHeight(170);
}

void HistoryChart::set_history(const std::vector<history::RunRecord>& records, const QDateTime& now) {
    now_ = now;
    hours_ = history::runs_per_hour(records, now);
    durations_.clear();
    for (const auto& r : history::last(records, kDurationBars))
        durations_.push_back(r.seconds);
    update();
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(rect()).adjusted(4, 4, -4, -4);
    const double half = all.width() / 2;

    Panel hours{QRectF(all.left(), all.top(), half - 12, all.height()),
                QStringLiteral("近 24 小时每小时结束的运行"),
                QStringLiteral("次"),
                {},
                {},
                QColor(QLatin1String(Palette::PRIMARY))};
    for (std::size_t i = 0; i < hours_.size(); ++i) {
        hours.values.push_back(hours_[i]);
        // The hour each bar begins, every sixth bar, so the labels never crowd.
        const QDateTime begins = now_.addSecs(-3600 * static_cast<qint64>(24 - i));
        hours.labels.push_back(i % 6 == 0 ? begins.toString(QStringLiteral("HH:mm")) : QString());
    }
    std::vector<double> minutes;
    for (qint64 s : durations_)
        minutes.push_back(static_cast<double>(s) / 60.0);
    Panel durations{QRectF(all.left() + half + 12, all.top(), half - 12, all.height()),
                    QStringLiteral("最近每次运行的时长"),
                    QStringLiteral("分钟"),
                    minutes,
                    {},
                    QColor(QLatin1String(Palette::RUNNING))};
    paint_panel(p, hours);
    paint_panel(p, durations);
}

}  // namespace kestrow::gui
