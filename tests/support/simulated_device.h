#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The simulated game as an Android device for the end-to-end suites: the simulator
// serving an adb device on a free loopback port, and a private adb server port for
// the programs the test starts against it.
namespace kestrow::test {

// The folder of the built programs (kestrow-cli, kestrow-gamesim).
QString program_dir();

class SimulatedDevice {
  public:
    // Starts the simulator with its event log at `event_log` and `extra` options, and
    // waits, at most `banner_wait_ms`, for it to say where it listens.
    explicit SimulatedDevice(const std::filesystem::path& event_log, const QStringList& extra = {},
                             int banner_wait_ms = 30000);
    // Ends the simulator and the private adb server, whatever state they are in.
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // The device's adb serial ("127.0.0.1:PORT"); empty when the simulator did not start.
    const std::string& serial() const { return serial_; }
    // The environment for programs that talk to the device: the private adb server's
    // port and the offscreen platform.
    const QProcessEnvironment& env() const { return env_; }
    // What the simulator printed before it was ready, for failure messages.
    const std::string& banner() const { return banner_; }

  private:
    void end_simulator();
    void end_adb_server();

    int adb_port_ = 0;
    QProcessEnvironment env_;
    QProcess game_;
    std::string serial_;
    std::string banner_;
};

// The event log's lines.
std::vector<nlohmann::json> read_events(const std::filesystem::path& path);

// The taps of a run that were aimed at the screen the turn saw and hit none of its
// controls, one JSON line each (empty: none). In a click sequence (the event sweep, the
// settlement confirmation) the first click moves the simulated game on, so the rest
// arrive while the next screen animates in (absorbed) or land on it; the same holds when
// the game moved on by itself after the turn's capture. Such taps were aimed at a screen
// that is no longer showing, and a tap absorbed by a transition touched nothing. When
// the sequence's first click was absorbed, the game stays put and the rest land on the
// screen the turn saw, though aimed past it. Any other tap off every control is a fault.
std::string aimed_strays(const std::vector<nlohmann::json>& events);

// Writes the simulated game's program folder into `dir` and lets `edit` change its
// config.json before it is saved again.
::testing::AssertionResult export_program_folder(
    const std::filesystem::path& dir, const std::function<void(nlohmann::ordered_json&)>& edit = {});

}  // namespace kestrow::test
