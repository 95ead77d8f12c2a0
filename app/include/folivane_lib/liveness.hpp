// The process-wide values through which the front end's signs of life reach
// the start-up watchdog, and the monotonic process clock they are measured
// on. Each is read and written as one atomic operation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace folivane_lib {

namespace process_clock {

using Clock = std::chrono::steady_clock;
using NowFn = Clock::time_point (*)();

// The clock's reading now (the steady clock unless a test replaced it).
Clock::time_point now();
// Replaces the clock; none restores the steady clock. For tests.
void set_clock_for_tests(NowFn now);
// The origin, fixed by its first use.
Clock::time_point start();
// Whole milliseconds since the origin now; 0 if the clock reads earlier.
std::uint64_t millis_now();

}  // namespace process_clock

// All ones: no sign of life yet.
inline constexpr std::uint64_t NO_SIGN_YET = std::numeric_limits<std::uint64_t>::max();
// Milliseconds on the process clock at the front end's last sign of life.
inline std::atomic<std::uint64_t> LAST_SIGN_MS{NO_SIGN_YET};
inline std::atomic<bool> FRONTEND_READY{false};
inline std::atomic<std::uint8_t> RECOVERY_ATTEMPTS{0};
inline std::atomic<bool> RECOVERY_ACTIVE{false};

// What "frontend_heartbeat" does: LAST_SIGN_MS becomes millis_now().
void record_sign_of_life();

}  // namespace folivane_lib
