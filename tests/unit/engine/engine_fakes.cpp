#include "tests/unit/engine/engine_fakes.h"

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "core/matcher/game_state.h"
#include "tests/support/test_images.h"

namespace kestrow::test {

namespace {

constexpr int kPatchW = 40;
constexpr int kPatchH = 30;

std::uint32_t name_seed(const std::string& name) {
    std::uint32_t h = 2166136261u;  // FNV-1a, so a name always gives the same patch
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h;
}

// Records what a run binds and does, in the order of the facades it stands for: the
// capture made and bound, then the input made and set up.
class FakeController : public Controller {
  public:
    FakeController(const TargetBinding& target, const ControllerSetup& setup, EventLog& log, Script& script,
                   FakeClock& clock, const bool& lost)
        : log_(log), script_(script), clock_(clock), lost_(lost) {
        log_.add("make_capturer " + setup.capture.name);
        if (target.is_device()) log_.add("set_device " + target.serial());
        if (target.is_window()) log_.add(fmt::format("set_window {}", target.hwnd()));
        if (setup.input) attach_input(*setup.input, setup.keep_mouse);
    }
    void attach_input(input::ChosenInput input, bool keep_mouse) override {
        log_.add("make_input " + input.name);
        log_.add(fmt::format("keep_mouse {}", keep_mouse));
    }

    Frame screencap() override {
        if (script_.steps.empty()) {
            if (!script_.on_dry) throw std::runtime_error("script exhausted");
            script_.on_dry();
            return cv::Mat::zeros(script_.resolution.h, script_.resolution.w, CV_8UC3);
        }
        ScriptStep step = std::move(script_.steps.front());
        script_.steps.pop_front();
        if (script_.cycle) script_.steps.push_back(step);
        clock_.advance(step.advance);
        if (script_.steps.empty() && script_.on_last) script_.on_last();
        log_.add("capture");
        return step.frame;
    }
    Size resolution() const override { return {script_.resolution.w, script_.resolution.h}; }
    Point to_target(Point p) const override { return {p.x * script_.scale, p.y * script_.scale}; }
    void click(Point frame_point) override {
        const Point p = to_target(frame_point);
        log_.add(fmt::format("click {},{}", p.x, p.y));
        log_.add(fmt::format("size {}x{}", script_.resolution.w, script_.resolution.h));
    }
    bool target_lost() const override { return lost_; }

  private:
    EventLog& log_;
    Script& script_;
    FakeClock& clock_;
    const bool& lost_;
};

class FakeKeepAwake : public engine::KeepAwakeHook {
  public:
    explicit FakeKeepAwake(EventLog& log) : log_(log) {}
    bool enable() override {
        log_.add("keep_awake.enable");
        return true;
    }
    void disable() override { log_.add("keep_awake.disable"); }

  private:
    EventLog& log_;
};

}  // namespace

std::vector<std::string> EventLog::actions() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("click ", 0) == 0 || e.rfind("sleep ", 0) == 0) out.push_back(e);
    return out;
}

void FakeClock::sleep(double seconds) {
    log_.add(fmt::format("sleep {}", seconds));
    // Time moves before the callback, so on_sleep sees now() as it is after the wait.
    now_ += seconds;
    if (on_sleep) on_sleep(seconds);
}

std::unique_ptr<Controller> FakeBackends::make_controller(const TargetBinding& target,
                                                          const ControllerSetup& setup) {
    return std::make_unique<FakeController>(target, setup, log_, script_, clock_, target_lost);
}

std::optional<std::string> FakeBackends::get_selected_device() {
    return selected_device;
}
std::uintptr_t FakeBackends::resolve_hwnd() {
    return hwnd;
}

std::unique_ptr<engine::KeepAwakeHook> FakeBackends::make_keep_awake() {
    log_.add("make_keep_awake");
    return std::make_unique<FakeKeepAwake>(log_);
}

std::unique_ptr<TemplateMatcher> FakeBackends::make_templates(const std::filesystem::path& dir) {
    log_.add("templates " + dir.filename().string());
    auto matcher = std::make_unique<TemplateMatcher>();
    for (const auto& [name, gray] : templates)
        matcher->templates[name] = gray;
    if (matcher->templates.empty() && placeholder_template)
        matcher->templates["fixture_placeholder"] = cv::Mat(30, 40, CV_8UC1, cv::Scalar(128));
    return matcher;
}

std::unique_ptr<RunJournal> FakeBackends::make_journal(const Document&) {
    if (journal_dir.empty()) return nullptr;
    return std::make_unique<RunJournal>(journal_dir, JournalLimits{});
}

