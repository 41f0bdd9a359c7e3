#include "core/engine/game_restart.h"

#include <QByteArray>

#include "core/log/log.h"

namespace kestrow::engine {

namespace {

constexpr int kCommandTimeoutS = 15;

// The first line of a command's text, trimmed and cut to a length a log line takes.
std::string first_line(const std::string& bytes) {
    QByteArray text = QByteArray::fromStdString(bytes).trimmed();
    const auto newline = text.indexOf('\n');
    if (newline >= 0) text.truncate(newline);
    return text.trimmed().left(200).toStdString();
}

}  // namespace

std::optional<std::string> restart_step_failure(const std::optional<adb::CompletedProcess>& result,
                                                bool launch) {
    if (!result) return std::string("adb 未能执行该命令");
    if (result->exit_code != 0) {
        const std::string said = first_line(result->stderr_bytes);
        if (!said.empty()) return said;
        const std::string out = first_line(result->stdout_bytes);
        return out.empty() ? "退出码 " + std::to_string(result->exit_code) : out;
    }
    if (launch) {
        // An old device's shell does not pass the command's exit status on: the
        // launcher's refusal shows only in what it printed.
        const std::string& out = result->stdout_bytes;
        for (const char* refusal : {"monkey aborted", "No activities found", "Error:"}) {
            const auto at = out.find(refusal);
            if (at == std::string::npos) continue;
            const auto line_start = out.rfind('\n', at);
            std::string line = first_line(out.substr(line_start == std::string::npos ? 0 : line_start + 1));
            line.erase(0, line.find_first_not_of("* "));
            return line;
        }
    }
    return std::nullopt;
}

bool restart_game(const std::string& serial, const std::string& package) {
    if (serial.empty() || !adb::is_package_name(package)) return false;
    // Through the adb server's socket where one answers, so a restart needs no adb
    // program (under Wine there is none to start).
    const auto stopped = adb::shell(serial, {"am", "force-stop", package}, kCommandTimeoutS);
    if (auto why = restart_step_failure(stopped, false)) {
        log_warning("重启游戏失败: am force-stop {}: {}", package, *why);
        return false;
    }
    const auto launched = adb::shell(
        serial, {"monkey", "-p", package, "-c", "android.intent.category.LAUNCHER", "1"}, kCommandTimeoutS);
    if (auto why = restart_step_failure(launched, true)) {
        log_warning("重启游戏失败: 启动 {}: {}", package, *why);
        return false;
    }
    return true;
}

}  // namespace kestrow::engine
