// A minimal TrueType writer for font tests: square glyphs, chosen advances,
// cmap subtables of formats 0, 4 and 12, an optional post table (version 2
// with names, 3, or any version number) and collections of such faces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace font_test {

// Platform 3 with encoding 1 is the Windows Unicode subtable for 16-bit characters.
struct CmapTable {
    std::uint16_t platform = 3;
    std::uint16_t encoding = 1;
    // 0 (byte codes), 4 (16-bit codes) or 12 (32-bit codes).
    std::uint16_t format = 4;
    // Code to glyph id. The ordered map matters: formats 4 and 12 need their segments and groups
    // in ascending order of code, and the writer just walks the map.
    std::map<std::uint32_t, std::uint16_t> map;
};

struct TtfSpec {
    std::uint16_t units_per_em = 1000;
    // One advance per glyph; glyph 0 is empty, others are squares whose
    // width is glyph id × 10 units.
    std::vector<std::uint16_t> advances = {500, 600, 700};
    std::vector<CmapTable> cmaps;
    // post version (0x00020000 writes `glyph_names`); none: no post table.
    std::optional<std::uint32_t> post_version;
    // May be shorter than the glyph list: glyphs without a name refer to ".notdef". Names beyond
    // the glyph count are not written.
    std::vector<std::string> glyph_names;
    std::int16_t ascender = 800;
    std::int16_t descender = -200;
};

