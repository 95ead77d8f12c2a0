#pragma once
// The process's data-parallel pool: loops over independent indices (objects
// of a table, pages, object streams) spread over worker threads that are
// started on the first parallel loop and kept for the process's life, so a
// thread's own caches (a compressor, a glyph store) last across loops.
//
// A loop called from inside another loop, on any thread, runs on the calling
// thread alone: the outer loop already occupies the pool, and waiting on it
// from one of its own workers could never finish.
#include <cstddef>
#include <functional>

namespace folivane_support::parallel {

// Calls `body(begin, end)` on consecutive pieces of [0, count) of at most
// `grain` indices each (at least one), the pieces taken in order from the
// front by the calling thread and up to `width - 1` workers (0: the limit of
// the calling thread, see ThreadLimit, or else every core). Returns once
// every piece has run. The first exception a piece throws stops the pieces
// not yet started and is rethrown here.
void for_ranges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body,
                unsigned width = 0);

// The same, one index at a time.
inline void for_each_index(std::size_t count, std::size_t grain, const std::function<void(std::size_t)>& body,
                           unsigned width = 0) {
    for_ranges(
        count, grain,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) body(i);
        },
        width);
}

// While alive, the loops this thread starts use at most `threads` threads,
// itself included (1: every loop runs on this thread alone). Limits nest;
// the innermost holds.
class ThreadLimit {
public:
    explicit ThreadLimit(unsigned threads);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    unsigned previous_;
};

// The number of threads a loop started here may use: the limit, or the
// cores of the machine.
unsigned available_threads();

}  // namespace folivane_support::parallel
