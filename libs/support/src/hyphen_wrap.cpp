#include "folivane_support/hyphen_wrap.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace folivane_support::text {

namespace {

bool is_letter(char32_t c) { return c <= 0x10FFFF && u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_upper(char32_t c) { return c <= 0x10FFFF && u_isUUppercase(static_cast<UChar32>(c)); }

// Two-letter words that stand before a hyphen in a compound far more often
// than they start a word broken at a line's end ("to-" then "date", "by-"
// then "character", "of-" then "variance").
bool compound_head(char32_t a, char32_t b) {
    constexpr std::array<std::u32string_view, 5> heads{U"by", U"if", U"is", U"of", U"to"};
    const char32_t lower[2] = {a | 0x20, b | 0x20};
    return (a < 0x80 && b < 0x80) &&
           std::find(heads.begin(), heads.end(), std::u32string_view(lower, 2)) != heads.end();
}

}  // namespace

bool hyphen_wraps_word(std::u32string_view line_end, std::u32string_view next_line) {
    if (line_end.size() < 3 || next_line.size() < 3 || !is_wrap_hyphen(line_end.back())) return false;
    if (!std::all_of(next_line.begin(), next_line.begin() + 3, [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return false;
    const std::size_t hyphen = line_end.size() - 1;
    if (!is_letter(line_end[hyphen - 1]) || !is_letter(line_end[hyphen - 2])) return false;
    if (hyphen >= 3 && is_letter(line_end[hyphen - 3])) return true;
    // Two letters alone before the hyphen: a word's start, not a number's
    // ending ("3rd-" then "party"), nor an abbreviation in capitals ("OS-"
    // then "dependent"), nor a word that heads a compound.
    const char32_t a = line_end[hyphen - 2];
    const char32_t b = line_end[hyphen - 1];
    if (hyphen >= 3 && line_end[hyphen - 3] <= 0x10FFFF && u_isdigit(static_cast<UChar32>(line_end[hyphen - 3])))
        return false;
    return !(is_upper(a) && is_upper(b)) && !compound_head(a, b);
}

}  // namespace folivane_support::text
