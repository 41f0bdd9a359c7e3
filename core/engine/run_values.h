#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/engine/engine_ports.h"
#include "core/engine/missions/mission.h"
#include "core/engine/progress_watchdog.h"
#include "core/matcher/state_detector.h"
#include "core/matcher/template_matcher.h"
#include "core/templatekit/run_journal.h"

namespace kestrow::engine {

// What lives for one run of the worker: created at its start, destroyed when it returns.
struct RunValues {
    std::unique_ptr<Controller> controller;  // the target's capture, mapping and clicks
    std::unique_ptr<TemplateMatcher> matcher;
    std::unique_ptr<StateDetector> detector;  // over *matcher
    std::map<std::string, int> stats{{"runs", 0}, {"battles", 0}, {"events", 0}, {"recoveries", 0}};
    engine::Resolution res;
    std::set<std::string, std::less<>> skip_templates;
    std::set<GameState> skip_pixel_states;
    std::string mission;
    // What the mission reaches of the run, and the mission over it (destroyed first).
    std::unique_ptr<MissionContext> context;
    std::unique_ptr<Mission> plan;
    std::unique_ptr<engine::KeepAwakeHook> keep_awake;
    std::set<std::string, std::less<>> timing_warned;  // timing keys already warned about
    std::optional<std::string> device;                 // the adb device's serial, when the run bound one
    std::unique_ptr<engine::StuckResponder> watchdog;
    std::unique_ptr<RunJournal> journal;  // nothing when the settings keep no frame
};

}  // namespace kestrow::engine
