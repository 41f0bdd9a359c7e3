#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace kestrow::gui {

// A small exclusive switch: one checkable segment per option, in a framed row.
class SegmentedControl : public QWidget {
    Q_OBJECT

  public:
    using Option = std::pair<QString, QString>;  // (key, label)

    explicit SegmentedControl(const std::vector<Option>& options, const QString& current_key = {},
                              QWidget* parent = nullptr);

    // Checks the segment of `key` without emitting `changed`; unknown keys change nothing.
    void set_value(const QString& key);
    std::optional<QString> value() const;

    QPushButton* segment(const QString& key) const;

  signals:
    void changed(const QString& key);

  private:
    QButtonGroup* group_;
    std::vector<std::pair<QString, QPushButton*>> buttons_;
};

}  // namespace kestrow::gui
