#include "core/gui/pages/setting_binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "core/gui/pages/settings_values.h"

namespace kestrow::gui {

QString SettingBinding::stored_text(const Document& doc, std::size_t element) const {
    auto value = settings::stored(doc, key);
    if (value && !member.empty())
        value = value->is_object() && value->contains(member) ? std::optional<Json>((*value)[member])
                                                              : std::nullopt;
    // A value of several editors (a point, a region) shows one element in each.
    if (value && editors.size() > 1)
        value = value->is_array() && element < value->size() ? std::optional<Json>((*value)[element])
                                                             : std::nullopt;
    return value_text(value);
}

SettingBinding choice_binding(const settings::Key& key, Choices choices, QComboBox* box) {
    const std::string fallback = settings::default_value<std::string>(key, settings::Reader::SettingsPage);
    auto label_of = [choices](const std::string& value) -> std::optional<QString> {
        for (const auto& [v, label] : choices)
            if (v == value) return QString::fromStdString(label);
        return std::nullopt;
    };
    for (const auto& [value, label] : choices)
        box->addItem(QString::fromStdString(label));
    SettingBinding binding{key, {}, {box}};
    binding.load = [key, box, label_of, fallback](const Document& doc) {
        const auto value = settings::value<std::string>(doc, key, settings::Reader::SettingsPage);
        if (const auto label = label_of(value).value_or(label_of(fallback).value_or(QString()));
            !label.isEmpty())
            box->setCurrentText(label);
    };
    binding.store = [box, choices, fallback]() -> std::optional<Json> {
        for (const auto& [value, label] : choices)
            if (QString::fromStdString(label) == box->currentText()) return Json(value);
        return Json(fallback);
    };
    return binding;
}

SettingBinding text_binding(const settings::Key& key, QLineEdit* box) {
    SettingBinding b{key, {}, {box}};
    b.load = [key, box](const Document& doc) {
        box->setText(
            QString::fromStdString(settings::value<std::string>(doc, key, settings::Reader::SettingsPage)));
    };
    return b;
}

SettingBinding shown_binding(const settings::Key& key, QLineEdit* box) {
    SettingBinding b{key, {}, {box}};
    b.load = [key, box](const Document& doc) {
        box->setText(value_text(settings::shown(doc, key, settings::Reader::SettingsPage)));
    };
    return b;
}

SettingBinding switch_binding(const settings::Key& key, QAbstractButton* button) {
    SettingBinding b{key, {}, {button}};
    b.load = [key, button](const Document& doc) {
        button->setChecked(settings::value<bool>(doc, key, settings::Reader::SettingsPage));
    };
    b.store = [button]() -> std::optional<Json> { return Json(button->isChecked()); };
    return b;
}

SettingBinding section_binding(const settings::Key& key) {
    return SettingBinding{key};
}

}  // namespace kestrow::gui
