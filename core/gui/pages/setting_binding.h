#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/settings_table.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

// One setting as the Settings page edits it: its key, the editors that show it, how
// they show the document's value and which value they stand for when the page saves.
namespace kestrow::gui {

struct SettingBinding {
    explicit SettingBinding(settings::Key k, std::string m = {}, std::vector<QWidget*> e = {})
        : key(k), member(std::move(m)), editors(std::move(e)) {}

    settings::Key key;
    // A member of an object the table does not name member by member (a click point
    // of click_points); empty for a key of its own.
    std::string member;
    // The widgets that show the value, in order; an edit of any of them saves.
    std::vector<QWidget*> editors;
    // Shows the document's value (or the reader's default) in the editors.
    std::function<void(const Document&)> load;
    // The value the editors stand for; nothing leaves the stored value as it is. Unset
    // for a section: the object at `key` is made when it is missing.
    std::function<std::optional<Json>()> store;
    // A number box: whether a text reads as its number (the box is marked while not,
    // and shows the stored value again when editing ends). Unset for other editors.
    std::function<bool(const QString&)> number;

    // What the page's accessors find it by: the key's text, or the member's name.
    std::string name() const { return member.empty() ? key.text() : member; }
    // The stored value as the `element`-th editor shows it ("" when absent).
    QString stored_text(const Document& doc, std::size_t element) const;
};

// A method setting's values and labels, in display order.
using Choices = std::vector<std::pair<std::string, std::string>>;

// A combo box offering the labels of `choices` for `key`: a stored value without a
// label shows the label of the key's default, and a label that is no choice saves the
// default.
SettingBinding choice_binding(const settings::Key& key, Choices choices, QComboBox* box);

// A box showing the key's text: the stored text, else the page's default. Stores nothing
// until `store` is set.
SettingBinding text_binding(const settings::Key& key, QLineEdit* box);

// A box showing the key's value as the document holds it (numbers as 1.0, 30), else the
// page's default. Stores nothing until `store` is set.
SettingBinding shown_binding(const settings::Key& key, QLineEdit* box);

// An on/off editor (a switch, a check box) that stores its state.
SettingBinding switch_binding(const settings::Key& key, QAbstractButton* button);

// The object at `key` is made when missing, even when no member of it is saved.
SettingBinding section_binding(const settings::Key& key);

}  // namespace kestrow::gui
