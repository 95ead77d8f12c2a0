// The rows the caption model reads: a line's row and how near the page's
// figures lie to it. The line network reads the same four figure values.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "learned/heading_lines.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::learned::captions {

using CaptionRow = std::array<double, 109>;

// Distance to the nearest figure in line sizes; a figure overlapping the
// line horizontally whose lower edge lies 0 to 3 sizes above the line's top;
// one whose upper edge lies 0 to 3 sizes below its bottom; a figure touching
// the line. NaN, 0, 0, 0 with no figure.
[[nodiscard]] std::array<double, 4> figure_proximity(const blocks::Box& line, double size,
                                                     std::span<const text::Box> figures);

// One list per block: a row for each of the block's first min(rows, boxes)
// lines.
[[nodiscard]] std::vector<std::vector<CaptionRow>> page_caption_rows_on_rows(
    std::span<const std::vector<heading_lines::LineRow>> rows, std::span<const BlockVectors> vectors,
    std::span<const text::Box> figures);

}  // namespace pdf_engine::learned::captions
