// Small TrueType programs for the font readers' tests: big-endian writers,
// a table directory over the given tables in order, and a maxp table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pdfa_fonts_test {

using Buf = std::vector<std::uint8_t>;

inline void put16(Buf& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put32(Buf& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// A program of the given tables in that order, each record pointing at its
// table; `override_count` writes another numTables.
inline Buf sfnt(const std::vector<std::pair<std::string, Buf>>& tables, int override_count = -1) {
    Buf out;
    put32(out, 0x00010000);
    put16(out, override_count >= 0 ? std::uint32_t(override_count) : std::uint32_t(tables.size()));
    put16(out, 0), put16(out, 0), put16(out, 0);
    std::size_t at = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        for (char c : tag) out.push_back(std::uint8_t(c));
        put32(out, 0), put32(out, std::uint32_t(at)), put32(out, std::uint32_t(data.size()));
        at += data.size();
    }
    for (const auto& [tag, data] : tables) out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Buf maxp(std::uint16_t glyphs) {
    Buf b;
    put32(b, 0x00005000), put16(b, glyphs);
    return b;
}

}  // namespace pdfa_fonts_test
