/*
 * Runs numbered steps through a pass that may evaluate them on helper threads before the caller
 * asks, and checks what the caller gets. result_for gives a step a predictable result, so a
 * swapped one shows up. Recorder wraps it and notes which steps ran, on which threads, and how
 * many are still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/matcher/speculative_matches.h"

namespace kestrow {
namespace {

MatchResult result_for(std::size_t i) {
    // Steps 4, 9, 14 and so on are hits, and the score tells steps apart: step 17 is a miss with
    // 0.17.
    return {i % 5 == 4, static_cast<double>(i) / 100.0, std::nullopt};
}

// What the evaluations did, seen from all threads.
struct Recorder {
    std::mutex mutex;
    std::vector<std::size_t> evaluated;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};

    MatchResult evaluate(std::size_t i) {
        ++running;
        {
            std::lock_guard lock(mutex);
            evaluated.push_back(i);
            threads.insert(std::this_thread::get_id());
        }
        // Long enough for the helpers to be ahead of the caller now and then.
        volatile double sink = 0;
        // Spins outside the lock, so evaluations on several threads can overlap; volatile keeps
        // the loop from being optimised away.
        for (int k = 0; k < 20000; ++k)
            sink = sink + k * 0.5;
        --running;
        return result_for(i);
    }
};

class SpeculativeMatchesTest : public ::testing::TestWithParam<int> {};

// Whatever the helpers do, the caller sees each step's own result, in order, and
// they never go further ahead than their number.
TEST_P(SpeculativeMatchesTest, ResultsComeInOrderAndTheHelpersStayClose) {
    const int threads = GetParam();
    for (std::size_t stop_at : {0u, 3u, 17u, 39u}) {
        SCOPED_TRACE("stop at " + std::to_string(stop_at));
        Recorder rec;
        {
            // `rec` outlives the pass, and the inner scope ends the pass before the checks read
            // `rec` without its lock.
            SpeculativeMatches pass(threads, 40, [&](std::size_t i) { return rec.evaluate(i); });
            for (std::size_t i = 0; i <= stop_at; ++i) {
                const MatchResult r = pass.take(i);
                EXPECT_EQ(r.found, result_for(i).found);
                EXPECT_EQ(r.score, result_for(i).score);
            }
        }
        EXPECT_EQ(rec.running, 0) << "an evaluation outlived the pass";
        std::set<std::size_t> seen(rec.evaluated.begin(), rec.evaluated.end());
        EXPECT_EQ(seen.size(), rec.evaluated.size()) << "a step was evaluated twice";
        for (std::size_t i = 0; i <= stop_at; ++i)
            EXPECT_TRUE(seen.count(i)) << i;
        // With 3 helpers and a stop at 17, step 20 is the furthest that may have run. Even a stop
        // at 0 takes one step, so the set has a last element.
        EXPECT_LE(*seen.rbegin(), stop_at + static_cast<std::size_t>(threads));
        if (threads == 0) {
            EXPECT_EQ(rec.evaluated.size(), stop_at + 1);
            EXPECT_EQ(rec.threads, std::set{std::this_thread::get_id()});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, SpeculativeMatchesTest, ::testing::Values(0, 1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

TEST(SpeculativeMatches, WhatAnEvaluationThrewIsThrownWhereItsStepIsTaken) {
    for (int helpers : {0, 2}) {
        // With helpers, step 2 may fail while the caller is still at 0 or 1. The exception has to
        // be kept until take(2) and must not leak out of the earlier calls.
        SpeculativeMatches pass(helpers, 6, [](std::size_t i) {
            if (i == 2) throw std::runtime_error("step 2 failed");
            return result_for(i);
        });
        EXPECT_NO_THROW(pass.take(0));
        EXPECT_NO_THROW(pass.take(1));
        EXPECT_THROW(pass.take(2), std::runtime_error);
    }
}

TEST(SpeculativeMatches, AStepBeyondTheLastIsAMiss) {
    SpeculativeMatches pass(1, 2, [](std::size_t i) { return result_for(i); });
    EXPECT_FALSE(pass.take(5).found);
}

}  // namespace
}  // namespace kestrow
