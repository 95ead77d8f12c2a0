// The rasteriser's process-wide worker pool. A job is a count of independent
// items (tiles); the calling thread works on its own job too (at once, or
// when it joins a job it started), and up to the requested number of workers
// join it. Workers are started on first need and
// live until the process ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "raster/recording.hpp"

namespace pdf_render::raster {

namespace {

thread_local bool t_pool_worker = false;

// Above this the pool does not grow: more threads than this gain nothing on
// any machine the renderer runs on.
constexpr std::size_t MAX_WORKERS = 256;

}  // namespace

struct PoolJob {
    std::function<void(std::size_t)> fn;
    std::size_t count = 0;
    std::size_t max_helpers = 0;
    // Items open to threads outside the pool too (help_with_lent_tiles).
    bool lent = false;
    std::atomic<std::size_t> next{0};
    // Guarded by the pool mutex.
    std::size_t helpers = 0;
    std::size_t finished = 0;
    std::condition_variable done;
    // The first exception an item threw (running out of memory, mostly):
    // the items not yet started are passed over and the joining thread
    // throws it again, instead of a worker ending the process.
    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::exception_ptr error;

    // Runs items until none is left; answers how many it took.
    std::size_t work() {
        std::size_t ran = 0;
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return ran;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    fn(i);
                } catch (...) {
                    std::lock_guard lock(error_mutex);
                    if (!error) error = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            ++ran;
        }
    }
};

namespace {

using Job = PoolJob;

class Pool {
public:
    static Pool& instance() {
        // Never destroyed: workers may still wait on it while the process exits.
        static Pool* pool = new Pool();
        return *pool;
    }

    std::shared_ptr<Job> start(std::size_t count, std::size_t helpers, std::function<void(std::size_t)> fn,
                               bool lent = false) {
        auto job = std::make_shared<Job>();
        job->fn = std::move(fn);
        job->count = count;
        job->max_helpers = helpers;
        job->lent = lent;
        {
            std::lock_guard lock(mutex_);
            grow(helpers);
            jobs_.push_back(job);
        }
        wake_.notify_all();
        return job;
    }

    void join(const std::shared_ptr<Job>& job) {
        const std::size_t ran = job->work();
        std::unique_lock lock(mutex_);
        job->finished += ran;
        std::erase(jobs_, job);
        job->done.wait(lock, [&] { return job->finished == job->count; });
        lock.unlock();
        std::lock_guard error_lock(job->error_mutex);
        if (job->error) std::rethrow_exception(job->error);
    }

    void help(const std::function<bool()>& keep_on) {
        std::unique_lock lock(mutex_);
        while (keep_on()) {
            std::shared_ptr<Job> job;
            for (const auto& j : jobs_) {
                if (j->lent && j->next.load(std::memory_order_relaxed) < j->count) {
                    job = j;
                    break;
                }
            }
            if (!job) {
                wake_.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            lock.unlock();
            const std::size_t ran = job->work();
            lock.lock();
            job->finished += ran;
            if (job->finished == job->count) job->done.notify_all();
        }
    }

private:
    void grow(std::size_t helpers) {
        const std::size_t want = std::min(helpers, MAX_WORKERS);
        while (workers_ < want) {
            // A thread that cannot be started (no memory for its stack
            // under an address-space cap) leaves the work to the threads
            // there are: the joining thread runs whatever no worker takes.
            try {
                std::thread([this] { loop(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++workers_;
        }
    }

    void loop() {
        t_pool_worker = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            std::shared_ptr<Job> job;
            wake_.wait(lock, [&] {
                for (const auto& j : jobs_) {
                    if (j->helpers < j->max_helpers && j->next.load(std::memory_order_relaxed) < j->count) {
                        job = j;
                        return true;
                    }
                }
                return false;
            });
            ++job->helpers;
            lock.unlock();
            const std::size_t ran = job->work();
            lock.lock();
            job->finished += ran;
            if (job->finished == job->count) job->done.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Job>> jobs_;
    std::size_t workers_ = 0;
};

}  // namespace

void run_parallel(std::size_t count, std::uint16_t threads, const std::function<void(std::size_t)>& fn) {
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        for (std::size_t i = 0; i < count; ++i) fn(i);
        return;
    }
    // The calling thread is one of the `threads`.
    auto& pool = Pool::instance();
    pool.join(pool.start(count, std::min<std::size_t>(threads - 1, count - 1), fn));
}

std::shared_ptr<PoolJob> start_parallel(std::size_t count, std::size_t helpers, std::function<void(std::size_t)> fn) {
    return Pool::instance().start(count, helpers, std::move(fn));
}

void join_parallel(const std::shared_ptr<PoolJob>& job) {
    if (job) Pool::instance().join(job);
}

void run_lending(std::size_t count, const std::function<void(std::size_t)>& fn) {
    if (count <= 1) {
        for (std::size_t i = 0; i < count; ++i) fn(i);
        return;
    }
    auto& pool = Pool::instance();
    pool.join(pool.start(count, 0, fn, true));
}

void help_with_lent_tiles(const std::function<bool()>& keep_on) { Pool::instance().help(keep_on); }

bool on_pool_worker() { return t_pool_worker; }

}  // namespace pdf_render::raster
