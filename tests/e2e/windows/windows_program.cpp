#include "tests/e2e/windows/windows_program.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kestrow::test {

std::filesystem::path portable_folder() {
    const char* folder = std::getenv("KESTROW_WINDOWS_PROGRAM");
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path();
}

bool WindowsProgramFolder::make(const std::filesystem::path& parent,
                                const std::function<void(nlohmann::ordered_json&)>& edit,
                                std::string& error) {
    const std::filesystem::path from = portable_folder();
    if (!std::filesystem::is_regular_file(from / "kestrow-cli.exe")) {
        error = "no kestrow-cli.exe in " + from.string();
        return false;
    }
    path_ = parent / std::filesystem::path(u8"卡厄思 程序");
    std::error_code ec;
    std::filesystem::copy(from, path_, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        error = "copying the portable folder failed: " + ec.message();
        return false;
    }
    const auto exported = export_program_folder(path_, edit);
    if (!exported) {
        error = exported.message();
        return false;
    }
    return true;
}

// kestrow-cli.exe of the folder under Wine, its program folder given, with `timeout`
// guarding against a run that never ends.
void WindowsProgramFolder::start_cli(QProcess& cli, const QStringList& arguments, int seconds) const {
    cli.start("timeout", QStringList{"-k", "5", QString::number(seconds), WinePrefix::wine(),
                                     QString::fromStdString((path_ / "kestrow-cli.exe").string()), "--base",
                                     windows_path()} +
                             arguments);
}

QString WindowsProgramFolder::windows_path() const {
    return WinePrefix::windows_path(QString::fromStdString(path_.string()));
}

WineRun WindowsProgramFolder::run_cli(const WinePrefix& prefix, const SimulatedDevice& device,
                                      const QStringList& arguments, int seconds) const {
    // The Linux adb server the Windows program reaches through its socket; the device
    // ends it.
    QProcess server;
    server.setProcessEnvironment(device.env());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("adb", {"start-server"});
    WineRun result;
    if (!server.waitForFinished(30000) || server.exitCode() != 0) {
        result.err = "adb start-server failed: " + server.readAll().toStdString();
        return result;
    }
    QProcessEnvironment env = prefix.environment();
    env.insert("ANDROID_ADB_SERVER_PORT", device.env().value("ANDROID_ADB_SERVER_PORT"));
    QProcess cli;
    cli.setProcessEnvironment(env);
    start_cli(cli, arguments, seconds);
    // The run's own --seconds ends it; `timeout` guards against one that ignores it. Once
    // the run has said it ended, the program must be gone within 30 s.
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> ended_at;
    std::string err;
    while (!cli.waitForFinished(1000)) {
        err += cli.readAllStandardError().toStdString();
        if (!ended_at && err.find("=== 运行结束 ===") != std::string::npos) ended_at = clock.elapsed();
        const bool hung = ended_at && clock.elapsed() - *ended_at > 30000;
        if (hung || clock.elapsed() > (seconds + 10) * 1000LL) {
            result.hung_at_exit = hung;
            // `timeout` hands the signal on to the program; the prefix's end takes
            // whatever is left.
            cli.terminate();
            if (!cli.waitForFinished(10000)) cli.kill();
            cli.waitForFinished(5000);
            break;
        }
    }
    err += cli.readAllStandardError().toStdString();
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
    result.err = err;
    result.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.out = cli.readAllStandardOutput().replace('\r', "").toStdString();
    return result;
}

WineRun WindowsProgramFolder::run_cli_alone(const QProcessEnvironment& env, const QStringList& arguments,
                                            int seconds) const {
    QProcess cli;
    cli.setProcessEnvironment(env);
    start_cli(cli, arguments, seconds);
    WineRun result;
    if (!cli.waitForFinished((seconds + 10) * 1000)) {
        cli.kill();
        cli.waitForFinished(5000);
    }
    result.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.out = cli.readAllStandardOutput().replace('\r', "").toStdString();
    result.err = cli.readAllStandardError().replace('\r', "").toStdString();
    return result;
}

}  // namespace kestrow::test
