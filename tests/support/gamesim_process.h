#pragma once

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The simulated game as a child process, and the private adb server the tests talk
// through. The server port is set in this test process's environment only.
namespace kestrow::test {

// Points ANDROID_ADB_SERVER_PORT at a port of this process's own; kills that server
// when destroyed.
class PrivateAdbServer {
  public:
    PrivateAdbServer();
    ~PrivateAdbServer();
    int port() const { return port_; }

  private:
    int port_;
};

class GameSim {
  public:
    // Starts kestrow-gamesim with `extra` options. adb_port > 0 serves a device on a free
    // even port of the emulator range (so the sweep finds it; adb's own emulator scan
    // looks only at odd ports); 0 serves none.
    explicit GameSim(QStringList extra, bool serve_adb = true);
    ~GameSim();
    bool running() const;
    int adb_port() const { return port_; }
    std::string serial() const { return "127.0.0.1:" + std::to_string(port_); }
    void kill();
    // The events written so far.
    std::vector<nlohmann::json> events() const;
    std::string output() const { return output_; }

  private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    std::filesystem::path event_log_;
    std::string output_;
};

// Game windows visible now, and the one that appears after `before` was taken (other
// tests may show simulator windows on the same display at the same time).
std::vector<std::uintptr_t> game_windows_now();
std::uintptr_t wait_for_new_game_window(const std::vector<std::uintptr_t>& before);

}  // namespace kestrow::test
