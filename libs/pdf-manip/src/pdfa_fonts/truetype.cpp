// The TrueType table and cmap readers of the font steps.
#include "pdf_manip/pdfa_fonts/truetype.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace pdf_manip::pdfa_fonts {

namespace {

using ByteView = std::span<const std::uint8_t>;

// Reads a big-endian word, or none past the end. The test subtracts from the size instead of
// adding to the position, so a huge position cannot wrap round and pass.
std::optional<std::uint16_t> u16(ByteView d, std::size_t at) {
    if (at > d.size() || d.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

std::optional<std::uint32_t> u32(ByteView d, std::size_t at) {
    if (at > d.size() || d.size() - at < 4) return std::nullopt;
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}

// Packs four characters into a big-endian number, so "cmap" becomes 0x636D6170. The text must have
// at least four characters.
constexpr std::uint32_t tag_of(std::string_view t) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// The bytes of the first record of a tag, whether or not its table fits
// (truetype_num_glyphs and truetype_n_hmetrics read from its offset alone).
std::optional<std::uint32_t> first_record_offset(ByteView program, std::string_view tag) {
    for (const auto& r : pdf_font::sfnt::table_records(program))
        if (r.tag == tag_of(tag)) return r.offset;
    return std::nullopt;
}

struct EncodingRecord {
    std::uint16_t platform;
    std::uint16_t encoding;
    std::uint32_t offset;
};

// The cmap's records that the pair readers look at: min(numTables,
// (length - 4) / 8) of them, or min(numTables, length / 8) for the presence
// tests, which read only the platform and encoding words.
std::vector<EncodingRecord> cmap_records(ByteView cmap, bool presence_only) {
    std::vector<EncodingRecord> out;
    if (cmap.size() < 4) return out;
    // A record's first two words can fit where its offset does not. A 16-byte cmap gives 16 / 8 =
    // 2 records for a presence test, but (16 - 4) / 8 = 1 for reading.
    const std::size_t fit = presence_only ? cmap.size() / 8 : (cmap.size() - 4) / 8;
    const std::size_t count = std::min<std::size_t>(*u16(cmap, 2), fit);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + 8 * i;
        // An offset cut off by the end of the table becomes 0xFFFFFFFF, while the platform and
        // encoding words are known to fit by the count above.
        out.push_back({*u16(cmap, at), *u16(cmap, at + 2), u32(cmap, at + 4).value_or(0xFFFFFFFF)});
    }
    return out;
}

// Answers from the directory alone: a record counts even when its subtable is damaged or of a
// format the readers here skip.
bool has_record(ByteView program, std::uint16_t platform, std::uint16_t encoding) {
    const auto cmap = pdf_font::sfnt::find_table(program, "cmap");
    if (!cmap) return false;
    for (const auto& r : cmap_records(*cmap, true))
        if (r.platform == platform && r.encoding == encoding) return true;
    return false;
}

// The format word of a record's subtable, when offset + 2 lies in the table.
std::optional<std::uint16_t> subtable_format(ByteView cmap, const EncodingRecord& r) { return u16(cmap, r.offset); }

// Codes not yet decided, as a disjoint-set "next undecided code at or after
// c" over 0..65536, so that each code is visited once whatever the segments
// overlap: the table is 256 KB and is filled once per read.
class CodeCover {
public:
    // Slot 65536 stands past the last code and points to itself, so a search that runs out of
    // codes has a place to stop.
    CodeCover() : next_(65537) {
        for (std::uint32_t i = 0; i < next_.size(); ++i) next_[i] = i;
    }
    // The first undecided code >= c (65536 when none).
    std::uint32_t find(std::uint32_t c) {
        std::uint32_t root = c;
        while (next_[root] != root) root = next_[root];
        // The second pass points the slots on the path straight at the root, which keeps later
        // searches over the same decided run short.
        while (next_[c] != root) {
            const std::uint32_t up = next_[c];
            next_[c] = root;
            c = up;
        }
        return root;
    }
    void decide(std::uint32_t c) { next_[c] = c + 1; }

private:
    std::vector<std::uint32_t> next_;
};

// The first range to reach a code settles it, even with glyph 0, because the code is decided
// before its glyph is tested. After 10..20, a range 15..25 visits just 21..25. last must not
// exceed 0xFFFF, so that the sentinel 65536 ends the loop.
template <class GlyphOf>
void walk_range(CodeCover& cover, std::uint32_t first, std::uint32_t last, GlyphOf glyph_of,
                std::vector<CodeGlyph>& out) {
    for (std::uint32_t c = cover.find(first); c <= last; c = cover.find(c + 1)) {
        cover.decide(c);
        const std::uint16_t g = glyph_of(c);
        if (g != 0) out.emplace_back(static_cast<std::uint16_t>(c), g);
    }
}

std::vector<CodeGlyph> read_format12(ByteView cmap, std::size_t offset) {
    std::vector<CodeGlyph> out;
    if (offset > cmap.size() || cmap.size() - offset < 16) return out;
    // The declared group count is cut to what fits after the 16-byte header at 12 bytes a group,
    // which keeps the unchecked reads below inside the table.
    const std::size_t groups = std::min<std::size_t>(*u32(cmap, offset + 12), (cmap.size() - offset - 16) / 12);
    CodeCover cover;
    for (std::size_t i = 0; i < groups; ++i) {
        const std::size_t at = offset + 16 + 12 * i;
        const std::uint32_t start = *u32(cmap, at), end = *u32(cmap, at + 4), glyph = *u32(cmap, at + 8);
        // Codes are stored in 16 bits, so a group that starts beyond U+FFFF is skipped and one
        // that crosses the limit is cut at 0xFFFF.
        if (start >= 0x10000 || end < start) continue;
        const std::uint32_t last = std::min<std::uint32_t>(end, 0xFFFF);
        walk_range(
            cover, start, last,
            [&](std::uint32_t c) -> std::uint16_t {
                // The sum is taken in 64 bits: glyph 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits
                // and pass as a real glyph.
                const std::uint64_t g = std::uint64_t{glyph} + (c - start);
                return g >= 1 && g <= 0xFFFF ? static_cast<std::uint16_t>(g) : 0;
            },
            out);
    }
    return out;
}

}  // namespace

std::optional<std::uint16_t> tt_num_glyphs(ByteView program) {
    const auto maxp = pdf_font::sfnt::find_table(program, "maxp");
    if (!maxp || maxp->size() < 6) return std::nullopt;
    return u16(*maxp, 4);
}

// Differs from tt_num_glyphs in its bounds: the word is checked against the whole program, not
// against the length the maxp record declares.
std::optional<std::uint16_t> truetype_num_glyphs(ByteView program) {
    const auto off = first_record_offset(program, "maxp");
    if (!off) return std::nullopt;
    return u16(program, std::size_t{*off} + 4);
}

std::optional<std::uint16_t> truetype_n_hmetrics(ByteView program) {
    const auto off = first_record_offset(program, "hhea");
    if (!off) return std::nullopt;
    return u16(program, std::size_t{*off} + 34);
}

bool tt_has_unicode_cmap(ByteView program) { return has_record(program, 3, 1); }
bool tt_has_symbol_cmap(ByteView program) { return has_record(program, 3, 0); }

// The first (1,0) record with a format 0 or 6 subtable that fits decides the result, even if it
// yields no pairs. Records of another format, or cut short, are passed over. Codes with glyph 0
// are left out.
std::vector<MacCodeGlyph> tt_read_mac_cmap(ByteView program) {
    std::vector<MacCodeGlyph> out;
    const auto cmap = pdf_font::sfnt::find_table(program, "cmap");
    if (!cmap) return out;
    for (const auto& r : cmap_records(*cmap, false)) {
        if (r.platform != 1 || r.encoding != 0) continue;
        const auto format = subtable_format(*cmap, r);
        if (!format) continue;
        // This cannot underflow, because subtable_format gave a value and so two bytes at the
        // offset lie inside the table.
        const std::size_t left = cmap->size() - r.offset;
        if (*format == 0 && left >= 262) {
            for (std::size_t c = 0; c < 256; ++c)
                if (const std::uint8_t g = (*cmap)[r.offset + 6 + c]; g != 0)
                    out.emplace_back(static_cast<std::uint8_t>(c), g);
            return out;
        }
        if (*format == 6 && left >= 10) {
            const std::uint16_t first = *u16(*cmap, r.offset + 6);
            // Format 6 has a 10-byte header and then one word per code, starting at its first
            // code: with first 0x20, the entry for k = 2 belongs to code 0x22.
            const std::size_t count = std::min<std::size_t>(*u16(*cmap, r.offset + 8), (left - 10) / 2);
            for (std::size_t k = 0; k < count; ++k) {
                const auto code = static_cast<std::uint16_t>(first + k);
                const std::uint16_t g = *u16(*cmap, r.offset + 10 + 2 * k);
                if (code <= 255 && g != 0) out.emplace_back(static_cast<std::uint8_t>(code), g);
            }
            return out;
        }
    }
    return out;
}

// length bounds what may be read and offset is where the subtable starts, both counted from the
// start of table. The format word is not tested here, so callers must have seen a 4. Pairs come
// out in segment order.
std::vector<CodeGlyph> tt_read_format4(ByteView table, std::size_t length, std::size_t offset) {
    std::vector<CodeGlyph> out;
    length = std::min(length, table.size());
    const ByteView t = table.first(length);
    if (offset > length || length - offset < 14) return out;
    const std::size_t seg_x2 = *u16(t, offset + 6) & ~std::size_t{1};
    const std::size_t segs = seg_x2 / 2;
    // The fixed part takes 16 bytes, with the padding word, and the four parallel arrays take
    // seg_x2 bytes apiece. Three segments give seg_x2 = 6 and need 16 + 24 = 40 bytes.
    if (length - offset < 16 + 4 * seg_x2) return out;
    // The padding word lies between the end codes and the start codes, which is why the first
    // array begins at 14 and the later ones count from 16.
    const std::size_t ends = offset + 14, starts = offset + 16 + seg_x2, deltas = offset + 16 + 2 * seg_x2,
                      ranges = offset + 16 + 3 * seg_x2;
    CodeCover cover;
    for (std::size_t i = 0; i < segs; ++i) {
        const std::uint16_t end = *u16(t, ends + 2 * i), start = *u16(t, starts + 2 * i);
        const std::uint16_t delta = *u16(t, deltas + 2 * i), range = *u16(t, ranges + 2 * i);
        // A segment starting at 0xFFFF is the closing one, and whatever follows it is not read.
        if (start == 0xFFFF) break;
        if (end < start) continue;
        // Without a range offset the glyph is code plus delta modulo 65536: code 0x41 with delta
        // 0xFFE0 gives glyph 0x21.
        if (range == 0) {
            walk_range(
                cover, start, end, [&](std::uint32_t c) { return static_cast<std::uint16_t>(c + delta); }, out);
        } else {
            // The range offset counts from its own word in the array, not from the start of the
            // subtable. Halving and doubling it drops an odd low bit.
            const std::size_t base = ranges + 2 * i + 2 * (range / 2);
            walk_range(
                cover, start, end,
                [&](std::uint32_t c) -> std::uint16_t {
                    // A stored 0 means no glyph and must not have the delta added. A position past
                    // the readable bytes counts as 0 too.
                    const auto v = u16(t, base + 2 * (c - start));
                    return v && *v != 0 ? static_cast<std::uint16_t>(*v + delta) : 0;
                },
                out);
        }
    }
    return out;
}

// The first record of the encoding with format 4 or 12 decides, even if it yields no pairs; other
// formats are passed over. Format 4 gets the whole cmap's size as its bound, so glyph words beyond
// the subtable's own declared length are still read.
std::vector<CodeGlyph> tt_read_windows_cmap(ByteView program, std::uint16_t encoding_id) {
    const auto cmap = pdf_font::sfnt::find_table(program, "cmap");
    if (!cmap) return {};
    for (const auto& r : cmap_records(*cmap, false)) {
        if (r.platform != 3 || r.encoding != encoding_id) continue;
        const auto format = subtable_format(*cmap, r);
        if (format == 4) return tt_read_format4(*cmap, cmap->size(), r.offset);
        if (format == 12) return read_format12(*cmap, r.offset);
    }
    return {};
}

std::vector<CodeGlyph> tt_read_symbol_cmap(ByteView program) {
    const auto cmap = pdf_font::sfnt::find_table(program, "cmap");
    if (!cmap) return {};
    for (const auto& r : cmap_records(*cmap, false))
        if (r.platform == 3 && r.encoding == 0 && subtable_format(*cmap, r) == 4)
            return tt_read_format4(*cmap, cmap->size(), r.offset);
    return {};
}

// Needs hmtx and loca, and works round an absent or short head, hhea or maxp by deriving the
// counts from the sizes of the tables that are there.
std::optional<TtRawMetrics> tt_parse_raw_metrics(ByteView program) {
    using pdf_font::sfnt::find_table;
    const auto head = find_table(program, "head");
    auto hhea = find_table(program, "hhea");
    const auto hmtx = find_table(program, "hmtx");
    auto maxp = find_table(program, "maxp");
    const auto loca = find_table(program, "loca");
    if (!hmtx || !loca || hmtx->size() < 4 || loca->size() < 4) return std::nullopt;
    if (hhea && hhea->size() < 36) hhea.reset();
    if (maxp && maxp->size() < 6) maxp.reset();

    TtRawMetrics m;
    m.hmtx = *hmtx;
    if (head && head->size() >= 20 && *u16(*head, 18) != 0) m.units_per_em = *u16(*head, 18);

    std::size_t h = 0;
    if (hhea) {
        // At least one metric is assumed even when hhea says 0, then the count is cut to the
        // 4-byte entries hmtx can hold.
        h = std::max<std::size_t>(*u16(*hhea, 34), 1);
        h = std::min(h, hmtx->size() / 4);
    } else {
        h = std::min<std::size_t>(hmtx->size() / 4, 65535);
    }

    bool long_offsets = false;
    if (head && head->size() >= 52 && *u16(*head, 50) <= 1) {
        long_offsets = *u16(*head, 50) == 1;
    } else {
        // Without a usable format word the entry size is inferred: short offsets if they describe
        // at least h glyphs. A 22-byte loca has 11 short entries, so 10 glyphs, which is short for
        // h = 10 and long for h = 11.
        long_offsets = !(loca->size() / 2 >= 1 && loca->size() / 2 - 1 >= h);
        if (long_offsets && loca->size() < 8) return std::nullopt;
    }
    const std::size_t entry = long_offsets ? 4 : 2;
    const std::size_t entries = loca->size() / entry;
    // loca has one entry more than there are glyphs. The zero test keeps the subtraction from
    // wrapping, and the clamp keeps the count within 16 bits.
    const std::size_t n = std::clamp<std::size_t>(entries == 0 ? 0 : entries - 1, 1, 65535);

    std::size_t glyphs = n;
    if (maxp) {
        const std::size_t declared = *u16(*maxp, 4);
        // maxp's count is believed if loca has the entries for it and it is not below a quarter of
        // loca's own count. With n = 400, a declared 100 is taken and 99 is not.
        if (declared != 0 && 4 * declared >= n && loca->size() >= entry * (declared + 1)) glyphs = declared;
    }
    m.num_glyphs = static_cast<std::uint16_t>(glyphs);
    // Glyphs past the last full metric share its advance, so there cannot be more metrics than
    // glyphs.
    m.num_h_metrics = static_cast<std::uint16_t>(std::min(h, glyphs));
    if (m.num_h_metrics == 0) return std::nullopt;
    return m;
}

// The bytes are copied, so the result does not depend on the caller's buffer. None when either
// parser refuses the program.
std::optional<ProgramFace> open_program_face(ByteView bytes, int face_index) {
    auto face = font_embed::open_face(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), face_index);
    if (!face) return std::nullopt;
    // Parse the face's own copy: the view must live as long as the face.
    auto sfnt = pdf_font::sfnt::Face::parse(face->file_bytes());
    if (!sfnt) return std::nullopt;
    return ProgramFace{std::move(*face), std::move(*sfnt)};
}

