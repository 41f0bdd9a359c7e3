#pragma once

#include <QScrollArea>

#include <array>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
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

  signals:
    void saved();

  private:
    void build_platform();
    void build_rooms();
    void build_clicks();
    void build_timing();
    void build_ocr();
    void connect_autosave();
    QLineEdit* coordinate_box(const QString& text);

    ConfigManager& cfg_;
    bool building_ = false;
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
};

}  // namespace kestrow::gui
