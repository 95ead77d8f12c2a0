// The running median of the glyph advances a page has drawn so far.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pdf_engine::text::detail {

// Samples come one at a time; after every `period`-th sample the median is
// the element at index n / 2 of all n samples sorted stably with
// not-a-number last (so among equal values, -0.0 and 0.0 included, the
// earlier sample ranks first). Between those samples the median keeps its
// value.
//
// Two heaps split the samples' order keys (integers that order values as <
// does) at the median rank, so a sample costs a few integer comparisons
// instead of a merge of every sample so far. Equal keys hold the same value
// except for the two zeros and the payloads of not-a-number: for those the
// samples are also kept in arrival order, which is their order in the
// stable sort.
class RunningMedian {
public:
    explicit RunningMedian(std::size_t period = 32) : period_(period == 0 ? 1 : period) {}

    void add(double v) {
        const std::uint64_t k = order_of(v);
        ++count_;
        if (k < ZERO) ++below_zero_;
        if (k == ZERO) zeros_.push_back(std::bit_cast<std::uint64_t>(v));
        if (k == NOT_A_NUMBER) nans_.push_back(std::bit_cast<std::uint64_t>(v));
        // Either heap may take the key when it lies between their fronts
        // (equal keys included); then the one short of its share does.
        const bool to_lower_ok = upper_.empty() || k <= upper_.front();
        const bool to_upper_ok = lower_.empty() || k >= lower_.front();
        const bool to_lower = to_lower_ok && (!to_upper_ok || lower_.size() < count_ / 2);
        if (to_lower) {
            lower_.push_back(k);
            std::push_heap(lower_.begin(), lower_.end(), std::less<>{});
        } else {
            upper_.push_back(k);
            std::push_heap(upper_.begin(), upper_.end(), std::greater<>{});
        }
        // Counted down rather than divided: this runs for every glyph.
        if (++since_rebalance_ < period_) return;
        since_rebalance_ = 0;
        // The lower heap takes the n / 2 smallest keys; the smallest key of
        // the upper heap is then the median's.
        const std::size_t want = count_ / 2;
        while (lower_.size() > want) {
            std::pop_heap(lower_.begin(), lower_.end(), std::less<>{});
            upper_.push_back(lower_.back());
            lower_.pop_back();
            std::push_heap(upper_.begin(), upper_.end(), std::greater<>{});
        }
        while (lower_.size() < want) {
            std::pop_heap(upper_.begin(), upper_.end(), std::greater<>{});
            lower_.push_back(upper_.back());
            upper_.pop_back();
            std::push_heap(lower_.begin(), lower_.end(), std::less<>{});
        }
        const std::uint64_t key = upper_.front();
        if (key == ZERO)
            median_ = std::bit_cast<double>(zeros_[want - below_zero_]);
        else if (key == NOT_A_NUMBER)
            median_ = std::bit_cast<double>(nans_[want - (count_ - nans_.size())]);
        else
            median_ = value_of(key);
    }

    // The median after the last full period; none before the first.
    [[nodiscard]] std::optional<double> median() const { return median_; }
    // Samples taken so far.
    [[nodiscard]] std::size_t size() const { return count_; }

private:
    static constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;
    static constexpr std::uint64_t ZERO = SIGN;
    static constexpr std::uint64_t NOT_A_NUMBER = ~std::uint64_t{0};

    // An integer that orders values as < does, with both zeros equal and
    // not-a-number after everything.
    static std::uint64_t order_of(double v) {
        if (std::isnan(v)) return NOT_A_NUMBER;
        if (v == 0.0) return ZERO;
        const auto bits = std::bit_cast<std::uint64_t>(v);
        return (bits & SIGN) != 0 ? ~bits : bits | SIGN;
    }
    // The value of a key other than ZERO and NOT_A_NUMBER.
    static double value_of(std::uint64_t key) { return std::bit_cast<double>((key & SIGN) != 0 ? key & ~SIGN : ~key); }

    std::size_t period_;
    std::size_t count_ = 0;
    std::size_t since_rebalance_ = 0;
    std::size_t below_zero_ = 0;
    std::vector<std::uint64_t> zeros_;  // bits of the zero samples in arrival order
    std::vector<std::uint64_t> nans_;   // bits of the not-a-number samples in arrival order
    std::vector<std::uint64_t> lower_;  // max-heap of the smaller half
    std::vector<std::uint64_t> upper_;  // min-heap of the larger half
    std::optional<double> median_;
};

}  // namespace pdf_engine::text::detail
