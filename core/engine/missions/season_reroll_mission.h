#pragma once

#include "core/engine/missions/mission.h"
#include "core/engine/season_reroll.h"

namespace kestrow::engine {

// The season-map initial reroll: enters the season map, reads the offered buffs, and
// either takes the target buff (notice and stop) or leaves the map and tries again.
// The steps themselves are season_reroll_step's; this unit runs them on the worker's
// turns and counts the attempts and scans.
class SeasonRerollMission : public Mission {
  public:
    explicit SeasonRerollMission(MissionContext& run);

    // A blank target, a refused buff region or an OCR engine that cannot read end the
    // start before anything is clicked; the reader made here is kept for the run.
    StartCheck start_check() override;
    void turn(const cv::Mat& frame) override;
    // An attempt's counters belong to the attempt, not to a visit of a screen: the
    // watchdog's recovery leaves them, and the next turn goes on with the attempt.
    void clear_visit_flags() override {}

  private:
    MissionContext& run_;
    OcrState attempt_;
    SeasonRerollHooks hooks_;
};

}  // namespace kestrow::engine
