#include "tests/support/gamesim_process.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QtGlobal>

#include <algorithm>

#include <unistd.h>
#include <fstream>

#include "core/adb/adb_client.h"
#include "core/window/target_selection.h"

namespace kestrow::test {

namespace {

bool port_free(int port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
}

}  // namespace

PrivateAdbServer::PrivateAdbServer() : port_(20000 + static_cast<int>(::getpid() % 20000)) {
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port_));
}

PrivateAdbServer::~PrivateAdbServer() {
    adb::run({"kill-server"}, {}, 10);
    qunsetenv("ANDROID_ADB_SERVER_PORT");
}

GameSim::GameSim(QStringList extra, bool serve_adb) {
    event_log_ = std::filesystem::temp_directory_path() /
                 ("kestrow-gamesim-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".jsonl");
    std::filesystem::remove(event_log_);
    // Even ports of the emulator range, from a pid-dependent start so parallel tests spread out.
    const int start = static_cast<int>(::getpid() % 18);
    for (int attempt = 0; attempt < 18; ++attempt) {
        QStringList args = extra;
        args << "--event-log" << QString::fromStdString(event_log_.string());
        if (serve_adb) {
            port_ = 5550 + 2 * ((start + attempt) % 18);
            if (!port_free(port_)) continue;
            args << "--adb-port" << QString::number(port_);
        } else {
            args << "--no-adb";
        }
        process_ = std::make_unique<QProcess>();
        process_->setReadChannel(QProcess::StandardError);
        process_->start(KESTROW_GAMESIM, args);
        if (!process_->waitForStarted(10000)) return;
        // Ready once it says where it listens (or that its window is shown).
        while (process_->waitForReadyRead(15000)) {
            output_ += process_->readAllStandardError().toStdString();
            if (output_.find(serve_adb ? "adb device on" : "shown") != std::string::npos) return;
        }
        output_ += process_->readAllStandardError().toStdString();
        process_->waitForFinished(2000);
        if (!serve_adb) return;
    }
}

GameSim::~GameSim() {
    kill();
    std::error_code error;
    std::filesystem::remove(event_log_, error);
}

bool GameSim::running() const {
    return process_ && process_->state() == QProcess::Running;
}

void GameSim::kill() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->kill();
    process_->waitForFinished(5000);
}

std::vector<nlohmann::json> GameSim::events() const {
    std::vector<nlohmann::json> result;
    std::ifstream in(event_log_);
    std::string line;
    while (std::getline(in, line)) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded()) result.push_back(std::move(event));
    }
    return result;
}

std::vector<std::uintptr_t> game_windows_now() {
    std::vector<std::uintptr_t> handles;
    for (const auto& target : GameWindowProvider().discover())
        handles.push_back(target.hwnd);
    return handles;
}

std::uintptr_t wait_for_new_game_window(const std::vector<std::uintptr_t>& before) {
    // The window is mapped asynchronously; poll a bounded number of times.
    for (int i = 0; i < 100; ++i) {
        for (auto hwnd : game_windows_now()) {
            if (std::find(before.begin(), before.end(), hwnd) == before.end()) return hwnd;
        }
        QThread::msleep(50);
    }
    return 0;
}

}  // namespace kestrow::test
