// kestrow-cli run: the automation worker without the GUI, on a program folder,
// bound to an adb device or a game window, until Ctrl-C, --seconds or --max-runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>

#include <fmt/format.h>

#include "app/cli/commands.h"
#include "core/adb/adb_client.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/config/settings_write.h"
#include "core/control/target_methods.h"
#include "core/engine/automation_worker.h"
#include "core/engine/facade_backends.h"
#include "core/history/run_history.h"
#include "core/log/log.h"
#include "core/notify/webhook.h"
#include "core/window/target_selection.h"

namespace kestrow::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// Log lines on a standard stream, one record at a time.
class StreamSink : public LineSink {
  public:
    explicit StreamSink(std::ostream& out) : out_(out) {}
    void on_line(const std::string& line, int, bool) override { out_ << line << std::endl; }

  private:
    std::ostream& out_;
};

bool has_device(const std::string& serial) {
    const auto devices = adb::list_devices();
    return std::find(devices.begin(), devices.end(), serial) != devices.end();
}

// Makes SERIAL the selection, connecting a network serial (host:port) first when
// adb does not list it yet.
void select_device(const std::string& serial) {
    if (!has_device(serial) && serial.find(':') != std::string::npos) {
        // A connection left offline by an earlier device on the same address is
        // dropped first; a fresh one takes a moment to reach the "device" state.
        adb::disconnect_device(serial);
        adb::connect_device(serial);
        for (int i = 0; i < 20 && !has_device(serial); ++i)
            QThread::msleep(100);
    }
    if (!has_device(serial)) throw CliError{"adb does not list the device " + serial};
    select_window(WindowTarget{0, serial, "adb", "ADB设备", serial});
}

// The game window whose title is TITLE, else the first whose title contains it.
void select_titled_window(const std::string& title) {
    const auto candidates = discover_windows();
    auto is_window = [](const WindowTarget& t) { return t.provider_key != "adb"; };
    auto it = std::find_if(candidates.begin(), candidates.end(),
                           [&](const WindowTarget& t) { return is_window(t) && t.title == title; });
    if (it == candidates.end())
        it = std::find_if(candidates.begin(), candidates.end(), [&](const WindowTarget& t) {
            return is_window(t) && t.title.find(title) != std::string::npos;
        });
    if (it == candidates.end()) throw CliError{"no game window titled '" + title + "'"};
    select_window(*it);
}

// The methods the selected target needs (switched_method), before the
// worker binds it. Changed in memory only: the stored document stays.
void match_methods_to_target(Document& doc, bool device) {
    using settings::Reader;
    namespace keys = settings::keys;
    // One side's method as the target needs it; nothing when it may stay.
    const auto switched = [&](const settings::Key& key, const settings::Key& remembered_key) {
        return switched_method(device, settings::value<std::string>(doc, key, Reader::Cli),
                               settings::value<std::string>(doc, remembered_key, Reader::Cli),
                               settings::default_value<std::string>(key, Reader::Cli));
    };
    const auto switched_input = switched(keys::INPUT_BACKEND, keys::PREV_INPUT_BACKEND);
    const auto switched_capture = switched(keys::CAPTURE_METHOD, keys::PREV_CAPTURE_METHOD);
    if (!switched_input && !switched_capture) return;
    const std::string new_input =
        switched_input.value_or(settings::value<std::string>(doc, keys::INPUT_BACKEND, Reader::Cli));
    const std::string new_capture =
        switched_capture.value_or(settings::value<std::string>(doc, keys::CAPTURE_METHOD, Reader::Cli));
    settings::write(doc, keys::INPUT_BACKEND, new_input);
    settings::write(doc, keys::CAPTURE_METHOD, new_capture);
    if (device)
        log_info("已切换输入/捕获方式为 ADB");
    else
        log_info("已恢复输入/捕获方式为 {}/{}", new_input, new_capture);
}

double positive_number(const CliContext& ctx, const char* name) {
    bool ok = false;
    const double value = QString::fromStdString(ctx.option(name)).toDouble(&ok);
    if (!ok || !(value > 0) || std::isinf(value))
        throw CliError{std::string("--") + name + " needs a positive number", 2};
    return value;
}

// The last line: how the run ended, the counters, the recoveries and the time, as
// "ended: stuck | runs 2, battles 8, events 4 | recoveries 3 | 00:05:12".
std::string end_line(engine::RunEnd end, int runs, int battles, int events, int recoveries, double seconds) {
    const auto whole = static_cast<long long>(seconds);
    return fmt::format("ended: {} | runs {}, battles {}, events {} | recoveries {} | {:02}:{:02}:{:02}",
                       engine::run_end_key(end), runs, battles, events, recoveries, whole / 3600,
                       whole / 60 % 60, whole % 60);
}

int whole_number_of_runs(const CliContext& ctx) {
    bool ok = false;
    const int value = QString::fromStdString(ctx.option("max-runs")).toInt(&ok);
    if (!ok || value < 1) throw CliError{"--max-runs needs a whole number of at least 1", 2};
    return value;
}

}  // namespace