namespace {

// Calls visit with the index of each matching record in directory order, until visit returns
// false.
template <class Visit>
void each_record(const ProgramFace& face, std::uint16_t platform, std::uint16_t encoding, Visit visit) {
    const auto records = face.sfnt.encoding_records();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].platform_id == platform && records[i].encoding_id == encoding)
            if (!visit(i)) return;
}

}  // namespace

bool has_cmap_31(const ProgramFace& face) {
    bool found = false;
    each_record(face, 3, 1, [&](std::size_t) { return !(found = true); });
    return found;
}

std::optional<std::uint16_t> lookup_unicode_cmap_31_raw(const ProgramFace& face, std::uint32_t code) {
    std::optional<std::uint16_t> glyph;
    each_record(face, 3, 1, [&](std::size_t i) {
        glyph = face.sfnt.lookup(i, code);
        return false;  // only the first (3,1) subtable counts
    });
    return glyph;
}

// Folds two cases into glyph 0: no (3,1) subtable at all, and a first one without a glyph for the
// code. Callers that must tell them apart use has_cmap_31 or the raw form.
std::uint16_t lookup_unicode_cmap_31(const ProgramFace& face, std::uint32_t code) {
    return lookup_unicode_cmap_31_raw(face, code).value_or(0);
}

// Glyph 0 and no mapping are treated differently: a stored 0 lets the next (1,0) record answer, an
// unmapped code gives none at once.
std::optional<std::uint16_t> lookup_mac_cmap(const ProgramFace& face, std::uint32_t code) {
    std::optional<std::uint16_t> answer;
    each_record(face, 1, 0, [&](std::size_t i) {
        const auto g = face.sfnt.lookup(i, code);
        if (!g) return false;  // unmapped ends the search
        if (*g == 0) return true;
        answer = g;
        return false;
    });
    return answer;
}

