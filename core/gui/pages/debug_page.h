#pragma once

#include <QWidget>

class QTabWidget;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

class PixelDebugTab;
class TemplatesTab;

// The developer page: a title above the tabs of the debugging tools.
class DebugPage : public QWidget {
    Q_OBJECT

  public:
    explicit DebugPage(ConfigManager& cfg, QWidget* parent = nullptr);
    PixelDebugTab* pixel_tab() const { return pixel_; }
    TemplatesTab* templates_tab() const { return templates_; }

  signals:
    // A capture reloaded the document (see PixelDebugTab::documentReloaded).
    void documentReloaded();

  private:
    PixelDebugTab* pixel_;
    TemplatesTab* templates_;
};

}  // namespace kestrow::gui
