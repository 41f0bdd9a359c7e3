#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config/document.h"
#include "core/matcher/game_state.h"
#include "core/ocr/ocr_reader.h"

namespace kestrow {

class StateDetector;

// Attempt state of the season-map reroll mission, one per run.
struct OcrState {
    std::unique_ptr<OcrReader> ocr;  // created at the mission's first turn, kept for the run
    bool exiting = false;            // the attempt is in its exit phase
    int entry_idx = 0;               // next entry keyword
    int exit_idx = 0;                // next exit keyword
    int buff_miss = 0;               // buff scans of this attempt without the target
    int entry_fail = 0;              // turns in a row without the current entry keyword
    int exit_fail = 0;               // turns in a row without the current exit keyword

    // Starts the next attempt; the reader stays.
    void reset_round() {
        std::unique_ptr<OcrReader> keep = std::move(ocr);
        *this = OcrState{};
        ocr = std::move(keep);
    }
};

// What one reroll step needs of the worker that runs it.
struct SeasonRerollHooks {
    std::function<void(int, int)> click;  // a frame point, through the worker's click path
    std::function<void(double)> sleep;
    std::function<void(const std::string&)> notify;
    std::function<void()> request_stop;
    // The reader for the configured backend; may throw OcrError.
    std::function<std::unique_ptr<OcrReader>(const std::string& backend)> make_reader;
};

// The keywords of one turn, for the profile, converted to simplified characters.
struct SeasonKeywords {
    bool global = false;
    std::string target;
    std::vector<std::string> entry;
    std::vector<std::string> exit;
};

// Reads the ocr keys with the profile's defaults. Throws (the turn fails) when a
// keyword is not text or the character converter is missing.
SeasonKeywords read_season_keywords(const Document& cfg);

// One turn of the season-map reroll: one step of the attempt's current phase and
// all of the turn's waits. Throws what the turn's failure handler reports (reader
// creation, a malformed ocr.exit_keyword_offsets entry, no match position to click).
void season_reroll_step(const Document& cfg, const cv::Mat& frame, GameState state,
                        const StateDetector& detector, OcrState& st, const SeasonRerollHooks& hooks,
                        double sr_delay);

// Where a keyword found in the joined box texts begins: the index of the box holding
// the match's first byte, or nothing when the joined text does not contain it.
std::optional<std::size_t> box_of_joined_match(const std::vector<TextBox>& boxes, const std::string& keyword);

}  // namespace kestrow
