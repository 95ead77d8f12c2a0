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

// A charge held for as long as what it pays for lives; given back when it
// ends. Move only.
class Charge {
public:
    Charge() = default;
    Charge(Charge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Charge& operator=(Charge&& other) noexcept {
        if (this != &other) {
            give_back();
            budget_ = other.budget_;
            bytes_ = other.bytes_;
            other.budget_ = nullptr;
        }
        return *this;
    }
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() { give_back(); }

    // Adds `bytes` to the charge; false (nothing taken) when the budget has
    // no room. Without a budget everything fits.
    bool add(Budget* budget, std::uint64_t bytes) {
        if (!budget) return true;
        if (budget_ && budget_ != budget) return false;
        if (!budget->charge(bytes)) return false;
        budget_ = budget;
        bytes_ += bytes;
        return true;
    }

private:
    void give_back() {
        if (budget_) budget_->release(bytes_);
        budget_ = nullptr;
        bytes_ = 0;
    }
    Budget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

}  // namespace folivane_jbig2
