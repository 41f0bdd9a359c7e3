#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

// Writing a template picture into a profile's folder, keeping the picture it replaces
// so that a bad crop is undone in one step.
namespace kestrow {

// <base>/replaced_templates/<profile>: outside the template folder, so the matcher
// never loads a kept picture.
std::filesystem::path replaced_dir(const std::filesystem::path& templates_dir);

struct SaveResult {
    bool saved = false;
    std::filesystem::path path;                 // templates/<profile>/<name>.png
    std::optional<std::filesystem::path> kept;  // where the replaced picture now is
    std::string error;
};

// Crops `rect` (frame pixels) out of `frame` and saves it as <name>.png in
// `templates_dir`. Pictures of that name already in the folder (any suffix) move to
// replaced_dir; when there was none, a marker says that undo removes the new one.
SaveResult save_template(const std::filesystem::path& templates_dir, const std::string& name,
                         const cv::Mat& frame, const cv::Rect& rect);

// The crop save_template would write, or an error (empty frame, rectangle outside it).
std::optional<cv::Mat> crop_frame(const cv::Mat& frame, const cv::Rect& rect, std::string* error = nullptr);

struct UndoResult {
    bool undone = false;
    bool removed = false;  // the picture had no predecessor: it was removed
    std::string error;
};

// Puts back what the last save of `name` replaced.
UndoResult undo_template(const std::filesystem::path& templates_dir, const std::string& name);

// Whether an undo of `name` is possible.
bool can_undo(const std::filesystem::path& templates_dir, const std::string& name);

}  // namespace kestrow
