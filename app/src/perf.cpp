/*
 * Writes named marks to the application log, each with the milliseconds since a start point that
 * is set once. set_t0 has to run first: until then elapsed_ms answers 0 and marks go out with
 * +0ms. perf_mark cuts name and detail down to a short set of plain characters before they reach
 * the log. All times come from one function, whose clock can be replaced.
 */
#include "folivane_lib/perf.hpp"

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <mutex>

#include "folivane_lib/applog.hpp"
#include "folivane_support/hop_trace.hpp"

namespace folivane_lib::perf {

namespace {

using Clock = std::chrono::steady_clock;
// The smallest tick count stands for "not set", as 0 could be a real reading of a replaced clock.
constexpr Clock::rep UNSET = std::numeric_limits<Clock::rep>::min();
std::atomic<Clock::rep> t0{UNSET};

std::mutex clock_mutex;
std::function<Clock::time_point()> clock_override;

Clock::time_point now() {
    // Held during the call of the override too, so the override must not call set_clock_override:
    // the mutex is not recursive.
    std::lock_guard lock(clock_mutex);
    return clock_override ? clock_override() : Clock::now();
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

template <class Keep>
std::string filter(std::string_view text, std::size_t limit, Keep keep) {
    std::string out;
    for (char c : text) {
        // The limit counts kept characters, not those read: with a limit of 2, "a/b/c" gives "ab".
        if (out.size() >= limit) break;
        if (keep(c)) out += c;
    }
    return out;
}

}  // namespace

void set_t0() {
    Clock::rep expected = UNSET;
    // The exchange succeeds only while t0 is unset, so a second call leaves the first start point
    // in place.
    t0.compare_exchange_strong(expected, now().time_since_epoch().count());
}

std::uint64_t elapsed_ms() {
    const Clock::rep origin = t0.load();
    if (origin == UNSET) return 0;
    const Clock::duration d = now().time_since_epoch() - Clock::duration(origin);
    // A replaced clock can lie before the origin; cast to unsigned, a negative span would become a
    // huge number.
    if (d.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void mark(std::string_view name) { applog(fmt::format("perf {} +{}ms", name, elapsed_ms())); }

void mark_with(std::string_view name, std::string_view detail) {
    applog(fmt::format("perf {} +{}ms {}", name, elapsed_ms(), detail));
}

std::string filter_name(std::string_view name) {
    return filter(name, 64, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

std::string filter_detail(std::string_view detail) {
    return filter(detail, 120, [](char c) {
        return is_ascii_alnum(c) || c == ' ' || c == '_' || c == '-' || c == '=' || c == ',' || c == '.' || c == ':';
    });
}

void perf_mark(std::string_view name, const std::optional<std::string>& detail) {
    const std::string kept = filter_name(name);
    // A name such as "///" filters to nothing and leaves no mark in either place.
    if (kept.empty()) return;
    // On the hop timeline too, where the window's benchmark finds the page's
    // marks beside the host's hops of the same request (its log line counts
    // from the program's start, the hops on the wall clock).
    folivane_support::hop_trace::hop("page-mark", kept);
    if (!detail)
        mark(kept);
    else
        mark_with(kept, filter_detail(*detail));
}

void set_clock_override(std::function<Clock::time_point()> clock) {
    std::lock_guard lock(clock_mutex);
    clock_override = std::move(clock);
}

void reset_t0_for_tests() { t0.store(UNSET); }

}  // namespace folivane_lib::perf
