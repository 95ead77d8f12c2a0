// The running median of the glyph advances a page has drawn so far.
#pragma once

#include <algorithm>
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
// Two heaps split the samples at the median rank, each sample keyed by its
// value and its arrival number. The key order is the stable sort's order,
// so the median is the very element the sort would put there, found with a
// few comparisons per sample instead of a merge of every sample so far.
class RunningMedian {
public:
    explicit RunningMedian(std::size_t period = 32) : period_(period == 0 ? 1 : period) {}

    void add(double v) {
        const Key k{order_of(v), count_++, v};
        if (!lower_.empty() && Before{}(k, lower_.front())) {
            lower_.push_back(k);
            std::push_heap(lower_.begin(), lower_.end(), Before{});
        } else {
            upper_.push_back(k);
            std::push_heap(upper_.begin(), upper_.end(), After{});
        }
        if (count_ % period_ != 0) return;
        // The lower heap takes the n / 2 smallest keys; the smallest key of
        // the upper heap is then the median.
        const auto want = static_cast<std::size_t>(count_ / 2);
        while (lower_.size() > want) {
            std::pop_heap(lower_.begin(), lower_.end(), Before{});
            upper_.push_back(lower_.back());
            lower_.pop_back();
            std::push_heap(upper_.begin(), upper_.end(), After{});
        }
        while (lower_.size() < want) {
            std::pop_heap(upper_.begin(), upper_.end(), After{});
            lower_.push_back(upper_.back());
            upper_.pop_back();
            std::push_heap(lower_.begin(), lower_.end(), Before{});
        }
        median_ = upper_.front().value;
    }

    // The median after the last full period; none before the first.
    [[nodiscard]] std::optional<double> median() const { return median_; }
    // Samples taken so far.
    [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(count_); }

private:
    struct Key {
        std::uint64_t order;  // the value's place among all values
        std::uint64_t seq;    // arrival
        double value;
    };

    // An integer that orders values as < does, with both zeros equal and
    // not-a-number after everything.
    static std::uint64_t order_of(double v) {
        constexpr std::uint64_t sign = std::uint64_t{1} << 63;
        if (std::isnan(v)) return ~std::uint64_t{0};
        if (v == 0.0) return sign;
        const auto bits = std::bit_cast<std::uint64_t>(v);
        return (bits & sign) != 0 ? ~bits : bits | sign;
    }

    // Value order, ties by arrival.
    struct Before {
        bool operator()(const Key& a, const Key& b) const {
            return a.order < b.order || (a.order == b.order && a.seq < b.seq);
        }
    };
    struct After {
        bool operator()(const Key& a, const Key& b) const { return Before{}(b, a); }
    };

    std::size_t period_;
    std::uint64_t count_ = 0;
    std::vector<Key> lower_;  // heap with the largest key of the smaller half in front
    std::vector<Key> upper_;  // heap with the smallest key of the larger half in front
    std::optional<double> median_;
};

}  // namespace pdf_engine::text::detail
