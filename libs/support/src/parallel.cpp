#include "folivane_support/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace folivane_support::parallel {

namespace {

// The limit this thread's loops keep to (0: none).
thread_local unsigned t_limit = 0;
// Set on the pool's workers, and on a thread while it runs pieces of a loop
// of its own: a loop started there runs on that thread alone.
thread_local bool t_inside = false;

// The cores this process may run on: a run pinned to one core (taskset) gets
// no workers, which would only take turns with it.
unsigned cores() {
    static const unsigned n = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            const int count = CPU_COUNT(&set);
            if (count > 0) return static_cast<unsigned>(count);
        }
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return n;
}

struct Job {
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::size_t count = 0;
    std::size_t grain = 1;
    std::size_t pieces = 0;
    unsigned max_helpers = 0;
    unsigned helpers = 0;  // under the pool's lock
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::condition_variable finished;
    std::exception_ptr error;

    bool exhausted() const { return next.load(std::memory_order_relaxed) >= pieces; }

    // Takes pieces from the front until none is left. The piece that
    // finishes last wakes the loop's caller; the job itself is shared, so it
    // outlives the caller's return for a worker still holding it.
    void run() {
        for (;;) {
            const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
            if (piece >= pieces) return;
            if (!stopped.load(std::memory_order_relaxed)) {
                const std::size_t begin = piece * grain;
                const std::size_t end = std::min(count, begin + grain);
                try {
                    (*body)(begin, end);
                } catch (...) {
                    std::lock_guard guard(lock);
                    if (!error) error = std::current_exception();
                    stopped.store(true, std::memory_order_relaxed);
                }
            }
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) {
                std::lock_guard guard(lock);
                finished.notify_all();
            }
        }
    }
};

class Pool {
public:
    void submit(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(job);
            const std::size_t wanted = std::min<std::size_t>(job->max_helpers, cores() - 1);
            while (workers_ < wanted) {
                std::thread([this] { serve(); }).detach();
                ++workers_;
            }
        }
        wake_.notify_all();
    }

private:
    void serve() {
        t_inside = true;
        std::unique_lock guard(lock_);
        for (;;) {
            std::shared_ptr<Job> job;
            wake_.wait(guard, [&] { return (job = take()) != nullptr; });
            ++job->helpers;
            guard.unlock();
            job->run();
            guard.lock();
            --job->helpers;
        }
    }

    // The first job with pieces left and room for one more helper; jobs
    // with no pieces left are dropped on the way.
    std::shared_ptr<Job> take() {
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if ((*it)->exhausted()) {
                it = jobs_.erase(it);
                continue;
            }
            if ((*it)->helpers < (*it)->max_helpers) return *it;
            ++it;
        }
        return nullptr;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::size_t workers_ = 0;
};

// Never destroyed: its workers wait on it until the process ends.
Pool& pool() {
    static Pool* const p = new Pool();
    return *p;
}

}  // namespace

unsigned available_threads() { return t_limit != 0 ? t_limit : cores(); }

ThreadLimit::ThreadLimit(unsigned threads) : previous_(t_limit) { t_limit = std::max(1u, threads); }

ThreadLimit::~ThreadLimit() { t_limit = previous_; }

void for_ranges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body,
                unsigned width) {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t pieces = count / grain + (count % grain != 0 ? 1 : 0);
    const std::size_t threads = std::min<std::size_t>(width != 0 ? width : available_threads(), pieces);
    if (threads <= 1 || t_inside) {
        for (std::size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain));
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->grain = grain;
    job->pieces = pieces;
    job->max_helpers = static_cast<unsigned>(threads - 1);
    pool().submit(job);
    t_inside = true;
    job->run();
    t_inside = false;
    {
        std::unique_lock guard(job->lock);
        job->finished.wait(guard, [&] { return job->done.load(std::memory_order_acquire) == job->pieces; });
    }
    if (job->error) std::rethrow_exception(job->error);
}

}  // namespace folivane_support::parallel
