// Small TrueType programs for the cmap tests: a table directory over given
// tables, cmap tables of given subtables, and an installed face with some
// of its tables replaced.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pdf_font/sfnt.hpp"

namespace sfnt_build {

inline void put16(std::string& s, unsigned v) { s += char((v >> 8) & 0xFF), s += char(v & 0xFF); }
inline void put32(std::string& s, unsigned v) { put16(s, v >> 16), put16(s, v & 0xFFFF); }
inline unsigned get16(const std::string& s, std::size_t at) {
    return (unsigned(std::uint8_t(s[at])) << 8) | std::uint8_t(s[at + 1]);
}
inline unsigned get32(const std::string& s, std::size_t at) { return (get16(s, at) << 16) | get16(s, at + 2); }

// Tables in the order given, each on a 4-byte boundary; checksums left 0.
inline std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::string out;
    put32(out, 0x00010000), put16(out, unsigned(tables.size())), put16(out, 0), put16(out, 0), put16(out, 0);
    std::size_t at = 12 + 16 * tables.size();
    std::string body;
    for (const auto& [tag, bytes] : tables) {
        while ((at + body.size()) % 4) body += '\0';
        out += tag;
        put32(out, 0), put32(out, unsigned(at + body.size())), put32(out, unsigned(bytes.size()));
        body += bytes;
    }
    return out + body;
}

// A cmap of (platform, encoding, subtable index) records over the subtables
// given, laid out in their order; records may share a subtable.
inline std::string cmap(const std::vector<std::tuple<unsigned, unsigned, std::size_t>>& records,
                        const std::vector<std::string>& subtables) {
    std::string out;
    put16(out, 0), put16(out, unsigned(records.size()));
    std::vector<unsigned> offsets;
    std::size_t at = 4 + 8 * records.size();
    for (const std::string& s : subtables) offsets.push_back(unsigned(at)), at += s.size();
    for (const auto& [p, e, i] : records) put16(out, p), put16(out, e), put32(out, offsets[i]);
    for (const std::string& s : subtables) out += s;
    return out;
}

inline std::string format0(const std::map<unsigned, unsigned>& pairs) {
    std::string out;
    put16(out, 0), put16(out, 262), put16(out, 0);
    std::string glyphs(256, '\0');
    for (const auto& [c, g] : pairs) glyphs[c] = char(g);
    return out + glyphs;
}

// One segment per code, then the closing one.
inline std::string format4(const std::map<unsigned, unsigned>& pairs) {
    const unsigned segs = unsigned(pairs.size()) + 1;
    std::string out;
    put16(out, 4), put16(out, 16 + 8 * segs), put16(out, 0), put16(out, 2 * segs);
    put16(out, 0), put16(out, 0), put16(out, 0);
    for (const auto& [c, g] : pairs) put16(out, c);
    put16(out, 0xFFFF), put16(out, 0);
    for (const auto& [c, g] : pairs) put16(out, c);
    put16(out, 0xFFFF);
    for (const auto& [c, g] : pairs) put16(out, (g - c) & 0xFFFF);
    put16(out, 1);
    for (unsigned i = 0; i < segs; ++i) put16(out, 0);
    return out;
}

// The program rebuilt with some tables replaced (others copied).
inline std::string with_tables(const std::string& program, const std::map<std::string, std::string>& replaced) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(program.data()), program.size());
    std::vector<std::pair<std::string, std::string>> tables;
    for (const auto& r : pdf_font::sfnt::table_records(bytes)) {
        std::string tag;
        for (int shift = 24; shift >= 0; shift -= 8) tag += char((r.tag >> shift) & 0xFF);
        const auto it = replaced.find(tag);
        tables.emplace_back(tag, it != replaced.end() ? it->second : program.substr(r.offset, r.length));
    }
    return sfnt(tables);
}

}  // namespace sfnt_build
