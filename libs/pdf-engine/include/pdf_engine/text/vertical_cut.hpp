// The column split of the recursive XY cut.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// A region split into pieces (in reading order) and the gap it was cut along.
struct Cut {
    std::vector<std::vector<TextSpan>> pieces;
    double gap = 0.0;
};

// Splits the spans along a vertical gutter into [header,] left, right
// [, footer] [, margin column] groups, with the gutter's width; none when the
// region must not be cut vertically. The header holds bands left out of the
// search above a column of line numbers or a lone short line at the top, the
// footer a lone short line at the bottom.
[[nodiscard]] std::optional<Cut> try_vertical_cut(std::span<const TextSpan> spans,
                                                  std::span<const HorizontalRule> rules, double median_font_size);

}  // namespace pdf_engine::text
