/*
 * Hands work from other threads to the GLib main loop. Once a thread is adopted as the main one,
 * `post` queues a task as an idle source, and `post_and_wait` also blocks until the task has ended
 * or `close` releases the wait.
 */
#include "folivane_platform/main_thread.hpp"

#include <glib.h>
#include <cstdio>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace folivane_platform::main_thread {

namespace {

std::atomic<std::thread::id> g_main_id{};
std::atomic<bool> g_open{false};

// Waiters that must be released when the loop closes.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};
std::mutex g_waiters_mutex;
std::vector<std::weak_ptr<Waiter>> g_waiters;

struct Job {
    std::function<void()> task;
};

gboolean run_job(gpointer data) {
    auto* job = static_cast<Job*>(data);
    // An exception must not pass through GLib's C frames.
    try {
        job->task();
    } catch (const std::exception& e) {
        fprintf(stderr, "host: task on the main thread failed: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "host: task on the main thread failed\n");
    }
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

void adopt_current_thread() {
    g_main_id = std::this_thread::get_id();
    g_open = true;
}

bool is_main() { return g_main_id.load() == std::this_thread::get_id(); }

bool post(std::function<void()> task) {
    if (!g_open) return false;
    // High priority so answers and events are not starved by redraws.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_job, new Job{std::move(task)}, free_job);
    return true;
}

bool post_and_wait(std::function<void()> task) {
    if (is_main()) {
        task();
        return true;
    }
    if (!g_open) return false;
    auto waiter = std::make_shared<Waiter>();
    {
        // Registered before `post` checks `g_open`, while `close` clears `g_open` before it walks
        // the list. A waiter is thus either found by `close` or sees `post` refuse; the reverse
        // order could leave it blocked for good.
        std::lock_guard lock(g_waiters_mutex);
        std::erase_if(g_waiters, [](const auto& w) { return w.expired(); });
        g_waiters.push_back(waiter);
    }
    bool queued = post([waiter, task = std::move(task)] {
        // Its destructor wakes the caller even when the task throws; `ran` then stays false. It is
        // declared before the lock below, so that lock is released before the destructor takes the
        // same mutex.
        struct Finish {
            Waiter& w;
            ~Finish() {
                std::lock_guard lock(w.mutex);
                w.done = true;
                w.cv.notify_all();
            }
        } finish{*waiter};
        task();
        std::lock_guard lock(waiter->mutex);
        waiter->ran = true;
    });
    if (!queued) return false;
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    return waiter->ran;
}

void close() {
    g_open = false;
    std::lock_guard lock(g_waiters_mutex);
    for (auto& weak : g_waiters) {
        if (auto w = weak.lock()) {
            std::lock_guard wl(w->mutex);
            w->done = true;
            w->cv.notify_all();
        }
    }
    g_waiters.clear();
}

}  // namespace folivane_platform::main_thread
