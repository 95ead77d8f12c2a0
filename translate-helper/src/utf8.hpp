// The little UTF-8 the helper needs of its own (it links nothing of the
// application): decoding one character and checking a whole text.
#pragma once

#include <optional>
#include <string_view>

namespace folivane_translate::utf8 {

// Takes one character off the front of `rest` (not empty). A byte that does
// not start a well-formed sequence (overlong, surrogate, above U+10FFFF, cut
// short) gives none, and only that byte is taken.
inline std::optional<char32_t> next(std::string_view& rest) noexcept {
    const auto lead = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    if (lead < 0x80) return lead;
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (rest.size() < extra) return std::nullopt;
    for (std::size_t i = 0; i < extra; ++i) {
        const auto b = static_cast<unsigned char>(rest[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    rest.remove_prefix(extra);
    return c;
}

inline bool is_valid(std::string_view text) noexcept {
    while (!text.empty()) {
        if (!next(text)) return false;
    }
    return true;
}

}  // namespace folivane_translate::utf8
