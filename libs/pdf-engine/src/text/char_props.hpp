// Character-level helpers of the text heuristics: UTF-8 decoding that never
// fails (a malformed byte reads as U+FFFD, one byte long) and the Unicode
// properties the heuristics test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_engine::text::chars {

struct Decoded {
    char32_t c = 0;
    std::size_t len = 1;  // bytes taken from the input, at least 1
};

// The character starting at byte `pos` (pos < text.size()).
Decoded decode_at(std::string_view text, std::size_t pos);

// The characters of a text, in order.
std::vector<char32_t> decode(std::string_view text);

// Number of characters (Unicode scalar values) of a text.
std::size_t count(std::string_view text);

// The last character of a non-empty text, and the byte position it starts at.
struct Last {
    char32_t c = 0;
    std::size_t pos = 0;
};
Last last_of(std::string_view text);

std::string encode(const std::vector<char32_t>& cs);
void append(std::string& out, char32_t c);

bool is_whitespace(char32_t c);    // White_Space
bool is_alphabetic(char32_t c);    // Alphabetic
bool is_uppercase(char32_t c);     // Uppercase
bool is_lowercase(char32_t c);     // Lowercase
bool is_numeric(char32_t c);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t c);  // alphabetic or numeric

// A closing quote or bracket, which may stand after a sentence's full stop.
inline bool is_closer(char32_t c) {
    return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == 0x00BB || c == 0x2019 || c == 0x201D;
}

// The text without Unicode white space at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The pieces of a text between runs of white space; empty pieces never count.
std::vector<std::string_view> words(std::string_view text);

}  // namespace pdf_engine::text::chars
