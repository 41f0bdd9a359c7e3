#pragma once

#include <QScrollArea>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/config/document.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QLineEdit;
class QListWidget;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

class SwitchButton;

// The Settings page: every setting the Run page does not show, edited in place and
// written back after every change. Built once from the document of that moment.
class SettingsPage : public QScrollArea {
    Q_OBJECT

  public:
    explicit SettingsPage(ConfigManager& cfg, QWidget* parent = nullptr);

    // Shows the input and capture methods the Run page switched, without saving.
    void sync_methods();
    // Moves the selected room by `delta` places and saves.
    void move_room(int delta);
    // Writes every shown setting into the current document and saves it.
    void save();
    // Rebuilds every editor from the manager's current document: after a reload the
    // page shows, and later writes, what was loaded rather than what it showed before.
    void show_document();
    // Until the next show_document, no save writes anything: the page was built while
    // the document could not be loaded, so its editors hold nothing the operator chose.
    void hold_saves() { holding_saves_ = true; }

    QComboBox* mode_combo() const { return cb_mode_; }
    QComboBox* input_combo() const { return cb_input_; }
    QComboBox* capture_combo() const { return cb_capture_; }
    QComboBox* ocr_backend_combo() const { return cb_ocr_backend_; }
    QListWidget* room_list() const { return room_list_; }
    // The boxes of a click point, a timing or combat field, or an OCR member; empty
    // when the page has none.
    std::vector<QLineEdit*> click_boxes(const std::string& name) const;
    QLineEdit* timing_box(const std::string& key) const;
    QLineEdit* combat_box(const std::string& key) const;
    QLineEdit* ocr_box(const std::string& key) const;
    std::array<QLineEdit*, 4> region_boxes() const { return region_; }
    SwitchButton* switch_of(const std::string& key) const;
    // The boxes of the unattended-run settings: watchdog.stuck_seconds,
    // watchdog.restart_package, notify.webhook_url.
    QLineEdit* unattended_box(const std::string& path) const;
    // The stop-condition and schedule boxes (stop.max_runs, stop.max_minutes, stop.at,
    // schedule.start_at), the webhook preset, the notifying events, the test button.
    QLineEdit* operator_box(const std::string& path) const;
    QComboBox* preset_combo() const { return cb_preset_; }
    QCheckBox* event_box(const std::string& key) const;
    QPushButton* test_notify_button() const { return btn_test_notify_; }
    QLabel* test_result() const { return test_result_; }
    // One channel's answer to the test notice, added to the line beside the button.
    void show_test_answer(const QString& channel, const QString& answer);
    // The status page's switch, address, port, token and link.
    SwitchButton* status_switch() const { return sw_status_; }
    QLineEdit* status_address_box() const { return status_address_; }
    QLineEdit* status_port_box() const { return status_port_; }
    QLineEdit* status_token_box() const { return status_token_; }
    QPushButton* new_token_button() const { return btn_new_token_; }
    QLabel* status_link() const { return status_link_; }

  signals:
    void saved();
    // "发送测试通知" was clicked; the window sends and answers by show_test_answer.
    void testNotificationRequested();

  private:
    void build_editors();
    void build_platform();
    void build_rooms();
    void build_clicks();
    void build_timing();
    void build_ocr();
    void build_unattended();
    void write_unattended(Json& data) const;
    void build_operator();
    void connect_operator_autosave();
    void write_operator(Json& data) const;
    void build_status_page();
    void connect_status_page_autosave();
    void write_status_page(Json& data) const;
    void show_status_link();
    void connect_autosave();
    void guard_number_boxes();
    // `stored_at` gives, for a key, the stored value as its box shows it.
    void guard_unattended_numbers(const std::function<std::function<QString()>(KeyPath)>& stored_at,
                                  const std::function<bool()>& may_restore);
    QLineEdit* coordinate_box(const QString& text);

    ConfigManager& cfg_;
    bool building_ = false;
    bool holding_saves_ = false;
    QWidget* container_ = nullptr;

    QComboBox* cb_mode_ = nullptr;
    QComboBox* cb_input_ = nullptr;
    QComboBox* cb_capture_ = nullptr;
    QComboBox* cb_ocr_backend_ = nullptr;
    std::vector<std::pair<std::string, SwitchButton*>> switches_;
    QListWidget* room_list_ = nullptr;
    std::vector<std::pair<std::string, std::vector<QLineEdit*>>> clicks_;
    std::vector<std::pair<std::string, QLineEdit*>> timing_;
    std::vector<std::pair<std::string, QLineEdit*>> combat_;
    std::vector<std::pair<std::string, QLineEdit*>> ocr_;
    std::array<QLineEdit*, 4> region_{};
    // A list shown as text (keywords, offsets): the text shown at build and the value
    // it stands for. While the box still shows that text the value is written back as
    // it was: a reader's default [""] has no text of its own that would give it back.
    std::map<std::string, std::pair<QString, Json>> shown_lists_;
    std::vector<std::pair<std::string, QLineEdit*>> unattended_;
    std::vector<std::pair<std::string, QLineEdit*>> operator_boxes_;
    QComboBox* cb_preset_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> event_boxes_;
    QPushButton* btn_test_notify_ = nullptr;
    QLabel* test_result_ = nullptr;
    QStringList test_answers_;
    SwitchButton* sw_status_ = nullptr;
    QLineEdit* status_address_ = nullptr;
    QLineEdit* status_port_ = nullptr;
    QLineEdit* status_token_ = nullptr;
    QPushButton* btn_new_token_ = nullptr;
    QLabel* status_link_ = nullptr;
};

}  // namespace kestrow::gui
