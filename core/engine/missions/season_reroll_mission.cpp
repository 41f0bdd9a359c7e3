#include "core/engine/missions/season_reroll_mission.h"

namespace kestrow::engine {

SeasonRerollMission::SeasonRerollMission(MissionContext& run) : run_(run) {
    hooks_.click = [this](int x, int y) { run_.click_point(x, y); };
    hooks_.sleep = [this](double seconds) { run_.sleep(seconds); };
    hooks_.notify = [this](const std::string& text) {
        run_.notify(text);
        run_.report_end("target_found", "找到目标Buff - " + text);
    };
    hooks_.request_stop = [this] { run_.request_stop(RunEnd::TargetFound); };
    hooks_.count_attempt = [this] { run_.raise_stat("attempts", true); };
    hooks_.count_scan = [this] { run_.raise_stat("scans", true); };
    hooks_.make_reader = [this](const std::string& backend) { return run_.make_ocr_reader(backend); };
    hooks_.now = [this] { return run_.now(); };
    hooks_.end_run = [this](const std::string& text) {
        run_.report_end("season_map_unreached", text);
        run_.request_stop(RunEnd::SeasonMapUnreached);
    };
}

StartCheck SeasonRerollMission::start_check() {
    StartCheck check;
    check.problem = season_reroll_start_problem(run_.config(), attempt_, hooks_.make_reader);
    return check;
}

void SeasonRerollMission::turn(const cv::Mat& frame) {
    const GameState state = run_.detect(frame);
    if (run_.watch_progress(frame, state)) return;
    season_reroll_step(run_.config(), frame, state, run_.detector(), attempt_, hooks_, kStepDelay);
}

}  // namespace kestrow::engine
