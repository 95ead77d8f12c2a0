// The running median of the glyph advances a page has drawn so far.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pdf_engine::text::detail {

// Samples come one at a time; after every `period`-th sample the median is
// the element at index n / 2 of all n samples sorted stably with
// not-a-number last (so among equal values, -0.0 and 0.0 included, the
// earlier sample ranks first). Between those samples the median keeps its
// value.
//
// The samples' order keys (integers that order values as < does) are
// counted in a sorted table of the distinct keys: a page's glyph advances
// take few distinct values, so a sample costs a short binary search, and the
// median's entry moves from where it stood by the few entries the period's
// samples passed. Equal keys hold the same value except for the two zeros
// and the payloads of not-a-number: for those the samples are also kept in
// arrival order, which is their order in the stable sort.
class RunningMedian {
public:
    explicit RunningMedian(std::size_t period = 32) : period_(period == 0 ? 1 : period) {}

    // True when the sample settled the median anew (after every period).
    bool add(double v) {
        const std::uint64_t k = order_of(v);
        ++count_;
        if (k < ZERO) ++below_zero_;
        if (k == ZERO || k == NOT_A_NUMBER) [[unlikely]]
            keep_bits(k, v);
        // A page's few widths come back again and again: their entries are
        // remembered in a small table, which spares the search (whose
        // branches the processor mostly guesses wrong).
        const std::size_t slot = static_cast<std::size_t>((k * HINT_MULTIPLIER) >> HINT_SHIFT);
        const std::size_t index = hint_keys_[slot] == k ? hint_index_[slot] : find(k, slot);
        ++counts_[index];
        if (k < keys_[middle_]) ++below_middle_;
        // Counted down rather than divided: this runs for every glyph.
        if (++since_rebalance_ < period_) return false;
        rebalance();
        return true;
    }

    // The median after the last full period; none before the first.
    [[nodiscard]] std::optional<double> median() const { return median_; }
    // Samples taken so far.
    [[nodiscard]] std::size_t size() const { return count_; }

private:
    static constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;
    static constexpr std::uint64_t ZERO = SIGN;
    static constexpr std::uint64_t NOT_A_NUMBER = ~std::uint64_t{0};
    // No value has the key 0: it would be the negative not-a-number with
    // every bit set, and not-a-number has a key of its own.
    static constexpr std::uint64_t NO_KEY = 0;
    static constexpr std::size_t HINTS = 64;
    static constexpr std::uint64_t HINT_MULTIPLIER = 0x9E3779B97F4A7C15ull;
    static constexpr unsigned HINT_SHIFT = 58;  // 64 - log2(HINTS)
    static constexpr std::array<std::uint64_t, HINTS> empty_hints() {
        std::array<std::uint64_t, HINTS> hints{};
        hints.fill(NO_KEY);
        return hints;
    }

    // An integer that orders values as < does, with both zeros equal and
    // not-a-number after everything.
    static std::uint64_t order_of(double v) {
        if (std::isnan(v)) return NOT_A_NUMBER;
        if (v == 0.0) return ZERO;
        const auto bits = std::bit_cast<std::uint64_t>(v);
        return (bits & SIGN) != 0 ? ~bits : bits | SIGN;
    }
    // The paths below run for few samples: out of line, they leave the
    // sample's own path short.
    [[gnu::noinline]] void keep_bits(std::uint64_t k, double v) {
        if (k == ZERO) zeros_.push_back(std::bit_cast<std::uint64_t>(v));
        if (k == NOT_A_NUMBER) nans_.push_back(std::bit_cast<std::uint64_t>(v));
    }

    // The entry of key k, made when new, and remembered in the slot. A new
    // key moves the entries after it, so it empties the table.
    [[gnu::noinline]] std::size_t find(std::uint64_t k, std::size_t slot) {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), k);
        const auto index = static_cast<std::size_t>(at - keys_.begin());
        if (at == keys_.end() || *at != k) {
            keys_.insert(at, k);
            counts_.insert(counts_.begin() + static_cast<std::ptrdiff_t>(index), 0);
            // A new key before the median's entry moves that entry along.
            if (keys_.size() > 1 && index <= middle_) ++middle_;
            hint_keys_.fill(NO_KEY);
        }
        hint_keys_[slot] = k;
        hint_index_[slot] = static_cast<std::uint32_t>(index);
        return index;
    }

    // After every period: the median's key is the one whose samples cover
    // rank n / 2 of the sorted samples.
    [[gnu::noinline]] void rebalance() {
        since_rebalance_ = 0;
        const std::size_t want = count_ / 2;
        while (below_middle_ > want) {
            --middle_;
            below_middle_ -= counts_[middle_];
        }
        while (below_middle_ + counts_[middle_] <= want) {
            below_middle_ += counts_[middle_];
            ++middle_;
        }
        const std::uint64_t key = keys_[middle_];
        if (key == ZERO)
            median_ = std::bit_cast<double>(zeros_[want - below_zero_]);
        else if (key == NOT_A_NUMBER)
            median_ = std::bit_cast<double>(nans_[want - (count_ - nans_.size())]);
        else
            median_ = value_of(key);
    }

    // The value of a key other than ZERO and NOT_A_NUMBER.
    static double value_of(std::uint64_t key) { return std::bit_cast<double>((key & SIGN) != 0 ? key & ~SIGN : ~key); }

    std::size_t period_;
    std::size_t count_ = 0;
    std::size_t since_rebalance_ = 0;
    std::size_t below_zero_ = 0;
    std::vector<std::uint64_t> zeros_;   // bits of the zero samples in arrival order
    std::vector<std::uint64_t> nans_;    // bits of the not-a-number samples in arrival order
    std::vector<std::uint64_t> keys_;    // the distinct keys, ascending
    std::vector<std::uint32_t> counts_;  // samples of each key
    // Slots of the remembered entries: a key (none is NO_KEY) and its entry.
    std::array<std::uint64_t, HINTS> hint_keys_ = empty_hints();
    std::array<std::uint32_t, HINTS> hint_index_{};
    std::size_t middle_ = 0;        // entry of the median's key (or near it between periods)
    std::size_t below_middle_ = 0;  // samples whose key is below keys_[middle_]
    std::optional<double> median_;
};

}  // namespace pdf_engine::text::detail