// Appends big-endian numbers, the byte order of TrueType files. Values wider than the field lose
// their high bits: u8 keeps the low eight, which is why u16 can pass v on unmasked.
class Writer {
public:
    void u8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void bytes(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    // Counts from the start of this writer's own output, so the padding aligns the file only if
    // that output is placed at a multiple of four.
    void pad4() {
        while (out.size() % 4 != 0) u8(0);
    }
    std::vector<std::uint8_t> out;
};

inline std::vector<std::uint8_t> cmap_subtable(const CmapTable& t) {
    Writer w;
    if (t.format == 0) {
        w.u16(0);
        // 6 header bytes and 256 glyph bytes. Codes above 255 are not written, and glyph ids are
        // cut to one byte.
        w.u16(262);
        w.u16(0);
        for (std::uint32_t c = 0; c < 256; ++c) {
            auto it = t.map.find(c);
            w.u8(it == t.map.end() ? 0 : it->second);
        }
    } else if (t.format == 4) {
        // One segment per code, then the closing 0xFFFF segment.
        const std::uint16_t segs = static_cast<std::uint16_t>(t.map.size() + 1);
        w.u16(4);
        // 14 header bytes, 2 of padding and four 2-byte arrays: two mapped codes make three
        // segments and 16 + 24 = 40 bytes. Codes have to stay below 0xFFFF, which the closing
        // segment takes.
        w.u16(16 + 8u * segs);
        w.u16(0);
        w.u16(segs * 2u);
        w.u16(2);
        w.u16(0);
        w.u16(0);
        for (const auto& [c, g] : t.map) w.u16(c);
        w.u16(0xFFFF);
        w.u16(0);
        // The start codes repeat the end codes, since a segment covers a single code.
        for (const auto& [c, g] : t.map) w.u16(c);
        w.u16(0xFFFF);
        // The reader adds this delta to the code modulo 65536: for code 0x41 and glyph 1 it is 1 -
        // 65 = -64, stored as 0xFFC0, and 0x41 + 0xFFC0 wraps to 1.
        for (const auto& [c, g] : t.map) w.u16(static_cast<std::uint16_t>(g - c));
        // The closing segment maps 0xFFFF to 0xFFFF + 1, which wraps to glyph 0.
        w.u16(1);
        // A range offset of zero tells the reader to use the delta alone, so no glyph array
        // follows.
        for (std::size_t i = 0; i < segs; ++i) w.u16(0);
    } else {
        w.u16(12);
        w.u16(0);
        w.u32(16 + 12u * static_cast<std::uint32_t>(t.map.size()));
        w.u32(0);
        w.u32(static_cast<std::uint32_t>(t.map.size()));
        // One group per code, so its start and end are the same.
        for (const auto& [c, g] : t.map) {
            w.u32(c);
            w.u32(c);
            w.u32(g);
        }
    }
    return w.out;
}

// The tables of one face, by tag in ascending order.
inline std::map<std::string, std::vector<std::uint8_t>> ttf_tables(const TtfSpec& spec) {
    std::map<std::string, std::vector<std::uint8_t>> tables;
    const auto count = static_cast<std::uint16_t>(spec.advances.size());
    // glyf and loca (short offsets).
    Writer glyf;
    Writer loca;
    for (std::uint16_t g = 0; g < count; ++g) {
        // Short offsets count in units of two bytes, which works because pad4 keeps the glyphs at
        // even positions. A square takes 34 bytes, padded to 36, so three glyphs give 0, 0, 18 and
        // the closing 36; the equal first two make glyph 0 empty.
        loca.u16(static_cast<std::uint32_t>(glyf.out.size() / 2));
        if (g == 0) continue;
        const std::uint16_t size = static_cast<std::uint16_t>(g * 10);
        glyf.u16(1);
        glyf.u16(0);
        glyf.u16(0);
        glyf.u16(size);
        glyf.u16(size);
        glyf.u16(3);  // end point of the contour
        glyf.u16(0);  // no instructions
        // The flag says only "on the curve", so both coordinates of a point follow as signed
        // 16-bit deltas.
        for (int i = 0; i < 4; ++i) glyf.u8(1);
        // x deltas: 0, size, 0, -size; y deltas: 0, 0, size, 0
        const std::int16_t xs[] = {0, static_cast<std::int16_t>(size), 0, static_cast<std::int16_t>(-size)};
        const std::int16_t ys[] = {0, 0, static_cast<std::int16_t>(size), 0};
        for (auto x : xs) glyf.u16(static_cast<std::uint16_t>(x));
        for (auto y : ys) glyf.u16(static_cast<std::uint16_t>(y));
        glyf.pad4();
    }
    // One entry more than there are glyphs: it marks the end of the last one.
    loca.u16(static_cast<std::uint32_t>(glyf.out.size() / 2));
    tables["glyf"] = glyf.out;
    tables["loca"] = loca.out;

    Writer head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0);
    head.u32(0x5F0F3CF5);
    head.u16(0);
    head.u16(spec.units_per_em);
    for (int i = 0; i < 4; ++i) head.u32(0);
    head.u16(0);
    head.u16(0);
    head.u16(100);
    head.u16(100);
    head.u16(0);
    head.u16(8);
    head.u16(2);
    head.u16(0);  // short loca
    head.u16(0);
    tables["head"] = head.out;

    Writer hhea;
    hhea.u32(0x00010000);
    hhea.u16(static_cast<std::uint16_t>(spec.ascender));
    // The cast keeps the two's complement bits: -200 is written as 0xFF38.
    hhea.u16(static_cast<std::uint16_t>(spec.descender));
    hhea.u16(0);
    hhea.u16(1000);
    for (int i = 0; i < 3; ++i) hhea.u16(0);
    hhea.u16(1);
    hhea.u16(0);
    hhea.u16(0);
    for (int i = 0; i < 4; ++i) hhea.u16(0);
    hhea.u16(0);
    // As many metrics as glyphs, so hmtx holds a pair of advance and side bearing for each and no
    // shorter tail.
    hhea.u16(count);
    tables["hhea"] = hhea.out;

    Writer maxp;
    maxp.u32(0x00010000);
    maxp.u16(count);
    maxp.u16(4);
    maxp.u16(1);
    for (int i = 0; i < 2; ++i) maxp.u16(0);
    maxp.u16(2);
    for (int i = 0; i < 8; ++i) maxp.u16(0);
    tables["maxp"] = maxp.out;

    Writer hmtx;
    for (auto a : spec.advances) {
        hmtx.u16(a);
        hmtx.u16(0);
    }
    tables["hmtx"] = hmtx.out;

