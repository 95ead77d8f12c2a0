// The task runtime the asynchronous commands run on: a few worker threads
// for command bodies and a separate blocking pool for heavy closures
// (parsing, rendering, conversions), so a body waiting on the blocking pool
// never starves the pool it waits on.
//
// Both `spawn` and `run_blocking` answer a future of the closure's result;
// a closure that throws yields a join failure carrying the exception's text
// instead of ending the process. Work still queued when the runtime is
// destroyed is dropped unrun (its captures are destroyed, so an invocation's
// resolver inside one still answers).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace folivane_lib::task_runtime {

// A closure that ended with an exception.
struct JoinError {
    std::string message;  // "task failed: {exception text}"
    friend bool operator==(const JoinError&, const JoinError&) = default;
};

template <class R>
using JoinResult = std::expected<R, JoinError>;

// The text of the exception in flight (inside a catch block).
std::string current_exception_text();

// A fixed set of threads taking closures from one queue.
class ThreadPool {
public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::move_only_function<void()> job);
    std::size_t size() const { return threads_.size(); }

private:
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::move_only_function<void()>> queue_;
    std::vector<std::jthread> threads_;
};

class TaskRuntime {
public:
    // Zero picks a size from the machine's threads.
    explicit TaskRuntime(std::size_t workers = 0, std::size_t blocking = 0);

    // Runs a command body on a worker thread.
    template <class F>
    auto spawn(F&& body) -> std::future<JoinResult<std::invoke_result_t<std::decay_t<F>&>>> {
        return submit(workers_, std::forward<F>(body));
    }
    // Runs a heavy closure on the blocking pool.
    template <class F>
    auto run_blocking(F&& closure) -> std::future<JoinResult<std::invoke_result_t<std::decay_t<F>&>>> {
        return submit(blocking_, std::forward<F>(closure));
    }

    std::size_t worker_count() const { return workers_.size(); }
    std::size_t blocking_count() const { return blocking_.size(); }

private:
    template <class F>
    static auto submit(ThreadPool& pool, F&& f) -> std::future<JoinResult<std::invoke_result_t<std::decay_t<F>&>>> {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        std::promise<JoinResult<R>> promise;
        auto future = promise.get_future();
        pool.post([fn = std::decay_t<F>(std::forward<F>(f)), promise = std::move(promise)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    promise.set_value(JoinResult<R>{});
                } else {
                    promise.set_value(JoinResult<R>(fn()));
                }
            } catch (...) {
                promise.set_value(std::unexpected(JoinError{"task failed: " + current_exception_text()}));
            }
        });
        return future;
    }

    // Blocking pool first so that it outlives the workers that wait on it.
    ThreadPool blocking_;
    ThreadPool workers_;
};

}  // namespace folivane_lib::task_runtime
