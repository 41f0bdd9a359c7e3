#include "core/matcher/speculative_matches.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/matcher/literal_tiles.h"

namespace kestrow {

struct SpeculativeMatches::State {
    struct Step {
        std::optional<MatchResult> result;
        std::exception_ptr error;
        bool done() const { return result || error; }
    };

    Evaluate evaluate;
    std::size_t count;
    std::size_t lookahead;  // how far beyond the caller's step a helper may go

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Step> steps;
    std::size_t next = 0;    // the first step nobody has taken
    std::size_t wanted = 0;  // the step the caller waits for
    bool over = false;

    State(Evaluate e, std::size_t n, std::size_t ahead)
        : evaluate(std::move(e)), count(n), lookahead(ahead), steps(n) {}

    bool claimable_by_helper() const { return next < count && next <= wanted + lookahead; }

    // Runs step `index` without the lock and stores what it gave.
    void run(std::size_t index, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        Step step;
        try {
            step.result = evaluate(index);
        } catch (...) {
            // Not handled here: carried to the caller's thread, which rethrows it when it
            // takes this step (the turn's edge logs it), so no log line of its own.
            step.error = std::current_exception();
        }
        lock.lock();
        steps[index] = std::move(step);
        changed.notify_all();
    }

    // A helper: takes steps within the look-ahead until the pass is over.
    void help() {
        // The steps match on this thread; IPP stays off here for its whole life.
        const IppOffScope no_ipp;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return over || next >= count || claimable_by_helper(); });
            if (over || next >= count) return;
            run(next++, lock);
        }
    }
};

SpeculativeMatches::SpeculativeMatches(int helpers, std::size_t count, Evaluate evaluate)
    : state_(std::make_unique<State>(std::move(evaluate), count,
                                     static_cast<std::size_t>(std::max(helpers, 0)))) {
    // A lone step gains nothing from helpers.
    if (count < 2) return;
    for (int i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([state = state_.get()] { state->help(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers; the caller does the rest
        }
    }
}

SpeculativeMatches::~SpeculativeMatches() {
    {
        std::lock_guard lock(state_->mutex);
        state_->over = true;
    }
    state_->changed.notify_all();
    for (auto& helper : helpers_)
        helper.join();
}

MatchResult SpeculativeMatches::take(std::size_t index) {
    State& s = *state_;
    if (index >= s.count) return {};
    std::unique_lock lock(s.mutex);
    if (index != s.wanted) {
        s.wanted = index;
        s.changed.notify_all();  // the look-ahead moved on
    }
    // While a helper works on the wanted step, the caller takes the next free one
    // within the look-ahead rather than idle.
    while (!s.steps[index].done()) {
        if (s.next < s.count && s.next <= index + s.lookahead) {
            s.run(s.next++, lock);
        } else {
            s.changed.wait(lock);
        }
    }
    if (s.steps[index].error) std::rethrow_exception(s.steps[index].error);
    return *s.steps[index].result;
}

}  // namespace kestrow
