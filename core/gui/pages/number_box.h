#pragma once

#include <QString>

#include <functional>
#include <optional>

class QLineEdit;

namespace kestrow::gui {

// Keeps a number box of the Settings page honest. While its text is not a number the
// box takes, the box is marked (property "invalid", the theme's error border). When
// editing ends, after the page's save, it shows the stored value again: "abc" in a
// coordinate saves 0 and then reads 0, "fast" in a delay saves nothing and shows the
// delay that stayed, so what is shown is what is stored.
//   accepts: whether a text reads as this box's number;
//   stored: the stored value as the box shows it;
//   may_restore: false while the page does not save (nothing was stored).
void guard_number_box(QLineEdit* box, std::function<bool(const QString&)> accepts,
                      std::function<QString()> stored, std::function<bool()> may_restore);

// Marks a box whose value its readers will refuse (the same error border), with the
// reason as the box's tool tip, and gives the box its own tip back once the value is
// taken. Checked at once, as the text changes and when editing ends (after any
// number guard of the box, which clears its own mark then).
//   refusal: why the value the box's text stands for will be refused; nothing: taken.
// Returns the check, for boxes that share one value (a region's four numbers).
std::function<void()> guard_refused_box(QLineEdit* box,
                                        std::function<std::optional<QString>(const QString&)> refusal);

// Whether a box carries the mark.
bool marked_invalid(const QLineEdit* box);

}  // namespace kestrow::gui
