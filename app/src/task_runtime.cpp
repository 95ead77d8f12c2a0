#include "folivane_lib/task_runtime.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace folivane_lib::task_runtime {

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

ThreadPool::ThreadPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

ThreadPool::~ThreadPool() {
    for (auto& t : threads_) t.request_stop();
    ready_.notify_all();
    threads_.clear();  // joins
    // Jobs never started are destroyed here, outside the lock.
    std::deque<std::move_only_function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
}

void ThreadPool::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void ThreadPool::work(std::stop_token stop) {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Jobs catch their own exceptions; this one is a last guard so a
        // worker thread never takes the process down.
        try {
            job();
        } catch (...) {
        }
    }
}

namespace {
std::size_t pick(std::size_t wanted, std::size_t fallback) { return wanted ? wanted : fallback; }
}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking)
    : blocking_(pick(blocking, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8))),
      workers_(pick(workers, std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4))) {}

}  // namespace folivane_lib::task_runtime
