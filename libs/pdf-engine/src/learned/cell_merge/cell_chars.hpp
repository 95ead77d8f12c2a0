// Character tests shared by the cell repairs. Every split point they find is
// an ASCII character or the en dash, so slices stay on character boundaries.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "text/char_props.hpp"

namespace pdf_engine::learned::cell_merge::detail {

namespace chars = pdf_engine::text::chars;

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
inline bool is_currency(char32_t c) {
    return c == U'$' || c == U'\u00A2' || c == U'\u00A3' || c == U'\u00A5' || c == U'\u20AC' || c == U'\u20B9';
}
inline bool is_percent(char32_t c) { return c == U'%' || c == U'\u2030'; }
inline bool is_sign(char32_t c) { return c == U'-' || c == U'+' || c == U'\u2212'; }

inline bool has_byte(std::string_view s, char b) { return s.find(b) != std::string_view::npos; }
inline bool has_any_byte(std::string_view s, std::string_view bytes) {
    return s.find_first_of(bytes) != std::string_view::npos;
}
inline bool has_digit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char b) { return b >= '0' && b <= '9'; });
}
inline std::size_t digit_count(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char b) { return b >= '0' && b <= '9'; }));
}
// Any ASCII letter other than the exponent letters E and e.
inline bool has_non_exponent_letter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char b) {
        const auto c = static_cast<char32_t>(static_cast<unsigned char>(b));
        return is_ascii_letter(c) && c != U'E' && c != U'e';
    });
}
inline bool has_ascii_letter(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char b) { return is_ascii_letter(static_cast<char32_t>(static_cast<unsigned char>(b))); });
}

// Every character passes `ok`.
template <class Pred>
bool all_chars(std::string_view s, Pred ok) {
    for (std::size_t i = 0; i < s.size();) {
        const auto d = chars::decode_at(s, i);
        if (!ok(d.c)) return false;
        i += d.len;
    }
    return true;
}

// The text without its leading characters that pass `drop`.
template <class Pred>
std::string_view drop_leading(std::string_view s, Pred drop) {
    while (!s.empty()) {
        const auto d = chars::decode_at(s, 0);
        if (!drop(d.c)) break;
        s.remove_prefix(d.len);
    }
    return s;
}
// The text without its trailing characters that pass `drop`.
template <class Pred>
std::string_view drop_trailing(std::string_view s, Pred drop) {
    while (!s.empty()) {
        const auto last = chars::last_of(s);
        if (!drop(last.c)) break;
        s = s.substr(0, last.pos);
    }
    return s;
}

inline char32_t first_char(std::string_view s) { return chars::decode_at(s, 0).c; }
inline char32_t last_char(std::string_view s) { return chars::last_of(s).c; }

// At least 3 bytes between a left and a right parenthesis: the inside,
// trimmed.
inline std::optional<std::string_view> parenthesised_inside(std::string_view t) {
    if (t.size() < 3 || t.front() != '(' || t.back() != ')') return std::nullopt;
    return chars::trim(t.substr(1, t.size() - 2));
}
inline bool has_paren(std::string_view s) { return has_any_byte(s, "()"); }

}  // namespace pdf_engine::learned::cell_merge::detail
