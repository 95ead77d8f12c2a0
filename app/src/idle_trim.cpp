/*
 * Runs a trim function on its own thread after work has ended, malloc_trim if none was given.
 * Callers bracket work with begin() and end(); no trim starts while the thread sees work running.
 */
#include "folivane_lib/idle_trim.hpp"

#include <malloc.h>

#include <algorithm>

namespace folivane_lib {

IdleTrim::IdleTrim(std::chrono::milliseconds rest, std::function<void(bool)> trim, std::chrono::milliseconds busy)
    : rest_(rest),
      trim_(trim ? std::move(trim) : std::function<void(bool)>([](bool) { malloc_trim(0); })),
      busy_(busy) {
    thread_ = std::thread([this] { run(); });
}

IdleTrim::~IdleTrim() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void IdleTrim::begin() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void IdleTrim::end() {
    {
        std::lock_guard lock(mutex_);
        if (running_ > 0) --running_;
        last_end_ = std::chrono::steady_clock::now();
        if (!due_) first_end_ = last_end_;
        due_ = true;
    }
    wake_.notify_all();
}

unsigned IdleTrim::trims() const {
    std::lock_guard lock(mutex_);
    return trims_;
}

void IdleTrim::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!due_ || running_ > 0) {
            wake_.wait(lock);
            continue;
        }
        // Rest counts from the latest end, busy from the first end since the last trim. With rest
        // 2 s and busy 10 s, work ending every second is trimmed at about 10 s, with false passed.
        const auto at = std::min(last_end_ + rest_, first_end_ + busy_);
        const auto now = std::chrono::steady_clock::now();
        if (now < at) {
            wake_.wait_until(lock, at);
            continue;
        }
        const bool rested = now >= last_end_ + rest_;
        // Cleared before unlocking, so an end() during the trim makes another one due.
        due_ = false;
        lock.unlock();
        trim_(rested);
        lock.lock();
        ++trims_;
    }
}

}  // namespace folivane_lib
