#include "tests/support/wine_prefix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>

namespace kestrow::test {

namespace {

// Variables of the test's own process that must not reach Wine: the sanitizers' (their
// runtime is not in Wine's programs, and a preloaded one would be) and any Wine setting
// of the caller, which would point the programs at another prefix, server or loader.
const char* const kNotForWine[] = {"LD_PRELOAD",   "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                   "TSAN_OPTIONS", "MSAN_OPTIONS", "WINEPREFIX",   "WINESERVER",
                                   "WINELOADER",   "WINEDLLPATH",  "WINEDEBUG",    "WINEARCH"};

// The last `count` lines of a program's output, for a failure message.
std::string last_lines(const QByteArray& output, int count) {
    QList<QByteArray> lines = output.trimmed().replace('\r', "").split('\n');
    if (lines.size() > count) lines = lines.mid(lines.size() - count);
    return lines.join("\n    ").toStdString();
}

}  // namespace

WinePrefix::WinePrefix() {
    make_folder();
}

WinePrefix::~WinePrefix() {
    stop();
}

QString WinePrefix::wine() {
    return QStringLiteral(KESTROW_WINE);
}
QString WinePrefix::wineserver() {
    return QStringLiteral(KESTROW_WINESERVER);
}
QString WinePrefix::wineboot() {
    return QStringLiteral(KESTROW_WINEBOOT);
}

QString WinePrefix::windows_path(const QString& unix_path) {
    QString path = unix_path;
    return "Z:" + path.replace('/', '\\');
}

QString WinePrefix::scratch_path(const QString& name) const {
    return folder_ ? folder_->filePath(name) : QString();
}

bool WinePrefix::start(std::string& error) {
    std::optional<std::string> first = set_up();
    if (!first) return true;
    // Once more in a fresh prefix; the first reason stays on record either way.
    std::fprintf(stderr, "Wine prefix set-up failed, trying a fresh prefix: %s\n", first->c_str());
    stop();
    const std::optional<std::string> second = set_up();
    if (!second) return true;
    error = "the Wine prefix could not be set up, twice: " + *first + "; then: " + *second;
    return false;
}

std::optional<std::string> WinePrefix::make_folder() {
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrow-wine-XXXXXX");
    if (!folder_->isValid())
        return "no temporary folder for the Wine prefix: " + folder_->errorString().toStdString();
    const QString prefix = folder_->filePath("prefix");
    const QString tmp = folder_->filePath("tmp");
    // The server runs in the prefix folder, so that folder must exist before it starts.
    if (!QDir().mkpath(prefix) || !QDir().mkpath(tmp))
        return std::string("cannot create the Wine prefix's folders");

    env_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : kNotForWine)
        env_.remove(name);
    env_.insert("WINEPREFIX", prefix);
    env_.insert("WINEARCH", "win64");
    env_.insert("WINEDEBUG", "-all");
    // No .NET or browser engine: nothing here needs them, and Wine would offer to fetch them.
    env_.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
    env_.insert("TMPDIR", tmp);
    return std::nullopt;
}

std::optional<std::string> WinePrefix::set_up() {
    if (!folder_ || !folder_->isValid())
        if (auto failed = make_folder()) return failed;
    // A server of the prefix's own for the whole test; it outlives its last client by
    // 30 s at most should this process be killed before it ends the server itself.
    if (auto failed = run(wineserver(), {"-p30"}, 30)) return "wineserver -p30: " + *failed;
    server_started_ = true;
    if (auto failed = run(wineboot(), {"-i"}, 180)) return "wineboot -i: " + *failed;
    if (auto failed = run(
            wine(), {"reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"}, 60))
        return "setting Managed=N: " + *failed;
    return std::nullopt;
}

std::optional<std::string> WinePrefix::run(const QString& program, const QStringList& arguments,
                                           int seconds) const {
    // The output goes to a file of the step's own, not a pipe: the server and the programs
    // that wineboot leaves running keep it open after the step, and what they write later
    // (Wine ignores SIGPIPE, so a closed pipe would only swallow it) stays there to read.
    const QString log = scratch_path(QString("step-%1.log").arg(++steps_));
    QProcess process;
    process.setProcessEnvironment(env_);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return "did not start: " + process.errorString().toStdString();
    const bool finished = process.waitForFinished(seconds * 1000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    const double taken = clock.elapsed() / 1000.0;
    QFile file(log);
    const QByteArray output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    char when[64];
    std::snprintf(when, sizeof when, "%.1f s", taken);
    if (!finished)
        return "still running after " + std::string(when) + ", killed; output:\n    " +
               last_lines(output, 12);
    if (process.exitStatus() != QProcess::NormalExit)
        return "crashed after " + std::string(when) + "; output:\n    " + last_lines(output, 12);
    if (process.exitCode() != 0)
        return "exit status " + std::to_string(process.exitCode()) + " after " + when + "; output:\n    " +
               last_lines(output, 12);
    return std::nullopt;
}

void WinePrefix::stop() {
    if (server_started_) {
        // -k ends every program of the prefix and the server; -w returns once the server
        // has gone, so its socket folder is never reached by a later prefix.
        run(wineserver(), {"-k"}, 30);
        run(wineserver(), {"-w"}, 30);
        server_started_ = false;
    }
    folder_.reset();
}

}  // namespace kestrow::test
