/*
 * Watches whether the frontend comes up and replaces the window when it does not. A detached
 * thread runs watch, which polls the shared liveness flags each second and returns either nothing,
 * once the frontend is ready, or a reason to recover. The first recovery rebuilds the window on
 * the main thread and starts a fresh watchdog for it; a later one shows a message and exits. Time,
 * sleep and environment variables come through Environment, so the logic does not depend on the
 * real clock.
 */
#include "folivane_lib/startup_watchdog.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "folivane_lib/liveness.hpp"
#include "folivane_lib/telemetry.hpp"

namespace folivane_lib::startup_watchdog {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The watchdog's lines go to standard error only, never to the log file.
void say(const std::string& line) {
    // Joined with its line feed first, so the line goes out in one call.
    std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// Rounds down, so 2.9 s counts as 2 and a limit is met only after its full seconds have passed;
// negative spans give 0.
std::uint64_t whole_seconds(Clock::duration d) {
    return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(duration_cast<seconds>(d).count());
}

void failure_path(const std::shared_ptr<RecoveryHost>& host) {
    // Lowered before the exit call, since exits are refused while this flag is set.
    RECOVERY_ACTIVE.store(false);
    host->blocking_message(std::string(NOT_RESPONDING_TITLE), rebuild_failed_text());
    host->exit(1);
}

}  // namespace

std::string_view recover_name(Recover reason) {
    switch (reason) {
        case Recover::NoSignOfLife:
            return "NoSignOfLife";
        case Recover::Stalled:
            return "Stalled";
        case Recover::Ceiling:
            return "Ceiling";
    }
    return "NoSignOfLife";
}

// Accepts plain decimal digits with one optional leading plus: "+45" gives 45 and "0" gives 0.
// Empty text, "-5", "4s" and numbers too large for 64 bits give the default.
std::uint64_t parse_timeout(std::optional<std::string_view> value) {
    if (!value) return DEFAULT_TIMEOUT_SECS;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return DEFAULT_TIMEOUT_SECS;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return DEFAULT_TIMEOUT_SECS;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests n * 10 + d against the maximum without computing it, because the product itself
        // could wrap.
        if (n > (MAX - d) / 10) return DEFAULT_TIMEOUT_SECS;
        n = n * 10 + d;
    }
    return n;
}

// Grace, the silence allowed after a sign of life, is the timeout held within 1 to 25 seconds; the
// ceiling is at least 300. A timeout of 10 gives grace 10 and ceiling 300, 400 gives 25 and 400,
// and 0 gives 1 and 300.
Limits limits_for(std::uint64_t timeout) {
    Limits l;
    l.timeout = timeout;
    l.grace = timeout < 1 ? 1 : (timeout > 25 ? 25 : timeout);
    l.ceiling = timeout < 300 ? 300 : timeout;
    return l;
}

// "1" ignores readiness on every attempt, "once" only until a recovery has been counted, so the
// rebuilt window can then succeed.
bool ignores_ready(std::optional<std::string_view> value, std::uint8_t recovery_attempts) {
    if (!value) return false;
    if (*value == "1") return true;
    if (*value == "once") return recovery_attempts == 0;
    return false;
}

Environment system_environment() {
    Environment env;
    env.now = [] { return process_clock::now(); };
    env.sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
    env.read_env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    env.clock_origin = [] { return process_clock::start(); };
    return env;
}

