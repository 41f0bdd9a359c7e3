#pragma once

#include <QString>

#include <array>
#include <optional>

#include "core/config/settings_table.h"

class QLineEdit;

// What the Settings page says about a field beyond its value: why the value will be
// refused, and that no run reads the field.
namespace kestrow::gui {

// Whether no run reads the key: the page shows and saves it, and nothing else does
// (the settings table names no other reader).
bool only_this_page_reads(const settings::Key& key);

// Why no run reads a field of the "延时与战斗" section, for its tool tip.
QString unused_tip(const settings::Key& key);

// Why the region shown in four boxes will be refused, in the words of the settings
// table ("「x1」不是数字" for a box that is no number); nothing when it is taken or a
// box is not built yet.
std::optional<QString> region_refusal(const std::array<QLineEdit*, 4>& boxes);

}  // namespace kestrow::gui
