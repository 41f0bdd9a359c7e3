#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

// What the suites that drive `kestrow-cli run` against the simulated game share: their own
// processes (each ended on every path), the run's log read while it runs, the simulated
// game's event log, a private adb server and X server, and mounts made for one case.
namespace kestrow::test {

// A process of the test's own; killed and waited for when it goes.
class Child {
  public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void end();
    QProcess& process() { return process_; }

  private:
    QProcess process_;
};

// The simulated game, ready once it says `ready_word` on its standard error (its window
// shown, or where it listens), within 30 s.
class Simulator : public Child {
  public:
    Simulator(const QStringList& args, const QProcessEnvironment& env, const std::string& ready_word);
    bool ready() const { return ready_; }
    const std::string& said() const { return said_; }

  private:
    std::string said_;
    bool ready_ = false;
};

// The standard error of a `kestrow-cli run --json` (its log), read while the test waits
// so that the run never blocks on a full pipe.
class RunLog {
  public:
    explicit RunLog(QProcess& run) : run_(run) {}
    // Waits at most `ms` for `done`, reading the log meanwhile.
    template <typename Done>
    bool wait_until(int ms, Done done);
    bool wait_for(const std::string& text, int ms);
    std::size_t count(const std::string& text);
    const std::string& text() const { return text_; }
    // Reads what is left once the run has ended.
    void drain();

  private:
    void read();
    bool step(int ms);
    QProcess& run_;
    std::string text_;
};

// Ctrl-C for the run, then a bounded wait for its end; whether it ended.
bool interrupt(QProcess& run, int wait_ms = 60000);

// The simulated game's event log, counted.
struct GameTally {
    int hits = 0;         // taps on a control
    int transitions = 0;  // screen changes
    int runs = 0;         // the game's own count of runs
};
GameTally tally(const std::filesystem::path& event_log);

int free_tcp_port();

// Fills the file system that holds `filler` to its last byte.
void fill(const std::filesystem::path& filler);

// The environment of the test's programs, with an adb server of the test's own (another
// test's devices stay out of reach); that server is ended with it.
class PrivateAdb {
  public:
    PrivateAdb();
    ~PrivateAdb();
    PrivateAdb(const PrivateAdb&) = delete;
    PrivateAdb& operator=(const PrivateAdb&) = delete;
    QProcessEnvironment& env() { return env_; }
    int port() const { return port_; }
    // `adb kill-server` on this port, waited for.
    void kill_server();

  private:
    int port_;
    QProcessEnvironment env_;
};

// An X server of the test's own (Xvfb), so that it can be killed under a run without
// touching anyone else's display. The first start takes a free display number; later
// starts take the same one, as a restarted server does.
class PrivateXServer {
  public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // Starts the server; whether it is ready for clients.
    bool start();
    void kill();
    bool running() const;
    // ":N"; empty before the first successful start.
    const QString& display() const { return display_; }
    const std::string& said() const { return said_; }

  private:
    bool launch(const QString& display);
    std::optional<QProcess> server_;
    QString display_;
    std::string said_;
};

// A file system mounted for one case and unmounted (lazily) when the case ends. Mounting
// needs the privilege to do so (root in CI); without it the mount is not made and
// `why_not` says why.
class ScopedMount {
  public:
    // `options` as mount(8) takes them after -o ("size=64k"); `read_only` adds MS_RDONLY.
    ScopedMount(const std::filesystem::path& where, const std::string& options, bool read_only = false);
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string why_not_;
};

template <typename Done>
bool RunLog::wait_until(int ms, Done done) {
    QDeadlineTimer deadline(ms);
    while (true) {
        read();
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        step(250);
    }
}

}  // namespace kestrow::test
