/*
 * Prints timestamped trace lines to stderr while an environment variable is set.
 */
#include "folivane_support/hop_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace folivane_support::hop_trace {

bool enabled() {
    // Looked up once, at the first call, so later changes to the environment have no effect.
    // Presence alone counts: an empty value turns tracing on too.
    static const bool on = std::getenv("FOLIVANE_HOP_TRACE") != nullptr;
    return on;
}

void hop(std::string_view name, std::string_view detail) {
    if (!enabled()) return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // One write per line, so lines from different threads do not interleave.
    std::fprintf(stderr, "hop %.*s %lld %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<long long>(us),
                 static_cast<int>(detail.size()), detail.data());
}

}  // namespace folivane_support::hop_trace
