// A word broken at the end of a line with a hyphen ("compati-" then
// "bility"), which a reader reads, and a search finds, as one word. The
// viewer's search and the search redaction both ask this, so a word the
// viewer finds is the word a redaction takes.
#pragma once

#include <string_view>

namespace folivane_support::text {

// The hyphens a line can end with inside a word: the hyphen-minus, the soft
// hyphen and U+2010 HYPHEN.
constexpr bool is_wrap_hyphen(char32_t c) { return c == U'-' || c == U'\u00AD' || c == U'\u2010'; }

// Whether a line ending in `line_end` (its last character a hyphen) and a
// next line starting with `next_line` hold one word broken at that hyphen:
// the next line goes on with three lower-case letters a to z, and before the
// hyphen stand three letters ("colli-" then "sions") or a word's first two
// ("an-" then "notated", "de-" then "fined", as TeX breaks words). A hyphen
// after a digit ("2024-") or before a capital or a digit ("Jean-" then
// "Paul", "pages 10-" then "12") stays, as do a dash after one letter
// ("x-" then "axis"), after two capitals ("OS-" then "dependent") and after
// the two-letter words that head compounds ("to-" then "date"). `line_end`
// is the hyphen with the three characters before it, or with two at the
// very start of the text. The caller has judged that the two really are
// lines, one after the other.
bool hyphen_wraps_word(std::u32string_view line_end, std::u32string_view next_line);

}  // namespace folivane_support::text
