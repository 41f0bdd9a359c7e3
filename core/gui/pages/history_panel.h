#pragma once

#include <QWidget>

#include <filesystem>

class QTableWidget;

namespace kestrow::gui {

class HistoryChart;

// The Run page's run history: the chart above a table of the last runs, newest first,
// read from history.jsonl.
class HistoryPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTableRows = 50;

    explicit HistoryPanel(QWidget* parent = nullptr);
    // Reads the history file again (the end of a run has added a line).
    void reload();
    void set_file(std::filesystem::path file);

    HistoryChart* chart() const { return chart_; }
    QTableWidget* table() const { return table_; }

  private:
    std::filesystem::path file_;
    HistoryChart* chart_ = nullptr;
    QTableWidget* table_ = nullptr;
};

// "1:02:03" for a run's length, "5:07" under an hour.
QString format_run_length(qint64 seconds);

}  // namespace kestrow::gui