Json FakeBackends::load_rules(const std::optional<std::string>& profile) {
    log_.add("rules " + profile.value_or("(none)"));
    return rules;
}

bool FakeBackends::restart_app(const std::string& serial, const std::string& package) {
    log_.add("restart_app " + serial + " " + package);
    return restart_succeeds;
}

ScreenKit::ScreenKit() {
    // Built once per process. Copying a cv::Mat shares its pixels, so all kits hold one picture,
    // and blank() and frame() must clone it before anything is drawn.
    static const cv::Mat background = noise_image(1920, 1080, 7);
    background_ = background;
}

cv::Mat ScreenKit::patch(const std::string& name) {
    return noise_image(kPatchW, kPatchH, name_seed(name));
}

ScreenKit& ScreenKit::library(FakeBackends& backends, std::initializer_list<std::string> names) {
    for (const auto& name : names) {
        cv::Mat gray;
        cv::cvtColor(patch(name), gray, cv::COLOR_BGR2GRAY);
        backends.templates[name] = gray;
    }
    return *this;
}

cv::Point ScreenKit::marker_point(int marker) {
    return {100 + 60 * marker, 1000};
}

static cv::Scalar marker_bgr(int marker) {
    // Blue stays within a byte for markers 0 to 25. Neighbours differ by 10, more than the tol of
    // 2 that rule() writes.
    return cv::Scalar(255 - 10 * marker, 3, 251);
}

cv::Point ScreenKit::rule(FakeBackends& backends, const std::string& state_value, int marker,
                          const std::string& name) {
    const cv::Point p = marker_point(marker);
    const cv::Scalar bgr = marker_bgr(marker);
    // Points are stored as fractions of 1920x1080 and the colour is turned from BGR to RGB: marker
    // 2 at (220, 1000) gives rx 0.1146, ry 0.9259 and rgb 251, 3, 235.
    Json entry = {
        {"state", state_value},
        {"points",
         Json::array(
             {Json{{"rx", p.x / 1920.0},
                   {"ry", p.y / 1080.0},
                   {"rgb", {static_cast<int>(bgr[2]), static_cast<int>(bgr[1]), static_cast<int>(bgr[0])}},
                   {"tol", 2}}})}};
    if (!name.empty()) entry["name"] = name;
    backends.rules.push_back(entry);
    return p;
}

cv::Mat ScreenKit::frame(std::initializer_list<std::pair<std::string, cv::Point>> patches,
                         std::initializer_list<int> markers) const {
    cv::Mat f = background_.clone();
    for (const auto& [name, centre] : patches)
        paste(f, patch(name), centre.x - kPatchW / 2, centre.y - kPatchH / 2);
    for (int m : markers) {
        const cv::Point p = marker_point(m);
        // The 7x7 square leaves 3 pixels on every side of the point, so a small rounding of the
        // fraction back to a pixel still hits the colour.
        cv::rectangle(f, cv::Rect(p.x - 3, p.y - 3, 7, 7), marker_bgr(m), cv::FILLED);
    }
    return f;
}

// The two waits differ, so the log tells a 0.5 s turn from the 1.0 s wait after a click. The
// watchdog tests rely on there being no watchdog section here.
Json test_config() {
    return Json::parse(R"({
      "template_profile": "templates_sim",
      "game": {"resolution": [1920, 1080], "capture_method": "adb", "input_backend": "adb",
               "mission": "zero_system", "retreat_on_first_floor": false, "prevent_lock": true},
      "debug": {"keep_mouse": false},
      "codex_use_btn1": true,
      "click_points": {},
      "click_offsets": {},
      "card_hand": {"max_cards": 10},
      "combat": {},
      "timing": {"screenshot_interval": 0.5, "post_click_wait": 1.0}
    })");
}

Harness::Harness() : doc(std::make_shared<Document>(test_config())) {
    backends = std::make_shared<FakeBackends>(log, script, clock);
}

void Harness::run(const std::function<void(AutomationWorker&)>& setup) {
    // The clock is a member of the Harness, so the shared pointer gets a deleter that does
    // nothing.
    AutomationWorker worker(doc, backends, std::shared_ptr<engine::Clock>(&clock, [](engine::Clock*) {}));
    QObject::connect(&worker, &AutomationWorker::stats_changed,
                     [this](const QVariantMap& m) { emissions.push_back(m); });
    // Set before setup, which may replace it, and cleared after execute() because it refers to the
    // local worker.
    script.on_dry = [&worker] { worker.request_stop(); };
    if (setup) setup(worker);
    worker.execute();
    script.on_dry = nullptr;
}

}  // namespace kestrow::test
