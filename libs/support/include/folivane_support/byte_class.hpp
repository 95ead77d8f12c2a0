// The classes of PDF bytes, one table shared by every lexer and scanner.
// White space is NUL, tab, line feed, form feed, carriage return and space;
// the delimiters are % ( ) / < > [ ] { }. Readers that must leave NUL out
// (some filters, the line rules of the file structure) ask for that set by
// name instead of keeping a table of their own.
#pragma once

#include <array>
#include <cstdint>

namespace folivane_support::byte_class {

inline constexpr std::uint8_t WHITE = 1;
inline constexpr std::uint8_t DELIMITER = 2;
inline constexpr std::uint8_t DIGIT = 4;

inline constexpr std::array<std::uint8_t, 256> TABLE = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::uint8_t b : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[b] = WHITE;
    for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) t[static_cast<std::uint8_t>(c)] = DELIMITER;
    for (int c = '0'; c <= '9'; ++c) t[c] = DIGIT;
    return t;
}();

constexpr bool is_white_space(std::uint8_t b) { return (TABLE[b] & WHITE) != 0; }
// Tab, line feed, form feed, carriage return and space.
constexpr bool is_white_space_without_nul(std::uint8_t b) { return b != 0 && is_white_space(b); }
constexpr bool is_delimiter(std::uint8_t b) { return (TABLE[b] & DELIMITER) != 0; }
// White space or a delimiter: a byte that ends a name, number or keyword.
constexpr bool is_stop(std::uint8_t b) { return (TABLE[b] & (WHITE | DELIMITER)) != 0; }
constexpr bool is_regular(std::uint8_t b) { return !is_stop(b); }
constexpr bool is_digit(std::uint8_t b) { return (TABLE[b] & DIGIT) != 0; }

}  // namespace folivane_support::byte_class
