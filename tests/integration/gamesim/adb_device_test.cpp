// The simulator's adb device through the real adb, on a private adb server port:
// connect, list, byte-exact screenshots, taps in device pixels, and the faults.
#include <gtest/gtest.h>

#include <cstring>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/temp_dir.h"

namespace {

using Json = nlohmann::json;

// The defaults describe a process that never started. After a timeout finished stays false, but
// out and err still hold whatever had arrived.
struct Result {
    bool finished = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Binding to port 0 lets the system pick an unused port. The probe closes on return, which leaves
// the number for the adb server to bind.
quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class AdbDeviceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The private adb server starts before any simulated device listens.
        server_port_ = free_port();
        env_ = QProcessEnvironment::systemEnvironment();
        // Every adb call and the simulator get this environment, which keeps the tests away from
        // an adb server already running on the default port.
        env_.insert("ANDROID_ADB_SERVER_PORT", QString::number(server_port_));
        ASSERT_TRUE(adb({"start-server"}, 30000).finished);
    }

    static void TearDownTestSuite() { adb({"kill-server"}, 15000); }

    void TearDown() override {
        // Disconnects while the simulator still runs, so the server does not carry the device into
        // the next test. The serial is empty when start_sim failed before the simulator announced
        // its port.
        if (!serial_.isEmpty()) adb({"disconnect", serial_});
        if (sim_.state() != QProcess::NotRunning) {
            sim_.terminate();
            // A simulator that ignores the polite request for 5 seconds is killed; the second wait
            // then collects it before the QProcess is destroyed.
            if (!sim_.waitForFinished(5000)) sim_.kill();
            sim_.waitForFinished(5000);
        }
    }

