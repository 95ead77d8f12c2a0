// Spans for the page segmentation tests.
#pragma once

#include <string>

#include "pdf_engine/text/span.hpp"

namespace layout_fixtures {

using pdf_engine::text::TextSpan;

// Number of UTF-8 characters.
inline std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// An upright span with one box per character, 0.5 × size per character
// unless a width is given.
inline TextSpan span(std::string text, double x, double y, double size = 10.0, double width = -1.0) {
    TextSpan s;
    const auto n = chars(text);
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.font_size = size;
    s.height = size;
    s.width = width >= 0.0 ? width : 0.5 * size * static_cast<double>(n);
    const double cw = n > 0 ? s.width / static_cast<double>(n) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = x + cw * static_cast<double>(i);
        s.char_bounds.push_back({x0, y - 0.2 * size, x0 + cw, y + 0.8 * size});
    }
    return s;
}

}  // namespace layout_fixtures
