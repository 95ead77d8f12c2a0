// Sorting 64-bit floats in their IEEE total order (-NaN < -inf < … < -0 < +0
// < … < +inf < +NaN), so that NaN values have a fixed place.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace pdf_engine::text {

inline std::int64_t total_order_key(double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

inline void sort_total(std::vector<double>& values) {
    std::stable_sort(values.begin(), values.end(),
                     [](double a, double b) { return total_order_key(a) < total_order_key(b); });
}

}  // namespace pdf_engine::text

namespace pdf_engine::text {

// A strict weak order for sorting keys that may be NaN: numbers compare as
// usual (-0 equals +0) and every NaN sorts after them.
inline bool less_nan_last(double a, double b) {
    if (a != a) return false;
    if (b != b) return true;
    return a < b;
}

// less_nan_last for the sorts and selections of plain numbers: handed over
// as a function, it is called through a pointer for every comparison; as
// this object the comparison is inlined.
struct LessNanLast {
    bool operator()(double a, double b) const { return less_nan_last(a, b); }
};

}  // namespace pdf_engine::text
