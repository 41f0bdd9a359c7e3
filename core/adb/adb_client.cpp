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
#include <mutex>
#include <set>
#include <sstream>

#include "core/adb/adb_server_socket.h"
#include "core/adb/adb_stop.h"
#include "core/adb/screenshot_decode.h"
#include "core/config/paths.h"
#include "core/config/value_checks.h"
#include "core/log/log.h"
#include "core/system/system.h"  // reached through kestrow_config

namespace kestrow::adb {

namespace {

constexpr int kProbeThreads = 16;

// For log messages only: arguments are not quoted, so the text can't be split back into the same
// list.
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
    // QProcess takes a negative wait as "no limit", so the lower bound matters. With 2 s of a 15 s
    // deadline used, about 13000 is left.
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// Whole seconds left of `deadline` for the adb program, at least one.
int seconds_left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>((deadline.remainingTime() + 999) / 1000, 1, INT_MAX));
}

QDeadlineTimer deadline_in(int timeout_s) {
    return QDeadlineTimer(static_cast<qint64>(std::max(0, timeout_s)) * 1000);
}

void log_stopped(const std::vector<std::string>& args) {
    log_debug("[adb] 已停止，放弃 adb 命令: {}", join(args));
}

// The adb program's standard error is only read for log lines; this much is plenty.
constexpr qsizetype kMaxStderrBytes = 64 * 1024;

// Takes what the child wrote so far, keeping at most `max_stdout` + 1 bytes of its output.
void drain(QProcess& process, CompletedProcess& done, std::size_t max_stdout) {
    const QByteArray out = process.readAllStandardOutput();
    // One byte past the limit is enough to know the output is too large.
    const std::size_t left = max_stdout - std::min(max_stdout, done.stdout_bytes.size());
    const std::size_t room = left == static_cast<std::size_t>(-1) ? left : left + 1;
    done.stdout_bytes.append(out.constData(), std::min(room, static_cast<std::size_t>(out.size())));
    const QByteArray err = process.readAllStandardError();
    if (done.stderr_bytes.size() < static_cast<std::size_t>(kMaxStderrBytes))
        done.stderr_bytes.append(err.constData(),
                                 static_cast<std::size_t>(std::min(err.size(), kMaxStderrBytes)));
}

// adb [-s SERIAL] ARGS..., reading at most `max_stdout` bytes of output: a child that
// writes more is ended and its result marked `output_too_large`. Every wait is cut
// into slices so that the thread's stop check can end the child early.
std::optional<CompletedProcess> run_program(const std::vector<std::string>& args, const std::string& serial,
                                            int timeout_s, std::size_t max_stdout) {
    const std::string program = adb_path();
    if (program == "adb" && QStandardPaths::findExecutable("adb").isEmpty()) {
        log_error("未找到 adb 可执行文件，请确认 bin/adb/adb.exe 存在");
        return std::nullopt;
    }
    if (stop_requested()) {
        log_stopped(args);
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
        sys::start_without_console(process);
        // One deadline for the whole command: starting eats into the time left for finishing.
        const QDeadlineTimer deadline = deadline_in(timeout_s);
        process.start(QIODevice::ReadOnly);
        if (!process.waitForStarted(remaining_ms(deadline))) {
            if (process.error() == QProcess::FailedToStart && program == "adb") {
                log_error("未找到 adb 可执行文件，请确认 bin/adb/adb.exe 存在");
            } else {
                log_warning("adb 命令执行失败({}): {}", process.errorString().toStdString(), join(args));
            }
            return std::nullopt;
        }
        CompletedProcess done;
        const auto end_child = [&process] {
            process.kill();
            process.waitForFinished(5000);
        };
        for (;;) {
            drain(process, done, max_stdout);
            if (process.state() == QProcess::NotRunning) break;
            if (done.stdout_bytes.size() > max_stdout) {
                end_child();
                done.stdout_bytes.clear();
                done.stdout_bytes.shrink_to_fit();
                done.output_too_large = true;
                return done;
            }
            if (stop_requested()) {
                end_child();
                log_stopped(args);
                return std::nullopt;
            }
            if (deadline.hasExpired()) {
                end_child();
                log_warning("adb 命令超时: {}", join(args));
                return std::nullopt;
            }
            // Returns early when output arrives or the child ends.
            process.waitForReadyRead(std::min(remaining_ms(deadline), kStopPollMs));
        }
        // A crash still counts as finished: its output is whatever it wrote.
        done.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        drain(process, done, max_stdout);
        if (done.stdout_bytes.size() > max_stdout) {
            done.stdout_bytes.clear();
            done.stdout_bytes.shrink_to_fit();
            done.output_too_large = true;
        }
        return done;
    } catch (const std::exception& e) {
        log_warning("adb 命令执行失败({}): {}", e.what(), join(args));
        return std::nullopt;
    }
}

