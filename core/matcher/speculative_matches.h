#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/matcher/template_matcher.h"

// The template steps of one detection pass, evaluated in order by the caller while
// helper threads evaluate the next few ahead of it. The caller takes the results in
// order and stops at the first match; whatever the helpers computed beyond it is
// discarded, so the outcome is the sequential one.
namespace kestrow {

class SpeculativeMatches {
  public:
    using Evaluate = std::function<MatchResult(std::size_t index)>;

    // `helpers` threads run for the life of the pass, each at most `helpers` steps
    // ahead of the caller; with none, every step is evaluated by take on the caller's
    // thread. `evaluate` must be safe to call from several threads at once.
    SpeculativeMatches(int helpers, std::size_t count, Evaluate evaluate);
    // Steps not started are not started; those running are waited for, since they
    // use the caller's frame and templates.
    ~SpeculativeMatches();
    SpeculativeMatches(const SpeculativeMatches&) = delete;
    SpeculativeMatches& operator=(const SpeculativeMatches&) = delete;

    // The result of step `index` (ascending across calls), evaluated here unless a
    // helper has taken it. Rethrows what the evaluation threw.
    MatchResult take(std::size_t index);

  private:
    struct State;
    std::unique_ptr<State> state_;
    // Plain threads joined by the destructor, so that every hand-over is one the
    // thread sanitizer can see.
    std::vector<std::thread> helpers_;
};

}  // namespace kestrow
