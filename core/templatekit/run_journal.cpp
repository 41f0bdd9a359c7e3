#include "core/templatekit/run_journal.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include <fmt/format.h>

#include "core/config/document.h"
#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/matcher/image_io.h"
#include "core/templatekit/frame_library.h"

namespace kestrow {
namespace {

std::string readable_time(const std::string& stamp) {
    // "20270104-011530-123" -> "2027-01-04 01:15:30.123"
    if (stamp.size() < 19) return stamp;
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "." +
           stamp.substr(16, 3);
}

std::uint64_t size_of(const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

std::filesystem::path sidecar_of(const std::filesystem::path& png) {
    auto json = png;
    json.replace_extension(".json");
    return json;
}

}  // namespace

RunJournal::RunJournal(std::filesystem::path dir, JournalLimits limits)
    : dir_(std::move(dir)), limits_(limits) {
    writer_ = std::thread([this] { write_loop(); });
}

RunJournal::~RunJournal() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

cv::Mat RunJournal::look_of(const cv::Mat& frame) {
    if (frame.empty()) return {};
    // Samples on a 128x72 grid, then 4x4 averages: a tenth of the cost of averaging the
    // whole frame, and a blinking pixel or a small animation still moves the copy little.
    cv::Mat grid, small, grey;
    cv::resize(frame, grid, cv::Size(128, 72), 0, 0, cv::INTER_NEAREST);
    cv::resize(grid, small, cv::Size(32, 18), 0, 0, cv::INTER_AREA);
    if (small.channels() == 1)
        grey = small;
    else
        cv::cvtColor(small, grey, small.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

bool RunJournal::same_look(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total()) < kSameLook &&
           cv::norm(a, b, cv::NORM_INF) < kSamePeak;
}

bool RunJournal::offer(const cv::Mat& frame, GameState state, const std::optional<std::string>& decided,
                       double score) {
    if (limits_.max_frames <= 0 || limits_.max_bytes == 0 || frame.empty()) return false;
    cv::Mat look = look_of(frame);
    for (const auto& seen : recent_)
        if (seen.state == state && same_look(seen.grey, look)) return false;
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() >= kMaxPending) return false;
        const std::string stamp = file_time_stamp();
        pending_.push_back(
            {frame.clone(), std::string(value(state)), decided, score, stamp, readable_time(stamp)});
    }
    wake_.notify_one();
    recent_.push_back({std::move(look), state});
    while (recent_.size() > static_cast<std::size_t>(kRecentLooks))
        recent_.pop_front();
    return true;
}

void RunJournal::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && !writing_; });
}

void RunJournal::write_loop() {
    scan_existing();
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) {
            if (stopping_) break;
            continue;
        }
        Entry entry = std::move(pending_.front());
        pending_.pop_front();
        writing_ = true;
        lock.unlock();
        write(entry);
        prune();
        lock.lock();
        writing_ = false;
        idle_.notify_all();
    }
}

void RunJournal::scan_existing() {
    // Frames of earlier runs count against the bounds too.
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".png") found.push_back(it->path());
    std::sort(found.begin(), found.end());
    for (const auto& png : found) {
        const std::uint64_t bytes = size_of(png) + size_of(sidecar_of(png));
        kept_.push_back({png, bytes});
        kept_bytes_ += bytes;
    }
    prune();
}

void RunJournal::write(const Entry& entry) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    const auto png = free_png_name(dir_, entry.stamp + "_" + entry.state);
    if (!imwrite_unicode(png, entry.frame)) {
        log_warning("运行记录: 写入 {} 失败", path_to_utf8(png));
        return;
    }
    Json meta = Json::object();
    meta["time"] = entry.time;
    meta["state"] = entry.state;
    meta["decided"] = entry.decided ? Json(*entry.decided) : Json(nullptr);
    meta["score"] = entry.score;
    meta["frame"] = path_to_utf8(png.filename());
    const auto json = sidecar_of(png);
    {
        std::ofstream out(json, std::ios::binary | std::ios::trunc);
        out << meta.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    const std::uint64_t bytes = size_of(png) + size_of(json);
    kept_.push_back({png, bytes});
    kept_bytes_ += bytes;
}

void RunJournal::prune() {
    while (!kept_.empty() && (kept_.size() > static_cast<std::size_t>(std::max(limits_.max_frames, 0)) ||
                              kept_bytes_ > limits_.max_bytes)) {
        std::error_code ec;
        std::filesystem::remove(kept_.front().png, ec);
        std::filesystem::remove(sidecar_of(kept_.front().png), ec);
        kept_bytes_ -= std::min(kept_bytes_, kept_.front().bytes);
        kept_.pop_front();
    }
}

}  // namespace kestrow
