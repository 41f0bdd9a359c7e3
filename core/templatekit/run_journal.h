#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/game_state.h"

// The run journal: the last frames of a run with a new look, each with what detection
// made of it, so that a misdetection can be looked at, labelled and repaired later.
//
// Layout of journal/: "<time>_<state>.png" and beside it "<time>_<state>.json" =
// {"time": "2027-01-04 01:15:30.123", "state": "main_menu", "decided": "main_menu" or
// null, "score": 0.97, "frame": "<time>_<state>.png"}; <time> is "20270104-011530-123",
// so names sort by time. The oldest pairs go when the count or the bytes pass the bounds.
namespace kestrow {

struct JournalLimits {
    int max_frames = 200;
    std::uint64_t max_bytes = 200ull * 1024 * 1024;
};

class RunJournal {
  public:
    // Two frames have the same look when their small grey copies differ by less than
    // kSameLook on average and kSamePeak in every cell (0..255: one element appearing in
    // a corner moves one cell a lot and the average little), and detection gave both the
    // same state.
    static constexpr double kSameLook = 4.0;
    static constexpr double kSamePeak = 48.0;
    static constexpr int kRecentLooks = 16;
    static constexpr std::size_t kMaxPending = 4;

    RunJournal(std::filesystem::path dir, JournalLimits limits);
    // Writes what is pending, then ends the writer.
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Called by the run after detection. Cheap on the caller's thread: a small grey copy
    // compared with the recent looks; a new look is copied and written by the journal's
    // own thread. Whether the frame was taken. A full queue drops the frame rather than
    // wait.
    bool offer(const cv::Mat& frame, GameState state, const std::optional<std::string>& decided,
               double score);

    // Waits until every taken frame is written (for tests and the end of a run).
    void flush();

    const std::filesystem::path& dir() const { return dir_; }

    // The small grey copy that decides whether two frames look alike.
    static cv::Mat look_of(const cv::Mat& frame);
    static bool same_look(const cv::Mat& a, const cv::Mat& b);

  private:
    struct Entry {
        cv::Mat frame;
        std::string state;
        std::optional<std::string> decided;
        double score = 0.0;
        std::string stamp;
        std::string time;
    };
    struct Kept {
        std::filesystem::path png;
        std::uint64_t bytes = 0;
    };
    void write_loop();
    void write(const Entry& entry);
    void prune();
    void scan_existing();

    std::filesystem::path dir_;
    JournalLimits limits_;
    struct Look {
        cv::Mat grey;
        GameState state;
    };
    std::deque<Look> recent_;  // the caller's thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::deque<Kept> kept_;  // the writer's thread only, oldest first
    std::uint64_t kept_bytes_ = 0;
    std::thread writer_;
};

}  // namespace kestrow
