#pragma once

#include <string_view>

// How a run ended, decided in one place (the worker) and read by whoever reports the
// end: the command line's exit status and last line, the run history, the
// notifications.
namespace kestrow::engine {

enum class RunEnd {
    Running,             // not ended yet
    Stopped,             // the operator's stop (the button, F8, Ctrl-C, SIGTERM)
    TimeLimit,           // the run's time limit (kestrow-cli run --seconds)
    RunLimit,            // the asked number of runs was played (--max-runs)
    TargetFound,         // the season reroll found its buff
    Stuck,               // the watchdog gave up on a game it could not get going again
    StartFailed,         // the run could not start (a missing key, no templates, no target)
    SeasonMapUnreached,  // a season reroll that never reached the season map
};

// The reason's key: "stopped", "time_limit", "run_limit", "target_found", "stuck",
// "start_failed", "season_map_unreached" ("running" before the end).
constexpr std::string_view run_end_key(RunEnd end) {
    switch (end) {
        case RunEnd::Running:
            return "running";
        case RunEnd::Stopped:
            return "stopped";
        case RunEnd::TimeLimit:
            return "time_limit";
        case RunEnd::RunLimit:
            return "run_limit";
        case RunEnd::TargetFound:
            return "target_found";
        case RunEnd::Stuck:
            return "stuck";
        case RunEnd::StartFailed:
            return "start_failed";
        case RunEnd::SeasonMapUnreached:
            return "season_map_unreached";
    }
    return "running";
}

// The exit status of `kestrow-cli run` for the way its run ended: 0 for an end that
// was asked for or reached its goal, 1 for a run that could not start (or a reroll
// that could not reach the screen it starts from), 3 for a run that ended stuck (2 is
// the command line's usage error). A service manager's "restart on failure" acts on
// the last two.
constexpr int run_end_exit_status(RunEnd end) {
    switch (end) {
        case RunEnd::StartFailed:
        case RunEnd::SeasonMapUnreached:
            return 1;
        case RunEnd::Stuck:
            return 3;
        default:
            return 0;
    }
}

}  // namespace kestrow::engine
