// Takes the README's pictures of the window: one per page, on the program folder given,
// with whatever target discovery finds there (the docs script serves the simulated
// game's device). The Run page is taken during a short run, the Debug page after a
// capture with two samples.
//   kestrow_gui_screenshots PROGRAM_FOLDER OUT_FOLDER [RUN_SECONDS]
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "core/config/paths.h"
#include "core/engine/automation_worker.h"
#include "core/gui/main_window.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/theme.h"
#include "tests/gui/screenshot_support.h"

using namespace kestrow;
using test::save_grab;
using test::settle;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrow_gui_screenshots PROGRAM_FOLDER OUT_FOLDER [RUN_SECONDS]\n");
        return 2;
    }
    set_base_dir(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int run_seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    QDir().mkpath(out);
    QApplication app(argc, argv);
    gui::MainWindow window;
    gui::apply_theme(app, &window);
    window.show();
    settle(500);

    bool ok = true;
    window.start_run();
    settle(run_seconds * 1000);
    ok &= save_grab(window, out + QStringLiteral("/run.png"));
    window.stop_run();
    settle(300);

    window.show_page(window.debug());
    auto* tab = window.debug()->pixel_tab();
    tab->capture();
    for (int i = 0; i < 600 && !tab->capture_button()->isEnabled(); ++i)
        settle(100);
    tab->on_point(0.5, 0.787, 250, 250, 250);
    tab->on_point(0.1, 0.1, 24, 26, 32);
    settle(300);
    ok &= save_grab(window, out + QStringLiteral("/debug.png"));

    window.show_page(window.settings());
    settle(300);
    ok &= save_grab(window, out + QStringLiteral("/settings.png"));

    if (window.worker()) window.worker()->wait(30000);
    return ok ? 0 : 1;
}
