// Takes the README's pictures of the Debug page's template tab on a program folder
// that docs/make-template-screenshots has prepared (labelled frames, some pictures):
// the list with its count, a crop being tested, and a crop that would misdetect.
//   kestrow_gui_template_screenshots PROGRAM_FOLDER SHOTS_FOLDER OUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/templates_tab.h"
#include "core/gui/theme.h"
#include "tests/gui/screenshot_support.h"

using namespace kestrow;
using test::save_grab;
using test::settle;

namespace {

void wait_idle(const gui::TemplatesTab& tab) {
    for (int i = 0; i < 1200 && tab.busy(); ++i)
        settle(100);
    settle(300);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: kestrow_gui_template_screenshots PROGRAM_FOLDER SHOTS_FOLDER OUT_FOLDER\n");
        return 2;
    }
    set_base_dir(argv[1]);
    const QString shots = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(out);
    QApplication app(argc, argv);
    ConfigManager cfg;
    gui::DebugPage page(cfg);
    gui::apply_theme(app, &page);
    page.resize(1700, 940);
    page.show();
    page.findChild<QTabWidget*>("debugTabs")->setCurrentWidget(page.templates_tab());
    gui::TemplatesTab& tab = *page.templates_tab();
    wait_idle(tab);
    bool ok = save_grab(page, out + "/templates-list.png");

    // The main menu's button cut from its frame and tested on the library.
    tab.open_frame_file(shots + "/main_menu.png");
    tab.select_name(QStringLiteral("main_menu"));
    tab.set_crop_rect(QRect(760, 800, 400, 110));
    wait_idle(tab);
    ok &= save_grab(page, out + "/templates-crop.png");
    tab.save_crop();
    wait_idle(tab);

    // A crop of background the two battle screens share, as the first row's picture.
    tab.open_frame_file(shots + "/combat.png");
    tab.select_name(QStringLiteral("retreat"));
    tab.set_crop_rect(QRect(20, 1000, 60, 40));
    wait_idle(tab);
    ok &= save_grab(page, out + "/templates-warning.png");
    return ok ? 0 : 1;
}
