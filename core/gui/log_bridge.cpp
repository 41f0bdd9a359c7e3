/*
 * Passes log lines from whatever thread logs to the UI as a Qt signal. A std::exception raised on
 * the way is caught and the line reported on stderr, so logging does not throw it into the caller.
 */
#include "core/gui/log_bridge.h"

#include <cstdio>
#include <exception>

namespace kestrow::gui {

QtLogHandler::QtLogHandler() : signals_(std::make_unique<LogSignals>()) {}

void QtLogHandler::on_line(const std::string& line, int levelno, bool is_state) {
    try {
        emit signals_->message(QString::fromStdString(line), levelno, is_state);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "log view: line dropped: %s\n", e.what());
    }
}

std::optional<std::filesystem::path> install_logging(const std::shared_ptr<QtLogHandler>& handler) {
    return kestrow::install_logging(handler);
}

}  // namespace kestrow::gui
