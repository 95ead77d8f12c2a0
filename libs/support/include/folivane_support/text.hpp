// Small text helpers every library needs: UTF-8 encoding and checking, and
// the quoted form of a string inside debug texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folivane_support::text {

// Appends the UTF-8 form of a code point (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t c);

// Takes one character off the front of `rest` (which must not be empty).
// A byte that does not start a well-formed sequence (overlong, surrogate,
// above U+10FFFF, cut short) gives none and only that byte is taken.
std::optional<char32_t> next_utf8(std::string_view& rest);

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The text in double quotes with quotes, backslashes and control characters
// escaped as derived debug output writes a string ("a\"b\n", "\0", "\u{1f}").
std::string debug_quoted(std::string_view text);

}  // namespace folivane_support::text
