#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/automation_worker.h"
#include "core/engine/progress_watchdog.h"

namespace kestrow {

// What lives for one run: created at its start, destroyed when it returns.
struct AutomationWorker::RunValues {
    std::unique_ptr<engine::FrameSource> capturer;
    std::unique_ptr<TemplateMatcher> matcher;
    std::unique_ptr<StateDetector> detector;  // over *matcher
    std::unique_ptr<engine::InputSink> sim;
    CombatModule combat;
    std::map<std::string, int> stats{{"runs", 0}, {"battles", 0}, {"events", 0}, {"recoveries", 0}};
    int unknown_cnt = 0;
    engine::Resolution res;
    double sr_delay = 0.05;
    std::set<std::string, std::less<>> skip_templates;
    std::set<GameState> skip_pixel_states;
    std::vector<std::string> settlement_tpls{"settlement_click", "dismantle_confirm", "settlement_confirm",
                                             "dismantle_equip",  "node_settlement",   "next_step"};
    std::map<std::string, cv::Point> offsets;
    std::string mission;
    OcrState reroll;
    std::unique_ptr<engine::KeepAwakeHook> keep_awake;
    std::set<std::string, std::less<>> timing_warned;  // timing keys already warned about
    std::optional<std::string> device;                 // the adb device's serial, when the run bound one
    std::unique_ptr<engine::StuckResponder> watchdog;
    std::unique_ptr<RunJournal> journal;  // nothing when the settings keep no frame
};

}  // namespace kestrow
