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
    std::unique_ptr<OcrReader> ocr;  // created at the run's start check, kept for the run
    bool exiting = false;            // the attempt is in its exit phase
    int entry_idx = 0;               // next entry keyword
    int exit_idx = 0;                // next exit keyword
    int buff_miss = 0;               // buff scans of this attempt without the target
    int entry_fail = 0;              // turns in a row without the current entry keyword
    int exit_fail = 0;               // turns in a row without the current exit keyword
    // When the run last saw the season map (its entry or exit by pixels or by text, a
    // season screen detected); nothing before the first turn. Kept across attempts.
    std::optional<double> season_seen_at;

    // Starts the next attempt; the reader and the time the map was last seen stay.
    void reset_round() {
        std::unique_ptr<OcrReader> keep = std::move(ocr);
        const std::optional<double> seen = season_seen_at;
        *this = OcrState{};
        ocr = std::move(keep);
        season_seen_at = seen;
    }
};

// Makes the run's reader for the configured backend; may throw OcrError.
using OcrReaderFactory = std::function<std::unique_ptr<OcrReader>(const std::string& backend)>;

// What one reroll step needs of the run it is part of: the season reroll mission fills
// it from the worker's context (missions/season_reroll_mission.cpp).
struct SeasonRerollHooks {
    std::function<void(int, int)> click;  // a frame point, through the run's click path
    std::function<void(double)> sleep;
    std::function<void(const std::string&)> notify;
    std::function<void()> request_stop;
    // An attempt ended (its buff scans gave up, or found the target); a buff scan ran.
    // Either may be empty.
    std::function<void()> count_attempt;
    std::function<void()> count_scan;
    OcrReaderFactory make_reader;
    // The run's clock in seconds; without it the reroll puts no bound on the time it
    // may spend away from the season map.
    std::function<double()> now;
    // Ends the run with the line that says why (the reroll never reached the season
    // map); without it the reroll only asks the run to stop.
    std::function<void(const std::string&)> end_run;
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

// Why a season reroll cannot start, as the ERROR line that ends its start; nothing
// when it can. A blank target keyword would be "found" in the first text on screen,
// and an OCR engine without its language data or models would only miss every
// turn, so both end the run before anything is clicked. The reader made here is
// kept in `st` for the run. Throws (the start fails) on a keyword that is not text
// or a missing character converter.
std::optional<std::string> season_reroll_start_problem(const Document& cfg, OcrState& st,
                                                       const OcrReaderFactory& make_reader);

// Where the buff scan finds the target on one frame's boxes.
struct TargetHit {
    cv::Point point;
    bool joined = false;  // found only in the joined texts of neighbouring boxes
};

// The buff scan's search, in order: the first box containing `keyword` (one whose
// whole text it is first); single-character boxes spelling it along one text line,
// at the first character's box; the joined texts of each text run (text_runs), at
// the box where the match begins. Nothing for a blank keyword.
std::optional<TargetHit> locate_target(const std::vector<TextBox>& boxes, const std::string& keyword);

// The boxes the reader gives for the frame (or `region` of it) with their texts in
// simplified characters, for both server profiles: a recogniser may read a simplified
// glyph as its traditional form (Tesseract's traditional model rereads the texts its
// simplified one is unsure of), and the keywords are simplified too.
std::vector<TextBox> read_simplified(OcrReader& reader, const cv::Mat& frame,
                                     const OcrRegion& region = std::nullopt);

// One buff scan as the run makes it, shared with kestrow-cli ocr --find so that what
// the tool shows is where the run clicks: the frame's boxes in simplified characters
// (read_simplified) and where the target is among them.
struct BuffScan {
    std::vector<TextBox> boxes;
    std::optional<TargetHit> hit;
};
BuffScan scan_for_target(OcrReader& reader, const cv::Mat& frame, const std::string& keyword,
                         const OcrRegion& region = std::nullopt);

// The region of `frame` the buff scan reads: `ocr.buff_region`, given in the
// 1920x1080 game area, scaled to the frame's size; nothing (the whole frame) when the
// key is absent. Throws ConfigKeyError saying why when the stored region is refused.
OcrRegion buff_scan_region(const Document& cfg, const cv::Size& frame_size);

// One turn of the season-map reroll: one step of the attempt's current phase and
// all of the turn's waits. Throws what the turn's failure handler reports (reader
// creation, a malformed ocr.exit_keyword_offsets entry, no match position to click).
void season_reroll_step(const Document& cfg, const cv::Mat& frame, GameState state,
                        const StateDetector& detector, OcrState& st, const SeasonRerollHooks& hooks,
                        double sr_delay);

// Where a keyword found in the joined box texts begins: the index of the box holding
// the match's first byte, or nothing when the joined text does not contain it. The
// buff scan joins the boxes of one text run (text_runs) at a time.
std::optional<std::size_t> box_of_joined_match(const std::vector<TextBox>& boxes, const std::string& keyword);

}  // namespace kestrow
