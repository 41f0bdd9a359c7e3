#include "tools/gamesim/adb_device.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHostAddress>

#include <opencv2/imgproc.hpp>

#include "tools/gamesim/scene_renderer.h"

namespace kestrow::gamesim {

namespace {

constexpr const char* kBanner =
    "device::ro.product.name=gamesim;ro.product.model=kestrow_gamesim;ro.product.device=gamesim;";

// Accepts a number only if it takes up the whole string: "12" gives 12, while "12px" stops after
// two characters and gives nothing. Text without a number and values too large for int throw in
// stoi and end up as nothing too.
std::optional<int> to_int(const std::string& s) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        if (used != s.size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

void put_word(std::string& out, std::uint32_t value, bool big_endian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = big_endian ? 24 - 8 * i : 8 * i;
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

std::string raw_header(int width, int height) {
    std::string header;
    for (const int word : {width, height, 1, 1})
        put_word(header, static_cast<std::uint32_t>(word), false);
    return header;
}

// The PNG with its header's width and height replaced (and its checksum made good
// again, so that a decoder believes it).
std::string with_declared_size(std::string png, std::uint32_t width, std::uint32_t height) {
    std::string size;
    put_word(size, width, true);
    put_word(size, height, true);
    png.replace(16, 8, size);
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 12 + 4 + 13; ++i) {  // "IHDR" and its 13 bytes
        crc ^= static_cast<unsigned char>(png[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    std::string checksum;
    put_word(checksum, crc ^ 0xffffffffu, true);
    png.replace(29, 4, checksum);
    return png;
}

}  // namespace

std::optional<Fault> Fault::parse(const std::string& text) {
    Fault fault;
    const auto at = text.find('@');
    const std::string kind = text.substr(0, at);
    if (kind == "drop-screencap")
        fault.kind = Kind::DropScreencap;
    else if (kind == "stall-screencap")
        fault.kind = Kind::StallScreencap;
    else if (kind == "corrupt-png")
        fault.kind = Kind::CorruptPng;
    else if (kind == "size-bomb")
        fault.kind = Kind::SizeBomb;
    else if (kind == "endless-screencap")
        fault.kind = Kind::EndlessScreencap;
    else
        return std::nullopt;
    if (at != std::string::npos) {
        const std::string which = text.substr(at + 1);
        if (which == "*") {
            fault.nth = 0;
        } else {
            auto n = to_int(which);
            if (!n || *n < 1) return std::nullopt;
            fault.nth = *n;
        }
    }
    return fault;
}

std::string Fault::name(Kind kind) {
    switch (kind) {
        case Kind::DropScreencap:
            return "drop-screencap";
        case Kind::StallScreencap:
            return "stall-screencap";
        case Kind::CorruptPng:
            return "corrupt-png";
        case Kind::SizeBomb:
            return "size-bomb";
        case Kind::EndlessScreencap:
            return "endless-screencap";
    }
    return "";
}

// One adb transport: the host's packets in, streams out. Deletes itself when the
// host goes away.
class AdbDevice::Connection : public QObject {
  public:
    // The device is the parent of the connection and the connection is the parent of the socket,
    // so destroying the device takes both along. On a disconnect, deleteLater waits for the event
    // loop, which lets a handler that is still running finish with valid members.
    Connection(AdbDevice& device, QTcpSocket* socket) : QObject(&device), device_(device), socket_(socket) {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::on_ready_read);
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

  private:
    struct Stream {
        std::uint32_t remote = 0;
        std::string pending;
        std::size_t offset = 0;
        bool awaiting_okay = false;
        bool stalled = false;
        bool drop_after_first_chunk = false;
        bool endless = false;  // sends its bytes again and again instead of closing
    };

    void send(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::string payload = {}) {
        const std::string bytes = adb::encode({command, arg0, arg1, std::move(payload)});
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // TCP keeps no packet borders: one read may bring half a packet or several. The rest stays in
    // buffer_ until more arrives, and the loop drains whatever is complete.
    void on_ready_read() {
        const QByteArray data = socket_->readAll();
        buffer_.append(data.constData(), static_cast<std::size_t>(data.size()));
        adb::Packet packet;
        for (;;) {
            const auto status = adb::decode(buffer_, packet);
            if (status == adb::Decode::NeedMore) return;
            if (status == adb::Decode::Bad) {
                // After a bad header there is no way to tell where the next packet starts, so the
                // connection ends here.
                socket_->abort();
                return;
            }
            handle(packet);
            // handle() may have closed the connection for a drop fault, and packets still in the
            // buffer must not be answered then.
            if (socket_->state() != QAbstractSocket::ConnectedState) return;
        }
    }

    void handle(const adb::Packet& p) {
        switch (p.command) {
            case adb::A_CNXN:
                // Chunks follow the smaller of the two limits: a host that announces 4096 gets
                // chunks of 4096, one that announces 1 MiB gets 262144. A zero counts as no limit
                // given.
                max_payload_ =
                    std::min<std::uint32_t>(p.arg1 == 0 ? adb::kMaxPayload : p.arg1, adb::kMaxPayload);
                send(adb::A_CNXN, adb::kVersion, adb::kMaxPayload, kBanner);
                break;
            case adb::A_OPEN:
                open_stream(p.arg0, p.payload);
                break;
            case adb::A_OKAY: {
                // In packets from the host, arg1 is this device's stream id. An OKAY may still
                // arrive for a stream that is already closed, and it is ignored.
                auto it = streams_.find(p.arg1);
                if (it == streams_.end()) break;
                it->second.awaiting_okay = false;
                pump(p.arg1);
                break;
            }
            case adb::A_WRTE:
                // The ids swap places in the reply, since the sender's own id goes first.
                send(adb::A_OKAY, p.arg1, p.arg0);  // input from the host is read and dropped
                break;
            case adb::A_CLSE:
                streams_.erase(p.arg1);
                break;
            default:
                break;  // AUTH and anything else: this device never asks for a key
        }
    }

    void open_stream(std::uint32_t remote, const std::string& payload) {
        const auto service = adb::parse_service(payload);
        if (!service) {
            // The local id is 0 because no stream was created; real ids start at 1.
            send(adb::A_CLSE, 0, remote);  // refused: sync, reverse, ...
            return;
        }
        const std::uint32_t id = next_id_++;
        Stream stream;
        stream.remote = remote;
        // The host has to learn the stream's id before any output carries it, so this OKAY goes
        // out ahead of pump().
        send(adb::A_OKAY, id, remote);
        run(service->argv, stream);
        // pump() finds the stream by id, so it must be in the map first. A command without output,
        // such as a tap, is closed by that first pump().
        streams_[id] = std::move(stream);
        pump(id);
    }

    void run(const std::vector<std::string>& argv, Stream& stream) {
        GameHost& host = device_.host_;
        const cv::Size size = device_.device_size_;
        if (argv.empty()) {
            stream.pending = "interactive shell is not supported by the simulated device\n";
        } else if (argv[0] == "screencap") {
            const bool raw = std::find(argv.begin(), argv.end(), "-p") == argv.end();
            host.tick();
            const int number = ++device_.screencaps_;
            const auto fault = device_.fault_for(number);
            stream.pending = device_.screenshot(raw, fault);
            stream.endless = fault == Fault::Kind::EndlessScreencap;
            if (fault == Fault::Kind::CorruptPng) {
                // Signature and header survive, the image data does not.
                for (std::size_t i = stream.pending.size() / 3; i < stream.pending.size(); i += 7)
                    stream.pending[i] ^= 0x5a;
            }
            stream.stalled = fault == Fault::Kind::StallScreencap;
            stream.drop_after_first_chunk = fault == Fault::Kind::DropScreencap;
            host.game().note("screencap", Json{{"number", number},
                                               {"format", raw ? "raw" : "png"},
                                               {"size", {size.width, size.height}},
                                               {"bytes", stream.pending.size()},
                                               {"fault", fault ? Json(Fault::name(*fault)) : Json(nullptr)}});
        } else if (argv[0] == "input" && argv.size() == 4 && argv[1] == "tap") {
            const auto x = to_int(argv[2]);
            const auto y = to_int(argv[3]);
            if (!x || !y) {
                stream.pending = "input: tap needs two whole numbers\n";
                return;
            }
            // Device pixels to scene pixels, the inverse of the screenshot's scaling.
            const cv::Point scene(static_cast<int>(static_cast<long long>(*x) * kSceneWidth / size.width),
                                  static_cast<int>(static_cast<long long>(*y) * kSceneHeight / size.height));
            host.tap(scene);
        } else if (argv[0] == "am" && argv.size() == 3 && argv[1] == "force-stop") {
            host.force_stop(argv[2]);
        } else if (argv[0] == "monkey") {
            // "monkey -p PACKAGE -c android.intent.category.LAUNCHER 1" starts the app.
            const auto p = std::find(argv.begin(), argv.end(), "-p");
            if (p == argv.end() || p + 1 == argv.end()) {
                stream.pending = "monkey: give the package with -p\n";
                return;
            }
            host.launch(*(p + 1));
            stream.pending = "Events injected: 1\n";
        } else if (argv[0] == "wm" && argv.size() == 2 && argv[1] == "size") {
            stream.pending =
                "Physical size: " + std::to_string(size.width) + "x" + std::to_string(size.height) + "\n";
        } else if (argv[0] == "getprop" && argv.size() == 2 && argv[1] == "ro.serialno") {
            stream.pending = "GAMESIM" + std::to_string(QCoreApplication::applicationPid()) + "\n";
        } else if (argv[0] == "echo") {
            for (std::size_t i = 1; i < argv.size(); ++i)
                stream.pending += (i > 1 ? " " : "") + argv[i];
            stream.pending += "\n";
        } else {
            stream.pending = "/system/bin/sh: " + argv[0] + ": not found\n";
        }
    }

    // Sends the next chunk when the host has acknowledged the last one, and closes
    // the stream when everything is out.
    void pump(std::uint32_t id) {
        auto it = streams_.find(id);
        if (it == streams_.end()) return;
        Stream& s = it->second;
        if (s.awaiting_okay || s.stalled) return;
        if (s.endless && s.offset >= s.pending.size()) s.offset = 0;
        if (s.offset < s.pending.size()) {
            const std::size_t n = std::min<std::size_t>(max_payload_, s.pending.size() - s.offset);
            send(adb::A_WRTE, id, s.remote, s.pending.substr(s.offset, n));
            s.offset += n;
            s.awaiting_okay = true;
            if (s.drop_after_first_chunk) socket_->disconnectFromHost();
            return;
        }
        send(adb::A_CLSE, id, s.remote);
        streams_.erase(it);
    }

    AdbDevice& device_;
    QTcpSocket* socket_;
    std::string buffer_;
    std::uint32_t max_payload_ = adb::kMaxPayload;
    std::uint32_t next_id_ = 1;
    std::map<std::uint32_t, Stream> streams_;
};

AdbDevice::AdbDevice(GameHost& host, cv::Size device_size, std::vector<Fault> faults, QObject* parent)
    : QObject(parent), host_(host), device_size_(device_size), faults_(std::move(faults)) {
    connect(&server_, &QTcpServer::newConnection, this, &AdbDevice::on_new_connection);
}

bool AdbDevice::listen(quint16 port, std::string* error) {
    if (server_.listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = server_.errorString().toStdString();
    return false;
}

void AdbDevice::on_new_connection() {
    // One signal can stand for several waiting connections, so all of them are taken. The device
    // owns the new objects as their parent.
    while (QTcpSocket* socket = server_.nextPendingConnection())
        new Connection(*this, socket);
}

// Encoding a noisy 2400x1080 picture takes a while; a screen that has not changed
// is sent again as it was.
const std::string& AdbDevice::screenshot_png() {
    // The key and the frame use the same moment. With two readings of the clock, an animated
    // picture could be stored under the key of another step.
    const auto now = Game::Clock::now();
    const std::string key = host_.game().picture_key(now);
    if (key != png_key_) {
        const auto png = encode_png(scale_to(host_.game().frame(now), device_size_));
        png_.assign(png.begin(), png.end());
        png_key_ = key;
    }
    return png_;
}

// The raw picture as "screencap" prints it on Android 10 and later: width, height,
// pixel format 1 (RGBA_8888) and colour space 1 (sRGB) as little-endian words, then
// the rows, from the same picture as the PNG.
const std::string& AdbDevice::screenshot_raw() {
    const auto now = Game::Clock::now();
    const std::string key = host_.game().picture_key(now);
    if (key != raw_key_) {
        cv::Mat rgba;
        cv::cvtColor(scale_to(host_.game().frame(now), device_size_), rgba, cv::COLOR_BGR2RGBA);
        raw_ = raw_header(rgba.cols, rgba.rows);
        raw_.append(reinterpret_cast<const char*>(rgba.data), rgba.total() * rgba.elemSize());
        raw_key_ = key;
    }
    return raw_;
}

std::string AdbDevice::screenshot(bool raw, std::optional<Fault::Kind> fault) {
    if (fault != Fault::Kind::SizeBomb) return raw ? screenshot_raw() : screenshot_png();
    // About 130 KB of picture behind a header that declares 32768x32768 pixels.
    if (raw) return raw_header(32768, 32768) + std::string(130 * 1024, '\x7f');
    cv::Mat noise(200, 200, CV_8UC3);
    cv::randu(noise, 0, 256);
    const auto png = encode_png(noise);
    return with_declared_size(std::string(png.begin(), png.end()), 32768, 32768);
}

std::optional<Fault::Kind> AdbDevice::fault_for(int screencap_number) const {
    // The first match in list order wins: with "stall-screencap@*" ahead of "drop-screencap@2",
    // the second screenshot stalls.
    for (const auto& f : faults_)
        if (f.nth == 0 || f.nth == screencap_number) return f.kind;
    return std::nullopt;
}

}  // namespace kestrow::gamesim
