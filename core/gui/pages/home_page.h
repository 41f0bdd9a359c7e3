#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/window/window_target.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

class SegmentedControl;
class StatCard;

// The Run page: the target, the server and the mission, the three run buttons, the
// counters, the elapsed time, the status and the coloured log. It runs nothing
// itself: its buttons ask the main window by signal.
class HomePage : public QWidget {
    Q_OBJECT

  public:
    explicit HomePage(ConfigManager& cfg, QWidget* parent = nullptr);

    void append_log(const QString& msg, int levelno, bool is_state);
    void set_stats(const QVariantMap& stats);
    void set_status(const QString& text, const QString& color);
    void set_running_ui(bool running, bool paused);
    void start_timer();
    void stop_timer();
    void refresh_quick();
    void refresh_windows();

    // The colour a log line is shown in.
    static const char* log_color(int levelno, bool is_state);
    // The paragraph append_log adds for a line.
    static QString log_html(const QString& msg, int levelno, bool is_state);
    // "01:02:03" for whole seconds; hours are not wrapped.
    static QString format_elapsed(qint64 seconds);
    // The log view keeps the newest lines only (the log file keeps every one): a run
    // writes about 9,000 lines an hour, and each line the view holds costs the window
    // about 0.8 KB for good, so an uncapped view grows without bound over days of
    // farming. Past kLogViewLines the oldest kLogViewTrim lines go at once: dropping a
    // line re-lays out the whole view, so dropping one per new line would make every
    // line cost as much as a trim (about 80 ms with 100,000 lines held).
    static constexpr int kLogViewLines = 100000;
    static constexpr int kLogViewTrim = 10000;

    // Lines from the logger arrive here; they are appended in batches so a burst of
    // lines from the worker never holds the UI thread for long.
    void queue_log(const QString& msg, int levelno, bool is_state);
    void flush_log();

    QComboBox* target_list() const { return cb_window_; }
    QPushButton* refresh_button() const { return btn_refresh_win_; }
    QPushButton* start_button() const { return btn_start_; }
    QPushButton* pause_button() const { return btn_pause_; }
    QPushButton* stop_button() const { return btn_stop_; }
    SegmentedControl* server_switch() const { return seg_server_; }
    SegmentedControl* mission_switch() const { return seg_mission_; }
    QTextEdit* log_view() const { return log_view_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* status_dot() const { return status_dot_; }
    StatCard* stat_card(const std::string& key) const;
    StatCard* elapsed_card() const { return elapsed_card_; }
    // The device's screenshot method and its time ("截屏: raw · 85 毫秒"), hidden until a
    // device has been captured.
    QLabel* capture_label() const { return capture_label_; }
    void show_capture_status();

  signals:
    void startRequested();
    void pauseRequested();
    void stopRequested();
    void methodsChanged();

  private:
    void build();
    void on_window_changed(int index);
    void apply_methods_for_target(const std::optional<WindowTarget>& target);
    void on_server(const QString& profile);
    void on_mission(const QString& mission);
    void tick();
    bool save_config();

    ConfigManager& cfg_;
    QElapsedTimer start_time_;
    std::map<std::string, StatCard*> cards_;
    StatCard* elapsed_card_ = nullptr;
    QTimer* timer_ = nullptr;

    QLabel* status_dot_ = nullptr;
    QLabel* status_label_ = nullptr;
    QComboBox* cb_window_ = nullptr;
    QPushButton* btn_refresh_win_ = nullptr;
    QLabel* capture_label_ = nullptr;
    SegmentedControl* seg_server_ = nullptr;
    SegmentedControl* seg_mission_ = nullptr;
    QPushButton* btn_start_ = nullptr;
    QPushButton* btn_pause_ = nullptr;
    QPushButton* btn_stop_ = nullptr;
    QTextEdit* log_view_ = nullptr;

    struct PendingLine {
        QString msg;
        int levelno;
        bool is_state;
    };
    std::vector<PendingLine> pending_;
    bool flush_queued_ = false;
};

}  // namespace kestrow::gui

Q_DECLARE_METATYPE(kestrow::WindowTarget)
