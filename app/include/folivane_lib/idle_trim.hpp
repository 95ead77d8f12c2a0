// Hands the heaps' freed memory back to the system once the commands have
// rested for a while.
//
// A search reads every page's text on the task workers, and renders and
// reads leave their freed memory in the heap of the thread that ran them:
// each of those heaps keeps it for good unless told to give it back (about
// 40 MiB after a search through a 2,400-page manual). Trimming costs a walk
// over every heap while it holds their locks, so it waits until no command
// has run for `rest`. Paging through a long document never rests that long
// (a page every quarter second asks for its picture, its neighbours and
// their thumbnails), so the heaps then grow by what every page freed; while
// commands keep coming, a trim is also done once `busy` has passed since the
// first command after the last trim, at a moment no command runs. The trim
// is told which of the two it is: only after a rest are caches worth keeping
// while pages come one after another let go of.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace folivane_lib {

class IdleTrim {
public:
    // `trim` (called with true after a rest, false between busy commands)
    // defaults to malloc_trim(0).
    explicit IdleTrim(std::chrono::milliseconds rest = std::chrono::milliseconds(1500),
                      std::function<void(bool rested)> trim = {},
                      std::chrono::milliseconds busy = std::chrono::milliseconds(10000));
    // Stops at once; a trim still due is not done.
    ~IdleTrim();
    IdleTrim(const IdleTrim&) = delete;
    IdleTrim& operator=(const IdleTrim&) = delete;

    // Around every command body.
    void begin();
    void end();

    // Trims done so far.
    unsigned trims() const;

private:
    void run();

    std::chrono::milliseconds rest_;
    std::function<void(bool)> trim_;
    std::chrono::milliseconds busy_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    unsigned running_ = 0;
    // A command ended since the last trim.
    bool due_ = false;
    std::chrono::steady_clock::time_point last_end_{};
    // The end of the first command since the last trim.
    std::chrono::steady_clock::time_point first_end_{};
    unsigned trims_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace folivane_lib
