#include <algorithm>
#include <chrono>

#include "core/adb/adb_client.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/engine/engine_ports.h"
#include "core/engine/game_restart.h"
#include "core/matcher/pixel_rules.h"
#include "core/templatekit/frame_library.h"

namespace kestrow::engine {

double SteadyClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleep(double seconds) {
    // Negated so that NaN returns here too, along with zero and negative values.
    if (!(seconds > 0)) return;
    // A wait longer than any a run makes is cut to about twelve days, so that a mistyped
    // timing value cannot overflow the deadline's arithmetic.
    constexpr double kLongestWait = 1e6;
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, kLongestWait)));
    std::unique_lock lock(mutex_);
    // The flag is tested before waiting and after each wake-up, so a spurious wake-up does not
    // shorten the wait.
    woken_.wait_for(lock, wait, [this] { return interrupted_; });
}

void SteadyClock::interrupt() {
    {
        // Under the mutex the flag cannot change between a sleeper's test and its wait, which
        // would lose the notification.
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    woken_.notify_all();
}

double RunClock::now() const {
    std::lock_guard lock(mutex_);
    return (paused_at_ ? *paused_at_ : base_->now()) - paused_total_;
}

void RunClock::pause() {
    std::lock_guard lock(mutex_);
    if (!paused_at_) paused_at_ = base_->now();
}

void RunClock::resume() {
    std::lock_guard lock(mutex_);
    if (!paused_at_) return;
    paused_total_ += base_->now() - *paused_at_;
    paused_at_.reset();
}

bool RunClock::paused() const {
    std::lock_guard lock(mutex_);
    return paused_at_.has_value();
}

std::unique_ptr<TemplateMatcher> EngineBackends::make_templates(const std::filesystem::path& dir) {
    auto matcher = std::make_unique<TemplateMatcher>(dir);
    matcher->keep_spectra_in(BASE_DIR() / "cache");  // one mapped copy for every process
    return matcher;
}

Json EngineBackends::load_rules(const std::optional<std::string>& profile) {
    return load_pixel_checks(profile);
}

std::unique_ptr<RunJournal> EngineBackends::make_journal(const Document& cfg) {
    JournalLimits limits;
    limits.max_frames = settings::value<int>(cfg, settings::keys::JOURNAL_MAX_FRAMES, settings::Reader::Run);
    const double megabytes =
        settings::value<double>(cfg, settings::keys::JOURNAL_MAX_MEGABYTES, settings::Reader::Run);
    limits.max_bytes = static_cast<std::uint64_t>(std::min(megabytes, 1.0e6) * 1024.0 * 1024.0);
    if (limits.max_frames <= 0 || limits.max_bytes == 0) return nullptr;
    return std::make_unique<RunJournal>(JOURNAL_DIR(), limits);
}

std::unique_ptr<OcrReader> EngineBackends::make_ocr_reader(const std::string& backend) {
    return std::make_unique<OcrReader>("zh-cn", backend);
}

bool EngineBackends::restart_app(const std::string& serial, const std::string& package) {
    return restart_game(serial, package);
}

}  // namespace kestrow::engine
