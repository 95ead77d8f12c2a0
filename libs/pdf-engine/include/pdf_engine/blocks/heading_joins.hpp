// Headings the paragraph builder left in pieces: a heading wrapped over
// several blocks, and a short subtitle set tight under its heading.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::blocks {

// Appends to a heading the short, aligned lines set tight under it.
void join_heading_subtitles(std::vector<Block>& blocks);

// Joins consecutive blocks of one heading (same size and style, aligned,
// tight), at most three blocks to a heading.
void join_heading_lines(std::vector<Block>& blocks);

// Median of the spans' font sizes, one value per span (the mean of the two
// middle ones for an even count); 0 without spans.
[[nodiscard]] double median_span_size(std::span<const TextSpan> spans);

// The text opens with a number ("12)", "3."), a lower-case letter ("a) "),
// or a bullet or dash followed by white space; one "(" before it is skipped.
[[nodiscard]] bool opens_with_a_list_marker(std::string_view text);

// The text, trailing white space removed, ends with "!", ".", ":", ";" or "?".
[[nodiscard]] bool ends_like_a_sentence_or_a_label(std::string_view text);

}  // namespace pdf_engine::blocks
