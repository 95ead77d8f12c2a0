// The recursive XY cut of a page and its horizontal cut.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"
#include "pdf_engine/text/vertical_cut.hpp"

namespace pdf_engine::text {

// Cuts the region recursively; one group of blocks per leaf region, in
// reading order.
[[nodiscard]] std::vector<std::vector<TextBlock>> xy_cut_recursive(std::vector<TextSpan> spans, std::size_t depth,
                                                                   const PageStats& stats,
                                                                   std::span<const HorizontalRule> rules);

// The pieces of the region, in reading order, when the first cut the XY cut
// makes in it runs across it (a horizontal gap, lines between column
// sections); none when that cut runs down a gutter or there is none.
[[nodiscard]] std::optional<std::vector<std::vector<TextSpan>>> first_cut_across(std::span<const TextSpan> spans,
                                                                                 const PageStats& stats,
                                                                                 std::span<const HorizontalRule> rules);

// Splits the region at its widest gap between lines, unless the gap runs
// through a table grid; pieces are upper then lower.
[[nodiscard]] std::optional<Cut> try_horizontal_cut(std::span<const TextSpan> spans, const PageStats& stats);

}  // namespace pdf_engine::text