int cmd_run(const CliContext& ctx) {
    if (ctx.is_set("device") && ctx.is_set("window"))
        throw CliError{"--device and --window exclude each other", 2};
    const double seconds = ctx.is_set("seconds") ? positive_number(ctx, "seconds") : 0.0;
    const int max_runs = ctx.is_set("max-runs") ? whole_number_of_runs(ctx) : 0;

    auto doc = ctx.document();
    if (ctx.is_set("profile")) settings::write(*doc, settings::keys::TEMPLATE_PROFILE, ctx.option("profile"));

    // With --json the standard output carries only the counters.
    auto sink = std::make_shared<StreamSink>(ctx.json ? std::cerr : std::cout);
    // A log file that cannot be written is reported once, by install_logging itself;
    // the run goes on with its lines on the stream.
    install_logging(sink, LOGS_DIR());

    // A document that cannot run is reported by the worker at once, without the
    // seconds a target discovery may take.
    if (!AutomationWorker::missing_required_key(*doc)) {
        if (ctx.is_set("device")) {
            select_device(ctx.option("device"));
        } else if (ctx.is_set("window")) {
            select_titled_window(ctx.option("window"));
        } else {
            resolve_hwnd();  // adopts the first game window or device when there is one
        }
        if (auto target = get_selected()) log_info("运行目标: {}", target->display());
        match_methods_to_target(*doc, is_device_target(get_selected()));
    }

    AutomationWorker worker(doc, std::make_shared<engine::FacadeBackends>());
    // The options mean what stop.max_runs and stop.max_minutes mean, and replace them.
    if (max_runs > 0) worker.set_run_limit(max_runs);
    if (seconds > 0) worker.set_time_limit(seconds);
    worker.set_history_file(history::HISTORY_PATH());
    // A found season buff: the worker notifies, then stops itself.
    std::optional<std::string> notice;
    QObject::connect(&worker, &AutomationWorker::notify, QCoreApplication::instance(),
                     [&notice](const QString& text) { notice = text.toStdString(); });
    // A run that ends by itself is posted to the configured webhook; the post is
    // waited for (at most its time-out) before the program exits.
    notify::WebhookChannel webhook([doc] {
        return settings::value<std::string>(*doc, settings::keys::NOTIFY_WEBHOOK_URL,
                                            settings::Reader::Notifier);
    });
    webhook.set_preset_source([doc] {
        return settings::value<std::string>(*doc, settings::keys::NOTIFY_PRESET, settings::Reader::Notifier);
    });
    const auto post = [&](const QString& e, const QString& t) {
        QStringList chosen;
        for (const auto& key : settings::value<std::vector<std::string>>(*doc, settings::keys::NOTIFY_EVENTS,
                                                                         settings::Reader::Notifier))
            chosen << QString::fromStdString(key);
        if (!notify::event_wanted(chosen, e)) return;
        notify::RunEndNotice notice = notify::notice_now(e, t);
        notice.stats = worker.stats_snapshot();
        notice.run_seconds = static_cast<qint64>(worker.active_seconds());
        webhook.deliver(notice);
    };
    QObject::connect(&worker, &AutomationWorker::run_ended, &webhook, post);
    QObject::connect(&worker, &AutomationWorker::run_event, &webhook, post);

    g_interrupted = 0;
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    // The interrupt is polled; the time limit is the worker's own, as in the window.
    QTimer stop_poll;
    QObject::connect(&stop_poll, &QTimer::timeout, [&] {
        if (g_interrupted && !worker.stop_requested()) {
            log_info("收到中断信号，停止运行");
            worker.request_stop();
        }
    });
    stop_poll.start(50);

    QObject::connect(&worker, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    QElapsedTimer running;  // the last line's time, pauses included
    running.start();
    worker.start();
    QCoreApplication::exec();
    worker.wait();
    webhook.wait_for_pending();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    const QVariantMap stats = worker.stats_snapshot();
    const int runs = stats.value("runs").toInt();
    const int battles = stats.value("battles").toInt();
    const int events = stats.value("events").toInt();
    const int recoveries = stats.value("recoveries").toInt();
    const engine::RunEnd end = worker.end_reason();
    const double elapsed = static_cast<double>(running.elapsed()) / 1000.0;
    if (ctx.json) {
        Json out = {{"runs", runs},
                    {"battles", battles},
                    {"events", events},
                    {"recoveries", recoveries},
                    {"end", std::string(engine::run_end_key(end))},
                    {"seconds", std::round(elapsed * 10.0) / 10.0}};
        if (auto error = worker.start_error()) out["error"] = *error;
        if (notice) out["notice"] = *notice;
        ctx.print_json(out);
    } else {
        if (notice) std::cout << "notice: " << *notice << '\n';
        std::cout << "runs: " << runs << "\nbattles: " << battles << "\nevents: " << events << '\n'
                  << end_line(end, runs, battles, events, recoveries, elapsed) << std::endl;
    }
    // The status tells a service manager how the run ended (run_end_exit_status).
    return engine::run_end_exit_status(end);
}

const Command kRunCommand{
    .name = "run",
    .summary = "run the automation until Ctrl-C (log lines on standard output)",
    .options = {{"device", "SERIAL", "bind this adb device (a host:port serial is connected first)"},
                {"window", "TITLE", "bind the game window with this title (else the first candidate)"},
                {"seconds", "N", "stop after N seconds of running (default: stop.max_minutes)"},
                {"max-runs", "N",
                 "stop back on the main menu once N runs were entered\n"
                 "(default: stop.max_runs); a run also stops at stop.at"},
                {"json", "", "counters as one JSON object; log lines then go to standard error"},
                shared::kProfile},
    .run = cmd_run};

}  // namespace kestrow::cli
