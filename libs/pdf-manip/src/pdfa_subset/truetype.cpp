// The TrueType subsetter: every glyph outside the kept set becomes empty, in
// place, so that glyph ids, hmtx, cmap and everything the document's text
// already relies on stay as they are.
//
// Only glyf, loca, hdmx and post are rebuilt. Layout tables are dropped
// (a PDF viewer does not shape the text it draws, and their lookups would
// name emptied glyphs); everything else is copied byte for byte.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "pdf_manip/pdfa_subset.hpp"

namespace pdf_manip::pdfa_subset {

using folivane_objkit::object::Bytes;

namespace {

using Tag = std::array<std::uint8_t, 4>;

// No bounds check here or in tt_be32: the caller must first have shown that two (or four) bytes
// stand at `at`.
std::uint32_t tt_be16(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t tt_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (tt_be16(b, at) << 16) | tt_be16(b, at + 2);
}
void tt_put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void tt_put32(Bytes& b, std::uint32_t v) {
    tt_put16(b, v >> 16);
    tt_put16(b, v & 0xFFFF);
}
// Overwrites four bytes in place, unlike the tt_put functions, which append; the buffer must
// already reach `at + 4`.
void tt_set32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

// Reads exactly four characters, so shorter tags carry their padding space, as "SVG " does.
Tag tt_tag(std::string_view s) {
    return {std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]), std::uint8_t(s[3])};
}

// The SFNT checksum: big-endian words added modulo 2^32, a short tail filled up with zero bytes.
// The five bytes 00 00 00 01 80 give 1 + 0x80000000 = 0x80000001. Because of that filling, a table
// sums the same with or without its zero padding.
std::uint32_t tt_word_sum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) sum += tt_be32(bytes, i);
    if (i < bytes.size()) {
        std::array<std::uint8_t, 4> last{};
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), last.begin());
        sum += tt_be32(last, 0);
    }
    return sum;
}

using TableMap = std::map<Tag, Bytes>;

}  // namespace

// Rewrites a version 2.0 post table so that only glyphs in the closure keep their names. The glyph
// count and the index array keep their length; the other glyphs get index 0, the standard name
// .notdef. Answers none for another version or a table that does not parse, and retain_glyphs then
// leaves the table as it is.
std::optional<Bytes> compact_post_names(std::span<const std::uint8_t> post, const GlyphSet& closure) {
    if (post.size() < 34 || tt_be32(post, 0) != 0x00020000) return std::nullopt;
    const std::uint32_t count = tt_be16(post, 32);
    if (count == 0 || 34 + std::size_t{count} * 2 > post.size()) return std::nullopt;
    std::vector<std::uint16_t> indices(count);
    std::uint32_t largest = 0;
    for (std::uint32_t g = 0; g < count; ++g) {
        indices[g] = static_cast<std::uint16_t>(tt_be16(post, 34 + std::size_t{g} * 2));
        largest = std::max<std::uint32_t>(largest, indices[g]);
    }
    // The custom names, each with its length byte.
    std::vector<std::span<const std::uint8_t>> names;
    std::size_t at = 34 + std::size_t{count} * 2;
    // Indices up to 257 name the standard Macintosh glyphs and have no string here; 258 is the
    // first stored string. A largest index of 260 therefore needs 260 - 257 = 3 strings, and each
    // must lie wholly inside the table. This makes `names[old - 258]` below valid for every index
    // read.
    if (largest > 257) {
        for (std::uint32_t k = 0; k < largest - 257; ++k) {
            if (at >= post.size()) return std::nullopt;
            const std::size_t length = post[at];
            if (at + 1 + length > post.size()) return std::nullopt;
            names.push_back(post.subspan(at, 1 + length));
            at += 1 + length;
        }
    }
    Bytes out(post.begin(), post.begin() + 34);
    std::map<std::uint16_t, std::uint16_t> renumbered;
    std::vector<std::uint16_t> used_order;
    for (std::uint32_t g = 0; g < count; ++g) {
        std::uint16_t index = 0;
        if (g < closure.size() && closure[g]) {
            index = indices[g];
            if (index >= 258) {
                // New numbers follow first use, and the size is read before the insertion, so the
                // first custom name gets 258. Kept glyphs with indices 300, 260, 300 become 258,
                // 259, 258: a shared name is written once. `used_order` records the old indices in
                // the same order, so the strings appended at the end line up with the new numbers.
                auto [it, fresh] = renumbered.try_emplace(index, static_cast<std::uint16_t>(258 + renumbered.size()));
                if (fresh) used_order.push_back(indices[g]);
                index = it->second;
            }
        }
        tt_put16(out, index);
    }
    for (const std::uint16_t old : used_order) {
        const auto name = names[old - 258];
        out.insert(out.end(), name.begin(), name.end());
    }
    return out;
}

