#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QtGlobal>

#include <optional>

namespace kestrow::test {

// Points ANDROID_ADB_SERVER_PORT at a loopback port that nothing listens on, so that
// device commands reach the stand-in adb program of a test by the fall-back path: an
// adb server left running on the machine would otherwise answer them over its socket.
// Puts the variable back as it was when destroyed.
class NoAdbServer {
  public:
    NoAdbServer() {
        if (qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT")) saved_ = qgetenv("ANDROID_ADB_SERVER_PORT");
        QTcpServer probe;  // a port that was free a moment ago and is closed again below
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port_));
    }
    ~NoAdbServer() {
        if (saved_)
            qputenv("ANDROID_ADB_SERVER_PORT", *saved_);
        else
            qunsetenv("ANDROID_ADB_SERVER_PORT");
    }
    NoAdbServer(const NoAdbServer&) = delete;
    NoAdbServer& operator=(const NoAdbServer&) = delete;
    int port() const { return port_; }

  private:
    std::optional<QByteArray> saved_;
    int port_ = 0;
};

}  // namespace kestrow::test
