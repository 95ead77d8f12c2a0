// The text of a group of spans: gaps measured along the baseline decide
// between nothing, one space or a replacement text; a word two overlapping
// spans both carry is written once; letter-spaced capitals close up; and the
// result is brought into logical order. TextBlock::text,
// TextBlock::text_with_cell_path_words and TextBlock::visual_text_with are
// defined with these.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pdf_engine/text/letter_spacing.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// Whether a line ending in `left` and a next line starting with `right` form
// a word broken by a hyphen-minus, by the rule the viewer's search reads such
// words with (folivane_support::text::hyphen_wraps_word): `left` ends with
// "-" after three letters and `right` starts with three letters a–z.
[[nodiscard]] bool is_hyphen_wrap_candidate(std::string_view left, std::string_view right);

// The text a TextBlock of these spans gives (TextBlock::text with
// `cell_path_words` off), read in place: a caller with a run of some list's
// spans need not copy them into a block first.
[[nodiscard]] std::string logical_text_of(std::span<const TextSpan> spans, bool cell_path_words);

}  // namespace pdf_engine::text
