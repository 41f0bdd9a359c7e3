#include "core/gui/pages/debug_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/gui/theme.h"
#include "core/gui/widgets/buttons.h"

namespace kestrow::gui {

QLabel* named_label(const QString& text, const char* object_name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(object_name));
    return label;
}

QPushButton* debug_btn(const QString& text, std::optional<Icon> icon, const QString& kind, int height,
                       QWidget* parent) {
    QPushButton* button = plain_btn(text, icon, kind, parent);
    button->setMinimumHeight(height);
    return button;
}

QTextEdit* mono_view(int min_height, QWidget* parent) {
    auto* view = new QTextEdit(parent);
    view->setObjectName(QStringLiteral("logView"));
    view->setReadOnly(true);
    QFont mono;
    mono.setFamilies(MONO_FAMILIES());
    mono.setPointSize(9);
    view->setFont(mono);
    view->setMinimumHeight(min_height);
    return view;
}

QFrame* side_card(QWidget* parent, QVBoxLayout** panel) {
    auto* side = new QFrame(parent);
    side->setObjectName(QStringLiteral("card"));
    side->setFixedWidth(360);
    *panel = new QVBoxLayout(side);
    (*panel)->setContentsMargins(14, 14, 14, 14);
    (*panel)->setSpacing(10);
    return side;
}

}  // namespace kestrow::gui
