#include "folivane_support/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace parallel_test {

namespace par = folivane_support::parallel;

// Every index runs exactly once, in pieces of at most the grain, whatever
// the sizes and widths.
TEST(Parallel, RunsEveryIndexOnceInPiecesOfTheGrain) {
    struct Case {
        std::size_t count, grain;
        unsigned width;
    };
    for (const Case c : {Case{0, 1, 4}, Case{1, 1, 4}, Case{7, 3, 2}, Case{1000, 1, 4}, Case{1000, 16, 0},
                         Case{1001, 1000, 4}, Case{5, 0, 3}}) {
        std::vector<std::atomic<int>> hits(c.count);
        std::atomic<bool> piece_too_long{false};
        par::for_ranges(
            c.count, c.grain,
            [&](std::size_t begin, std::size_t end) {
                if (end - begin > std::max<std::size_t>(c.grain, 1) || begin >= end) piece_too_long = true;
                for (std::size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
            },
            c.width);
        EXPECT_FALSE(piece_too_long) << c.count << " " << c.grain;
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(hits[i].load(), 1) << c.count << " " << i;
    }
}

// No more threads than the width run pieces at once, and more than one does
// when the width allows it and the machine has the cores.
TEST(Parallel, KeepsToTheWidth) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    par::for_each_index(
        64, 1,
        [&](std::size_t) {
            const int now = running.fetch_add(1) + 1;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            running.fetch_sub(1);
        },
        3);
    EXPECT_LE(most.load(), 3);
    EXPECT_LE(threads.size(), 3u);
    if (par::available_threads() >= 3) {
        EXPECT_GT(threads.size(), 1u);
    }
}

// A limit of one keeps every loop on the calling thread, and the limit ends
// with its scope.
TEST(Parallel, ALimitOfOneRunsOnTheCallingThread) {
    const unsigned before = par::available_threads();
    {
        par::ThreadLimit limit(1);
        EXPECT_EQ(par::available_threads(), 1u);
        std::atomic<bool> elsewhere{false};
        const auto me = std::this_thread::get_id();
        par::for_each_index(200, 1, [&](std::size_t) {
            if (std::this_thread::get_id() != me) elsewhere = true;
        });
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_EQ(par::available_threads(), before);
}

// A loop inside a loop's piece finishes (on that piece's thread) instead of
// waiting for the workers the outer loop holds.
TEST(Parallel, ALoopInsideALoopFinishes) {
    std::atomic<int> total{0};
    par::for_each_index(
        16, 1,
        [&](std::size_t) {
            const auto me = std::this_thread::get_id();
            std::atomic<bool> elsewhere{false};
            par::for_each_index(50, 1, [&](std::size_t) {
                if (std::this_thread::get_id() != me) elsewhere = true;
                total.fetch_add(1);
            });
            EXPECT_FALSE(elsewhere);
        },
        4);
    EXPECT_EQ(total.load(), 16 * 50);
}

// The first exception comes back to the caller once every started piece has
// finished; the pieces not yet started are skipped, and the pool still works.
TEST(Parallel, AnExceptionReachesTheCallerAndThePoolGoesOn) {
    std::atomic<int> ran{0};
    EXPECT_THROW(par::for_each_index(
                     10000, 1,
                     [&](std::size_t i) {
                         ran.fetch_add(1);
                         if (i == 3) throw std::runtime_error("piece 3");
                         std::this_thread::sleep_for(std::chrono::microseconds(20));
                     },
                     4),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 10000);
    std::atomic<int> again{0};
    par::for_each_index(
        100, 1, [&](std::size_t) { again.fetch_add(1); }, 4);
    EXPECT_EQ(again.load(), 100);
}

}  // namespace parallel_test