    static Result adb(const QStringList& args, int timeout_ms = 15000) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start("adb", args);
        Result r;
        if (!p.waitForStarted(5000)) return r;
        r.finished = p.waitForFinished(timeout_ms);
        // Killing the client on a timeout keeps a stalled command from outliving its test, and the
        // second wait lets the output be collected.
        if (!r.finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        r.code = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Starts the simulator on a free port and connects adb to it.
    void start_sim(const QStringList& extra = {}) {
        log_path_ = QString::fromStdString((dir_.path() / "events.jsonl").string());
        sim_.setProcessEnvironment(env_);
        // waitForReadyRead watches only the current read channel, and the ready line is expected
        // on standard error.
        sim_.setReadChannel(QProcess::StandardError);
        sim_.start(KESTROW_GAMESIM, QStringList{"--adb-port", "0", "--event-log", log_path_} + extra);
        ASSERT_TRUE(sim_.waitForStarted(5000));
        QByteArray err;
        const QRegularExpression ready("adb device on 127\\.0\\.0\\.1:(\\d+)");
        QRegularExpressionMatch m;
        // Output may arrive in pieces, so it is gathered until the pattern matches. Port 0 above
        // leaves the choice to the simulator, and this line is where the real number is learnt.
        while (!(m = ready.match(QString::fromUtf8(err))).hasMatch()) {
            ASSERT_TRUE(sim_.waitForReadyRead(15000)) << err.toStdString();
            err += sim_.readAllStandardError();
        }
        serial_ = "127.0.0.1:" + m.captured(1);
        const Result c = adb({"connect", serial_});
        // adb connect exits 0 even when it fails: read its text.
        ASSERT_TRUE(c.out.contains("connected to")) << c.out.toStdString() << c.err.toStdString();
    }

    Result screencap(int timeout_ms = 15000) {
        // exec-out passes the raw bytes through, without the line-ending changes a terminal shell
        // could make, which the byte comparisons depend on.
        return adb({"-s", serial_, "exec-out", "screencap", "-p"}, timeout_ms);
    }

    // Draws the scene in a separate simulator run and returns the PNG file's bytes, the reference
    // for what screencap must deliver. It needs no device, so it leaves the running simulator's
    // state and faults untouched.
    QByteArray render(const std::string& scene) {
        const auto file = dir_.path() / (scene + ".png");
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(KESTROW_GAMESIM,
                {"render", QString::fromStdString(scene), QString::fromStdString(file.string())});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    // Reads the log afresh on each call, one JSON object per line, so call it after the adb
    // command whose effect is wanted.
    std::vector<Json> events() const {
        std::vector<Json> out;
        std::ifstream in(log_path_.toStdString());
        for (std::string line; std::getline(in, line);)
            out.push_back(Json::parse(line));
        return out;
    }

    // Waits until adb lists the device as "device" again (after a dropped connection
    // adb reconnects by itself), connecting again if it gave the device up.
    bool wait_until_online() {
        // Up to 100 rounds with 200 ms between them, about 20 seconds plus the time adb itself
        // takes. The tab and "device" must follow the serial, so an entry listed as offline does
        // not count.
        for (int i = 0; i < 100; ++i) {
            const Result d = adb({"devices"});
            if (d.out.contains((serial_ + "\tdevice").toUtf8())) return true;
            if (!d.out.contains(serial_.toUtf8())) adb({"connect", serial_});
            QThread::msleep(200);
        }
        return false;
    }

    static quint16 server_port_;
    static QProcessEnvironment env_;
    // Declared before sim_ so that it is destroyed after it: the folder holding the event log
    // outlives the process writing there.
    kestrow::test::TempDir dir_;
    QProcess sim_;
    QString serial_;
    QString log_path_;
};

quint16 AdbDeviceTest::server_port_ = 0;
QProcessEnvironment AdbDeviceTest::env_;

TEST_F(AdbDeviceTest, ConnectsAndIsListedAsADevice) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    const Result d = adb({"devices"});
    EXPECT_TRUE(d.out.contains((serial_ + "\tdevice").toUtf8())) << d.out.toStdString();
    const Result size = adb({"-s", serial_, "shell", "wm", "size"});
    EXPECT_EQ(size.out.trimmed().toStdString(), "Physical size: 2400x1080");
}

TEST_F(AdbDeviceTest, ScreencapIsByteExactWithTheScene) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    const Result cap = screencap();
    ASSERT_TRUE(cap.finished);
    EXPECT_EQ(cap.code, 0);
    const QByteArray expected = render("main_menu");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(cap.out.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images; the size
    // check above gives the readable hint.
    EXPECT_TRUE(cap.out == expected);
    const cv::Mat decoded =
        cv::imdecode(std::vector<uchar>(cap.out.begin(), cap.out.end()), cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.cols, 2400);
    EXPECT_EQ(decoded.rows, 1080);
}

TEST_F(AdbDeviceTest, TapsInDevicePixelsChangeTheScene) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    // Device x is scaled by 1920/2400 = 0.8 and y by 1, so (10, 10) arrives as (8, 10). No control
    // lies there, and it counts as a stray.
    adb({"-s", serial_, "shell", "input", "tap", "10", "10"});
    // The zero-system button is centred at (960, 855) in the scene: (1200, 855) on
    // a 2400x1080 device.
    adb({"-s", serial_, "shell", "input", "tap", "1200", "855"});
    const auto log = events();
    std::vector<Json> taps;
    for (const auto& e : log)
        if (e["event"] == "tap") taps.push_back(e);
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0]["tap"], Json::array({8, 10}));
    EXPECT_EQ(taps[0]["hit"], false);
    EXPECT_EQ(taps[0]["counters"]["strays"], 1);
    EXPECT_EQ(taps[1]["tap"], Json::array({960, 855}));
    EXPECT_EQ(taps[1]["control"], "zero_system");
    EXPECT_EQ(taps[1]["transition"], (Json{{"from", "main_menu"}, {"to", "zero_system_entry"}}));
    // The picture must follow the logged transition too, not just the event.
    const Result cap = screencap();
    EXPECT_TRUE(cap.out == render("zero_system_entry"));
}

