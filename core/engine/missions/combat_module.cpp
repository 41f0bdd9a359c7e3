#include "core/engine/missions/combat_module.h"

#include "core/log/log.h"

namespace kestrow {

void CombatModule::reset_battle() {
    ++battle_count;
    log_info("Battle #{} ended", battle_count);
}

}  // namespace kestrow
