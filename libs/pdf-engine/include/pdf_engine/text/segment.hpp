// The plain page segmentation entry: a page's spans into text blocks in
// reading order.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// Turns a turned page upright in place (its spans' widths measured along the
// baseline) and returns the turn.
PageTurn normalise_page(std::vector<TextSpan>& spans);

// Turns an upright page drawn at a slant (most of its text running one way
// more than ten degrees off every axis) level in place, its spans' widths
// measured along their baselines, and returns that way: the rotation that
// turns its results back. None, and the spans untouched, for any other page.
std::optional<Vec2> level_slanted_page(std::vector<TextSpan>& spans);

// The page's text blocks in reading order, in the page's own coordinates.
[[nodiscard]] std::vector<TextBlock> group_spans_into_blocks(std::vector<TextSpan> spans,
                                                             std::span<const HorizontalRule> rules);

}  // namespace pdf_engine::text
