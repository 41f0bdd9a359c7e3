#pragma once

// The run's battle counter. Battles play on the game's own auto-battle, so this
// only counts ended battles (victories and deaths) for a log line.
namespace kestrow {

class CombatModule {
  public:
    int battle_count = 0;

    // One more battle has ended: raises the count and logs "Battle #{n} ended".
    void reset_battle();
};

}  // namespace kestrow