// The adb server's answer as the adb program would have given it: a refusal is the
// program's "error: ..." and exit status 1.
CompletedProcess refused_by_server(const std::string& message) {
    CompletedProcess refused;
    refused.exit_code = 1;
    refused.stderr_bytes = "error: " + message + "\n";
    return refused;
}

// What a socket exchange that did not finish means for the command: nothing (after its
// log line) when it is over, or the adb program's turn when the server was not there.
// `result` holds the exchange's status; Finished and Refused are the caller's.
bool hand_to_program(const ServiceResult& result, const std::vector<std::string>& args) {
    switch (result.status) {
        case ServiceStatus::TimedOut:
            log_warning("adb 命令超时: {}", join(args));
            return false;
        case ServiceStatus::Stopped:
            log_stopped(args);
            return false;
        case ServiceStatus::Unreachable:
        case ServiceStatus::Broken:
            log_debug("[adb] adb 服务连接失败({})，改用 adb 程序: {}", result.error, join(args));
            return true;
        case ServiceStatus::Finished:
        case ServiceStatus::Refused:
        case ServiceStatus::TooLarge:
            break;
    }
    return false;
}

// A command on the device: through the adb server's socket when the server answers,
// else through the adb program with the time that is left. `args` is the command line
// the program would be given, `service` the same command as the device receives it.
// A refusal by the server (device not found, offline) is the answer the program would
// have printed and exited with, so it is not tried again.
std::optional<CompletedProcess> run_on_device(const std::vector<std::string>& args,
                                              const std::string& service, const std::string& serial,
                                              int timeout_s, std::size_t max_output = kUnlimitedOutput) {
    const QDeadlineTimer deadline = deadline_in(timeout_s);
    const auto address = server_address();
    if (!address) return run_program(args, serial, timeout_s, max_output);
    ServiceResult result = run_device_service(*address, serial, service, deadline, max_output);
    if (result.status == ServiceStatus::Finished) {
        CompletedProcess done;
        done.stdout_bytes = std::move(result.output);
        return done;
    }
    if (result.status == ServiceStatus::Refused) return refused_by_server(result.error);
    if (result.status == ServiceStatus::TooLarge) {
        CompletedProcess done;
        done.output_too_large = true;
        return done;
    }
    if (!hand_to_program(result, args)) return std::nullopt;
    return run_program(args, serial, seconds_left(deadline), max_output);
}

// A request to the adb server itself ("host:devices", "host:connect:ADDRESS"): its
// answer text becomes the standard output the program would have printed, behind
// `output_head` ("devices" prints a title line that the server leaves out).
std::optional<CompletedProcess> run_on_server(const std::vector<std::string>& args,
                                              const std::string& request, int timeout_s,
                                              const std::string& output_head = {}) {
    const QDeadlineTimer deadline = deadline_in(timeout_s);
    const auto address = server_address();
    if (!address) return run_program(args, {}, timeout_s, kUnlimitedOutput);
    ServiceResult result = run_host_service(*address, request, deadline);
    if (result.status == ServiceStatus::Finished) {
        CompletedProcess done;
        done.stdout_bytes = output_head + result.output;
        if (!done.stdout_bytes.empty() && !done.stdout_bytes.ends_with('\n')) done.stdout_bytes += '\n';
        return done;
    }
    if (result.status == ServiceStatus::Refused) return refused_by_server(result.error);
    if (!hand_to_program(result, args)) return std::nullopt;
    return run_program(args, {}, seconds_left(deadline), kUnlimitedOutput);
}

