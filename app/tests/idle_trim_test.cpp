#include "folivane_lib/idle_trim.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using folivane_lib::IdleTrim;

// Waits (up to a generous limit, for a loaded machine) until `trims` reaches `n`.
bool reaches(const IdleTrim& trim, unsigned n) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (trim.trims() >= n) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(IdleTrim, TrimsOnceAfterTheCommandsRest) {
    std::atomic<int> calls = 0;
    std::atomic<bool> rested = false;
    IdleTrim trim(20ms, [&](bool r) {
        ++calls;
        rested = r;
    });
    trim.begin();
    trim.end();
    trim.begin();
    trim.end();
    ASSERT_TRUE(reaches(trim, 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(rested.load()) << "a trim after the rest is told so";
}

TEST(IdleTrim, NeverWhileACommandRunsNorWithoutOne) {
    std::atomic<int> calls = 0;
    IdleTrim trim(5ms, [&](bool) { ++calls; });
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(calls.load(), 0) << "nothing ran, nothing to give back";
    trim.begin();
    trim.begin();
    trim.end();  // one still running
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(calls.load(), 0);
    trim.end();
    EXPECT_TRUE(reaches(trim, 1));
}

TEST(IdleTrim, CommandsThatNeverRestStillGetATrimBetweenThem) {
    std::atomic<int> calls = 0;
    std::atomic<int> rested = 0;
    IdleTrim trim(
        1h,
        [&](bool r) {
            ++calls;
            rested += r;
        },
        20ms);
    // Paging: one command after another, never the rest's hour apart, with
    // the moment between them that a round trip to the front end leaves (with
    // none, a loaded machine may never let the trimming thread in between).
    for (auto end = std::chrono::steady_clock::now() + 10s; calls == 0 && std::chrono::steady_clock::now() < end;) {
        trim.begin();
        std::this_thread::sleep_for(1ms);
        trim.end();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(rested.load(), 0) << "the caches kept for the next pages stay between busy commands";
}

TEST(IdleTrim, StopsAtOnceWithATrimStillDue) {
    std::atomic<int> calls = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        IdleTrim trim(1h, [&](bool) { ++calls; });
        trim.begin();
        trim.end();
    }
    EXPECT_EQ(calls.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
