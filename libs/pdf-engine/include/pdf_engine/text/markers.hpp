// List markers at the start of a text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// A list marker: its length in bytes and in characters, counted from the
// first non-whitespace character, without the whitespace after it.
struct MarkerPrefix {
    std::size_t bytes = 0;
    std::size_t chars = 0;

    bool operator==(const MarkerPrefix&) const = default;
};

// The list marker that opens the text (a bullet or dash, a bracketed number
// or letters, a number or letters with ")" or "."), when text follows it.
[[nodiscard]] std::optional<MarkerPrefix> marker_prefix(std::string_view text);

// Where the text of a list item starts: x of the first inked span after the
// spans that hold the marker's characters. line holds indices into spans.
[[nodiscard]] std::optional<double> text_left_after_marker(std::span<const TextSpan> spans,
                                                           std::span<const std::size_t> line, std::size_t marker_chars);

// A span the relaxed gutter search ignores: a marker candidate, or a blank
// span no wider than its font size.
[[nodiscard]] bool is_marker_or_space(const std::unordered_set<std::size_t>& markers, std::size_t index,
                                      const TextSpan& span);

// Whether the text, trailing whitespace and punctuation removed, ends in an
// ASCII digit.
[[nodiscard]] bool ends_in_digit(std::string_view text);

}  // namespace pdf_engine::text
