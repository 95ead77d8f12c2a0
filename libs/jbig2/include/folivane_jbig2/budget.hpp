// The memory budget of one decode: every page, region bitmap, intermediate
// region and context array is charged before it is allocated, so a small
// stream cannot make the decoder allocate without bound.
#pragma once

#include <cstdint>

namespace folivane_jbig2 {

inline constexpr std::uint64_t DEFAULT_BUDGET = std::uint64_t{1} << 30;

class Budget {
public:
    explicit Budget(std::uint64_t limit = DEFAULT_BUDGET) : limit_(limit) {}

    // Takes `bytes` from the budget; false (and nothing taken) when they do
    // not fit.
    bool charge(std::uint64_t bytes) {
        if (bytes > limit_ - used_) return false;
        used_ += bytes;
        if (used_ > peak_) peak_ = used_;
        return true;
    }
    void release(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t peak() const { return peak_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    std::uint64_t peak_ = 0;
};

}  // namespace folivane_jbig2