// Runs in a fixed order: tables are copied out and checked, the kept set is closed over composite
// components, the outlines are rebuilt, and the file is assembled anew. The input is never written
// to. A failure returns the reason as a view of a string literal, so it outlives the call.
std::variant<Bytes, std::string_view> retain_glyphs(std::span<const std::uint8_t> program, const GlyphSet& kept) {
    const std::span<const std::uint8_t> p = program;
    if (p.size() < 4 || !(std::memcmp(p.data(), "true", 4) == 0 || tt_be32(p, 0) == 0x00010000)) {
        return "not a standalone TrueType font";
    }
    if (p.size() < 6) return "truncated font";
    const std::uint32_t num_tables = tt_be16(p, 4);
    if (num_tables < 1 || num_tables > 256) return "invalid table count";

    TableMap tables;
    for (std::uint32_t i = 0; i < num_tables; ++i) {
        if (i == p.size() / 16) return "truncated table directory";
        const std::size_t record = 12 + std::size_t{i} * 16;
        if (record + 16 > p.size()) return "truncated font";
        // Held in 64 bits so that the sum of two 32-bit fields cannot wrap past the extent check.
        const std::uint64_t offset = tt_be32(p, record + 8);
        const std::uint64_t length = tt_be32(p, record + 12);
        if (offset + length > p.size()) return "invalid table extent";
        Tag tag{p[record], p[record + 1], p[record + 2], p[record + 3]};
        const auto from = p.begin() + static_cast<std::ptrdiff_t>(offset);
        if (!tables.emplace(tag, Bytes(from, from + static_cast<std::ptrdiff_t>(length))).second) {
            return "duplicate SFNT table";
        }
    }
    for (const char* refused : {"fvar", "gvar", "COLR", "SVG ", "sbix", "CBDT", "EBDT"}) {
        if (tables.contains(tt_tag(refused))) return "variable or color font";
    }
    const auto head = tables.find(tt_tag("head"));
    if (head == tables.end()) return "missing head";
    if (head->second.size() < 52) return "truncated font";
    const std::uint32_t loca_format = tt_be16(head->second, 50);
    if (loca_format > 1) return "invalid loca format";
    const auto maxp = tables.find(tt_tag("maxp"));
    if (maxp == tables.end()) return "missing maxp";
    if (maxp->second.size() < 6) return "truncated font";
    const std::uint32_t num_glyphs = tt_be16(maxp->second, 4);
    const auto loca = tables.find(tt_tag("loca"));
    if (loca == tables.end()) return "missing loca";
    const auto glyf = tables.find(tt_tag("glyf"));
    if (glyf == tables.end()) return "missing glyf";

    if (const auto os2 = tables.find(tt_tag("OS/2")); os2 != tables.end()) {
        if (os2->second.size() < 10) return "truncated font";
        // In the embedding permissions (fsType), 0x0100 forbids subsetting and 0x0200 allows only
        // bitmaps to be embedded.
        if ((tt_be16(os2->second, 8) & 0x0300) != 0) return "font disallows subsetting or outline embedding";
    }

    const bool long_loca = loca_format == 1;
    const std::size_t entry_size = long_loca ? 4 : 2;
    const Bytes& loca_bytes = loca->second;
    // loca has one entry more than there are glyphs: glyph g spans offsets[g] to offsets[g + 1],
    // and the extra entry ends the last glyph.
    if ((std::size_t{num_glyphs} + 1) * entry_size > loca_bytes.size()) return "truncated font";
    std::vector<std::uint32_t> offsets(std::size_t{num_glyphs} + 1);
    for (std::size_t g = 0; g <= num_glyphs; ++g) {
        // Short entries store half the byte offset. Rising offsets, together with the check of the
        // last one against the size of glyf, put every glyph's range inside the table, which the
        // unchecked copies below rely on.
        offsets[g] = long_loca ? tt_be32(loca_bytes, g * 4) : tt_be16(loca_bytes, g * 2) * 2;
        if (g > 0 && offsets[g] < offsets[g - 1]) return "invalid glyph offsets";
    }
    const Bytes& glyf_bytes = glyf->second;
    if (offsets[num_glyphs] > glyf_bytes.size()) return "invalid glyph offsets";

    GlyphSet closure = empty_glyph_set();
    std::vector<std::uint32_t> work;
    // A glyph is marked before it is queued, so it is visited once, and composites that refer to
    // each other in a circle still end.
    const auto add = [&](std::uint32_t g) {
        if (!closure[g]) {
            closure[g] = true;
            work.push_back(g);
        }
    };
    // Glyph 0, .notdef, stays whether or not the caller asked for it.
    add(0);
    for (std::size_t g = 0; g < kept.size() && g < GLYPH_ID_COUNT; ++g) {
        if (kept[g]) add(static_cast<std::uint32_t>(g));
    }
    while (!work.empty()) {
        const std::uint32_t g = work.back();
        work.pop_back();
        // Checked here rather than in `add`, so one test covers both the caller's ids and the
        // component ids read from composites.
        if (g >= num_glyphs) return "glyph index out of range";
        const std::uint32_t start = offsets[g];
        const std::uint32_t end = offsets[g + 1];
        if (start == end) continue;
        if (end - start < 10) return "truncated glyph";
        const std::span<const std::uint8_t> glyph(glyf_bytes.data() + start, end - start);
        // A contour count of zero or more is a simple glyph, which refers to no others; a negative
        // one marks a composite, whose component records start after the 10-byte header.
        if (static_cast<std::int16_t>(tt_be16(glyph, 0)) >= 0) continue;
        std::size_t at = 10;
        for (;;) {
            if (at + 4 > glyph.size()) return "truncated font";
            const std::uint32_t flags = tt_be16(glyph, at);
            add(tt_be16(glyph, at + 2));
            // Flags and glyph id take 4 bytes, the arguments 4 as words or 2 as bytes, and then
            // comes at most one transform: 2 bytes for a single scale, 4 for x and y scales, 8 for
            // a 2x2 matrix. Flags 0x0029 give 4 + 4 + 2 = 10 bytes, and their 0x0020 bit says
            // another component follows.
            std::size_t length = 4 + ((flags & 0x0001) != 0 ? 4 : 2);
            if ((flags & 0x0008) != 0) {
                length += 2;
            } else if ((flags & 0x0040) != 0) {
                length += 4;
            } else if ((flags & 0x0080) != 0) {
                length += 8;
            }
            if (at + length > glyph.size()) return "truncated composite";
            at += length;
            if ((flags & 0x0020) == 0) break;
        }
    }

    Bytes new_glyf;
    Bytes new_loca;
    new_loca.reserve((std::size_t{num_glyphs} + 1) * entry_size);
    for (std::uint32_t g = 0; g <= num_glyphs; ++g) {
        // Taken before glyph g is appended, so it is the glyph's start; the extra last round
        // writes the total length. With glyphs of 13, 50 and 20 bytes and the middle one dropped,
        // the long offsets are 0, 14, 14, 34: equal neighbours make an empty glyph.
        const std::size_t length = new_glyf.size();
        // Short offsets count words: a length above their reach cannot be
        // written (the input's own glyphs fit, so this only guards).
        if (!long_loca && length / 2 > 0xFFFF) return "invalid glyph offsets";
        if (long_loca) {
            tt_put32(new_loca, static_cast<std::uint32_t>(length));
        } else {
            tt_put16(new_loca, static_cast<std::uint32_t>(length / 2));
        }
        if (g < num_glyphs && closure[g]) {
            new_glyf.insert(new_glyf.end(), glyf_bytes.begin() + offsets[g], glyf_bytes.begin() + offsets[g + 1]);
            // Even lengths keep each offset exact when the short format halves it.
            if (new_glyf.size() % 2 != 0) new_glyf.push_back(0);
        }
    }
    // Without a smaller glyf there is nothing to gain, so the caller gets a reason instead of a
    // font.
    if (new_glyf.size() >= glyf_bytes.size()) return "no unused outline payload";

    if (const auto hdmx = tables.find(tt_tag("hdmx")); hdmx != tables.end()) {
        Bytes& h = hdmx->second;
        if (h.size() >= 8) {
            const std::uint64_t records = tt_be16(h, 2);
            const std::uint64_t record_size = tt_be32(h, 4);
            // Each device record is a pixel size, the widest advance and one width byte per glyph.
            // A table whose sizes do not fit this is left unchanged.
            if (record_size >= std::uint64_t{num_glyphs} + 2 && records != 0 && 8 + records * record_size <= h.size()) {
                for (std::uint64_t i = 0; i < records; ++i) {
                    const std::size_t base = static_cast<std::size_t>(8 + i * record_size);
                    std::uint8_t widest = 0;
                    for (std::uint32_t g = 0; g < num_glyphs; ++g) {
                        if (!closure[g]) h[base + 2 + g] = 0;
                        widest = std::max(widest, h[base + 2 + g]);
                    }
                    // The stored maximum must follow the zeroed widths, so it is computed again
                    // from what remains.
                    h[base + 1] = widest;
                }
            }
        }
    }
    if (const auto post = tables.find(tt_tag("post")); post != tables.end()) {
        if (auto compacted = compact_post_names(post->second, closure)) post->second = std::move(*compacted);
    }
    // Only now, since `glyf_bytes` refers to this same table and the copying above still read the
    // old outlines from it.
    glyf->second = std::move(new_glyf);
    loca->second = std::move(new_loca);
    // The whole-file adjustment must be zero while the checksums of head and of the file are
    // taken; its real value goes in last.
    tt_set32(head->second, 8, 0);
    for (const char* dropped :
         {"DSIG", "GPOS", "GSUB", "GDEF", "BASE", "JSTF", "MATH", "kern", "LTSH", "VDMX", "PCLT", "FFTM"}) {
        tables.erase(tt_tag(dropped));
    }

    const std::uint32_t count = static_cast<std::uint32_t>(tables.size());
    // The largest power of two not above the table count. Ten tables give selector 3, search range
    // 128 and range shift 160 - 128 = 32.
    std::uint32_t selector = 0;
    while ((2u << selector) <= count) ++selector;
    const std::uint32_t search_range = 16u << selector;
    Bytes out(p.begin(), p.begin() + 4);
    tt_put16(out, count);
    tt_put16(out, search_range);
    tt_put16(out, selector);
    tt_put16(out, count * 16 - search_range);
    const std::size_t directory = out.size();
    out.resize(directory + std::size_t{count} * 16, 0);
    std::size_t record = directory;
    std::size_t head_offset = 0;
    // The map yields tags in ascending byte order, which the directory needs for binary search.
    for (const auto& [tag, bytes] : tables) {
        while (out.size() % 4 != 0) out.push_back(0);
        const std::size_t offset = out.size();
        if (tag == tt_tag("head")) head_offset = offset;
        std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(record));
        tt_set32(out, record + 4, tt_word_sum(bytes));
        tt_set32(out, record + 8, static_cast<std::uint32_t>(offset));
        // The length without padding; the zero bytes that align the next table belong to no table.
        tt_set32(out, record + 12, static_cast<std::uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        record += 16;
    }
    while (out.size() % 4 != 0) out.push_back(0);
    // Makes the 32-bit sum of the finished file come to 0xB1B0AFBA. It must follow the final
    // padding and every directory entry, as any later change would break the sum.
    tt_set32(out, head_offset + 8, 0xB1B0AFBAu - tt_word_sum(out));
    return out;
}

}  // namespace pdf_manip::pdfa_subset
