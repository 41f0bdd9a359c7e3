#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "core/config/settings_table.h"
#include "core/gui/pages/setting_binding.h"
#include "core/gui/widgets/switch_button.h"

class QLabel;
class QPushButton;
class QListWidget;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

// The Settings page: every setting the Run page does not show, edited in place and
// written back after every change. Built once from the document of that moment, as
// one list of bindings (key, editors, load, store): a save writes each binding's own
// key through the settings table.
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

    QComboBox* mode_combo() const { return editor<QComboBox>(settings::keys::MODE.text()); }
    QComboBox* input_combo() const { return editor<QComboBox>(settings::keys::INPUT_BACKEND.text()); }
    QComboBox* capture_combo() const { return editor<QComboBox>(settings::keys::CAPTURE_METHOD.text()); }
    QComboBox* ocr_backend_combo() const { return editor<QComboBox>(settings::keys::OCR_BACKEND.text()); }
    QListWidget* room_list() const { return room_list_; }
    // The boxes of a click point, a timing or combat field, or an OCR member; empty
    // when the page has none.
    std::vector<QLineEdit*> click_boxes(const std::string& name) const;
    QLineEdit* timing_box(const std::string& key) const { return editor<QLineEdit>("timing." + key); }
    QLineEdit* combat_box(const std::string& key) const { return editor<QLineEdit>("combat." + key); }
    QLineEdit* ocr_box(const std::string& key) const { return editor<QLineEdit>("ocr." + key); }
    std::array<QLineEdit*, 4> region_boxes() const;
    SwitchButton* switch_of(const std::string& key) const { return editor<SwitchButton>(key); }
    // The boxes of the unattended-run settings: watchdog.stuck_seconds,
    // watchdog.restart_package, notify.webhook_url.
    QLineEdit* unattended_box(const std::string& path) const { return editor<QLineEdit>(path); }
    // The stop-condition and schedule boxes (stop.max_runs, stop.max_minutes, stop.at,
    // schedule.start_at), the webhook preset, the notifying events, the test button.
    QLineEdit* operator_box(const std::string& path) const { return editor<QLineEdit>(path); }
    QComboBox* preset_combo() const { return editor<QComboBox>(settings::keys::NOTIFY_PRESET.text()); }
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
    void build_operator();
    void build_status_page();
    void show_status_link();
    void connect_autosave();
    void guard_number_boxes();
    QLineEdit* coordinate_box(const QString& text);

    // Shows the document's value in the binding's editors and adds it to the page. The
    // page saves its bindings in the order they were added: a key the document lacks
    // is appended to its object in that order.
    void bind(SettingBinding binding);
    // The binding of a key's text or a click point's name; nothing when none.
    const SettingBinding* binding(const std::string& name) const;
    // The first editor of a binding, as W; nothing when none.
    template <class W>
    W* editor(const std::string& name) const {
        const SettingBinding* b = binding(name);
        return b && !b->editors.empty() ? qobject_cast<W*>(b->editors.front()) : nullptr;
    }

    ConfigManager& cfg_;
    bool building_ = false;
    bool holding_saves_ = false;
    QWidget* container_ = nullptr;
    // Every setting the page shows, in the order of its save.
    std::vector<SettingBinding> bindings_;

    QListWidget* room_list_ = nullptr;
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
