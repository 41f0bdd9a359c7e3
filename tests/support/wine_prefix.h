#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

namespace kestrow::test {

// A Wine prefix of a test's own, ready to run Windows programs: a persistent server of
// its own (`wineserver -p`), the prefix initialised (`wineboot -i`) and Wine's window
// manager hand taken off (Managed=N, or every window teardown costs seconds).
//
// What makes a Wine start fail at random, and what is done about it:
// - Debian's Wine keeps the server's socket under /run/user/<uid>/wine when that folder
//   exists, named after the prefix folder's device and inode; ext4 hands a removed
//   folder's inode to the next new one at once, so a prefix made right after another was
//   removed would reach the old prefix's server while it is still going down. The server
//   is therefore waited for until it has ended before its prefix is removed, and the
//   server's folder lives under a TMPDIR of the prefix's own wherever Wine takes it from
//   there (/tmp otherwise).
// - The test's own environment is not Wine's: the sanitizers' variables (LD_PRELOAD,
//   ASAN_OPTIONS, ...) and any WINE* setting of the caller are taken out.
// - A step that fails says which, with its exit status, its time and the last lines of
//   its output; a set-up that fails once is tried again in a fresh prefix, and the first
//   attempt's reason is printed, so a flake leaves its trace without failing the test.
class WinePrefix {
  public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Creates and initialises the prefix; false with the reason in `error`.
    bool start(std::string& error);

    // Ends every program of the prefix and its server, waits until the server has gone
    // and removes the prefix. Also done on destruction.
    void stop();

    // The environment every program of this prefix runs with.
    const QProcessEnvironment& environment() const { return env_; }
    // A folder of the test's own beside the prefix, removed with it.
    QString scratch_path(const QString& name) const;

    // Runs `program` in this prefix's environment to its end, within `seconds`; the reason when it
    // could not start, overran or exited with a status other than 0.
    std::optional<std::string> run(const QString& program, const QStringList& arguments, int seconds) const;

    // The Windows spelling of an absolute Unix path (Wine maps the Unix root to Z:).
    static QString windows_path(const QString& unix_path);

    // Wine's programs as the build found them.
    static QString wine();
    static QString wineserver();
    static QString wineboot();

  private:
    std::optional<std::string> make_folder();
    std::optional<std::string> set_up();

    std::unique_ptr<QTemporaryDir> folder_;
    QProcessEnvironment env_;
    bool server_started_ = false;
    mutable int steps_ = 0;
};

}  // namespace kestrow::test
