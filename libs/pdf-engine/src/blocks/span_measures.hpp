// Span measures and NaN-aware folds shared by the block builder's sources.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks::detail {

inline constexpr double INF = std::numeric_limits<double>::infinity();

// Folds in which a NaN never wins.
inline double fold_min(double acc, double v) { return std::isnan(v) ? acc : std::min(acc, v); }
inline double fold_max(double acc, double v) { return std::isnan(v) ? acc : std::max(acc, v); }

// x + width, or half the font size per character (white space included) when
// no width was measured.
inline double right_edge(const pdf_engine::text::TextSpan& s) {
    return s.width > 0.0 ? s.x + s.width
                         : s.x + s.font_size * 0.5 * static_cast<double>(pdf_engine::text::span_char_count(s));
}

// The span's vertical extent from its character boxes, or 0.2 below and 0.8
// above the baseline (in font sizes) when the boxes give nothing usable.
struct Tall {
    double bottom;
    double top;
};
inline Tall tall_box(const pdf_engine::text::TextSpan& s) {
    double bottom = INF, top = -INF;
    for (const auto& b : s.char_bounds) {
        bottom = fold_min(bottom, b[1]);
        top = fold_max(top, b[3]);
    }
    if (!std::isfinite(bottom) || !std::isfinite(top) || top <= bottom)
        return {s.y - 0.2 * s.font_size, s.y + 0.8 * s.font_size};
    return {bottom, top};
}

// Upper median (element n / 2 of the ascending list) of values without NaN;
// the list must not be empty.
inline double upper_median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace pdf_engine::blocks::detail
