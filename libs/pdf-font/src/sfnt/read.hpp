// Big-endian reads that give none instead of reading past the span.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pdf_font::sfnt::detail {

inline std::optional<std::uint16_t> u16(std::span<const std::uint8_t> d, std::size_t at) {
    if (at > d.size() || d.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

inline std::optional<std::uint32_t> u32(std::span<const std::uint8_t> d, std::size_t at) {
    if (at > d.size() || d.size() - at < 4) return std::nullopt;
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}

// The glyph one cmap subtable gives a code, or -1: a plain integer, so that
// the lookups inside the reader pass no optional through a call (GCC returns
// an optional<uint16_t> through memory, a stall on every lookup).
std::int32_t subtable_glyph(std::span<const std::uint8_t> subtable, std::uint32_t code);
// For a format 4 subtable whose end codes ascend strictly: for every block of
// 256 codes (high byte h), the first segment whose end code is at least
// h * 256, and the segment count at 256. False (the index untouched) for any
// other subtable, whose lookups keep the plain search.
bool index_format4_blocks(std::span<const std::uint8_t> subtable, std::array<std::uint16_t, 257>& first);
// subtable_glyph of such a subtable through its block index: the code's
// segment is among the few its block starts at, so a short scan finds it.
// Inline, since it is the lookup nearly every character ends in.
inline std::uint16_t be16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t be32_at(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
inline std::int32_t format4_glyph_indexed(std::span<const std::uint8_t> t, const std::array<std::uint16_t, 257>& first,
                                          std::uint32_t code) {
    if (code > 0xFFFF) return -1;
    const std::uint8_t* d = t.data();
    const std::size_t segs = first[256];
    // The index was made from this subtable, so its arrays fit (segs is the
    // count the layout gave) and the scan stays within them.
    std::size_t lo = first[code >> 8];
    while (lo < segs && be16_at(d + 14 + lo * 2) < code) ++lo;
    if (lo == segs) return -1;
    const std::size_t starts = 16 + segs * 2, deltas = 16 + segs * 4, ranges = 16 + segs * 6;
    const std::uint16_t start = be16_at(d + starts + lo * 2), delta = be16_at(d + deltas + lo * 2),
                        range = be16_at(d + ranges + lo * 2);
    if (code < start) return -1;
    if (range == 0) return static_cast<std::uint16_t>(code + delta);
    const std::size_t at = ranges + lo * 2 + range + std::size_t{code - start} * 2;
    if (at > t.size() || t.size() - at < 2) return -1;
    const std::uint16_t g = be16_at(d + at);
    if (g == 0) return 0;
    return static_cast<std::uint16_t>(g + delta);
}

}  // namespace pdf_font::sfnt::detail
