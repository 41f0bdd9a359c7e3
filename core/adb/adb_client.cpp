#include "core/adb/adb_client.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "core/adb/adb_server_socket.h"
#include "core/config/paths.h"
#include "core/config/value_checks.h"
#include "core/log/log.h"
#include "core/platform/system.h"  // reached through kestrow_config

namespace kestrow::adb {

namespace {

constexpr int kProbeThreads = 16;

std::string join(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

// UTF-8 with undecodable bytes dropped, so nothing odd reaches the parsers.
std::string decode_utf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .remove(QChar::ReplacementCharacter)
        .toStdString();
}

// What is left of `deadline` as QProcess's int milliseconds (0 once it has passed).
int remaining_ms(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// Whole seconds left of `deadline` for the adb program, at least one.
int seconds_left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>((deadline.remainingTime() + 999) / 1000, 1, INT_MAX));
}

// A command on the device: through the adb server's socket when the server answers,
// else through the adb program with the time that is left. `args` is the command line
// the program would be given, `service` the same command as the device receives it.
// A refusal by the server (device not found, offline) is the answer the program would
// have printed and exited with, so it is not tried again.
std::optional<CompletedProcess> run_on_device(const std::vector<std::string>& args,
                                              const std::string& service, const std::string& serial,
                                              int timeout_s) {
    const QDeadlineTimer deadline(static_cast<qint64>(std::max(0, timeout_s)) * 1000);
    const auto address = server_address();
    if (!address) return run(args, serial, timeout_s);
    ServiceResult result = run_device_service(*address, serial, service, deadline);
    switch (result.status) {
        case ServiceStatus::Finished: {
            CompletedProcess done;
            done.stdout_bytes = std::move(result.output);
            return done;
        }
        case ServiceStatus::Refused: {
            CompletedProcess refused;
            refused.exit_code = 1;
            refused.stderr_bytes = "error: " + result.error + "\n";
            return refused;
        }
        case ServiceStatus::TimedOut:
            log_warning("adb 命令超时: {}", join(args));
            return std::nullopt;
        case ServiceStatus::Unreachable:
        case ServiceStatus::Broken:
            break;
    }
    log_debug("[adb] adb 服务连接失败({})，改用 adb 程序: {}", result.error, join(args));
    return run(args, serial, seconds_left(deadline));
}

}  // namespace

std::string adb_path() {
    // The program folder is the only base folder a build has (no separate resource folder).
    const std::filesystem::path candidate = BASE_DIR() / ("bin/adb/" + platform::executable_file_name("adb"));
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return path_to_utf8(candidate);
    return "adb";
}

std::optional<CompletedProcess> run(const std::vector<std::string>& args, const std::string& serial,
                                    int timeout_s) {
    const std::string program = adb_path();
    if (program == "adb" && QStandardPaths::findExecutable("adb").isEmpty()) {
        log_error("未找到 adb 可执行文件，请确认 bin/adb/adb.exe 存在");
        return std::nullopt;
    }
    QStringList arguments;
    if (!serial.empty()) arguments << "-s" << QString::fromStdString(serial);
    for (const auto& arg : args)
        arguments << QString::fromStdString(arg);

    try {
        QProcess process;
        process.setProgram(QString::fromStdString(program));
        process.setArguments(arguments);
        platform::start_without_console(process);
        // One deadline for the whole command: starting eats into the time left for finishing.
        const QDeadlineTimer deadline(static_cast<qint64>(std::max(0, timeout_s)) * 1000);
        process.start(QIODevice::ReadOnly);
        if (!process.waitForStarted(remaining_ms(deadline))) {
            if (process.error() == QProcess::FailedToStart && program == "adb") {
                log_error("未找到 adb 可执行文件，请确认 bin/adb/adb.exe 存在");
            } else {
                log_warning("adb 命令执行失败({}): {}", process.errorString().toStdString(), join(args));
            }
            return std::nullopt;
        }
        if (!process.waitForFinished(remaining_ms(deadline))) {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
                log_warning("adb 命令超时: {}", join(args));
            } else {
                log_warning("adb 命令执行失败({}): {}", process.errorString().toStdString(), join(args));
            }
            return std::nullopt;
        }
        CompletedProcess done;
        // A crash still counts as finished: its output is whatever it wrote.
        done.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        done.stdout_bytes.assign(out.constData(), static_cast<size_t>(out.size()));
        done.stderr_bytes.assign(err.constData(), static_cast<size_t>(err.size()));
        return done;
    } catch (const std::exception& e) {
        log_warning("adb 命令执行失败({}): {}", e.what(), join(args));
        return std::nullopt;
    }
}

