// Performance marks: "perf {name} +{ms}ms[ {detail}]" lines in the
// application log, timed from the start of the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib::perf {

// Fixes the origin of all marks; only the first call counts.
void set_t0();
// Whole milliseconds since the origin; 0 before it is set or when the clock
// reads earlier.
std::uint64_t elapsed_ms();

void mark(std::string_view name);
void mark_with(std::string_view name, std::string_view detail);

// The front end's mark: the name keeps ASCII letters, digits, "-" and "_"
// (at most 64); the detail keeps those letters and digits and " _-=,.:"
// (at most 120). A name that keeps nothing writes nothing.
void perf_mark(std::string_view name, const std::optional<std::string>& detail);

// The filtered texts (exposed for tests).
std::string filter_name(std::string_view name);
std::string filter_detail(std::string_view detail);

// For tests: a monotonic clock of our own (empty restores the real one) and
// forgetting the origin.
void set_clock_override(std::function<std::chrono::steady_clock::time_point()> clock);
void reset_t0_for_tests();

}  // namespace folivane_lib::perf