    if (!spec.cmaps.empty()) {
        Writer cmap;
        cmap.u16(0);
        cmap.u16(static_cast<std::uint32_t>(spec.cmaps.size()));
        std::vector<std::vector<std::uint8_t>> subs;
        // 4 header bytes and 8 per record: with two subtables the first starts at 20, and if it
        // has format 0 the second at 282. The bodies are collected first and written after the
        // records that point to them.
        std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(spec.cmaps.size());
        for (const auto& t : spec.cmaps) {
            subs.push_back(cmap_subtable(t));
            cmap.u16(t.platform);
            cmap.u16(t.encoding);
            cmap.u32(offset);
            offset += static_cast<std::uint32_t>(subs.back().size());
        }
        for (const auto& s : subs) cmap.bytes(s);
        tables["cmap"] = cmap.out;
    }

    if (spec.post_version) {
        Writer post;
        post.u32(*spec.post_version);
        post.u32(0);
        post.u16(0);
        post.u16(0);
        for (int i = 0; i < 5; ++i) post.u32(0);
        if (*spec.post_version == 0x00020000) {
            post.u16(count);
            for (std::uint16_t g = 0; g < count; ++g) {
                // Indexes below 258 mean the standard Macintosh names, so the font's own strings
                // start at 258; 0 is ".notdef".
                post.u16(g < spec.glyph_names.size() ? 258u + g : 0u);
            }
            for (std::uint16_t g = 0; g < count && g < spec.glyph_names.size(); ++g) {
                // The names are stored with a length byte in front, which limits a name to 255
                // characters.
                post.u8(static_cast<std::uint32_t>(spec.glyph_names[g].size()));
                for (char c : spec.glyph_names[g]) post.u8(static_cast<std::uint8_t>(c));
            }
        }
        tables["post"] = post.out;
    }
    return tables;
}

// The offset table and tables of one face, table offsets counted from
// `base` (the face's position in the file).
inline std::vector<std::uint8_t> ttf_face(const TtfSpec& spec, std::uint32_t base = 0) {
    const auto tables = ttf_tables(spec);
    Writer w;
    const auto n = static_cast<std::uint16_t>(tables.size());
    w.u32(0x00010000);
    w.u16(n);
    w.u16(16);
    w.u16(0);
    w.u16(0);
    // 12 header bytes and 16 per table record come before the first table.
    std::uint32_t offset = base + 12 + 16u * n;
    for (const auto& [tag, data] : tables) {
        for (char c : tag) w.u8(static_cast<std::uint8_t>(c));
        w.u32(0);
        w.u32(offset);
        w.u32(static_cast<std::uint32_t>(data.size()));
        // The record holds the true length, but the next table starts after the padding: the 54
        // bytes of head move the offset by 56. This has to agree with pad4 in the loop below,
        // which writes the tables in the same order.
        offset += static_cast<std::uint32_t>((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : tables) {
        w.bytes(data);
        w.pad4();
    }
    return w.out;
}

inline std::vector<std::uint8_t> ttf(const TtfSpec& spec) { return ttf_face(spec, 0); }

// A collection of the faces in order.
inline std::vector<std::uint8_t> ttc(const std::vector<TtfSpec>& faces) {
    Writer w;
    w.u32(0x74746366);  // 'ttcf'
    w.u32(0x00010000);
    w.u32(static_cast<std::uint32_t>(faces.size()));
    // 12 header bytes and 4 per face: two faces put the first at 20. Table offsets in a collection
    // count from the start of the file, so a face can be built only once its position is known.
    std::uint32_t offset = 12 + 4 * static_cast<std::uint32_t>(faces.size());
    std::vector<std::vector<std::uint8_t>> bodies;
    for (const auto& f : faces) {
        bodies.push_back(ttf_face(f, offset));
        w.u32(offset);
        offset += static_cast<std::uint32_t>(bodies.back().size());
    }
    for (const auto& b : bodies) w.bytes(b);
    return w.out;
}

}  // namespace font_test
