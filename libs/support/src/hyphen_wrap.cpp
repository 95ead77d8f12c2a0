#include "folivane_support/hyphen_wrap.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace folivane_support::text {

bool hyphen_wraps_word(std::u32string_view line_end, std::u32string_view next_line) {
    if (line_end.size() < 4 || next_line.size() < 3 || !is_wrap_hyphen(line_end.back())) return false;
    const std::u32string_view letters = line_end.substr(line_end.size() - 4, 3);
    const bool letters_before = std::all_of(letters.begin(), letters.end(), [](char32_t c) {
        return c <= 0x10FFFF && u_isUAlphabetic(static_cast<UChar32>(c));
    });
    return letters_before &&
           std::all_of(next_line.begin(), next_line.begin() + 3, [](char32_t c) { return c >= U'a' && c <= U'z'; });
}

}  // namespace folivane_support::text
