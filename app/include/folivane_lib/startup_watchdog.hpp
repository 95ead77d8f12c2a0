// The start-up watchdog: a detached thread that waits for the front end to
// say it is ready. Heartbeats prove a slow front end is alive; silence, a
// heartbeat that stops, or an absolute limit rebuild the main window once
// (as "main-recovery"); a second failure shows a blocking message and the
// program exits with 1. The thread only reads the clock, the environment and
// the liveness values; every window operation is handed to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib::startup_watchdog {

enum class Recover { NoSignOfLife, Stalled, Ceiling };
// "NoSignOfLife", "Stalled", "Ceiling": printed in the recovery line.
std::string_view recover_name(Recover reason);

inline constexpr std::uint64_t DEFAULT_TIMEOUT_SECS = 120;
inline constexpr const char* TIMEOUT_VARIABLE = "FOLIVANE_READY_TIMEOUT_SECS";
inline constexpr const char* IGNORE_READY_VARIABLE = "FOLIVANE_TEST_IGNORE_READY";
inline constexpr std::string_view RECOVERY_LABEL = "main-recovery";
inline constexpr std::string_view NOT_RESPONDING_TITLE = "Folivane is not responding";

// Whole seconds: timeout T, heartbeat limit G (T within 1..25) and
// absolute limit C (T, at least 300).
struct Limits {
    std::uint64_t timeout = DEFAULT_TIMEOUT_SECS;
    std::uint64_t grace = 25;
    std::uint64_t ceiling = 300;
    friend bool operator==(const Limits&, const Limits&) = default;
};

// An unsigned decimal with an optional leading "+", digits only, within 64
// bits; anything else (unset, empty, a sign alone, spaces, letters, an
// overflow) is the default 120.
std::uint64_t parse_timeout(std::optional<std::string_view> value);
Limits limits_for(std::uint64_t timeout);
// The test switch: "1" ignores readiness and heartbeats always, "once" only
// while no recovery has started; any other value changes nothing.
bool ignores_ready(std::optional<std::string_view> value, std::uint8_t recovery_attempts);

using Clock = std::chrono::steady_clock;

// What the watching loop reads of the world, so tests can drive time.
struct Environment {
    std::function<Clock::time_point()> now;
    std::function<void(Clock::duration)> sleep;
    std::function<std::optional<std::string>(const char* name)> read_env;
    // The origin of the process clock that LAST_SIGN_MS counts from.
    std::function<Clock::time_point()> clock_origin;
};
// The process clock, a real sleep and the process environment.
Environment system_environment();

struct Outcome {
    Recover reason;
    std::uint64_t timeout;
};
// Checks once a second until the front end is ready (none) or a limit is
// reached (the reason). Runs on the calling thread.
std::optional<Outcome> watch(const Environment& env);

// Why a window could not be rebuilt: no window description at all, or the
// host's error text.
struct RebuildError {
    std::optional<std::string> text;
};

// What the recovery needs of the desktop host.
class RecoveryHost {
public:
    virtual ~RecoveryHost() = default;
    // Queues the task on the main thread; false when the loop no longer
    // takes work (the task is then dropped).
    virtual bool run_on_main(std::function<void()> task) = 0;
    // Main thread. Creates a window with its web view from a copy of the
    // first configured window's description, labelled `label`.
    virtual std::expected<void, RebuildError> create_from_first_window(const std::string& label) = 0;
    virtual void show_and_focus(const std::string& label) = 0;
    virtual bool has_window(const std::string& label) = 0;
    virtual void close_window(const std::string& label) = 0;
    // Blocks until the user dismisses the message.
    virtual void blocking_message(const std::string& title, const std::string& text) = 0;
    virtual void exit(int code) = 0;
};

// "startup watchdog: frontend not ready ({reason}, grace {T}s, attempt {n}) — recovering"
std::string recovery_line(Recover reason, std::uint64_t timeout, unsigned attempt);
// The message after a failed rebuild, and after a second recovery.
std::string rebuild_failed_text();
std::string second_failure_text();

// Step 3 of the watchdog: counts the attempt, writes the recovery line and
// hands the rebuild (first attempt) or the final message to the main thread.
// A rebuild that cannot be handed over leaves RECOVERY_ACTIVE cleared, so
// exits and window closes are not held hostage by a rebuild that never runs.
void recover(const std::shared_ptr<RecoveryHost>& host, const Outcome& outcome, const Environment& env);
// The rebuild itself, on the main thread; starts a new watchdog on success.
void rebuild_main_window(const std::shared_ptr<RecoveryHost>& host, const Environment& env);

// Resets LAST_SIGN_MS and starts the watching thread, detached.
void spawn_startup_watchdog(std::shared_ptr<RecoveryHost> host, Environment env = system_environment());

}  // namespace folivane_lib::startup_watchdog
