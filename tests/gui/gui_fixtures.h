#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>

#include "core/config/document.h"
#include "core/window/target_selection.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {

// Runs the event loop until `done` holds or `timeout_ms` have passed; whether it holds.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);

// Whether the system has a font of any of these families.
bool has_any_of(const QStringList& families);

// Discovery that returns what the test says, in order.
class ListProvider : public WindowProvider {
  public:
    explicit ListProvider(std::string key) : key_(std::move(key)) {}
    std::string key() const override { return key_; }
    std::vector<WindowTarget> discover() override { return targets; }
    std::vector<WindowTarget> targets;

  private:
    std::string key_;
};

WindowTarget game_window(WindowHandle hwnd, const std::string& title = "Chaos Zero Nightmare");
WindowTarget device(const std::string& serial);

// A program folder with config.json (the built-in default with `patch` merged in),
// made the process's BASE_DIR for the fixture's life; discovery gives `targets`; the
// process-wide selection starts empty.
class ProgramFolder {
  public:
    explicit ProgramFolder(const Json& patch = Json::object(), std::vector<WindowTarget> targets = {});
    ~ProgramFolder();

    const std::filesystem::path& path() const { return dir_.path(); }
    Json config() const;  // config.json as it is on disk
    void set_targets(std::vector<WindowTarget> targets);

  private:
    TempDir dir_;
    std::shared_ptr<ListProvider> provider_;
};

}  // namespace kestrow::test
