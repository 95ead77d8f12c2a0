// The number lists every PDF function works with, and the limits that every
// kind of function carries: its Domain and optional Range.
#pragma once

#include <absl/container/inlined_vector.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <tuple>

namespace pdf_interpret::function {

// Inputs and outputs: up to four values without a heap allocation.
using Values = absl::InlinedVector<float, 4>;
// (minimum, maximum) pairs, as Domain, Range, Encode and Decode give them.
using Pair = std::tuple<float, float>;
using Pairs = absl::InlinedVector<Pair, 4>;

// max(min(value, high), low), where a not-a-number operand gives way to the
// other one: a NaN value becomes `high`, and an inverted pair yields `low`.
inline float clamp_to(float value, float low, float high) { return std::fmax(std::fmin(value, high), low); }
inline float clamp_to(float value, const Pair& pair) { return clamp_to(value, std::get<0>(pair), std::get<1>(pair)); }

// A warning that is logged for the first evaluation that deserves it only:
// functions run once per pixel, and one line per pixel helps nobody.
class WarnOnce {
public:
    WarnOnce() = default;
    WarnOnce(const WarnOnce& other) : done_(other.done_.load(std::memory_order_relaxed)) {}
    WarnOnce& operator=(const WarnOnce& other) {
        done_.store(other.done_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    // True the first time only (also when several threads ask at once).
    bool first() const {
        if (done_.load(std::memory_order_relaxed)) return false;
        return !done_.exchange(true, std::memory_order_relaxed);
    }

private:
    mutable std::atomic<bool> done_{false};
};

class Clamper {
public:
    Clamper() = default;
    Clamper(Pairs domain, std::optional<Pairs> range) : domain(std::move(domain)), range(std::move(range)) {}

    // One pair per input.
    Pairs domain;
    // One pair per output; none when the dictionary has no Range.
    std::optional<Pairs> range;

    // Clamps output j to range pair j for every j that has a pair. A count
    // mismatch is logged (once per function) and otherwise tolerated.
    void clamp_output(Values& outputs) const;
    // Logs "the domain of the function didn't match the input arguments",
    // once per function.
    void warn_domain_mismatch() const;
    // Clamps input i to domain pair i for every i that has a pair.
    void clamp_input(Values& inputs) const;

private:
    WarnOnce domain_warning_;
    WarnOnce range_warning_;
};

}  // namespace pdf_interpret::function
