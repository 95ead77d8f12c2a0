/*
 * Records signs of life as milliseconds since the process clock's origin, which is fixed by the
 * first call to start(). A replacement clock, when set, serves both the origin and later readings.
 */
#include "folivane_lib/liveness.hpp"

#include <mutex>

namespace folivane_lib {

namespace process_clock {

namespace {

std::atomic<NowFn> clock_fn{nullptr};
std::once_flag start_once;
Clock::time_point origin;

}  // namespace

Clock::time_point now() {
    NowFn fn = clock_fn.load(std::memory_order_acquire);
    return fn ? fn() : Clock::now();
}

void set_clock_for_tests(NowFn fn) { clock_fn.store(fn, std::memory_order_release); }

Clock::time_point start() {
    std::call_once(start_once, [] { origin = now(); });
    return origin;
}

std::uint64_t millis_now() {
    const Clock::time_point begin = start();
    const Clock::time_point at = now();
    // A replaced clock can lie before the origin; the negative difference would become a huge
    // unsigned number.
    if (at < begin) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - begin).count());
}

}  // namespace process_clock

void record_sign_of_life() { LAST_SIGN_MS.exchange(process_clock::millis_now()); }

}  // namespace folivane_lib
