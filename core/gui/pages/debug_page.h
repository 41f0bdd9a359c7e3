#pragma once

#include <QWidget>

class QTabWidget;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

class PixelDebugTab;

// The developer page: a title above the tabs of the debugging tools.
class DebugPage : public QWidget {
    Q_OBJECT

  public:
    explicit DebugPage(ConfigManager& cfg, QWidget* parent = nullptr);
    PixelDebugTab* pixel_tab() const { return pixel_; }

  signals:
    // A capture reloaded the document (see PixelDebugTab::documentReloaded).
    void documentReloaded();

  private:
    PixelDebugTab* pixel_;
};

}  // namespace kestrow::gui
