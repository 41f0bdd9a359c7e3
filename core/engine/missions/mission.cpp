#include "core/engine/missions/mission.h"

#include "core/engine/missions/season_reroll_mission.h"
#include "core/engine/missions/zero_system_mission.h"

namespace kestrow::engine {

std::unique_ptr<Mission> make_mission(const std::string& key, const Document& cfg, MissionContext& run) {
    // Every start reads the click offsets, whatever the mission, so an entry that is
    // not [dx, dy] is told at once rather than at the first run that needs it.
    auto offsets = read_click_offsets(cfg);
    if (key == "season_reroll") return std::make_unique<SeasonRerollMission>(run);
    return std::make_unique<ZeroSystemMission>(run, std::move(offsets));
}

}  // namespace kestrow::engine
