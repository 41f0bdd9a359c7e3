#include "tests/support/run_harness.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {

Child::Child(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    process_.start(program, args);
}

Child::~Child() {
    end();
}

void Child::end() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

Simulator::Simulator(const QStringList& args, const QProcessEnvironment& env, const std::string& ready_word)
    : Child(program_dir() + "/kestrow-gamesim", args, env) {
    process().setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(30000);
    while (said_.find(ready_word) == std::string::npos && !deadline.hasExpired() &&
           process().waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        said_ += process().readAllStandardError().toStdString();
    said_ += process().readAllStandardError().toStdString();
    ready_ = said_.find(ready_word) != std::string::npos;
}

void RunLog::read() {
    text_ += run_.readAllStandardError().toStdString();
}

bool RunLog::step(int ms) {
    if (run_.state() == QProcess::NotRunning) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return false;
    }
    return run_.waitForReadyRead(ms);
}

bool RunLog::wait_for(const std::string& text, int ms) {
    return wait_until(ms, [&] { return text_.find(text) != std::string::npos; });
}

std::size_t RunLog::count(const std::string& text) {
    read();
    std::size_t n = 0;
    for (auto at = text_.find(text); at != std::string::npos; at = text_.find(text, at + text.size()))
        ++n;
    return n;
}

void RunLog::drain() {
    read();
}

bool interrupt(QProcess& run, int wait_ms) {
    if (run.state() == QProcess::NotRunning) return true;
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    return run.waitForFinished(wait_ms);
}

GameTally tally(const std::filesystem::path& event_log) {
    GameTally t;
    std::ifstream in(event_log);
    std::string line;
    while (std::getline(in, line)) {
        const auto e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded()) continue;  // a line the game is still writing
        if (e.value("event", "") == "tap" && e.value("hit", false)) ++t.hits;
        if (e.contains("transition") && e["transition"].is_object()) ++t.transitions;
        if (e.contains("counters") && e["counters"].is_object()) t.runs = e["counters"].value("runs", 0);
    }
    return t;
}

int free_tcp_port() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

void fill(const std::filesystem::path& filler) {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
    out.clear();
    for (int i = 0; i < 4096 && out.put('x') && out.flush(); ++i) {
    }
}

PrivateAdb::PrivateAdb() : port_(free_tcp_port()), env_(QProcessEnvironment::systemEnvironment()) {
    env_.insert("ANDROID_ADB_SERVER_PORT", QString::number(port_));
}

PrivateAdb::~PrivateAdb() {
    kill_server();
}

void PrivateAdb::kill_server() {
    QProcess adb;
    adb.setProcessEnvironment(env_);
    adb.start("adb", {"-P", QString::number(port_), "kill-server"});
    if (adb.waitForStarted(5000) && !adb.waitForFinished(10000)) {
        adb.kill();
        adb.waitForFinished(2000);
    }
}

PrivateXServer::PrivateXServer() = default;

PrivateXServer::~PrivateXServer() {
    kill();
}

bool PrivateXServer::start() {
    if (!display_.isEmpty()) return launch(display_);
    // The number is chosen here, not by the server (-displayfd alone takes the lowest free
    // one): after a kill, a server started meanwhile by someone else would take the number
    // just freed and the restart could not have it back. High numbers, spread by process,
    // skipping any that has a lock file (a live server's, or a killed one's that its owner
    // may start again).
    const int first = 200 + static_cast<int>(::getpid() % 600);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int number = first + attempt;
        const std::string n = std::to_string(number);
        std::error_code ec;
        if (std::filesystem::exists("/tmp/.X" + n + "-lock", ec) ||
            std::filesystem::exists("/tmp/.X11-unix/X" + n, ec))
            continue;
        if (launch(":" + QString::number(number))) {
            display_ = ":" + QString::number(number);
            return true;
        }
    }
    return false;
}

bool PrivateXServer::launch(const QString& display) {
    kill();
    server_.emplace();
    // The server prints its display number on -displayfd once it is ready for clients.
    server_->start(
        "Xvfb", {display, "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    if (!server_->waitForStarted(10000)) {
        said_ += "Xvfb did not start: " + server_->errorString().toStdString() + "\n";
        return false;
    }
    const QDeadlineTimer deadline(20000);
    std::string out;
    while (!deadline.hasExpired() && server_->state() == QProcess::Running) {
        server_->waitForReadyRead(100);
        out += server_->readAllStandardOutput().toStdString();
        if (out.find('\n') != std::string::npos) return true;
    }
    said_ += "Xvfb " + display.toStdString() + ": " + out + server_->readAllStandardError().toStdString();
    kill();
    return false;
}

bool PrivateXServer::running() const {
    return server_ && server_->state() == QProcess::Running;
}

void PrivateXServer::kill() {
    if (!server_ || server_->state() == QProcess::NotRunning) return;
    const qint64 pid = server_->processId();
    // As a crashed server goes: no goodbye to its clients.
    server_->kill();
    server_->waitForFinished(5000);
    // A killed server leaves its lock file and socket behind; they are removed here when
    // the lock names this server, so that nothing is left in /tmp once the case ends (a
    // restart takes them over anyway).
    const std::string n = display_.mid(1).toStdString();
    if (n.empty()) return;
    const std::filesystem::path lock = "/tmp/.X" + n + "-lock";
    bool ok = false;
    if (QString::fromStdString(read_text(lock)).trimmed().toLongLong(&ok) != pid || !ok) return;
    std::error_code ec;
    std::filesystem::remove(lock, ec);
    std::filesystem::remove("/tmp/.X11-unix/X" + n, ec);
}

ScopedMount::ScopedMount(const std::filesystem::path& where, const std::string& options, bool read_only)
    : where_(where) {
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0) {
        mounted_ = true;
        return;
    }
    why_not_ = "mounting a tmpfs on " + where.string() + " is not permitted here (" + std::strerror(errno) +
               "); CI runs this case as root";
}

ScopedMount::~ScopedMount() {
    // Lazily: a file still open on it (a child that has not yet been reaped) must not
    // keep the mount.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace kestrow::test
