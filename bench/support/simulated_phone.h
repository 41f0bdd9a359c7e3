#pragma once

#include <QProcess>
#include <QStringList>
#include <string>

// The simulated game as an adb device, connected through an adb server of the
// benchmark's own: a free port is taken and set for the whole process
// (ANDROID_ADB_SERVER_PORT), and the game renders offscreen. The game and the server
// end with this object.
namespace kestrow::bench {

class SimulatedPhone {
  public:
    // Starts `gamesim` with `arguments` (its own adb port among them) and connects the
    // device its banner names.
    SimulatedPhone(const QString& gamesim, const QStringList& arguments);
    ~SimulatedPhone();
    SimulatedPhone(const SimulatedPhone&) = delete;
    SimulatedPhone& operator=(const SimulatedPhone&) = delete;

    bool connected() const { return !serial.empty(); }

    QProcess game;
    std::string serial;  // "127.0.0.1:PORT"; empty when the game never said its port
    int adb_port = 0;    // the private adb server's
};

}  // namespace kestrow::bench
