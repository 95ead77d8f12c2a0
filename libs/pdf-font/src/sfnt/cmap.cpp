// Character lookups in one cmap subtable. The subtable span runs from its
// format word to the end of the cmap table: declared subtable lengths are
// often wrong in embedded subsets, so only the table's end bounds the reads.
#include <algorithm>

#include "pdf_font/sfnt.hpp"
#include "read.hpp"

namespace pdf_font::sfnt {

using detail::be32_at;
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

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::optional<std::uint16_t> format4(std::span<const std::uint8_t> t, std::uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    const auto seg_x2 = u16(t, 6);
    if (!seg_x2) return std::nullopt;
    const std::size_t segs = *seg_x2 / 2;
    constexpr std::size_t ends = 14;
    const std::size_t starts = 16 + segs * 2, deltas = 16 + segs * 4, ranges = 16 + segs * 6;
    // The four segment arrays lie inside the table (checked once), so the
    // search reads them directly.
    if (segs == 0 || ranges + segs * 2 > t.size()) return std::nullopt;
    const std::uint8_t* d = t.data();
    // The first segment whose end code is at least the code (end codes
    // ascend), by a search whose steps are selects, not branches: the
    // comparisons of a binary search are what a lookup spends its time on.
    std::size_t base = 0, n = segs;
    while (n > 1) {
        const std::size_t half = n / 2;
        base = be16(d + ends + (base + half - 1) * 2) < code ? base + half : base;
        n -= half;
    }
    const std::size_t lo = base + (be16(d + ends + base * 2) < code ? 1 : 0);
    if (lo == segs) return std::nullopt;
    const std::uint16_t start = be16(d + starts + lo * 2), delta = be16(d + deltas + lo * 2),
                        range = be16(d + ranges + lo * 2);
    if (code < start) return std::nullopt;
    if (range == 0) return static_cast<std::uint16_t>(code + delta);
    const auto g = u16(t, ranges + lo * 2 + range + std::size_t{code - start} * 2);
    if (!g) return std::nullopt;
    if (*g == 0) return std::uint16_t{0};
    return static_cast<std::uint16_t>(*g + delta);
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
    // The n groups lie inside the subtable, so their fields are read
    // without a bounds check each: font-dump looks up every code up to
    // U+10FFFF in such a subtable, and at -Og the checked read was most of
    // its time.
    const std::uint8_t* d = t.data() + 16;
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (be32_at(d + mid * 12) <= code)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return std::nullopt;
    const std::uint8_t* g = d + (lo - 1) * 12;
    const std::uint32_t start = be32_at(g), end = be32_at(g + 4), glyph = be32_at(g + 8);
    if (code > end) return std::nullopt;
    const std::uint64_t id = constant ? glyph : std::uint64_t{glyph} + (code - start);
    // Glyph ids are 16-bit: a group that runs past 65535 maps nothing there.
    if (id > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(id);
}

}  // namespace

namespace detail {

bool index_format4_blocks(std::span<const std::uint8_t> t, std::array<std::uint16_t, 257>& first) {
    if (u16(t, 0) != std::optional<std::uint16_t>(4)) return false;
    const auto seg_x2 = u16(t, 6);
    if (!seg_x2) return false;
    const std::size_t segs = *seg_x2 / 2;
    // The same bounds as the plain search: the four segment arrays inside
    // the table.
    if (segs == 0 || 16 + segs * 8 > t.size()) return false;
    const std::uint8_t* d = t.data() + 14;
    // Only strictly ascending end codes make the first segment ending at or
    // after a code the same segment whichever way it is searched for.
    for (std::size_t s = 1; s < segs; ++s)
        if (be16(d + s * 2) <= be16(d + (s - 1) * 2)) return false;
    std::size_t s = 0;
    for (std::uint32_t block = 0; block <= 256; ++block) {
        while (s < segs && be16(d + s * 2) < block * 256) ++s;
        first[block] = static_cast<std::uint16_t>(s);
    }
    return true;
}

std::int32_t subtable_glyph(std::span<const std::uint8_t> subtable, std::uint32_t code) {
    const auto format = u16(subtable, 0);
    if (!format) return -1;
    std::optional<std::uint16_t> g;
    switch (*format) {
        case 0:
            g = format0(subtable, code);
            break;
        case 2:
            g = format2(subtable, code);
            break;
        case 4:
            g = format4(subtable, code);
            break;
        case 6:
            g = format6(subtable, code);
            break;
        case 10:
            g = format10(subtable, code);
            break;
        case 12:
            g = groups(subtable, code, false);
            break;
        case 13:
            g = groups(subtable, code, true);
            break;
        default:
            // 8 (mixed 16/32-bit) and 14 (variation sequences) map no plain
            // character; anything else is unknown.
            break;
    }
    return g ? std::int32_t{*g} : -1;
}

}  // namespace detail

std::optional<std::uint16_t> subtable_lookup(std::span<const std::uint8_t> subtable, std::uint32_t code) {
    const std::int32_t g = detail::subtable_glyph(subtable, code);
    if (g < 0) return std::nullopt;
    return static_cast<std::uint16_t>(g);
}

}  // namespace pdf_font::sfnt
