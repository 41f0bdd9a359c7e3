#include "bench/support/simulated_phone.h"

#include <QHostAddress>
#include <QTcpServer>

#include <cstdlib>
#include <regex>

#include "core/adb/adb_client.h"

namespace kestrow::bench {

SimulatedPhone::SimulatedPhone(const QString& gamesim, const QStringList& arguments) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    adb_port = probe.serverPort();
    probe.close();
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(adb_port).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    game.setReadChannel(QProcess::StandardError);
    game.start(gamesim, arguments);
    // The game names the port it listens on in its first lines.
    std::string banner;
    std::smatch m;
    const std::regex port_re(R"(127\.0\.0\.1:(\d+))");
    while (game.waitForReadyRead(10000)) {
        banner += game.readAll().toStdString();
        if (std::regex_search(banner, m, port_re)) break;
    }
    if (m.empty()) return;
    serial = "127.0.0.1:" + m[1].str();
    adb::run({"connect", serial});
}

SimulatedPhone::~SimulatedPhone() {
    game.terminate();
    game.waitForFinished(5000);
    adb::run({"kill-server"});
}

}  // namespace kestrow::bench
