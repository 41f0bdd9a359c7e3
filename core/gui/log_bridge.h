#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

#include "core/log/log.h"

namespace kestrow::gui {

// Carries formatted log lines to the UI thread.
class LogSignals : public QObject {
    Q_OBJECT

  signals:
    void message(const QString& text, int levelno, bool is_state);
};

// The UI sink of the process-wide logger. Called on whatever thread logs; it only
// emits, so a line from the worker reaches the Run page queued.
class QtLogHandler : public LineSink {
  public:
    QtLogHandler();
    void on_line(const std::string& line, int levelno, bool is_state) override;

    // The signal object (`signals` is a keyword of Qt's).
    LogSignals* log_signals() const { return signals_.get(); }

  private:
    std::unique_ptr<LogSignals> signals_;
};

// Installs the UI sink and a new log file; the file's path, or nothing when the file
// could not be opened.
std::optional<std::filesystem::path> install_logging(const std::shared_ptr<QtLogHandler>& handler);

}  // namespace kestrow::gui
