#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The frame library beside the program: frames/<state>/*.png, frames the player has
// labelled with the state they show. Templates and rules are tried on it.
namespace kestrow {

std::filesystem::path FRAMES_DIR();   // <base>/frames
std::filesystem::path JOURNAL_DIR();  // <base>/journal

struct LabelledFrame {
    std::filesystem::path path;
    std::string label;  // the folder's name: the state value the frame shows
    cv::Mat image;      // BGR; empty when the file did not decode
};

// Every picture one level below `dir`, in name order, labelled by its folder. Pictures
// that do not decode are listed with an empty image, so a caller can report them.
std::vector<LabelledFrame> load_frame_library(const std::filesystem::path& dir);

// Writes `frame` as frames/<label>/<time>.png below `dir` (a free name: "-2" and so on
// are added). `label` must be a state value. The path written, or nothing with `error`.
std::optional<std::filesystem::path> save_labelled_frame(const std::filesystem::path& dir,
                                                         const std::string& label, const cv::Mat& frame,
                                                         std::string* error = nullptr);

// "20270104-011530-123": the local time, for file names that sort by time.
std::string file_time_stamp();

// `stem` + ".png" in `dir`, or with "-2", "-3", ... when that name is taken.
std::filesystem::path free_png_name(const std::filesystem::path& dir, const std::string& stem);

}  // namespace kestrow