std::optional<std::uint16_t> lookup_symbol_cmap_30(const ProgramFace& face, std::uint32_t code) {
    std::optional<std::uint16_t> answer;
    each_record(face, 3, 0, [&](std::size_t i) {
        // Symbol subtables usually hold their codes from 0xF000 up, so code 0x41 is tried as
        // 0xF041 and then as 0x41 before the next (3,0) record is looked at.
        for (const std::uint32_t c : {0xF000 + code, code}) {
            if (const auto g = face.sfnt.lookup(i, c); g && *g != 0) {
                answer = g;
                return false;
            }
        }
        return true;
    });
    return answer;
}

// A glyph's outline runs from its loca offset to the next one, so equal offsets mean an empty
// glyph such as a space. When the tables or entries needed cannot be read the answer is true, so
// that a glyph is not discarded on missing evidence.
bool tt_glyph_has_data(const ProgramFace& face, std::uint16_t glyph) {
    const auto head = pdf_font::sfnt::find_table(face.bytes(), "head");
    const auto loca = pdf_font::sfnt::find_table(face.bytes(), "loca");
    if (!head || !loca || head->size() < 52) return true;
    const bool long_offsets = *u16(*head, 50) != 0;
    const std::size_t g = glyph;
    if (long_offsets) {
        const auto a = u32(*loca, 4 * g), b = u32(*loca, 4 * (g + 1));
        return !a || !b || *b > *a;
    }
    const auto a = u16(*loca, 2 * g), b = u16(*loca, 2 * (g + 1));
    return !a || !b || *b > *a;
}

}  // namespace pdf_manip::pdfa_fonts
