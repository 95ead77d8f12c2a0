// Integer helpers for the partition formulas of the codestream geometry.
#pragma once

#include <cstdint>

namespace folivane_jpeg2000::math {

constexpr std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }
constexpr std::uint64_t floor_div(std::uint64_t a, std::uint64_t b) { return a / b; }
// a / 2^shift rounded up; shift may reach 63.
constexpr std::uint64_t ceil_shr(std::uint64_t a, unsigned shift) {
    if (shift >= 64) return a != 0;
    return (a + ((std::uint64_t{1} << shift) - 1)) >> shift;
}
constexpr std::uint64_t floor_shr(std::uint64_t a, unsigned shift) { return shift >= 64 ? 0 : a >> shift; }

}  // namespace folivane_jpeg2000::math
