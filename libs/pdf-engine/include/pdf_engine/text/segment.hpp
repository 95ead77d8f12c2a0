// The plain page segmentation entry: a page's spans into text blocks in
// reading order.
#pragma once

#include <span>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// Turns a turned page upright in place (its spans' widths measured along the
// baseline) and returns the turn.
PageTurn normalise_page(std::vector<TextSpan>& spans);

// The page's text blocks in reading order, in the page's own coordinates.
[[nodiscard]] std::vector<TextBlock> group_spans_into_blocks(std::vector<TextSpan> spans,
                                                             std::span<const HorizontalRule> rules);

}  // namespace pdf_engine::text
