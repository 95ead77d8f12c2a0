// The lexical core of the content scanners: byte classes, the skips of
// strings, comments and hexadecimal strings, and the tokenizer walk that
// `tokenize_pdf_content` stores and the walks that only look (the names a
// content draws) share. Library-internal.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_syntax/bytes.hpp"

namespace pdf_compliance::check::content_lexer {

// Byte classes, one table for every scan here.
enum : std::uint8_t { WS = 1, DELIM = 2, NUMERIC_DELIM = 4 };

inline constexpr std::array<std::uint8_t, 256> CLASSES = [] {
    std::array<std::uint8_t, 256> table{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' '}) table[c] = WS | DELIM | NUMERIC_DELIM;
    for (const unsigned char c : {'(', ')', '/', '<', '>', '[', ']', '{', '}'}) table[c] = DELIM | NUMERIC_DELIM;
    table[static_cast<unsigned char>('%')] = DELIM;
    return table;
}();

constexpr bool is_ws(std::uint8_t c) { return (CLASSES[c] & WS) != 0; }
constexpr bool is_delim(std::uint8_t c) { return (CLASSES[c] & DELIM) != 0; }
constexpr bool is_numeric_delim(std::uint8_t c) { return (CLASSES[c] & NUMERIC_DELIM) != 0; }

// Whether any byte of the eight in `word` is `byte`.
constexpr std::uint64_t holds_byte(std::uint64_t word, std::uint8_t byte) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ONES * byte);
    return (x - ONES) & ~x & (ONES << 7);
}

// The position of the ")" that closes the literal string opening at `open`
// (depth counting of parentheses, a backslash taking the byte after it), or
// the end when none does. Eight bytes at a time where none of them is a
// parenthesis or a backslash, and runs of "(" eight at a time, so that a
// long string or a hostile run of openings costs a compare per word.
inline std::size_t literal_string_close(pdf_syntax::Bytes s, std::size_t open) {
    constexpr std::uint64_t OPENINGS = 0x2828282828282828ull;
    const std::size_t n = s.size();
    const std::uint8_t* data = s.data();
    std::size_t i = open + 1;
    std::uint64_t depth = 1;
    while (i < n) {
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word == OPENINGS) {
                depth += 8;
                i += 8;
                continue;
            }
            const std::uint64_t special = holds_byte(word, '(') | holds_byte(word, ')') | holds_byte(word, '\\');
            if (special != 0) {
                // The lowest flagged byte is a true match (a false one only
                // ever lies above it): go straight to it.
                if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(special) / 8;
                break;
            }
            i += 8;
        }
        if (i >= n) break;
        const std::uint8_t c = data[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i;
        }
        ++i;
    }
    return n;
}

// The position after the literal string that opens at `open`, or the end.
inline std::size_t skip_literal_string(pdf_syntax::Bytes s, std::size_t open) {
    const std::size_t close = literal_string_close(s, open);
    return close < s.size() ? close + 1 : s.size();
}

// The position of the next CR or LF at or after `i`, or the end.
inline std::size_t line_end(pdf_syntax::Bytes s, std::size_t i) {
    const std::size_t n = s.size();
    while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
    return i;
}

// The position after the first ">" at or after `i`, or the end.
inline std::size_t past_gt(pdf_syntax::Bytes s, std::size_t i) {
    const void* gt = i < s.size() ? std::memchr(s.data() + i, '>', s.size() - i) : nullptr;
    return gt ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(gt) - s.data()) + 1 : s.size();
}

inline bool is_id(pdf_syntax::Bytes s, std::size_t start, std::size_t end) {
    return end - start == 2 && s[start] == 'I' && s[start + 1] == 'D';
}

// Hands `sink(start, end)` each token of `s` in order, as
// `tokenize_pdf_content` describes them: after a token "ID" the image data
// is skipped and its "EI", when one ends it, is the next token.
template <class Sink>
void lex_content(pdf_syntax::Bytes s, Sink&& sink) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (is_ws(c)) {
            ++i;
        } else if (c == '%') {
            i = line_end(s, i);
        } else if (c == ')' || c == '[' || c == ']' || c == '{' || c == '}') {
            sink(i, i + 1);
            ++i;
        } else if (c == '/') {
            std::size_t j = i + 1;
            while (j < n && !is_delim(s[j])) ++j;
            sink(i, j);
            i = j;
        } else if (c == '(') {
            const std::size_t j = skip_literal_string(s, i);
            sink(i, j);
            i = j;
        } else if (c == '<') {
            const std::size_t j = (i + 1 < n && s[i + 1] == '<') ? i + 2 : past_gt(s, i + 1);
            sink(i, j);
            i = j;
        } else if (c == '>') {
            const std::size_t j = (i + 1 < n && s[i + 1] == '>') ? i + 2 : i + 1;
            sink(i, j);
            i = j;
        } else {
            std::size_t j = i + 1;
            while (j < n && !is_delim(s[j])) ++j;
            sink(i, j);
            if (is_id(s, i, j)) {
                const InlineImageEnd end = inline_image_data_end(s, j);
                if (end.found) sink(end.resume - 2, end.resume);
                j = end.resume;
            }
            i = j;
        }
    }
}

}  // namespace pdf_compliance::check::content_lexer
