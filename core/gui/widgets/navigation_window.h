#pragma once

#include <QIcon>
#include <QWidget>

class QListWidget;
class QStackedWidget;

namespace kestrow::gui {

// A window with a side navigation bar: one entry (icon and text) per page, the pages
// stacked beside it.
class NavigationWindow : public QWidget {
    Q_OBJECT

  public:
    explicit NavigationWindow(QWidget* parent = nullptr);

    void add_page(QWidget* page, const QIcon& icon, const QString& text);
    void show_page(QWidget* page);
    QWidget* current_page() const;
    QListWidget* navigation() const { return nav_; }

    // Where the system offers a Mica backdrop this would switch it; our windows have
    // none, so it only remembers the choice.
    void set_mica_effect_enabled(bool enabled) { mica_ = enabled; }
    bool mica_effect_enabled() const { return mica_; }

  private:
    QListWidget* nav_;
    QStackedWidget* stack_;
    bool mica_ = false;
};

}  // namespace kestrow::gui
