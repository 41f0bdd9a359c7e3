#pragma once

#include <QString>
#include <QWidget>

#include <deque>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;

namespace kestrow::gui {

// The Run page's log: the coloured read-only view, a level filter (DEBUG hidden unless
// chosen), a search box, "打开日志文件夹", "导出诊断包" and a context menu in the
// theme's colours and in Chinese. Every line that arrives is kept (up to the view's
// cap), so changing the filter or the search shows the lines it hid before.
class LogPanel : public QWidget {
    Q_OBJECT

  public:
    explicit LogPanel(QWidget* parent = nullptr);

    // Keeps the line and shows it when the filter and the search let it through.
    void append(const QString& msg, int levelno, bool is_state);
    // Shows again every kept line the filter and the search let through.
    void refilter();
    // The lowest level shown (10 DEBUG ... 40 ERROR).
    int min_level() const;
    void set_min_level(int levelno);
    bool passes(const QString& msg, int levelno) const;
    // The last `count` kept lines at `min_level` or above, oldest first.
    QStringList tail(int count, int min_level) const;
    // The menu the view's right click opens (built anew each time).
    QMenu* make_context_menu();

    QTextEdit* view() const { return view_; }
    QComboBox* level_filter() const { return level_; }
    QLineEdit* search_box() const { return search_; }
    QPushButton* open_folder_button() const { return open_folder_; }
    QPushButton* export_button() const { return export_; }

    static constexpr int kKeptLines = 100000;
    static constexpr int kTrimLines = 10000;

  signals:
    void openLogFolderRequested();
    void diagnosticsRequested();

  private:
    void show_line(const QString& msg, int levelno, bool is_state);

    struct Line {
        QString msg;
        int levelno;
        bool is_state;
    };
    std::deque<Line> kept_;
    QTextEdit* view_ = nullptr;
    QComboBox* level_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QPushButton* export_ = nullptr;
};

// The colour a log line is shown in, and the paragraph the view adds for it.
const char* log_line_color(int levelno, bool is_state);
QString log_line_html(const QString& msg, int levelno, bool is_state);

}  // namespace kestrow::gui
