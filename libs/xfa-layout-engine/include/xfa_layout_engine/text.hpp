// Text measuring without font files: the size of a text laid out without
// wrapping, and a greedy word wrap. Both are pure: the layout calls them
// again and again for one node and relies on the same lines each time.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xfa_layout_engine/types.hpp"

namespace xfa_layout_engine::text {

using types::FontMetrics;

struct TextLayout {
    std::vector<std::string> lines;
    // One per line: true for the first line of a hard line (and an empty
    // line), false for a line made by wrapping.
    std::vector<bool> paragraph_starts;
    // Of the widest line; 0 without lines.
    double width = 0;
    double height = 0;
    friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// (width, height) of the text's lines split at every line feed (a final
// line feed makes a last empty line); (0, 0) for the empty text.
std::pair<double, double> measure_text(std::string_view text, const FontMetrics& metrics);

// Greedy wrap of each hard line's words (runs of non-white-space) into lines
// no wider than `max_width` (the first line of a paragraph `indent`
// narrower); a word is never broken, so one wider than the line stands
// alone. The height counts `line_height` per line when `use_line_height` is
// set, else the metrics' line height.
TextLayout wrap_text(std::string_view text, const FontMetrics& metrics, bool use_line_height, double max_width,
                     double indent, double line_height);

}  // namespace xfa_layout_engine::text
