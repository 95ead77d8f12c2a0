// The quarter turn an appearance stream's /Matrix gives its content: a field
// whose text runs up the page may say so only there (no /MK /R), and both the
// overlay's control and a new appearance must turn the same way.
#pragma once

#include <cmath>
#include <optional>

namespace folivane_forms::detail {

// 0, 90, 180 or 270 degrees counterclockwise for a matrix [a b c d e f]
// whose linear part turns by a quarter (at any uniform or unequal positive
// scale); none for a mirror, a skew or any other angle, which no control
// can follow.
inline std::optional<int> quarter_turn(double a, double b, double c, double d) {
    const auto zero = [](double v) { return std::abs(v) < 1e-6; };
    if (zero(b) && zero(c) && a > 0 && d > 0) return 0;
    if (zero(a) && zero(d) && b > 0 && c < 0) return 90;
    if (zero(b) && zero(c) && a < 0 && d < 0) return 180;
    if (zero(a) && zero(d) && b < 0 && c > 0) return 270;
    return std::nullopt;
}

}  // namespace folivane_forms::detail
