#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "core/config/document.h"

// How the Settings page reads the text of its boxes.
namespace kestrow::gui {

// A real number: optional sign, decimals and exponent, blanks around. Non-finite
// values are refused: the document is standard JSON.
std::optional<double> read_real(const QString& text);

// A whole number: an optional sign and digits, blanks around.
std::optional<long long> read_whole(const QString& text);

// A non-negative number of seconds: a whole number stays whole, as the default
// document holds it.
std::optional<Json> read_seconds(const QString& text);

// The whole-number rule of coordinates: the real with its fraction cut toward zero;
// 0 when the text is not a number.
long long to_int(const QString& text);

// Cut at commas, pieces trimmed, empty pieces dropped.
QStringList split_keywords(const QString& text);

// "x,y;x,y" pairs; malformed pieces dropped.
std::vector<std::pair<long long, long long>> parse_offsets(const QString& text);

// Why parse_offsets drops a piece of `text` (the first such piece); nothing when it
// keeps every piece that is not blank.
std::optional<QString> offsets_problem(const QString& text);

// A document value as a box shows it: numbers as the document holds them (1.0, 30),
// texts as they are, nothing for an absent value.
QString value_text(const std::optional<Json>& value);

}  // namespace kestrow::gui
