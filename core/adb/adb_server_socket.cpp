#include "core/adb/adb_server_socket.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>
#include <string_view>

namespace kestrow::adb {

namespace {

constexpr int kDefaultServerPort = 5037;
// A screenshot of a phone is a few megabytes; reading in large slices keeps the copies few.
constexpr qint64 kReadSlice = 1 << 20;

std::optional<int> parse_port(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

int ms_left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// One connection to the server. The first failure is kept in `result_`, and every
// step after it does nothing, so the protocol reads as a straight line of steps.
class ServerConnection {
  public:
    explicit ServerConnection(const QDeadlineTimer& deadline) : deadline_(deadline) {}

    bool ok() const { return result_.status == ServiceStatus::Finished; }
    ServiceResult take() { return std::move(result_); }

    void open(const ServerAddress& address) {
        socket_.connectToHost(QString::fromStdString(address.host), static_cast<quint16>(address.port));
        if (socket_.waitForConnected(ms_left(deadline_))) {
            socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return;
        }
        fail(socket_.error() == QAbstractSocket::SocketTimeoutError ? ServiceStatus::TimedOut
                                                                    : ServiceStatus::Unreachable);
    }

    // Sends one request and reads the server's OKAY; a FAIL ends the exchange with its message.
    void request(const std::string& text) {
        if (!ok()) return;
        const QByteArray framed = QByteArray::number(static_cast<qulonglong>(text.size()), 16)
                                      .rightJustified(4, '0')
                                      .append(text.data(), static_cast<qsizetype>(text.size()));
        if (text.size() > 0xffff || socket_.write(framed) != framed.size()) {
            fail(ServiceStatus::Broken);
            return;
        }
        while (ok() && socket_.bytesToWrite() > 0) {
            if (!socket_.waitForBytesWritten(ms_left(deadline_))) fail_from_socket();
        }
        const QByteArray status = read_exactly(4);
        if (!ok() || status == "OKAY") return;
        if (status != "FAIL") {
            fail(ServiceStatus::Broken, "unexpected reply " + status.toStdString());
            return;
        }
        bool hex = false;
        const int length = read_exactly(4).toInt(&hex, 16);
        if (!ok()) return;
        if (!hex) {
            fail(ServiceStatus::Broken, "unreadable FAIL length");
            return;
        }
        const QByteArray message = read_exactly(length);
        if (ok()) fail(ServiceStatus::Refused, message.toStdString());
    }

    // The opened service's output, up to the device closing the stream. A stream cut
    // short (the server went away) ends the output there, as it would for the adb
    // program: what arrived is the output.
    void read_to_end() {
        if (!ok()) return;
        for (;;) {
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(ms_left(deadline_))) {
                if (socket_.error() == QAbstractSocket::SocketTimeoutError) fail(ServiceStatus::TimedOut);
                break;
            }
            append_available();
        }
        append_available();
    }

  private:
    QByteArray read_exactly(qint64 count) {
        QByteArray bytes;
        while (ok() && bytes.size() < count) {
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(ms_left(deadline_))) {
                fail_from_socket();
                break;
            }
            bytes += socket_.read(count - bytes.size());
        }
        return bytes;
    }

    void append_available() {
        while (socket_.bytesAvailable() > 0) {
            const qint64 slice = std::min(socket_.bytesAvailable(), kReadSlice);
            const std::size_t at = result_.output.size();
            result_.output.resize(at + static_cast<std::size_t>(slice));
            const qint64 got = socket_.read(result_.output.data() + at, slice);
            result_.output.resize(at + static_cast<std::size_t>(std::max<qint64>(got, 0)));
            if (got <= 0) break;
        }
    }

    // A wait that ended early: the deadline, or the server hanging up mid-exchange.
    void fail_from_socket() {
        fail(socket_.error() == QAbstractSocket::SocketTimeoutError ? ServiceStatus::TimedOut
                                                                    : ServiceStatus::Broken);
    }

    void fail(ServiceStatus status, std::string error = {}) {
        if (!ok()) return;
        result_.status = status;
        result_.error = error.empty() ? socket_.errorString().toStdString() : std::move(error);
    }

    const QDeadlineTimer& deadline_;
    QTcpSocket socket_;
    ServiceResult result_{ServiceStatus::Finished, {}, {}};
};

}  // namespace

std::optional<ServerAddress> server_address() {
    if (qEnvironmentVariableIsSet("ADB_SERVER_SOCKET")) {
        const std::string setting = qEnvironmentVariable("ADB_SERVER_SOCKET").toStdString();
        if (setting.rfind("tcp:", 0) != 0) return std::nullopt;
        const std::string_view rest = std::string_view(setting).substr(4);
        const auto colon = rest.rfind(':');
        const auto port = parse_port(colon == std::string_view::npos ? rest : rest.substr(colon + 1));
        if (!port) return std::nullopt;
        std::string host = colon == std::string_view::npos ? "" : std::string(rest.substr(0, colon));
        if (host.empty() || host == "localhost") host = "127.0.0.1";
        return ServerAddress{host, *port};
    }
    if (!qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT"))
        return ServerAddress{"127.0.0.1", kDefaultServerPort};
    const auto port = parse_port(qEnvironmentVariable("ANDROID_ADB_SERVER_PORT").toStdString());
    if (!port) return std::nullopt;
    return ServerAddress{"127.0.0.1", *port};
}

ServiceResult run_device_service(const ServerAddress& address, const std::string& serial,
                                 const std::string& service, const QDeadlineTimer& deadline) {
    try {
        ServerConnection connection(deadline);
        connection.open(address);
        connection.request("host:transport:" + serial);
        connection.request(service);
        connection.read_to_end();
        return connection.take();
    } catch (const std::exception& e) {
        return ServiceResult{ServiceStatus::Broken, {}, e.what()};
    }
}

}  // namespace kestrow::adb
