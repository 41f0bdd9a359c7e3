#pragma once

#include <QDateTime>
#include <QWidget>

#include <array>
#include <vector>

#include "core/history/run_history.h"

namespace kestrow::gui {

// Two bar charts of the run history, painted with QPainter (nothing beyond Qt Base,
// so the Windows build needs no chart module): on the left the runs that ended in
// each of the last 24 hours, on the right the running time of each of the last runs.
class HistoryChart : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::size_t kDurationBars = 30;

    explicit HistoryChart(QWidget* parent = nullptr);
    void set_history(const std::vector<history::RunRecord>& records, const QDateTime& now);

    const std::array<int, 24>& hours() const { return hours_; }
    const std::vector<qint64>& durations() const { return durations_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<int, 24> hours_{};
    std::vector<qint64> durations_;  // seconds, oldest first
    QDateTime now_;
};

}  // namespace kestrow::gui
