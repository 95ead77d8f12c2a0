#include "folivane_lib/task_runtime.hpp"

#include "folivane_lib/telemetry.hpp"
#include "folivane_support/parallel.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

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

namespace {

thread_local bool blocking_thread = false;
// Whether this pool thread has its own alternate signal stack yet.
thread_local bool crash_stack_ready = false;

// One thread per core this process may run on, not per core of the machine:
// pinned to two cores (taskset, a container's CPU set) a pool of the
// machine's size only takes turns on them, and each of its threads keeps a
// heap and caches of its own, so the program held tens of MiB more.
std::size_t pick(std::size_t wanted) {
    if (wanted) return wanted;
    return std::max<std::size_t>(2, folivane_support::parallel::available_threads());
}

// Asio handlers must be copyable; the job is shared and run once.
struct Job {
    std::shared_ptr<std::move_only_function<void()>> fn;
    bool blocking = false;
    void operator()() const {
        if (blocking) blocking_thread = true;
        if (!crash_stack_ready) {
            telemetry::prepare_thread_for_crashes();
            crash_stack_ready = true;
        }
        // Jobs catch their own exceptions; this is the last guard so a pool
        // thread never takes the process down. What gets this far is a fault
        // in our own code, so it leaves a crash record like any other thread.
        telemetry::run_guarded(blocking ? "blocking task" : "task", [this] { (*fn)(); });
        // Destroy the captures on this thread now, not whenever Asio frees
        // the handler.
        *fn = nullptr;
    }
};

}  // namespace

struct TaskRuntime::Pools {
    Pools(std::size_t w, std::size_t b) : workers(w), blocking(b), worker_count(w), blocking_count(b) {}
    asio::thread_pool workers;
    asio::thread_pool blocking;
    std::size_t worker_count;
    std::size_t blocking_count;
};

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking)
    : pools_(std::make_unique<Pools>(pick(workers), pick(blocking))) {}

TaskRuntime::~TaskRuntime() {
    // Workers first: a running body may still wait on the blocking pool.
    pools_->workers.stop();
    pools_->workers.join();
    pools_->blocking.stop();
    pools_->blocking.join();
}

void TaskRuntime::post(std::move_only_function<void()> body) {
    asio::post(pools_->workers, Job{std::make_shared<std::move_only_function<void()>>(std::move(body)), false});
}

void TaskRuntime::post_blocking(std::move_only_function<void()> job) {
    asio::post(pools_->blocking, Job{std::make_shared<std::move_only_function<void()>>(std::move(job)), true});
}

std::size_t TaskRuntime::on_each_thread(const std::function<void()>& job, std::chrono::milliseconds patience) {
    struct Gathering {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t wanted = 0;
        std::size_t started = 0;
        std::size_t finished = 0;
        bool open = true;
        std::function<void()> job;
    };
    auto g = std::make_shared<Gathering>();
    g->wanted = pools_->worker_count + pools_->blocking_count;
    g->job = job;
    auto one = [g] {
        std::unique_lock lock(g->mutex);
        if (!g->open) return;
        ++g->started;
        g->changed.notify_all();
        lock.unlock();
        g->job();
        lock.lock();
        ++g->finished;
        g->changed.notify_all();
        // Held until every thread has taken its own, so that none takes two.
        g->changed.wait(lock, [&] { return !g->open; });
    };
    for (std::size_t i = 0; i < pools_->worker_count; ++i)
        asio::post(pools_->workers, Job{std::make_shared<std::move_only_function<void()>>(one), false});
    for (std::size_t i = 0; i < pools_->blocking_count; ++i)
        asio::post(pools_->blocking, Job{std::make_shared<std::move_only_function<void()>>(one), true});
    std::unique_lock lock(g->mutex);
    g->changed.wait_for(lock, patience, [&] { return g->started == g->wanted; });
    // The jobs that started finish theirs; the others will find it closed.
    g->changed.wait(lock, [&] { return g->finished == g->started; });
    g->open = false;
    g->changed.notify_all();
    return g->finished;
}

std::size_t TaskRuntime::worker_count() const { return pools_->worker_count; }
std::size_t TaskRuntime::blocking_count() const { return pools_->blocking_count; }
bool TaskRuntime::on_blocking_thread() { return blocking_thread; }

}  // namespace folivane_lib::task_runtime
