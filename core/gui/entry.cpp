#include "core/gui/entry.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "core/engine/automation_worker.h"
#include "core/gui/main_window.h"
#include "core/gui/theme.h"
#include "core/log/log.h"
#include "core/platform/platform.h"

namespace kestrow::gui {

int run(int argc, char** argv) {
    platform::current()->identity().set_app_user_model_id("kestrow");  // a failure changes nothing

    std::unique_ptr<QApplication> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        owned = std::make_unique<QApplication>(argc, argv);
        app = owned.get();
    }

    int code = 0;
    {
        MainWindow window;
        apply_theme(*app, &window);
        window.show();
        code = app->exec();
    }

    if (auto* worker = MainWindow::orphaned_worker(); worker && worker->isRunning()) {
        // The worker did not stop within the close's wait. Destroying a running thread
        // aborts the process, and static destructors would pull the logger from under
        // it; the log file is flushed after every line and every save of the document
        // is a rename, so ending the process here loses nothing.
        logger().flush();
        std::_Exit(code);
    }
    return code;
}

}  // namespace kestrow::gui