bool port_open(const std::string& host, int port, double timeout_s) {
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    const bool open = socket.waitForConnected(std::max(1, static_cast<int>(timeout_s * 1000)));
    socket.abort();
    return open;
}

std::vector<std::string> connect_emulators(const std::vector<int>& ports, const std::string& host) {
    std::vector<int> targets = ports;
    if (targets.empty()) targets.assign(DEFAULT_EMULATOR_PORTS.begin(), DEFAULT_EMULATOR_PORTS.end());

    // One result slot per port, so the open ports come back in the list's order.
    std::vector<char> open(targets.size(), 0);
    try {
        QThreadPool pool;
        pool.setMaxThreadCount(kProbeThreads);
        std::vector<size_t> indexes(targets.size());
        for (size_t i = 0; i < indexes.size(); ++i)
            indexes[i] = i;
        QtConcurrent::blockingMap(&pool, indexes,
                                  [&](size_t i) { open[i] = port_open(host, targets[i]) ? 1 : 0; });
    } catch (const std::exception& e) {
        log_debug("[adb] 端口探测异常: {}", e.what());
        return {};
    }

    std::vector<std::string> connected;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!open[i]) continue;
        const std::string address = host + ":" + std::to_string(targets[i]);
        auto result = run({"connect", address}, {}, 5);
        if (!result) continue;
        if (connect_reported(result->stdout_bytes)) connected.push_back(address);
    }
    if (!connected.empty()) log_info("[adb] 已连接模拟器: {}", fmt::join(connected, ", "));
    return connected;
}

bool connect_reported(const std::string& output) {
    std::string text = decode_utf8(output);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text.find("connected") != std::string::npos;
}

std::vector<std::string> parse_devices_output(const std::string& output) {
    std::vector<std::string> serials;
    std::istringstream lines(decode_utf8(output));
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string serial, state;
        if (!(fields >> serial)) continue;
        if (!(fields >> state)) continue;
        if (state == "device") serials.push_back(serial);
    }
    return serials;
}

std::vector<std::string> list_devices(bool connect_emulators_first) {
    if (connect_emulators_first) connect_emulators();
    auto result = run({"devices"}, {}, 15);
    if (!result) return {};
    return parse_devices_output(result->stdout_bytes);
}

std::optional<cv::Mat> screencap(const std::string& serial) {
    if (serial.empty()) return std::nullopt;
    auto result = run_on_device({"exec-out", "screencap", "-p"}, "exec:screencap -p", serial, 10);
    if (!result || result->stdout_bytes.empty()) return std::nullopt;
    auto frame = decode_screencap(result->stdout_bytes);
    if (!frame) log_debug("[adb] 截屏解码失败 (serial={})", serial);
    return frame;
}

std::optional<cv::Mat> decode_screencap(const std::string& png_bytes) {
    // Only a PNG is decoded: OpenCV reads some other formats through a temporary file
    // and leaks its descriptor when the header is broken (an HDR picture's, 4.6), one
    // per screenshot of a device that prints such bytes.
    if (!png_bytes.starts_with("\x89PNG\r\n\x1a\n")) return std::nullopt;
    cv::Mat frame;
    try {
        const cv::Mat bytes(1, static_cast<int>(png_bytes.size()), CV_8UC1,
                            const_cast<char*>(png_bytes.data()));
        frame = cv::imdecode(bytes, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        frame.release();
    }
    if (frame.empty()) return std::nullopt;
    return frame;
}

void tap(const std::string& serial, int x, int y) {
    if (serial.empty()) {
        log_warning("ADB 点击被忽略：未绑定设备");
        return;
    }
    const std::string xy = std::to_string(x) + " " + std::to_string(y);
    run_on_device({"shell", "input", "tap", std::to_string(x), std::to_string(y)}, "shell:input tap " + xy,
                  serial, 10);
}

bool is_package_name(const std::string& name) {
    return !settings::package_name_problem(name);
}

bool restart_app(const std::string& serial, const std::string& package) {
    if (serial.empty() || !is_package_name(package)) return false;
    const bool stopped = run({"shell", "am", "force-stop", package}, serial, 15).has_value();
    const bool launched =
        run({"shell", "monkey", "-p", package, "-c", "android.intent.category.LAUNCHER", "1"}, serial, 15)
            .has_value();
    return stopped && launched;
}

}  // namespace kestrow::adb
