#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "tools/gamesim/adb_protocol.h"
#include "tools/gamesim/game_host.h"

// The simulated game as an Android device on a loopback TCP port: the real adb
// connects to it ("adb connect 127.0.0.1:PORT"), takes screenshots with
// "exec-out screencap -p" (PNG) or "exec-out screencap" (raw: width, height, format
// RGBA_8888 and colour space, then the pixels, as Android 10 and later print it) and
// taps with "shell input tap X Y" in device pixels. "getprop ro.serialno" names the
// device the same whichever name adb reaches it by.
namespace kestrow::gamesim {

// A fault that a test asks for, applied to screenshots.
struct Fault {
    // SizeBomb: a 130 KB picture whose header declares 32768x32768 pixels;
    // EndlessScreencap: a screenshot whose bytes never end.
    enum class Kind { DropScreencap, StallScreencap, CorruptPng, SizeBomb, EndlessScreencap };
    Kind kind = Kind::DropScreencap;
    int nth = 1;  // the screenshot it hits, counting from 1; 0 hits every one

    // "drop-screencap", "stall-screencap", "corrupt-png", "size-bomb" or
    // "endless-screencap", optionally followed
    // by "@N" (the N-th screenshot) or "@*" (every one); plain means the first.
    static std::optional<Fault> parse(const std::string& text);
    static std::string name(Kind kind);
};

class AdbDevice : public QObject {
    Q_OBJECT
  public:
    AdbDevice(GameHost& host, cv::Size device_size, std::vector<Fault> faults, QObject* parent = nullptr);

    // Listens on 127.0.0.1:port (0: any free port). False with a message when it can't.
    bool listen(quint16 port, std::string* error);
    quint16 port() const { return server_.serverPort(); }

  private:
    class Connection;
    friend class Connection;

    void on_new_connection();
    std::optional<Fault::Kind> fault_for(int screencap_number) const;
    const std::string& screenshot_png();
    const std::string& screenshot_raw();
    // The picture for a screenshot with `fault` (SizeBomb, or the plain screen).
    std::string screenshot(bool raw, std::optional<Fault::Kind> fault);

    GameHost& host_;
    cv::Size device_size_;
    std::vector<Fault> faults_;
    int screencaps_ = 0;
    std::string png_key_;
    std::string png_;
    std::string raw_key_;
    std::string raw_;
    QTcpServer server_;
};

}  // namespace kestrow::gamesim
