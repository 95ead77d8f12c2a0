// Character lookups in one cmap subtable. The subtable span runs from its
// format word to the end of the cmap table: declared subtable lengths are
// often wrong in embedded subsets, so only the table's end bounds the reads.
#include <algorithm>

#include "pdf_font/sfnt.hpp"
#include "read.hpp"

namespace pdf_font::sfnt {

using detail::u16;
using detail::u32;

namespace {

std::optional<std::uint16_t> format0(std::span<const std::uint8_t> t, std::uint32_t code) {
    if (code > 0xFF || 6 + std::size_t{code} >= t.size()) return std::nullopt;
    return t[6 + code];
}

// High-byte mapping through subheaders (CJK double-byte encodings). A byte
// whose subHeaderKey is 0 is a single-byte code read through subheader 0;
// any other is the first byte of a two-byte code.
std::optional<std::uint16_t> format2(std::span<const std::uint8_t> t, std::uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    const std::uint32_t high = code >> 8, low = code & 0xFF;
    const auto key = u16(t, 6 + std::size_t{high == 0 ? low : high} * 2);
    if (!key || (high == 0) != (*key == 0)) return std::nullopt;
    const std::uint32_t byte = low;
    const std::size_t sub = 6 + 512 + std::size_t{*key} / 8 * 8;
    const auto first = u16(t, sub), count = u16(t, sub + 2), delta = u16(t, sub + 4), range = u16(t, sub + 6);
    if (!first || !count || !delta || !range) return std::nullopt;
    if (byte < *first || byte - *first >= *count) return std::nullopt;
    // idRangeOffset counts from the position of the idRangeOffset word itself.
    const auto g = u16(t, sub + 6 + *range + std::size_t{byte - *first} * 2);
    if (!g) return std::nullopt;
    if (*g == 0) return std::uint16_t{0};
    return static_cast<std::uint16_t>(*g + *delta);
}

std::optional<std::uint16_t> format4(std::span<const std::uint8_t> t, std::uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    const auto seg_x2 = u16(t, 6);
    if (!seg_x2) return std::nullopt;
    const std::size_t segs = *seg_x2 / 2;
    constexpr std::size_t ends = 14;
    const std::size_t starts = 16 + segs * 2, deltas = 16 + segs * 4, ranges = 16 + segs * 6;
    // The first segment whose end code is at least the code (end codes ascend).
    std::size_t lo = 0, hi = segs;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto end = u16(t, ends + mid * 2);
        if (!end) return std::nullopt;
        if (*end < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == segs) return std::nullopt;
    const auto start = u16(t, starts + lo * 2), delta = u16(t, deltas + lo * 2), range = u16(t, ranges + lo * 2);
    if (!start || !delta || !range || code < *start) return std::nullopt;
    if (*range == 0) return static_cast<std::uint16_t>(code + *delta);
    const auto g = u16(t, ranges + lo * 2 + *range + std::size_t{code - *start} * 2);
    if (!g) return std::nullopt;
    if (*g == 0) return std::uint16_t{0};
    return static_cast<std::uint16_t>(*g + *delta);
}

std::optional<std::uint16_t> format6(std::span<const std::uint8_t> t, std::uint32_t code) {
    const auto first = u16(t, 6), count = u16(t, 8);
    if (!first || !count || code < *first || code - *first >= *count) return std::nullopt;
    return u16(t, 10 + std::size_t{code - *first} * 2);
}

std::optional<std::uint16_t> format10(std::span<const std::uint8_t> t, std::uint32_t code) {
    const auto first = u32(t, 12), count = u32(t, 16);
    if (!first || !count || code < *first || code - *first >= *count) return std::nullopt;
    return u16(t, 20 + std::size_t{code - *first} * 2);
}

// Segmented coverage (12) and many-to-one ranges (13): groups of start, end
// and glyph, ascending by start.
std::optional<std::uint16_t> groups(std::span<const std::uint8_t> t, std::uint32_t code, bool constant) {
    const auto declared = u32(t, 12);
    if (!declared || t.size() < 16) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(*declared, (t.size() - 16) / 12);
    // The last group whose start code is at most the code.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (*u32(t, 16 + mid * 12) <= code)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return std::nullopt;
    const std::size_t g = 16 + (lo - 1) * 12;
    const std::uint32_t start = *u32(t, g), end = *u32(t, g + 4), glyph = *u32(t, g + 8);
    if (code > end) return std::nullopt;
    const std::uint64_t id = constant ? glyph : std::uint64_t{glyph} + (code - start);
    // Glyph ids are 16-bit: a group that runs past 65535 maps nothing there.
    if (id > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(id);
}

}  // namespace

std::optional<std::uint16_t> subtable_lookup(std::span<const std::uint8_t> subtable, std::uint32_t code) {
    const auto format = u16(subtable, 0);
    if (!format) return std::nullopt;
    switch (*format) {
        case 0:
            return format0(subtable, code);
        case 2:
            return format2(subtable, code);
        case 4:
            return format4(subtable, code);
        case 6:
            return format6(subtable, code);
        case 10:
            return format10(subtable, code);
        case 12:
            return groups(subtable, code, false);
        case 13:
            return groups(subtable, code, true);
        default:
            // 8 (mixed 16/32-bit) and 14 (variation sequences) map no plain
            // character; anything else is unknown.
            return std::nullopt;
    }
}

}  // namespace pdf_font::sfnt
