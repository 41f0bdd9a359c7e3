#include "tests/gui/gui_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QThread>

#include "core/config/config_manager.h"
#include "core/config/paths.h"

namespace kestrow::test {

bool has_any_of(const QStringList& families) {
    const QStringList installed = QFontDatabase::families();
    for (const auto& family : families)
        if (installed.contains(family)) return true;
    return false;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Processing events by hand does not deliver deferred deletions here, so objects released
        // with deleteLater would otherwise outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

WindowTarget game_window(WindowHandle hwnd, const std::string& title) {
    return WindowTarget{hwnd, title, "game", "游戏窗口", ""};
}

WindowTarget device(const std::string& serial) {
    return WindowTarget{0, serial, "adb", "ADB设备", serial};
}

ProgramFolder::ProgramFolder(const Json& patch, std::vector<WindowTarget> targets) {
    Json config = Json::parse(default_config_text());
    // A null in a merge patch removes the member, which is how tests make a default setting
    // absent.
    if (patch.is_object()) config.merge_patch(patch);
    dir_.write("config.json", dump_document(config));
    set_base_dir(dir_.path());
    provider_ = std::make_shared<ListProvider>("game");
    provider_->targets = std::move(targets);
    set_providers({provider_});
    select_window(std::nullopt);
}

ProgramFolder::~ProgramFolder() {
    set_providers({});
    select_window(std::nullopt);
    set_base_dir({});
}

Json ProgramFolder::config() const {
    return Json::parse(read_text(dir_.path() / "config.json"));
}

void ProgramFolder::set_targets(std::vector<WindowTarget> targets) {
    provider_->targets = std::move(targets);
}

}  // namespace kestrow::test
