// The status page in a real browser: headless Chromium, driven through ChromeDriver's
// WebDriver protocol, loads the page of a window that farms the simulated game through
// adb; a wrong token is refused, the right one shows the page, and the page's buttons
// start and stop a run. With KESTROW_DOCS_DIR set it also takes the README's pictures
// of the page and of the Run page's history.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include "core/adb/adb_client.h"
#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/engine/automation_worker.h"
#include "core/gui/main_window.h"
#include "core/gui/pages/home_page.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/theme.h"
#include "core/gui/widgets/segmented_control.h"
#include "core/history/run_history.h"
#include "core/status/status_server.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {
namespace {

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the event loop until `done` or the time is up.
bool spin_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// A WebDriver session of ChromeDriver on headless Chromium. Each call runs the event
// loop while it waits, so the window's status page answers the browser meanwhile.
class Browser {
  public:
    Browser(const QString& chromium, const QString& driver, const std::filesystem::path& profile) {
        port_ = free_port();
        driver_.start(driver, {QStringLiteral("--port=%1").arg(port_)});
        ready_ =
            driver_.waitForStarted(10000) &&
            spin_until(
                [this] { return call("GET", "/status").value("value").toObject().value("ready").toBool(); },
                20000);
        if (!ready_) return;
        QJsonArray args{"--headless",
                        "--disable-gpu",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--window-size=1280,1100",
                        QStringLiteral("--user-data-dir=%1").arg(QString::fromStdString(profile.string()))};
        // Chromium will not start as root without it; it turns its sandbox off, so it
        // is passed only then.
        if (geteuid() == 0) args.append("--no-sandbox");
        const QJsonObject caps{
            {"capabilities",
             QJsonObject{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                     {"goog:chromeOptions",
                                                      QJsonObject{{"binary", chromium}, {"args", args}}}}}}}};
        const QJsonObject answer = call("POST", "/session", caps).value("value").toObject();
        session_ = answer.value("sessionId").toString();
        refusal_ = answer.value("message").toString().section('\n', 0, 1).toStdString();
        ready_ = !session_.isEmpty();
    }
    ~Browser() {
        if (!session_.isEmpty()) call("DELETE", "/session/" + session_);
        driver_.terminate();
        if (!driver_.waitForFinished(5000)) {
            driver_.kill();
            driver_.waitForFinished(5000);
        }
    }
    bool ready() const { return ready_; }
    // ChromeDriver's answer when it could not start the browser ("session not created
    // ... unable to connect to renderer"); empty when the driver itself did not answer.
    const std::string& refusal() const { return refusal_; }

    QJsonObject call(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network_.sendCustomRequest(
            request, method,
            method == "GET" || method == "DELETE" ? QByteArray()
                                                  : QJsonDocument(body).toJson(QJsonDocument::Compact));
        spin_until([reply] { return reply->isFinished(); }, 60000);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }
    QJsonValue value(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        return call(method, "/session/" + session_ + path, body).value("value");
    }
    void go(const QString& url) { value("POST", "/url", {{"url", url}}); }
    QString script(const QString& js) {
        return value("POST", "/execute/sync", {{"script", js}, {"args", QJsonArray()}})
            .toVariant()
            .toString();
    }
    QString text_of(const QString& css) {
        return script(QStringLiteral("const e = document.querySelector('%1'); return e ? e.textContent : '';")
                          .arg(css));
    }
    void click(const QString& css) {
        const QJsonObject found =
            value("POST", "/element", {{"using", "css selector"}, {"value", css}}).toObject();
        const QString id = found.begin() != found.end() ? found.begin().value().toString() : QString();
        value("POST", "/element/" + id + "/click", QJsonObject{});
    }
    QByteArray screenshot() {
        return QByteArray::fromBase64(value("GET", "/screenshot").toString().toLatin1());
    }

  private:
    QProcess driver_;
    quint16 port_ = 0;
    QNetworkAccessManager network_;
    QString session_;
    std::string refusal_;
    bool ready_ = false;
};

