// Figures of the operator's window, on a throw-away program folder:
//   start   process start to the first painted window (median of runs), no run
//   idle    resident memory of the idle window after it settled
//   burst   10,000 log lines from a worker-like thread: the longest the UI thread
//           went without turning its event loop, measured by a 5 ms timer
//   append  the log view after 0, 10k, 100k and 200k lines (it keeps the newest, up to
//           its cap): the UI thread's time to take one more line at the end (append,
//           scroll, repaint, and a trim when the cap is passed), over 200 lines, and the
//           window's resident memory
// Usage: kestrow_gui_bench [start|idle|burst|append|all] [--runs N]
// (Needs a display or QT_QPA_PLATFORM=offscreen.)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config/paths.h"
#include "core/gui/main_window.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/theme.h"
#include "core/log/log.h"
#include "core/window/target_selection.h"

namespace {

using namespace kestrow;

class NoTargets : public WindowProvider {
  public:
    std::vector<WindowTarget> discover() override { return {}; }
};

// Discovery would probe adb and the emulator ports; the figures are about the window.
void quiet_discovery() {
    set_providers({std::make_shared<NoTargets>()});
}

// Walks the status file key by key; a line such as "VmRSS: 51200 kB" gives 51200. Where the file
// can't be opened or holds no such key, the loop ends and the result is 0.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Drops the rest of the line so that the next extraction starts at a key again.
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// An event filter that ends the running event loop at the first paint it sees. The flag keeps
// later paints from asking for another exit, which would cut short the second loop in child().
class FirstPaint : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            // The filter sees the event before the widget does, so the exit is left to a later
            // turn of the loop, after this paint has been handled.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        // False passes the event on; returning true would keep the page from painting.
        return false;
    }
};

// Child: build and show the window, exit at its first paint (or report memory).
int child(int argc, char** argv, bool idle) {
    QApplication app(argc, argv);
    quiet_discovery();
    gui::MainWindow window;
    gui::apply_theme(app, &window);
    FirstPaint probe;
    window.home()->installEventFilter(&probe);
    window.show();
    app.exec();
    if (!idle) {
        std::printf("painted\n");
        std::fflush(stdout);
        return 0;
    }
    // The first paint only ended the first exec(). The window is still shown, so a second loop
    // lets it settle for three seconds before the memory is read.
    QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("rss_kib %ld\n", rss_kib());
    return 0;
}

int start_figures(const QString& self, const QString& base, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QElapsedTimer timer;
        timer.start();
        p.start(self, {QStringLiteral("--child-start"), base});
        if (!p.waitForFinished(60000) || !p.readAllStandardOutput().contains("painted")) {
            std::fprintf(stderr, "start: run %d failed\n", i);
            return 1;
        }
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start to first paint: median %.0f ms, min %.0f ms, max %.0f ms (%d runs)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return 0;
}

int idle_figure(const QString& self, const QString& base) {
    QProcess p;
    p.start(self, {QStringLiteral("--child-idle"), base});
    if (!p.waitForFinished(60000)) return 1;
    const auto out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // The child prints "rss_kib 51200"; the part after the space is the number, shown as 50.0 MB.
    const long kib = out.section(QLatin1Char(' '), 1).toLong();
    std::printf("idle window resident memory: %.1f MB\n", kib / 1024.0);
    return 0;
}

int burst_figure(int argc, char** argv) {
    QApplication app(argc, argv);
    quiet_discovery();
    gui::MainWindow window;
    gui::apply_theme(app, &window);
    window.show();
    QElapsedTimer clock;
    qint64 last = -1, worst = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0) worst = std::max(worst, now - last);
        last = now;
    });
    auto* view = window.home()->log_view();
    const int before = view->document()->blockCount();
    QTimer::singleShot(500, [&] {
        clock.start();
        ticker.start();
        std::thread([] {
            for (int i = 0; i < 10000; ++i)
                log_info("状态 burst line {} <main_menu> & done", i);
        }).detach();
    });
    QElapsedTimer total;
    QTimer check;
    check.setInterval(50);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (view->document()->blockCount() - before >= 10000) {
            std::printf("log burst of 10000 lines: shown in %lld ms, longest UI stall %lld ms\n",
                        static_cast<long long>(clock.elapsed()), static_cast<long long>(worst));
            app.quit();
        }
    });
    total.start();
    check.start();
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

// A line as a run writes it, about 50 characters.
QString run_line(int i) {
    return QStringLiteral("[03:48:%1] DEBUG State: codex_synth (conf=1.000) #%2")
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i);
}

int append_figures(int argc, char** argv) {
    QApplication app(argc, argv);
    quiet_discovery();
    gui::MainWindow window;
    gui::apply_theme(app, &window);
    window.resize(1280, 860);
    window.show();
    auto* home = window.home();
    auto* view = home->log_view();
    for (int i = 0; i < 20; ++i)
        app.processEvents();
    std::printf(
        "| lines written | lines the view holds | append one line (median ms) | 95th ms | max ms | resident "
        "memory MB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    int written = 0;
    // The 200 lines of the third row cross the cap (one trim among them); the last row,
    // twice the cap, shows that memory stays where the first trim left it.
    const std::vector<int> sizes = {0, 10000, 99900, 2 * gui::HomePage::kLogViewLines};
    for (const int size : sizes) {
        // Filled as the batches of a run would (updates off, one flush at a time).
        while (written < size) {
            const int batch = std::min(size - written, 2000);
            for (int i = 0; i < batch; ++i)
                home->queue_log(run_line(written + i), 10, i % 3 == 0);
            const QString last = run_line(written + batch - 1);
            while (!view->document()->lastBlock().text().endsWith(last))
                app.processEvents();
            written += batch;
        }
        for (int i = 0; i < 20; ++i)
            app.processEvents();
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            home->queue_log(run_line(written), 20, false);
            ++written;
            home->flush_log();
            view->viewport()->repaint();
            app.processEvents();
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("| %d | %d | %.3f | %.3f | %.1f | %.1f |\n", size, view->document()->blockCount(),
                    ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), rss_kib() / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "all";
    if (mode == "--child-start" || mode == "--child-idle") {
        set_base_dir(argv[2]);
        return child(1, argv, mode == "--child-idle");
    }
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::stoi(argv[i + 1]);
    QTemporaryDir base;
    set_base_dir(base.path().toStdString());
    const QString self = QString::fromLocal8Bit(argv[0]);
    int status = 0;
    if (mode == "start" || mode == "all") status |= start_figures(self, base.path(), runs);
    if (mode == "idle" || mode == "all") status |= idle_figure(self, base.path());
    if (mode == "burst" || mode == "all") status |= burst_figure(1, argv);
    if (mode == "append" || mode == "all") status |= append_figures(1, argv);
    return status;
}
