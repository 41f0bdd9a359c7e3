#include "core/gui/pages/number_box.h"

#include <QLineEdit>
#include <QStyle>

namespace kestrow::gui {

namespace {

void mark(QLineEdit* box, bool invalid) {
    // An unset property reads as false, so a box that was never marked skips the repolish.
    if (marked_invalid(box) == invalid) return;
    box->setProperty("invalid", invalid);
    // The style sheet selects on the property; a changed property needs a new polish.
    box->style()->unpolish(box);
    box->style()->polish(box);
}

}  // namespace

void guard_number_box(QLineEdit* box, std::function<bool(const QString&)> accepts,
                      std::function<QString()> stored, std::function<bool()> may_restore) {
    QObject::connect(box, &QLineEdit::textEdited, box,
                     [box, accepts](const QString& text) { mark(box, !accepts(text)); });
    QObject::connect(box, &QLineEdit::editingFinished, box, [box, stored, may_restore] {
        // On a refusal both the typed text and its mark stay.
        if (!may_restore()) return;
        const QString shown = stored();
        if (box->text() != shown) box->setText(shown);
        mark(box, false);
    });
}

std::function<void()> guard_refused_box(QLineEdit* box,
                                        std::function<std::optional<QString>(const QString&)> refusal) {
    const QString own_tip = box->toolTip();
    auto check = [box, refusal, own_tip] {
        const auto why = refusal(box->text());
        mark(box, why.has_value());
        const QString tip = why ? QStringLiteral("此值无效，不会被使用：") + *why : own_tip;
        if (box->toolTip() != tip) box->setToolTip(tip);
    };
    QObject::connect(box, &QLineEdit::textChanged, box, check);
    QObject::connect(box, &QLineEdit::editingFinished, box, check);
    check();
    return check;
}

bool marked_invalid(const QLineEdit* box) {
    return box->property("invalid").toBool();
}

}  // namespace kestrow::gui