TEST(StatusPageInBrowser, RefusesAWrongTokenAndStartsAndStopsARunOnTheSimulatedDevice) {
    if (!status::StatusServer::available()) GTEST_SKIP() << "built without the status page";
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString driver = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
    if (chromium.isEmpty() || driver.isEmpty()) GTEST_SKIP() << "chromium or chromedriver is not installed";

    TempDir dir;
    const auto base = dir / "program";
    const quint16 port = free_port();
    ASSERT_TRUE(export_program_folder(base, [port](nlohmann::ordered_json& config) {
        config["timing"]["post_click_wait"] = 0.3;
        config["status_page"] = {{"enabled", true},
                                 {"address", "127.0.0.1"},
                                 {"port", port},
                                 {"token", "0123456789abcdef0123456789abcdef"}};
    }));
    // Earlier runs of the last day, so the charts have something to show.
    for (int i = 0; i < 9; ++i) {
        const QDateTime end = QDateTime::currentDateTime().addSecs(-3600 * (20 - 2 * i) - 600);
        history::RunRecord r{end.addSecs(-(1200 + 300 * i)),
                             end,
                             1200 + 300 * i,
                             "run_limit",
                             "zero_system",
                             6 + i,
                             12 + i,
                             3,
                             0,
                             0};
        ASSERT_TRUE(history::append(base / "history.jsonl", r));
    }
    SimulatedDevice device(dir / "events.jsonl",
                           {"--floors", "1", "--advance-seconds", "1", "--transition-seconds", "1"});
    ASSERT_FALSE(device.serial().empty()) << device.banner();
    qputenv("ANDROID_ADB_SERVER_PORT", device.env().value("ANDROID_ADB_SERVER_PORT").toUtf8());
    adb::run({"connect", device.serial()});
    set_base_dir(base);

    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        gui::apply_theme(*app);
        gui::MainWindow window;
        window.resize(1180, 820);
        window.show();
        ASSERT_TRUE(window.status_server()->running());
        ASSERT_EQ(window.status_server()->port(), port);
        // The device is the target.
        auto* targets = window.home()->target_list();
        for (int i = 0; i < targets->count(); ++i)
            if (targets->itemText(i).contains(QString::fromStdString(device.serial())))
                targets->setCurrentIndex(i);

        Browser browser(chromium, driver, dir / "chromium-profile");
        // A machine where Chromium itself cannot run (seen in a chroot: the driver cannot
        // reach the browser's renderer) says nothing about the page; the page's HTTP side
        // is tested without a browser in the status suite.
        if (!browser.ready() && browser.refusal().find("session not created") != std::string::npos)
            GTEST_SKIP() << "Chromium cannot run here: " << browser.refusal();
        ASSERT_TRUE(browser.ready()) << "chromedriver did not start a session: " << browser.refusal();
        const QString page = QStringLiteral("http://127.0.0.1:%1/").arg(port);

        browser.go(page + "?token=wrong");
        EXPECT_TRUE(browser.text_of("body").contains(QStringLiteral("令牌错误")));
        browser.go(page);
        EXPECT_TRUE(browser.text_of("body").contains(QStringLiteral("令牌错误")));

        browser.go(page + "?token=0123456789abcdef0123456789abcdef");
        ASSERT_TRUE(spin_until(
            [&] { return browser.script("return document.body.dataset.loaded || ''") == "1"; }, 20000));
        EXPECT_EQ(browser.text_of("#state"), QStringLiteral("已停止"));
        // The history chart got the runs of the last day.
        EXPECT_EQ(browser.script("return String(document.getElementById('hours').width > 0)"), "true");

        browser.click("#start");
        ASSERT_TRUE(spin_until([&] { return window.worker() && window.worker()->isRunning(); }, 10000));
        ASSERT_TRUE(spin_until([&] { return browser.text_of("#state") == QStringLiteral("运行中"); }, 10000));
        // Farms: the page's counter follows the run.
        ASSERT_TRUE(spin_until([&] { return browser.text_of("#v-runs").toInt() >= 1; }, 120000))
            << browser.text_of("#log").toStdString();
        spin_until([&] { return false; }, 2500);  // the next refresh brings the frame and the log
        EXPECT_FALSE(browser.text_of("#log").isEmpty());
        EXPECT_EQ(browser.script("return String(document.getElementById('frame').naturalWidth > 0)"), "true");
        const QByteArray shot = browser.screenshot();
        EXPECT_TRUE(shot.startsWith("\x89PNG"));
        const QByteArray docs = qgetenv("KESTROW_DOCS_DIR");
        if (!docs.isEmpty()) {
            QFile out(QString::fromUtf8(docs) + "/status-page.png");
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(shot);
        }

        browser.click("#stop");
        ASSERT_TRUE(spin_until([&] { return !window.worker()->isRunning(); }, 30000));
        ASSERT_TRUE(spin_until([&] { return browser.text_of("#state") == QStringLiteral("已停止"); }, 10000));
        // The run is in the history, as the page's and the Run page's charts show it.
        ASSERT_TRUE(spin_until([&] { return window.home()->start_button()->isEnabled(); }, 10000));
        EXPECT_NE(read_text(base / "history.jsonl").find("\"ended\":\"stopped\""), std::string::npos);
        if (!docs.isEmpty()) {
            emit window.home()->lower_switch()->changed("history");
            window.home()->lower_switch()->set_value("history");
            QCoreApplication::processEvents();
            window.grab().save(QString::fromUtf8(docs) + "/run-history.png");
        }
    }
    set_base_dir({});
}

}  // namespace
}  // namespace kestrow::test