// The devices that sent a screenshot too large to take, each warned about once.
std::mutex g_oversized_mutex;
std::set<std::string> g_oversized_warned;

void warn_oversized_once(const std::string& serial, const std::string& reason) {
    {
        std::lock_guard lock(g_oversized_mutex);
        if (!g_oversized_warned.insert(serial).second) {
            log_debug("[adb] 截屏被拒绝 (serial={}): {}", serial, reason);
            return;
        }
    }
    log_warning("ADB 截屏被拒绝 (serial={}): {}；此设备的截屏超限不再重复提示", serial, reason);
}

}  // namespace

std::string adb_path() {
    // The program folder is the only base folder a build has (no separate resource folder).
    const std::filesystem::path candidate = BASE_DIR() / ("bin/adb/" + sys::executable_file_name("adb"));
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return path_to_utf8(candidate);
    return "adb";
}

std::optional<CompletedProcess> run(const std::vector<std::string>& args, const std::string& serial,
                                    int timeout_s) {
    return run_program(args, serial, timeout_s, kUnlimitedOutput);
}

// The socket is created and used within the call, so it can run on a pool thread. A timeout of
// 0.25 s becomes 250 ms, and the wait is at least 1 ms.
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
        auto result = connect_device(address);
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

// Skips the first line as the heading and keeps serials whose second field is exactly "device".
// "emulator-5554 device" is kept; "emulator-5556 offline", "unauthorized" entries and blank lines
// are dropped.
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
    auto result = run_on_server({"devices"}, "host:devices", 15, "List of devices attached\n");
    if (!result) return {};
    return parse_devices_output(result->stdout_bytes);
}

std::optional<CompletedProcess> connect_device(const std::string& address, int timeout_s) {
    return run_on_server({"connect", address}, "host:connect:" + address, timeout_s);
}

std::optional<CompletedProcess> disconnect_device(const std::string& address, int timeout_s) {
    return run_on_server({"disconnect", address}, "host:disconnect:" + address, timeout_s);
}

std::optional<CompletedProcess> shell(const std::string& serial, const std::vector<std::string>& command,
                                      int timeout_s) {
    if (serial.empty()) return std::nullopt;
    std::vector<std::string> args{"shell"};
    args.insert(args.end(), command.begin(), command.end());
    return run_on_device(args, "shell:" + join(command), serial, timeout_s);
}

std::optional<cv::Mat> screencap(const std::string& serial, ScreencapFormat format) {
    if (serial.empty()) return std::nullopt;
    const bool raw = format == ScreencapFormat::Raw;
    const std::vector<std::string> args = raw ? std::vector<std::string>{"exec-out", "screencap"}
                                              : std::vector<std::string>{"exec-out", "screencap", "-p"};
    auto result =
        run_on_device(args, raw ? "exec:screencap" : "exec:screencap -p", serial, 10, kMaxScreenshotBytes);
    if (!result) return std::nullopt;
    if (result->output_too_large) {
        warn_oversized_once(serial, fmt::format("截屏数据超过 {} MiB 上限", kMaxScreenshotBytes >> 20));
        return std::nullopt;
    }
    if (result->stdout_bytes.empty()) return std::nullopt;
    DecodedScreenshot decoded = decode_screenshot(result->stdout_bytes, format);
    if (decoded.oversized) {
        warn_oversized_once(serial, decoded.reason);
    } else if (!decoded.frame) {
        log_debug("[adb] 截屏解码失败 (serial={})", serial);
    }
    return std::move(decoded.frame);
}

std::optional<cv::Mat> decode_screencap(const std::string& png_bytes) {
    return decode_png_screenshot(png_bytes).frame;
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

std::string device_identity(const std::string& serial) {
    auto result = shell(serial, {"getprop", "ro.serialno"}, 5);
    if (!result || result->exit_code != 0) return {};
    std::string text = decode_utf8(result->stdout_bytes);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // A shell that has no getprop answers with its complaint, which names no device.
    if (text.find_first_of(" \t\r\n:") != std::string::npos) return {};
    return text;
}

bool is_package_name(const std::string& name) {
    return !settings::package_name_problem(name);
}

}  // namespace kestrow::adb
