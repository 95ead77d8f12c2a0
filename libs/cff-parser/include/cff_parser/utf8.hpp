// UTF-8 validation for names read from font data.
#pragma once

#include <cstdint>
#include <string_view>

namespace cff_parser::utf8 {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
constexpr bool is_valid(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        // These bounds apply to the second byte only; any later byte is held to the plain
        // continuation range 0x80 to 0xBF.
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they end in the final else,
        // together with stray continuation bytes and 0xF5 upwards.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            // E0 80 80 would be an overlong form and ED A0 80 a surrogate; both are refused by
            // these second-byte limits.
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Keeps the reads below inside the view.
        if (n - i < len) return false;
        const auto b1 = static_cast<std::uint8_t>(text[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace cff_parser::utf8
