// The run as the worker hands it to its mission: each call is the worker's own click
// path, clock, counters and signals, so what a mission does reaches the target and the
// window exactly as the worker's own actions do.
#include "core/engine/automation_worker.h"
#include "core/engine/run_values.h"
#include "core/log/log.h"

namespace kestrow {

class AutomationWorker::MissionPort final : public engine::MissionContext {
  public:
    MissionPort(AutomationWorker& worker, engine::RunValues& run) : worker_(worker), run_(run) {}

    const Document& config() const override { return *worker_.cfg; }
    const TemplateMatcher& matcher() const override { return *run_.matcher; }
    StateDetector& detector() override { return *run_.detector; }
    engine::Resolution resolution() const override { return run_.res; }

    GameState detect(const cv::Mat& frame) override { return worker_.detect_state(frame); }
    std::optional<GameState> last_state() const override { return worker_.prev_state; }
    bool watch_progress(const cv::Mat& frame, std::optional<GameState> state) override {
        return worker_.watch_progress(frame, state);
    }
    void run_completed() override { run_.watchdog->run_completed(); }
    bool run_limit_reached(GameState state) override { return worker_.run_limit_reached(state); }

    void click_point(int x, int y) override { worker_.click_point(x, y); }
    void sleep(double seconds) override { worker_.sleep(seconds); }
    double now() const override { return worker_.clock_->now(); }
    double timing(const settings::Key& key, settings::Reader reader) override {
        return worker_.timing(key, reader);
    }

    void raise_stat(const std::string& key, bool publish) override { worker_.raise_stat(key, publish); }
    void notify(const std::string& text) override { emit worker_.notify(QString::fromStdString(text)); }
    void report_end(const std::string& event, const std::string& text) override {
        emit worker_.run_ended(QString::fromStdString(event), QString::fromStdString(text));
    }
    void request_stop(engine::RunEnd reason) override { worker_.request_stop(reason); }
    std::unique_ptr<OcrReader> make_ocr_reader(const std::string& backend) override {
        return worker_.backends_->make_ocr_reader(backend);
    }

  private:
    AutomationWorker& worker_;
    engine::RunValues& run_;
};

std::unique_ptr<engine::MissionContext> AutomationWorker::mission_port(engine::RunValues& run) {
    return std::make_unique<MissionPort>(*this, run);
}

}  // namespace kestrow