std::optional<Outcome> watch(const Environment& env) {
    auto env_value = env.read_env(TIMEOUT_VARIABLE);
    const Limits limits =
        limits_for(parse_timeout(env_value ? std::optional<std::string_view>(*env_value) : std::nullopt));
    const Clock::time_point origin = env.clock_origin();
    const Clock::time_point start = env.now();
    // Signs of life are stamped in milliseconds since the clock origin, whereas this loop measures
    // from its own start; the offset converts between the two.
    const Clock::duration offset = start > origin ? start - origin : Clock::duration::zero();
    const auto offset_ms = static_cast<std::uint64_t>(duration_cast<milliseconds>(offset).count());

    for (;;) {
        env.sleep(seconds(1));
        auto switch_value = env.read_env(IGNORE_READY_VARIABLE);
        const bool ignore = ignores_ready(switch_value ? std::optional<std::string_view>(*switch_value) : std::nullopt,
                                          RECOVERY_ATTEMPTS.load());
        if (FRONTEND_READY.load() && !ignore) return std::nullopt;

        const Clock::time_point now = env.now();
        const Clock::duration elapsed = now > start ? now - start : Clock::duration::zero();
        const std::uint64_t elapsed_s = whole_seconds(elapsed);
        // Checked before the signs, so a frontend that keeps beating without getting ready is
        // still recovered in the end. With a timeout of 300 or more both limits are equal, and a
        // silent frontend is reported as Ceiling.
        if (elapsed_s >= limits.ceiling) return Outcome{Recover::Ceiling, limits.timeout};

        const std::uint64_t last = LAST_SIGN_MS.load();
        // While readiness is ignored, signs are ignored too, and the plain timeout decides.
        if (last == NO_SIGN_YET || ignore) {
            if (elapsed_s >= limits.timeout) return Outcome{Recover::NoSignOfLife, limits.timeout};
            continue;
        }
        // A watch started at 5000 ms that finds a stamp of 12000 places the sign at 7 s. At 20 s
        // elapsed the silence is 13 s, which is Stalled for a grace of 10. Stamps from before the
        // start count as 0.
        const std::uint64_t since_start_ms = last > offset_ms ? last - offset_ms : 0;
        const Clock::duration sign_at = milliseconds(static_cast<milliseconds::rep>(since_start_ms));
        // A sign stamped after this reading (a beat that raced the clock) is fresh.
        if (sign_at > elapsed) continue;
        if (whole_seconds(elapsed - sign_at) >= limits.grace) return Outcome{Recover::Stalled, limits.timeout};
    }
}

std::string recovery_line(Recover reason, std::uint64_t timeout, unsigned attempt) {
    return fmt::format("startup watchdog: frontend not ready ({}, grace {}s, attempt {}) \u2014 recovering",
                       recover_name(reason), timeout, attempt);
}

std::string rebuild_failed_text() {
    return "Folivane could not start its window.\n\nQuit and open the app again. If that does not help, restart the "
           "computer.";
}

std::string second_failure_text() {
    return "Folivane could not start its window.\n\nQuit and open the app again. If that does not help, restart the "
           "computer and try once more.";
}

void recover(const std::shared_ptr<RecoveryHost>& host, const Outcome& outcome, const Environment& env) {
    // fetch_add returns the count before the increase, so the first recovery sees 0.
    const std::uint8_t attempt = RECOVERY_ATTEMPTS.fetch_add(1);
    say(recovery_line(outcome.reason, outcome.timeout, attempt));
    if (attempt == 0) {
        RECOVERY_ACTIVE.store(true);
        // Cleared so the next watchdog waits for the new window instead of accepting the old one's
        // signal.
        FRONTEND_READY.store(false);
        // The task holds its own copies of host and env, because it may run after this thread has
        // ended.
        if (!host->run_on_main([host, env] { rebuild_main_window(host, env); })) {
            // Nothing will rebuild the window: leaving the flag set would
            // refuse every exit and let window closes skip the close guard.
            RECOVERY_ACTIVE.store(false);
        }
        return;
    }
    (void)host->run_on_main([host] {
        host->blocking_message(std::string(NOT_RESPONDING_TITLE), second_failure_text());
        host->exit(1);
    });
}

// The replacement is created and shown before "main" is closed, so a failed creation leaves the
// old window in place. The active flag stays up through the close and drops before the new
// watchdog starts.
void rebuild_main_window(const std::shared_ptr<RecoveryHost>& host, const Environment& env) {
    const std::string label(RECOVERY_LABEL);
    auto made = host->create_from_first_window(label);
    if (!made) {
        if (made.error().text) say(fmt::format("startup watchdog: window rebuild failed: {}", *made.error().text));
        failure_path(host);
        return;
    }
    host->show_and_focus(label);
    if (host->has_window("main")) host->close_window("main");
    say(fmt::format("startup watchdog: recovery window '{}' built and shown", label));
    RECOVERY_ACTIVE.store(false);
    spawn_startup_watchdog(host, env);
}

void spawn_startup_watchdog(std::shared_ptr<RecoveryHost> host, Environment env) {
    // Reset before the thread starts, otherwise the watcher could judge a new window by the old
    // one's last sign.
    LAST_SIGN_MS.store(NO_SIGN_YET);
    try {
        std::thread([host = std::move(host), env = std::move(env)] {
            telemetry::prepare_thread_for_crashes();
            telemetry::run_guarded("startup watchdog", [&] {
                if (auto outcome = watch(env)) recover(host, *outcome, env);
            });
        }).detach();
    } catch (const std::system_error& e) {
        // Starting a thread throws when the system refuses one; the process then ends rather than
        // running unwatched.
        std::fprintf(stderr, "startup watchdog: cannot start its thread: %s\n", e.what());
        std::abort();
    }
}

}  // namespace folivane_lib::startup_watchdog
