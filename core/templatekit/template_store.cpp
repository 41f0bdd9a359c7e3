#include "core/templatekit/template_store.h"

#include <fstream>
#include <vector>

#include "core/config/paths.h"
#include "core/matcher/image_io.h"
#include "core/matcher/template_matcher.h"
#include "core/templatekit/template_catalog.h"

namespace kestrow {
namespace {

// The marker of a save that replaced nothing.
constexpr const char* kNothingKept = ".none";

// The pictures called `name` directly in `dir`, whatever their suffix.
std::vector<std::filesystem::path> pictures_named(const std::filesystem::path& dir, const std::string& name) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const std::string file = path_to_utf8(it->path().filename());
        const std::string suffix = file_suffix(file);
        bool picture = false;
        for (auto s : IMAGE_SUFFIXES)
            picture = picture || suffix == s;
        if (picture && file_stem(file) == name) out.push_back(it->path());
    }
    return out;
}

void clear_kept(const std::filesystem::path& kept_dir, const std::string& name) {
    std::error_code ec;
    for (const auto& old : pictures_named(kept_dir, name))
        std::filesystem::remove(old, ec);
    std::filesystem::remove(kept_dir / path_from_utf8(name + kNothingKept), ec);
}

}  // namespace

std::filesystem::path replaced_dir(const std::filesystem::path& templates_dir) {
    return templates_dir.parent_path().parent_path() / "replaced_templates" / templates_dir.filename();
}

std::optional<cv::Mat> crop_frame(const cv::Mat& frame, const cv::Rect& rect, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<cv::Mat> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (frame.empty()) return fail("no frame");
    if (rect.width < 2 || rect.height < 2) return fail("the rectangle is smaller than 2x2 pixels");
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    if ((rect & whole) != rect)
        return fail("the rectangle " + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                    std::to_string(rect.width) + "," + std::to_string(rect.height) + " is not inside the " +
                    std::to_string(frame.cols) + "x" + std::to_string(frame.rows) + " frame");
    return frame(rect).clone();
}

SaveResult save_template(const std::filesystem::path& templates_dir, const std::string& name,
                         const cv::Mat& frame, const cv::Rect& rect) {
    SaveResult result;
    if (!is_safe_template_name(name)) {
        result.error = "'" + name + "' is no template name (letters, digits, _ and - only)";
        return result;
    }
    auto crop = crop_frame(frame, rect, &result.error);
    if (!crop) return result;
    std::error_code ec;
    std::filesystem::create_directories(templates_dir, ec);
    if (ec) {
        result.error = "cannot create " + path_to_utf8(templates_dir) + ": " + ec.message();
        return result;
    }
    const auto kept_dir = replaced_dir(templates_dir);
    const auto existing = pictures_named(templates_dir, name);
    std::filesystem::create_directories(kept_dir, ec);
    if (ec) {
        result.error = "cannot create " + path_to_utf8(kept_dir) + ": " + ec.message();
        return result;
    }
    // The new picture is written beside the old ones first, so a failed write loses nothing.
    result.path = templates_dir / path_from_utf8(name + ".png");
    const auto staging = templates_dir / path_from_utf8("." + name + ".saving");
    if (!imwrite_unicode(staging, *crop)) {
        std::filesystem::remove(staging, ec);
        result.error = "cannot write " + path_to_utf8(result.path);
        return result;
    }
    clear_kept(kept_dir, name);
    for (const auto& old : existing) {
        const auto target = kept_dir / old.filename();
        std::filesystem::rename(old, target, ec);
        if (ec) {
            std::filesystem::remove(staging, ec);
            result.error = "cannot keep " + path_to_utf8(old) + ": " + ec.message();
            return result;
        }
        if (!result.kept || old.extension() == ".png") result.kept = target;
    }
    if (existing.empty()) {
        std::ofstream marker(kept_dir / path_from_utf8(name + kNothingKept));
    }
    std::filesystem::rename(staging, result.path, ec);
    if (ec) {
        result.error = "cannot write " + path_to_utf8(result.path) + ": " + ec.message();
        return result;
    }
    result.saved = true;
    return result;
}

bool can_undo(const std::filesystem::path& templates_dir, const std::string& name) {
    if (!is_safe_template_name(name)) return false;
    const auto kept_dir = replaced_dir(templates_dir);
    std::error_code ec;
    return !pictures_named(kept_dir, name).empty() ||
           std::filesystem::exists(kept_dir / path_from_utf8(name + kNothingKept), ec);
}

UndoResult undo_template(const std::filesystem::path& templates_dir, const std::string& name) {
    UndoResult result;
    if (!can_undo(templates_dir, name)) {
        result.error = "nothing to undo for " + name;
        return result;
    }
    const auto kept_dir = replaced_dir(templates_dir);
    std::error_code ec;
    for (const auto& current : pictures_named(templates_dir, name)) {
        std::filesystem::remove(current, ec);
        if (ec) {
            result.error = "cannot remove " + path_to_utf8(current) + ": " + ec.message();
            return result;
        }
    }
    const auto kept = pictures_named(kept_dir, name);
    for (const auto& old : kept) {
        std::filesystem::rename(old, templates_dir / old.filename(), ec);
        if (ec) {
            result.error = "cannot restore " + path_to_utf8(old) + ": " + ec.message();
            return result;
        }
    }
    result.removed = kept.empty();
    std::filesystem::remove(kept_dir / path_from_utf8(name + kNothingKept), ec);
    result.undone = true;
    return result;
}

}  // namespace kestrow
