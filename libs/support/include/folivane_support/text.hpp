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

// The bytes as UTF-8 text, each maximal ill-formed piece replaced by one
// U+FFFD (a piece ends at the first byte that cannot continue it), as the
// Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes);

// Unicode White_Space: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trimming as every XFA reader does it: Unicode White_Space at the ends of
// UTF-8 text (bytes that are not well-formed UTF-8 are never white space).
std::string_view trim_unicode_ws(std::string_view text);
std::string_view trim_start_unicode_ws(std::string_view text);
std::string_view trim_end_unicode_ws(std::string_view text);

// ASCII case only: A to Z become a to z, every other byte (those from 0x80
// included) stays, whatever the locale; names and keywords compare this way.
std::string ascii_lower(std::string_view text);
bool ascii_eq_ignore_case(std::string_view a, std::string_view b);

// The text in double quotes with quotes, backslashes and control characters
// escaped as derived debug output writes a string ("a\"b\n", "\0", "\u{1f}").
std::string debug_quoted(std::string_view text);

}  // namespace folivane_support::text
