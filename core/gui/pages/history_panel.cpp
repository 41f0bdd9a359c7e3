#include "core/gui/pages/history_panel.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/gui/pages/history_chart.h"
#include "core/history/run_history.h"

namespace kestrow::gui {

QString format_run_length(qint64 seconds) {
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

HistoryPanel::HistoryPanel(QWidget* parent) : QWidget(parent), file_(history::HISTORY_PATH()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    chart_ = new HistoryChart(this);
    column->addWidget(chart_);
    table_ = new QTableWidget(0, 8, this);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("开始"), QStringLiteral("结束"), QStringLiteral("时长"),
                                       QStringLiteral("结束原因"), QStringLiteral("局"), QStringLiteral("战"),
                                       QStringLiteral("事件"), QStringLiteral("恢复")});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(table_, 1);
    reload();
}

void HistoryPanel::set_file(std::filesystem::path file) {
    file_ = std::move(file);
    reload();
}

void HistoryPanel::reload() {
    const auto records = history::read_all(file_);
    chart_->set_history(records, QDateTime::currentDateTime());
    const auto shown = history::last(records, kTableRows);
    table_->setRowCount(static_cast<int>(shown.size()));
    int row = 0;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it, ++row) {
        const auto& r = *it;
        const bool reroll = r.mission == "season_reroll";
        const QStringList cells = {r.start.toString(QStringLiteral("MM-dd HH:mm:ss")),
                                   r.end.toString(QStringLiteral("MM-dd HH:mm:ss")),
                                   format_run_length(r.seconds),
                                   history::ended_label(r.ended),
                                   QString::number(reroll ? r.attempts : r.runs),
                                   QString::number(r.battles),
                                   QString::number(r.events),
                                   QString::number(r.recoveries)};
        for (int col = 0; col < cells.size(); ++col)
            table_->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    table_->resizeColumnsToContents();
}

}  // namespace kestrow::gui
