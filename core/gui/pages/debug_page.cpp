#include "core/gui/pages/debug_page.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/templates_tab.h"

namespace kestrow::gui {

DebugPage::DebugPage(ConfigManager& cfg, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("debugPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(18);
    auto* title = new QLabel(QStringLiteral("开发调试"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("debugTabs"));
    pixel_ = new PixelDebugTab(cfg, tabs);
    tabs->addTab(pixel_, QStringLiteral("调试像素点"));
    connect(pixel_, &PixelDebugTab::documentReloaded, this, &DebugPage::documentReloaded);
    templates_ = new TemplatesTab(cfg, tabs);
    tabs->addTab(templates_, QStringLiteral("模板"));
    connect(templates_, &TemplatesTab::documentReloaded, this, &DebugPage::documentReloaded);
    column->addWidget(title);
    column->addWidget(tabs, 1);
}

}  // namespace kestrow::gui
