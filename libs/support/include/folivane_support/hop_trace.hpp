// A timeline of requests through the program, for the benchmarks that ask
// where a page picture's time goes between the page and the core. With
// FOLIVANE_HOP_TRACE set, every hop writes one line to standard error:
//
//   hop <name> <microseconds since the Unix epoch> <detail>
//
// The wall clock is the one the page's `performance.timeOrigin + now()`
// counts on, so the host's hops and the page's line up in one timeline.
// Without the variable a hop costs one load of a static flag.
#pragma once

#include <string_view>

namespace folivane_support::hop_trace {

// Whether FOLIVANE_HOP_TRACE was set when the program first asked.
bool enabled();

// Writes the hop line now when tracing is on.
void hop(std::string_view name, std::string_view detail = {});

}  // namespace folivane_support::hop_trace
