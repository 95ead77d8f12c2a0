// Folding of ligature presentation forms (U+FB00 fi and friends) into their
// letters. Search and export expect letters; fonts often map a ligature
// glyph to one presentation-form character instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::ligatures {

// The letters a presentation form stands for; none for any other character.
std::optional<std::string_view> replacement(char32_t c);

// Whether the text holds a character that `fold` replaces.
bool has_ligature(std::string_view text);

// The text with every ligature replaced by its letters. Without ligatures
// the text comes back as it is (callers that care can test has_ligature
// first to avoid the copy).
std::string fold(std::string_view text);

// Folds the span's text in place and keeps its per-character arrays
// (char_bounds, ink_bounds, advances, bounds_sources) in step: a ligature's
// box is split evenly among its letters. Empty arrays stay empty.
void fold_span(text::TextSpan& span);

// For the characters of a text and an array of `entries` entries: the entry
// each character owns. White space gets none while fewer entries than
// characters remain (inserted word spaces have no box); once the entries run
// out every further character shares the last one.
std::vector<std::optional<std::size_t>> align_chars_to_glyphs(const std::vector<char32_t>& chars, std::size_t entries);

// Appends the boxes of character `index` (which becomes `letters`
// characters) to `out`: its own box split evenly, or, for a character
// without an entry, a box bridging its neighbours' boxes.
void push_char_boxes(std::vector<text::Box>& out, const std::vector<text::Box>& boxes,
                     const std::vector<std::optional<std::size_t>>& mapping, std::size_t index, std::size_t letters,
                     const text::Box& span_box);

}  // namespace pdf_engine::ligatures
