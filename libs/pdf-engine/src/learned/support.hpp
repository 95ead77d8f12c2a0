// What every learned stage shares: a stable sort that stays defined under
// comparisons where NaN compares equal, the float orders and medians the
// features are computed with, and checked element access.
//
// A learned stage never stops the process: the desktop program holds every
// open document in one process, and an abort would lose every tab's unsaved
// edits. A stage that finds its own bookkeeping inconsistent throws
// PageFailure; the page loop catches it and hands the page back unrefined.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "text/total_order.hpp"

namespace pdf_engine::learned {

// A page's refinement could not go on; its blocks pass unrefined.
class PageFailure : public std::runtime_error {
public:
    explicit PageFailure(const std::string& what) : std::runtime_error(what) {}
};

// The element at `index`, or PageFailure naming `what` when it is out of range.
template <class Container>
[[gnu::always_inline]] inline decltype(auto) checked_at(Container& items, std::size_t index, const char* what) {
    if (index >= items.size()) throw PageFailure(std::string("index out of range: ") + what);
    return items[index];
}

// A stable merge sort that only asks `less(a, b)` and never indexes outside
// the range, whatever the comparator answers: the features sort with
// comparisons under which NaN compares equal to everything, which break the
// strict weak order std::sort and std::stable_sort need (undefined behaviour,
// a crash on some inputs). For a consistent comparator the result equals
// std::stable_sort's.
template <class T, class Less>
void tolerant_stable_sort(std::vector<T>& items, Less less) {
    const std::size_t n = items.size();
    if (n < 2) return;
    // Short runs by insertion, which keeps equal elements in order.
    constexpr std::size_t RUN = 16;
    for (std::size_t start = 0; start < n; start += RUN) {
        const std::size_t end = std::min(n, start + RUN);
        for (std::size_t i = start + 1; i < end; ++i) {
            std::size_t j = i;
            while (j > start && std::invoke(less, items[j], items[j - 1])) {
                std::swap(items[j], items[j - 1]);
                --j;
            }
        }
    }
    if (n <= RUN) return;
    std::vector<T> buffer;
    buffer.reserve(n);
    for (std::size_t width = RUN; width < n; width *= 2) {
        buffer.clear();
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(n, lo + width);
            const std::size_t hi = std::min(n, lo + 2 * width);
            std::size_t a = lo;
            std::size_t b = mid;
            // Take from the right run only when it is strictly less: stable.
            while (a < mid && b < hi) {
                if (std::invoke(less, items[b], items[a]))
                    buffer.push_back(std::move(items[b++]));
                else
                    buffer.push_back(std::move(items[a++]));
            }
            while (a < mid) buffer.push_back(std::move(items[a++]));
            while (b < hi) buffer.push_back(std::move(items[b++]));
        }
        for (std::size_t i = 0; i < n; ++i) items[i] = std::move(buffer[i]);
    }
}

// IEEE 754 total order of 64-bit floats (-NaN < -inf < … < -0 < +0 < … <
// +inf < +NaN).
inline bool total_order_less(double a, double b) { return text::total_order_key(a) < text::total_order_key(b); }

// The smaller of two values, ignoring NaN: the other operand wins. A NaN
// `b` never compares less or greater, so the comparison alone keeps `a`.
inline double nan_min(double a, double b) { return a != a || b < a ? b : a; }
inline double nan_max(double a, double b) { return a != a || b > a ? b : a; }

// Over no values (or only NaN) plus infinity.
template <class Range>
double min_of(const Range& values) {
    double m = std::numeric_limits<double>::infinity();
    for (double v : values) m = nan_min(m, v);
    return m;
}
// Over no values (or only NaN) minus infinity.
template <class Range>
double max_of(const Range& values) {
    double m = -std::numeric_limits<double>::infinity();
    for (double v : values) m = nan_max(m, v);
    return m;
}

namespace features {

// The upper median: the element at index count / 2 after a total-order sort;
// 0 for no values.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    // The key is one-to-one on bit patterns, so the element selected here is
    // the one a whole sort puts there, without sorting the rest.
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end(), total_order_less);
    return *mid;
}

}  // namespace features

// The median as the mean of the two middle values for an even count (the
// middle value for an odd one), after a total-order sort; 0 for no values.
// The table judge, the verifier and the row model use this rule.
inline double middle_mean(std::vector<double> values) {
    if (values.empty()) return 0.0;
    text::sort_total(values);
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace pdf_engine::learned
