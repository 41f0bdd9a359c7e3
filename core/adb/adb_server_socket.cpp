#include "core/adb/adb_server_socket.h"

#include "core/adb/adb_stop.h"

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
// A connect that has not completed within this is started again: Qt drops a pending
// connect when its wait times out, so the stop check is asked at least this often
// while connecting (a loopback server answers at once).
constexpr int kConnectSliceMs = 500;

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
    explicit ServerConnection(const QDeadlineTimer& deadline) : deadline_(deadline) {
        // Qt reads ahead of us only this far, so an output cut off at its limit has not
        // been taken into memory beyond it.
        socket_.setReadBufferSize(4 * kReadSlice);
    }

    bool ok() const { return result_.status == ServiceStatus::Finished; }
    ServiceResult take() { return std::move(result_); }

    void open(const ServerAddress& address) {
        for (;;) {
            if (stopped()) return;
            socket_.connectToHost(QString::fromStdString(address.host), static_cast<quint16>(address.port));
            const int left = ms_left(deadline_);
            if (socket_.waitForConnected(std::min(left, kConnectSliceMs))) {
                socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
                return;
            }
            if (socket_.error() != QAbstractSocket::SocketTimeoutError) {
                fail(ServiceStatus::Unreachable);
                return;
            }
            socket_.abort();
            if (left <= kConnectSliceMs) {
                fail(ServiceStatus::TimedOut);
                return;
            }
        }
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
            if (!wait_sliced([this](int ms) { return socket_.waitForBytesWritten(ms); })) break;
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
    // program: what arrived is the output. More than `max_output` bytes end it with
    // TooLarge, the rest unread.
    void read_to_end(std::size_t max_output) {
        if (!ok()) return;
        for (;;) {
            if (socket_.bytesAvailable() == 0 &&
                !wait_sliced([this](int ms) { return socket_.waitForReadyRead(ms); }, false))
                break;
            append_available(max_output);
            if (!ok()) return;
        }
        append_available(max_output);
    }

    // The one length-prefixed text the server answers a host request with.
    void read_answer() {
        if (!ok()) return;
        bool hex = false;
        const int length = read_exactly(4).toInt(&hex, 16);
        if (!ok()) return;
        if (!hex) {
            fail(ServiceStatus::Broken, "unreadable answer length");
            return;
        }
        const QByteArray answer = read_exactly(length);
        if (ok()) result_.output.assign(answer.constData(), static_cast<std::size_t>(answer.size()));
    }

  private:
    QByteArray read_exactly(qint64 count) {
        QByteArray bytes;
        while (ok() && bytes.size() < count) {
            if (socket_.bytesAvailable() == 0 &&
                !wait_sliced([this](int ms) { return socket_.waitForReadyRead(ms); }))
                break;
            bytes += socket_.read(count - bytes.size());
        }
        return bytes;
    }

    // One of the socket's waits, in slices of kStopPollMs until the deadline, asking the
    // stop check between them. False when it did not complete: the deadline (TimedOut),
    // a stop (Stopped), or the socket failing, which counts as Broken when
    // `hang_up_fails` and as the end of the stream otherwise.
    template <typename Wait>
    bool wait_sliced(Wait wait, bool hang_up_fails = true) {
        for (;;) {
            if (stopped()) return false;
            const int left = ms_left(deadline_);
            if (wait(std::min(left, kStopPollMs))) return true;
            // A socket already closed fails its waits at once, its error still that of the
            // slice before.
            if (socket_.state() != QAbstractSocket::ConnectedState ||
                socket_.error() != QAbstractSocket::SocketTimeoutError) {
                if (hang_up_fails) fail(ServiceStatus::Broken);
                return false;
            }
            if (left <= kStopPollMs) {
                fail(ServiceStatus::TimedOut);
                return false;
            }
        }
    }

    bool stopped() {
        if (!stop_requested()) return false;
        fail(ServiceStatus::Stopped, "stopped");
        return true;
    }

    void append_available(std::size_t max_output) {
        while (ok() && socket_.bytesAvailable() > 0) {
            // One byte past the limit is enough to know the output is too large.
            const std::size_t left = max_output - std::min(max_output, result_.output.size());
            const qint64 room =
                left >= static_cast<std::size_t>(kReadSlice) ? kReadSlice : static_cast<qint64>(left) + 1;
            const qint64 slice = std::min(socket_.bytesAvailable(), room);
            const std::size_t at = result_.output.size();
            result_.output.resize(at + static_cast<std::size_t>(slice));
            const qint64 got = socket_.read(result_.output.data() + at, slice);
            result_.output.resize(at + static_cast<std::size_t>(std::max<qint64>(got, 0)));
            if (result_.output.size() > max_output) {
                result_.output.clear();
                result_.output.shrink_to_fit();
                fail(ServiceStatus::TooLarge, "more than " + std::to_string(max_output) + " bytes");
                return;
            }
            if (got <= 0) break;
        }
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
                                 const std::string& service, const QDeadlineTimer& deadline,
                                 std::size_t max_output) {
    try {
        ServerConnection connection(deadline);
        connection.open(address);
        connection.request("host:transport:" + serial);
        connection.request(service);
        connection.read_to_end(max_output);
        return connection.take();
    } catch (const std::exception& e) {
        return ServiceResult{ServiceStatus::Broken, {}, e.what()};
    }
}

ServiceResult run_host_service(const ServerAddress& address, const std::string& request,
                               const QDeadlineTimer& deadline) {
    try {
        ServerConnection connection(deadline);
        connection.open(address);
        connection.request(request);
        connection.read_answer();
        return connection.take();
    } catch (const std::exception& e) {
        return ServiceResult{ServiceStatus::Broken, {}, e.what()};
    }
}

}  // namespace kestrow::adb
