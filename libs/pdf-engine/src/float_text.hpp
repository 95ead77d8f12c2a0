// Floating-point numbers as the engine's texts show them: the shortest
// decimal that reads back to the same value, never in exponent form.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace pdf_engine::detail {

template <class F>
std::string shortest_fixed(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// 1.5 -> "1.5", 2.0 -> "2".
inline std::string display_f64(double v) { return shortest_fixed(v); }

// The debug form keeps a ".0" on whole numbers: 792.0 -> "792.0".
template <class F>
std::string debug_float(F v) {
    std::string s = shortest_fixed(v);
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}
inline std::string debug_f64(double v) { return debug_float(v); }
inline std::string debug_f32(float v) { return debug_float(v); }

}  // namespace pdf_engine::detail
