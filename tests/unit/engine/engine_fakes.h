#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/engine/automation_worker.h"
#include "core/engine/engine_ports.h"

// Scripted stand-ins for what a run binds: a controller that serves prepared frames
// and records its clicks, and a clock, which write into one ordered event list, and
// backends that hand them out with an in-memory template library.
namespace kestrow::test {

// Everything a fake records, in order: "click 100,200", "sleep 0.2",
// "set_device SER", "keep_awake.enable", ...
struct EventLog {
    std::vector<std::string> events;
    void add(std::string e) { events.push_back(std::move(e)); }
    // Only the clicks and sleeps, which is what the actions are judged by.
    std::vector<std::string> actions() const;
};

// One step of a script: the frame the next capture returns, and how far the clock
// jumps before it is served.
struct ScriptStep {
    cv::Mat frame;
    double advance = 0.0;
};

struct Script {
    std::deque<ScriptStep> steps;
    std::function<void()> on_last;  // called once the last step has been served
    // Called by a capture that finds no step left, which then returns a black frame
    // without recording a capture; without it such a capture fails.
    std::function<void()> on_dry;
    engine::Resolution resolution{1920, 1080};
    int scale = 1;       // the mapping to the target multiplies by this
    bool cycle = false;  // serve the steps again and again
};

class FakeClock : public engine::Clock {
  public:
    explicit FakeClock(EventLog& log) : log_(log) {}
    double now() const override { return now_; }
    void sleep(double seconds) override;
    void advance(double seconds) { now_ += seconds; }
    std::function<void(double)> on_sleep;

  private:
    EventLog& log_;
    double now_ = 1000.0;
};

class FakeBackends : public engine::EngineBackends {
  public:
    FakeBackends(EventLog& log, Script& script, FakeClock& clock)
        : log_(log), script_(script), clock_(clock) {}

    // A run needs a target: the fake device unless a test chooses otherwise (a window
    // through `hwnd` with no device, or nothing at all).
    std::optional<std::string> selected_device = std::string("fake-device");
    std::uintptr_t hwnd = 0;
    std::map<std::string, cv::Mat> templates;  // gray
    // A run needs a template: a library the test left empty holds one that no
    // detection row names, unless this is false.
    bool placeholder_template = true;
    // What restart_app answers, and whether the capturer reports the target as gone.
    bool restart_succeeds = true;
    bool target_lost = false;
    Json rules = Json::array();

    std::optional<std::string> get_selected_device() override;
    std::uintptr_t resolve_hwnd() override;
    // Records "make_capturer METHOD", "set_device SERIAL" or "set_window HWND", then
    // "make_input METHOD" and "keep_mouse BOOL".
    std::unique_ptr<Controller> make_controller(const TargetBinding& target,
                                                const ControllerSetup& setup) override;
    std::unique_ptr<engine::KeepAwakeHook> make_keep_awake() override;
    std::unique_ptr<TemplateMatcher> make_templates(const std::filesystem::path& dir) override;
    Json load_rules(const std::optional<std::string>& profile) override;
    // A journal in `journal_dir` when it is set; none otherwise.
    std::unique_ptr<RunJournal> make_journal(const Document& cfg) override;
    std::filesystem::path journal_dir;
    // Records "restart_app SERIAL PACKAGE"; answers restart_succeeds.
    bool restart_app(const std::string& serial, const std::string& package) override;

  private:
    EventLog& log_;
    Script& script_;
    FakeClock& clock_;
};

// Builds 1920x1080 frames: a fixed noise background with template patches pasted
// centred on given points and pixel-rule markers painted in.
class ScreenKit {
  public:
    ScreenKit();

    // The BGR patch of a template name (the same patch every time).
    static cv::Mat patch(const std::string& name);

    // Registers the template in `backends` and returns the builder for chaining.
    ScreenKit& library(FakeBackends& backends, std::initializer_list<std::string> names);

    // Adds a one-point pixel rule for the state value; `marker` picks its point and
    // colour. Returns the point the rule reports on a hit.
    cv::Point rule(FakeBackends& backends, const std::string& state_value, int marker,
                   const std::string& name = {});

    cv::Mat blank() const { return background_.clone(); }

    // A frame with the named patches centred at the points and the given markers.
    cv::Mat frame(std::initializer_list<std::pair<std::string, cv::Point>> patches,
                  std::initializer_list<int> markers = {}) const;

    static cv::Point marker_point(int marker);

  private:
    cv::Mat background_;
};

// A default document with every required section.
Json test_config();

// One worker over fakes, run to the end of its script on the calling thread.
struct Harness {
    Harness();
    EventLog log;
    Script script;
    FakeClock clock{log};
    std::shared_ptr<FakeBackends> backends;
    std::shared_ptr<Document> doc;
    ScreenKit kit;
    std::vector<QVariantMap> emissions;

    void add(cv::Mat frame, double advance = 0.0) { script.steps.push_back({std::move(frame), advance}); }
    // Runs to the end of the script (or until the worker stops by itself): the turn of
    // the last step makes all of its clicks and waits, and the next capture stops the
    // run.
    void run(const std::function<void(AutomationWorker&)>& setup = {});
};

}  // namespace kestrow::test