TEST_F(AdbDeviceTest, RawScreencapIsTheSamePictureBehindItsHeader) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    const Result raw = adb({"-s", serial_, "exec-out", "screencap"});
    ASSERT_TRUE(raw.finished);
    // Width, height, RGBA_8888, sRGB, then the rows.
    ASSERT_EQ(raw.out.size(), 16 + 2400 * 1080 * 4);
    const auto word = [&](int i) {
        std::uint32_t v = 0;
        std::memcpy(&v, raw.out.constData() + 4 * i, 4);
        return v;
    };
    EXPECT_EQ(word(0), 2400u);
    EXPECT_EQ(word(1), 1080u);
    EXPECT_EQ(word(2), 1u);
    EXPECT_EQ(word(3), 1u);
    const cv::Mat rgba(1080, 2400, CV_8UC4, const_cast<char*>(raw.out.constData() + 16));
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    const QByteArray png = render("main_menu");
    const cv::Mat expected = cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_COLOR);
    EXPECT_EQ(cv::norm(bgr, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(events()[1]["format"], "raw");
}

TEST_F(AdbDeviceTest, SizeBombDeclaresAHugePictureInLittleSpace) {
    ASSERT_NO_FATAL_FAILURE(start_sim({"--fault", "size-bomb@*"}));
    const Result png = screencap();
    ASSERT_TRUE(png.finished);
    EXPECT_TRUE(png.out.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_LT(png.out.size(), 200 * 1024);
    EXPECT_EQ(png.out.mid(16, 8), QByteArray("\x00\x00\x80\x00\x00\x00\x80\x00", 8));  // 32768 x 32768
    const Result raw = adb({"-s", serial_, "exec-out", "screencap"});
    EXPECT_EQ(raw.out.left(8), QByteArray("\x00\x80\x00\x00\x00\x80\x00\x00", 8));
    EXPECT_LT(raw.out.size(), 200 * 1024);
}

TEST_F(AdbDeviceTest, TheSerialNumberNamesTheDevice) {
    ASSERT_NO_FATAL_FAILURE(start_sim());
    const Result number = adb({"-s", serial_, "shell", "getprop", "ro.serialno"});
    EXPECT_TRUE(number.out.startsWith("GAMESIM")) << number.out.toStdString();
    EXPECT_TRUE(number.out.endsWith("\n"));
}

TEST_F(AdbDeviceTest, CorruptPngFaultSendsAPictureThatDoesNotDecodeOnce) {
    ASSERT_NO_FATAL_FAILURE(start_sim({"--fault", "corrupt-png"}));
    const QByteArray expected = render("main_menu");
    const Result bad = screencap();
    ASSERT_TRUE(bad.finished);
    // Size and PNG signature are intact, so only decoding the image reveals the damage.
    EXPECT_EQ(bad.out.size(), expected.size());
    EXPECT_TRUE(bad.out.startsWith("\x89PNG"));
    EXPECT_TRUE(cv::imdecode(std::vector<uchar>(bad.out.begin(), bad.out.end()), cv::IMREAD_COLOR).empty());
    EXPECT_TRUE(screencap().out == expected);
    const auto log = events();
    ASSERT_GE(log.size(), 3u);
    // The first screencap is the second log entry and carries the fault; the next one has null,
    // which shows that the fault was used up.
    EXPECT_EQ(log[1]["fault"], "corrupt-png");
    EXPECT_TRUE(log[2]["fault"].is_null());
}

TEST_F(AdbDeviceTest, DropFaultCutsTheConnectionInTheMiddleOfAScreencap) {
    ASSERT_NO_FATAL_FAILURE(start_sim({"--fault", "drop-screencap"}));
    const QByteArray expected = render("main_menu");
    const Result cut = screencap();
    // The client must return by itself when the connection drops, with a shorter picture, instead
    // of waiting for the timeout.
    ASSERT_TRUE(cut.finished);
    EXPECT_LT(cut.out.size(), expected.size());
    EXPECT_TRUE(cv::imdecode(std::vector<uchar>(cut.out.begin(), cut.out.end()), cv::IMREAD_COLOR).empty());
    ASSERT_TRUE(wait_until_online());
    EXPECT_TRUE(screencap().out == expected);
}

TEST_F(AdbDeviceTest, StallFaultNeverAnswersThatScreencapAndTheNextOneWorks) {
    // The @2 aims the fault at the second screencap, so the first one proves that the device
    // worked before the stall.
    ASSERT_NO_FATAL_FAILURE(start_sim({"--fault", "stall-screencap@2"}));
    const QByteArray expected = render("main_menu");
    EXPECT_TRUE(screencap().out == expected);
    // This call is bound to time out, so a short limit keeps the test quick. Killing the waiting
    // client must leave the device usable for the next one.
    const Result stalled = screencap(3000);
    EXPECT_FALSE(stalled.finished);
    EXPECT_TRUE(stalled.out.isEmpty());
    EXPECT_TRUE(screencap().out == expected);
}

}  // namespace
