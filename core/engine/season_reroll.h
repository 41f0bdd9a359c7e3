#pragma once

// Attempt state of the season-map reroll mission, one per run.
namespace kestrow {

struct OcrState {
    bool exiting = false;  // the attempt is in its exit phase
    int entry_idx = 0;     // next entry keyword
    int exit_idx = 0;      // next exit keyword
    int buff_miss = 0;     // buff scans of this attempt without the target
    int entry_fail = 0;    // turns in a row without the current entry keyword
    int exit_fail = 0;     // turns in a row without the current exit keyword

    // Starts the next attempt.
    void reset_round() { *this = OcrState{}; }
};

}  // namespace kestrow
