// The task runtime the asynchronous commands run on: runtime workers that run
// the command bodies and a separate blocking pool for heavy closures
// (parsing, rendering, conversions, the font scan), so a body waiting on the
// blocking pool never starves the pool it waits on. Both are Asio thread
// pools.
//
// `run_blocking` waits for its closure and answers its result, or a join
// failure: a closure that throws yields a `JoinFailure` described by the
// exception's text instead of ending the process. Work still queued when the
// runtime is destroyed is dropped unrun (its captures are destroyed, so an
// invocation's resolver inside one still answers); a body waiting on such a
// closure gets a join failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace folivane_lib::task_runtime {

// A closure that did not finish with a value: it threw, or it was dropped
// unrun because the runtime shut down. `message` is the description.
struct JoinFailure {
    std::string message;
    friend bool operator==(const JoinFailure&, const JoinFailure&) = default;
};
using JoinError = JoinFailure;

template <class R>
using JoinResult = std::expected<R, JoinFailure>;

inline constexpr std::string_view DROPPED_TEXT = "the task was dropped: the task runtime is shutting down";

// The text of the exception in flight (inside a catch block).
std::string current_exception_text();

namespace detail {
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
std::move_only_function<void()> wrap(F&& f, std::promise<JoinResult<R>> promise) {
    return [fn = std::decay_t<F>(std::forward<F>(f)), promise = std::move(promise)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise.set_value(JoinResult<R>{});
            } else {
                promise.set_value(JoinResult<R>(fn()));
            }
        } catch (...) {
            promise.set_value(std::unexpected(JoinFailure{current_exception_text()}));
        }
    };
}

// The future's result; a promise destroyed unrun becomes a join failure.
template <class R>
JoinResult<R> join(std::future<JoinResult<R>>& future) {
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::unexpected(JoinFailure{std::string(DROPPED_TEXT)});
    }
}
}  // namespace detail

class TaskRuntime {
public:
    // Zero picks a size from the machine's threads: one worker per core,
    // and a blocking pool of the same size (at least two of each).
    explicit TaskRuntime(std::size_t workers = 0, std::size_t blocking = 0);
    // Lets the running bodies finish (queued ones are dropped), then the
    // blocking pool likewise.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Starts a command body on a runtime worker and returns at once.
    void post(std::move_only_function<void()> body);

    // Runs a body on a worker; the future answers its result or join failure.
    template <class F>
    auto spawn(F&& body) -> std::future<JoinResult<std::invoke_result_t<std::decay_t<F>&>>> {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        std::promise<JoinResult<R>> promise;
        auto future = promise.get_future();
        post(detail::wrap(std::forward<F>(body), std::move(promise)));
        return future;
    }

    // Runs a heavy closure on the blocking pool and waits for it. The
    // closure must own what it works on (copies, a render snapshot) and
    // touch no application-state slot. Called from a blocking-pool thread it
    // runs inline, so nested use cannot deadlock a full pool.
    template <class F>
    auto run_blocking(F&& closure) -> JoinResult<std::invoke_result_t<std::decay_t<F>&>> {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        std::promise<JoinResult<R>> promise;
        auto future = promise.get_future();
        auto job = detail::wrap(std::forward<F>(closure), std::move(promise));
        if (on_blocking_thread())
            job();
        else
            post_blocking(std::move(job));
        return detail::join(future);
    }

    // Starts a closure on the blocking pool without waiting (warm-ups).
    void post_blocking(std::move_only_function<void()> job);

    // Runs `job` once on every thread of both pools, each thread taking one
    // (a thread that has run it waits until all have started theirs). A
    // thread still busy after `patience` is left out; answers how many ran it.
    std::size_t on_each_thread(const std::function<void()>& job, std::chrono::milliseconds patience);

    std::size_t worker_count() const;
    std::size_t blocking_count() const;
    static bool on_blocking_thread();

private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

}  // namespace folivane_lib::task_runtime
