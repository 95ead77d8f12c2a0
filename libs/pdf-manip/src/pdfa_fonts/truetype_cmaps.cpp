// The cmap writer and the two cmap steps of the font repairs: "symbolic_cmap"
// gives symbolic TrueType programs the (3,0) subtable PDF/A reads their
// codes through, "unicode_cmap" gives text programs a (3,1) one.
//
// One program stream may serve several fonts. The steps decide per font and
// store per program: a stream is rewritten where it is only when every font
// that uses it wants the same new program, since dropping a (3,0) subtable
// for a text font would send a symbolic font sharing the program to other
// glyphs. Otherwise the fonts that changed get a stream of their own.
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <utility>

#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using ByteView = std::span<const std::uint8_t>;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// These readers and writers do not test bounds. A caller must have shown that the bytes at the
// position exist, which is why the functions below check sizes before their first read.
std::uint16_t rd16(ByteView d, std::size_t at) { return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]); }
std::uint32_t rd32(ByteView d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}
// Keeps the low 16 bits of v and overwrites bytes that already exist; put16 is the form that
// appends.
void wr16(Bytes& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<std::uint8_t>(v >> 8);
    d[at + 1] = static_cast<std::uint8_t>(v);
}
void wr32(Bytes& d, std::size_t at, std::uint32_t v) {
    wr16(d, at, v >> 16);
    wr16(d, at + 2, v & 0xFFFF);
}
void put16(Bytes& d, std::uint32_t v) {
    d.push_back(static_cast<std::uint8_t>(v >> 8));
    d.push_back(static_cast<std::uint8_t>(v));
}

// floor(log2 n) for n >= 1.
unsigned floor_log2(std::uint32_t n) { return static_cast<unsigned>(std::bit_width(n) - 1); }

// A run of codes whose glyphs differ from the codes by one constant: glyph = code + delta modulo
// 65536.
struct Format4Segment {
    std::uint16_t start, end, delta;
};

constexpr std::uint32_t cmap_tag(std::string_view t) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

struct CmapRecord {
    std::uint16_t platform, encoding;
    std::uint32_t offset;
    std::size_t position;
};

}  // namespace

// The pairs must be sorted by code without duplicates, as add_windows_subtable prepares them;
// otherwise the segments would come out unordered or overlapping, and readers search them by end
// code. None when the table outgrows its 16-bit length field.
std::optional<Bytes> tt_format4_subtable(std::span<const CodeGlyph> pairs, std::uint16_t language) {
    std::vector<Format4Segment> segments;
    for (const auto& [code, glyph] : pairs) {
        // 0xFFFF belongs to the closing segment every format 4 table ends with.
        if (code == 0xFFFF) continue;
        const auto delta = static_cast<std::uint16_t>(glyph - code);
        // A pair extends the last segment if its code is the next one and its delta is the same.
        // (0x41, 5), (0x42, 6), (0x43, 9) have deltas 0xFFC4, 0xFFC4 and 0xFFC6, so they give the
        // segments 0x41..0x42 and 0x43.
        if (!segments.empty() && segments.back().end + 1u == code && segments.back().delta == delta)
            segments.back().end = code;
        else
            segments.push_back({code, code, delta});
    }
    // With delta 1 the code 0xFFFF wraps to glyph 0, so the closing segment maps nothing.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const std::size_t count = segments.size();
    // The header and padding take 16 bytes and a segment takes four words. The 16-bit limit allows
    // 8189 segments with the closing one: 16 + 8 * 8189 = 65528.
    const std::size_t length = 16 + 8 * count;
    if (length > 0xFFFF) return std::nullopt;
    const unsigned e = floor_log2(static_cast<std::uint32_t>(count));
    // The search fields describe the largest power of two within the segment count, in bytes. Five
    // segments give e = 2, a search range of 8 and a remainder of 10 - 8 = 2.
    const std::uint32_t search_range = 2u << e;
    Bytes out;
    out.reserve(length);
    put16(out, 4);
    put16(out, static_cast<std::uint32_t>(length));
    put16(out, language);
    put16(out, static_cast<std::uint32_t>(2 * count));
    put16(out, search_range);
    put16(out, e);
    put16(out, static_cast<std::uint32_t>(2 * count - search_range));
    for (const Format4Segment& s : segments) put16(out, s.end);
    // The padding word the format puts between the end codes and the start codes.
    put16(out, 0);
    for (const Format4Segment& s : segments) put16(out, s.start);
    for (const Format4Segment& s : segments) put16(out, s.delta);
    // Zero range offsets make readers take the glyph from the delta, so no glyph array follows.
    for (std::size_t i = 0; i < count; ++i) put16(out, 0);
    return out;
}

// The sfnt table checksum: big-endian 32-bit words added modulo 2^32, with a short last word
// filled up with zeros. The bytes 00 00 00 01 80 give 1 + 0x80000000 = 0x80000001.
std::uint32_t tt_checksum(ByteView bytes) {
    std::uint32_t sum = 0;
    const std::size_t whole = bytes.size() / 4 * 4;
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint32_t word;
        // Copied through memcpy because a table inside a larger buffer need not be aligned for a
        // 32-bit read.
        std::memcpy(&word, p + i, 4);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        sum += word;
    }
    if (whole < bytes.size()) {
        std::uint32_t word = 0;
        for (std::size_t i = whole; i < bytes.size(); ++i) word |= std::uint32_t{p[i]} << (8 * (3 - (i - whole)));
        sum += word;
    }
    return sum;
}

// Rebuilds the font file with one table's bytes exchanged, keeping the directory order and
// recomputing offsets, lengths and checksums. It does not add a table: the tag must be there
// already, and if it occurs twice the first record is the one replaced.
std::optional<Bytes> tt_replace_table(ByteView program, std::string_view replaced_tag, ByteView table) {
    if (program.size() < 12 || replaced_tag.size() != 4) return std::nullopt;
    const std::size_t num_tables = rd16(program, 4);
    if (num_tables == 0 || program.size() < 12 + 16 * num_tables) return std::nullopt;
    std::optional<std::size_t> replaced;
    for (std::size_t i = 0; i < num_tables && !replaced; ++i)
        if (rd32(program, 12 + 16 * i) == cmap_tag(replaced_tag)) replaced = i;
    if (!replaced || table.size() > 0xFFFFFFFFu) return std::nullopt;

    // Every table must lie in the old program before anything is written.
    std::size_t total = 12 + 16 * num_tables;
    for (std::size_t i = 0; i < num_tables; ++i) {
        // Read into 64 bits so that offset plus length cannot wrap and slip past the bounds test.
        const std::uint64_t offset = rd32(program, 12 + 16 * i + 8), length = rd32(program, 12 + 16 * i + 12);
        const std::size_t size = i == *replaced ? table.size() : static_cast<std::size_t>(length);
        if (i != *replaced && offset + length > program.size()) return std::nullopt;
        // Follows the write loop below step by step: round up to 4, then add the table. After a
        // table ending at 33 the next starts at 36, and the last one gets no padding behind it.
        total = (total + 3) / 4 * 4 + size;
    }
    if (total > 0xFFFFFFFFu) return std::nullopt;

    Bytes out;
    out.reserve(total);
    // The version and the table count carry over as they are, since the number of tables does not
    // change.
    out.insert(out.end(), program.begin(), program.begin() + 6);
    const unsigned e = floor_log2(static_cast<std::uint32_t>(num_tables));
    // The directory's search fields, in 16-byte records: ten tables give e = 3, a search range of
    // 128 and a remainder of 160 - 128 = 32.
    const std::uint32_t search_range = 16u << e;
    put16(out, search_range);
    put16(out, e);
    put16(out, static_cast<std::uint32_t>(16 * num_tables - search_range));
    // Reserves the directory as zeros. The loop fills in a record once its table's place, length
    // and checksum are known.
    out.resize(12 + 16 * num_tables);
    std::uint32_t tables_sum = 0;
    std::optional<std::size_t> head_at;
    for (std::size_t i = 0; i < num_tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        const std::uint32_t tag = rd32(program, record);
        out.resize((out.size() + 3) / 4 * 4);
        const std::size_t start = out.size();
        if (i == *replaced) {
            out.insert(out.end(), table.begin(), table.end());
        } else {
            const std::size_t offset = rd32(program, record + 8), length = rd32(program, record + 12);
            out.insert(out.end(), program.begin() + offset, program.begin() + offset + length);
        }
        const std::size_t length = out.size() - start;
        // The checksum adjustment at byte 8 of head must count as 0 both in head's own checksum
        // and in the whole font's, so it is cleared before any sum is taken.
        if (tag == cmap_tag("head") && !head_at && length >= 12) {
            head_at = start;
            wr32(out, start + 8, 0);
        }
        const std::uint32_t sum = tt_checksum(ByteView(out).subspan(start, length));
        tables_sum += sum;
        wr32(out, record, tag);
        wr32(out, record + 4, sum);
        wr32(out, record + 8, static_cast<std::uint32_t>(start));
        wr32(out, record + 12, static_cast<std::uint32_t>(length));
    }
    if (head_at) {
        // Tables start on 4-byte boundaries with zeros between them, so the
        // whole font's sum is the directory's plus the tables' sums.
        const std::uint32_t whole = tt_checksum(ByteView(out).first(12 + 16 * num_tables)) + tables_sum;
        // The format fixes the sum of a finished font at 0xB1B0AFBA, and this difference brings it
        // there. It must come last, after the directory is complete; head's record keeps the sum
        // taken with a zero field.
        wr32(out, *head_at + 8, 0xB1B0AFBAu - whole);
    }
    return out;
}

namespace {

// The program with one more platform-3 subtable of `encoding_id` and without
// the old records `dropped` picks.
template <class Dropped>
std::optional<Bytes> add_windows_subtable(ByteView program, std::span<const CodeGlyph> mappings,
                                          std::uint16_t encoding_id, Dropped dropped) {
    if (program.size() < 12 || mappings.empty()) return std::nullopt;
    const std::size_t num_tables = rd16(program, 4);
    if (num_tables == 0 || program.size() < 12 + 16 * num_tables) return std::nullopt;
    std::optional<std::size_t> cmap_record;
    // The tables are located by hand here, so the directory must lie in the program before this
    // loop reads it.
    for (std::size_t i = 0; i < num_tables && !cmap_record; ++i)
        if (rd32(program, 12 + 16 * i) == cmap_tag("cmap")) cmap_record = i;
    if (!cmap_record) return std::nullopt;
    const std::uint64_t cmap_offset = rd32(program, 12 + 16 * *cmap_record + 8);
    const std::uint64_t cmap_length = rd32(program, 12 + 16 * *cmap_record + 12);
    if (cmap_length < 4 || cmap_offset + cmap_length > program.size()) return std::nullopt;
    const ByteView cmap = program.subspan(cmap_offset, cmap_length);
    const std::size_t old_count = rd16(cmap, 2);
    if (4 + 8 * old_count > cmap.size()) return std::nullopt;
    std::vector<CmapRecord> records;
    for (std::size_t i = 0; i < old_count; ++i) {
        const std::size_t at = 4 + 8 * i;
        const CmapRecord r{rd16(cmap, at), rd16(cmap, at + 2), rd32(cmap, at + 4), i};
        // One record pointing outside the cmap gives up the whole change, since there would be no
        // bytes to copy for it.
        if (r.offset >= cmap.size()) return std::nullopt;
        records.push_back(r);
    }

    std::vector<CodeGlyph> pairs(mappings.begin(), mappings.end());
    // The sort is stable and unique keeps the first of equals, so for a code given twice the
    // earlier pair wins. Callers put their preferred source first and rely on this.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const CodeGlyph& a, const CodeGlyph& b) { return a.first < b.first; });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const CodeGlyph& a, const CodeGlyph& b) { return a.first == b.first; }),
                pairs.end());
    const auto subtable = tt_format4_subtable(pairs);
    if (!subtable) return std::nullopt;

    // The records in the order of their subtables. A subtable's bytes run to
    // the next offset of any old record, dropped ones included, so a kept
    // record that shares its subtable with a dropped (3,0) record still has
    // those bytes copied for it.
    std::stable_sort(records.begin(), records.end(),
                     [](const CmapRecord& a, const CmapRecord& b) { return a.offset < b.offset; });
    std::vector<CmapRecord> kept;
    for (const CmapRecord& r : records)
        if (!dropped(r.platform, r.encoding)) kept.push_back(r);
    // With records at offsets 20, 20 and 300, the two at 20 run to 300 and the last runs to the
    // end of the cmap. The subtables' own length fields are not used.
    auto range_end = [&](std::uint32_t offset) -> std::size_t {
        for (const CmapRecord& r : records)
            if (r.offset > offset) return r.offset;
        return cmap.size();
    };

    Bytes new_cmap;
    put16(new_cmap, 0);
    put16(new_cmap, static_cast<std::uint32_t>(kept.size() + 1));
    // The directory gets its full size first, so the subtables can be appended behind it and their
    // offsets read off the growing buffer.
    new_cmap.resize(4 + 8 * (kept.size() + 1));
    std::map<std::uint32_t, std::uint32_t> copied;  // old offset -> new offset
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const CmapRecord& r = kept[k];
        // Records that shared a subtable go on sharing one copy. The new offset is the buffer size
        // before the bytes are appended, so the order of these two steps matters.
        auto [it, fresh] = copied.try_emplace(r.offset, static_cast<std::uint32_t>(new_cmap.size()));
        if (fresh) {
            const std::size_t end = range_end(r.offset);
            new_cmap.insert(new_cmap.end(), cmap.begin() + r.offset, cmap.begin() + end);
        }
        wr16(new_cmap, 4 + 8 * k, r.platform);
        wr16(new_cmap, 4 + 8 * k + 2, r.encoding);
        wr32(new_cmap, 4 + 8 * k + 4, it->second);
    }
    const std::size_t last = 4 + 8 * kept.size();
    wr16(new_cmap, last, 3);
    wr16(new_cmap, last + 2, encoding_id);
    // The offset has to be taken before the new subtable is appended, because it points at its
    // first byte.
    wr32(new_cmap, last + 4, static_cast<std::uint32_t>(new_cmap.size()));
    new_cmap.insert(new_cmap.end(), subtable->begin(), subtable->end());

    return tt_replace_table(program, "cmap", new_cmap);
}

}  // namespace

// Does not look for an existing platform-3 record of encoding_id, so the callers here first test
// that the program has none.
std::optional<Bytes> tt_add_windows_cmap_subtable(ByteView program, std::span<const CodeGlyph> mappings,
                                                  std::uint16_t encoding_id, bool drop_symbol_subtables) {
    return add_windows_subtable(program, mappings, encoding_id, [&](std::uint16_t platform, std::uint16_t encoding) {
        return drop_symbol_subtables && platform == 3 && encoding == 0;
    });
}

// Removes the Unicode records, platform 0 as well as (3,1) and (3,10), so that a reader preferring
// one of those cannot find the old glyphs. Macintosh and (3,0) records stay.
std::optional<Bytes> tt_replace_unicode_cmap(ByteView program, std::span<const CodeGlyph> mappings) {
    return add_windows_subtable(program, mappings, 1, [](std::uint16_t platform, std::uint16_t encoding) {
        return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    });
}

// Makes two repairs without moving a byte of the layout: subtable lengths that run past the cmap
// are cut back, and a directory of several encodings without a (3,0) is reduced to one. None when
// neither applies, so callers can tell an untouched program.
std::optional<Bytes> repair_symbolic_cmap_bytes(ByteView program) {
    if (program.size() < 12) return std::nullopt;
    const std::size_t records = std::min<std::size_t>(rd16(program, 4), (program.size() - 12) / 16);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
    for (std::size_t i = 0; i < records && !found; ++i)
        if (rd32(program, 12 + 16 * i) == cmap_tag("cmap"))
            found = {rd32(program, 12 + 16 * i + 8), rd32(program, 12 + 16 * i + 12)};
    if (!found) return std::nullopt;
    const std::uint64_t offset = found->first;
    if (offset + 4 > program.size()) return std::nullopt;
    // The cmap ends where its record says or where the program ends, whichever comes first.
    const std::uint64_t end = std::min<std::uint64_t>(offset + found->second, program.size());

    Bytes out(program.begin(), program.end());
    bool changed = false;
    const std::size_t count = rd16(out, offset + 2);
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t record = offset + 4 + 8 * j;
        if (record + 8 > out.size()) break;
        // Computed in 64 bits, so a wild subtable offset lands past the end and is skipped instead
        // of wrapping back into the table.
        const std::uint64_t s = offset + rd32(out, record + 4);
        if (s + 4 > end) continue;
        const std::uint16_t format = rd16(out, s);
        std::uint64_t field = 0;
        bool wide = false;
        // The length field depends on the format: 16 bits at byte 2 for 0, 2, 4 and 6, 32 bits at
        // byte 4 for 12 and 13, and 32 bits at byte 2 for 14. Other formats are left alone.
        if (format == 0 || format == 2 || format == 4 || format == 6) {
            field = s + 2;
        } else if (format == 12 || format == 13) {
            if (s + 8 > end) continue;
            field = s + 4, wide = true;
        } else if (format == 14) {
            if (s + 6 > end) continue;
            field = s + 2, wide = true;
        } else {
            continue;
        }
        const std::uint64_t length = wide ? rd32(out, field) : rd16(out, field);
        // Just a length that overruns the cmap is changed: one of 260 with 200 bytes left becomes
        // 200. Zero is left as it is.
        if (length == 0 || s + length <= end) continue;
        const std::uint64_t available = end - s;
        // Too little room for a subtable, or a remainder that does not fit a 16-bit field, leaves
        // the old length in place.
        if (available < 16 || (!wide && available > 0xFFFF)) continue;
        if (wide)
            wr32(out, field, static_cast<std::uint32_t>(available));
        else
            wr16(out, field, static_cast<std::uint32_t>(available));
        changed = true;
    }

    // Several encodings and none of them (3,0): keep one, the one viewers
    // read a symbolic font's codes through first.
    if (count >= 2 && offset + 4 + 8 * count <= out.size()) {
        std::optional<std::size_t> mac, windows_unicode, unicode;
        bool symbol = false;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t at = offset + 4 + 8 * j;
            const std::uint16_t platform = rd16(out, at), encoding = rd16(out, at + 2);
            if (platform == 3 && encoding == 0) symbol = true;
            if (platform == 1 && encoding == 0 && !mac) mac = j;
            if (platform == 3 && encoding == 1 && !windows_unicode) windows_unicode = j;
            if (platform == 0 && !unicode) unicode = j;
        }
        if (!symbol) {
            // The order of choice is (1,0), then (3,1), then platform 0, then the first record. Of
            // (0,3), (1,0), (3,1) the second moves to slot 0 and the count becomes 1.
            const std::size_t keep = mac.value_or(windows_unicode.value_or(unicode.value_or(0)));
            // Moving the record does not disturb its subtable, because the offset in it counts
            // from the start of the cmap. memmove also covers the case where the record is already
            // the first.
            std::memmove(out.data() + offset + 4, out.data() + offset + 4 + 8 * keep, 8);
            wr16(out, offset + 2, 1);
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

// id names the program stream itself, not the font. Does nothing for an id that is unknown or not
// a stream, and leaves the stream untouched when there is nothing to repair.
void fix_symbolic_truetype_cmap(Document& document, ObjectId id) {
    auto it = document.objects.find(id);
    if (it == document.objects.end() || !it->second.is_stream()) return;
    Stream& stream = *it->second.if_stream();
    const auto plain = stream.get_plain_content();
    // When the filters cannot be decoded, the stored bytes are tried as the program; the directory
    // search then decides whether they look like one.
    const Bytes program = plain ? *plain : stream.content;
    if (auto repaired = repair_symbolic_cmap_bytes(program)) stream.set_plain_content(std::move(*repaired));
}

namespace {

// The face's Unicode lookup: the first Unicode subtable that gives the
// character a glyph; with `symbol`, the (3,0) subtable counts as one.
std::uint16_t unicode_lookup(const ProgramFace& face, std::uint32_t c, bool symbol = true) {
    const auto records = face.sfnt.encoding_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        // Unicode here means platform 0 with any encoding, (3,1) for the 16-bit range and (3,10)
        // for the full range. The caller decides about (3,0), whose codes need not be characters.
        const bool unicode =
            r.platform_id == 0 ||
            (r.platform_id == 3 && ((symbol && r.encoding_id == 0) || r.encoding_id == 1 || r.encoding_id == 10));
        if (!unicode) continue;
        if (const auto g = face.sfnt.lookup(i, c); g && *g != 0) return *g;
    }
    return 0;
}

}  // namespace

// Builds the pairs for a new (3,0) subtable, with codes in 0xF000..0xF0FF. If the Macintosh
// subtable has any pairs it is the sole source: its code 0x41 becomes 0xF041. The face is opened
// when it has none.
std::vector<CodeGlyph> tt_build_symbol_cmap_mappings(ByteView program) {
    std::vector<CodeGlyph> out;
    if (const auto mac = tt_read_mac_cmap(program); !mac.empty()) {
        for (const auto& [code, glyph] : mac) out.emplace_back(static_cast<std::uint16_t>(0xF000 + code), glyph);
        return out;
    }
    const auto face = open_program_face(program);
    if (!face) return out;
    for (std::uint32_t p = 0xF000; p <= 0xF0FF; ++p) {
        // The 0xF0xx code is tried first and the plain code second. A glyph without an outline
        // counts as a miss in both tries, so a code that finds nothing else gets no pair.
        std::uint16_t g = unicode_lookup(*face, p);
        if (g == 0 || !tt_glyph_has_data(*face, g)) {
            g = unicode_lookup(*face, p - 0xF000);
            if (g != 0 && !tt_glyph_has_data(*face, g)) g = 0;
        }
        if (g != 0) out.emplace_back(static_cast<std::uint16_t>(p), g);
    }
    return out;
}

// Maps the characters of a simple font's codes first..last to glyphs. A code takes its character
// from Differences, else from the base encoding; the glyph comes from the face's Unicode
// subtables, then from the glyph names, then from the pair in existing for the code. face may be
// null, which skips the first source.
std::vector<CodeGlyph> tt_build_unicode_mappings_from_pdf_encoding(
    std::string_view base_encoding, const std::map<std::uint32_t, std::string>& differences, std::uint32_t first,
    std::uint32_t last, std::span<const CodeGlyph> existing,
    const std::map<std::string, std::uint16_t, std::less<>>& glyph_names, const ProgramFace* face) {
    std::map<std::uint32_t, std::uint16_t> existing_by_code;
    for (const auto& [code, glyph] : existing)
        if (glyph != 0) existing_by_code.emplace(code, glyph);
    // A name that leads to glyph 0 counts as not found, so the search goes on to the next source.
    auto named = [&](std::string_view name) -> std::optional<std::uint16_t> {
        const auto it = glyph_names.find(name);
        if (it == glyph_names.end() || it->second == 0) return std::nullopt;
        return it->second;
    };

    std::map<std::uint32_t, std::uint16_t> recorded;
    // The counter is 64 bits wide so that the loop ends even if last is 0xFFFFFFFF.
    for (std::uint64_t c = first; c <= last; ++c) {
        const auto code = static_cast<std::uint32_t>(c);
        const auto difference = differences.find(code);
        char32_t ch = 0;
        std::optional<std::uint16_t> glyph;
        if (difference != differences.end()) {
            if (difference->second == ".notdef") continue;
            const auto u = glyph_name_to_unicode(difference->second);
            // Names without a known character, and characters beyond U+FFFF, are skipped because
            // the format 4 subtable written from these pairs has 16-bit codes.
            if (!u || *u > 0xFFFF) continue;
            ch = *u;
            if (const std::uint16_t g = face ? unicode_lookup(*face, ch, false) : 0; g != 0)
                glyph = g;
            else if (!glyph_names.empty())
                glyph = named(difference->second);
        } else {
            // Without a base encoding, the codes that Differences names are the ones mapped.
            if (base_encoding.empty()) continue;
            ch = encoding_to_char(code, base_encoding);
            if (ch == 0xFFFF || ch > 0xFFFF) continue;
            // Every name the program may hold the character under (the
            // step runs only where it has no (3,1) subtable to say): with
            // one name, a character the name table leaves unnamed (the
            // soft hyphen, the superior digits) fell to the Macintosh pairs
            // below, which give U+00AD the glyph of Mac code 0xAD (≠) and
            // U+00B2 that of 0xB2 (≤).
            if (const std::uint16_t g = face ? unicode_lookup(*face, ch, false) : 0; g != 0)
                glyph = g;
            else
                glyph = find_by_character_names(ch, named);
        }
        if (!glyph)
            if (const auto it = existing_by_code.find(code); it != existing_by_code.end()) glyph = it->second;
        if (!glyph) continue;
        // emplace keeps the first glyph recorded, so when two codes mean the same character the
        // lower code decides.
        recorded.emplace(static_cast<std::uint32_t>(ch), *glyph);
        // A soft hyphen also serves U+002D if no lower code has recorded a hyphen, since some
        // readers look one up for the other.
        if (ch == 0x00AD) recorded.emplace(0x002D, *glyph);
    }
    std::vector<CodeGlyph> out;
    out.reserve(recorded.size());
    for (const auto& [ch, glyph] : recorded) out.emplace_back(static_cast<std::uint16_t>(ch), glyph);
    return out;
}

// Where glyphs share a name the lowest glyph id keeps it, because emplace does not overwrite.
// Glyphs without a name are left out.
std::map<std::string, std::uint16_t, std::less<>> face_glyph_name_map(const ProgramFace& face) {
    std::map<std::string, std::uint16_t, std::less<>> names;
    const std::uint32_t count = std::min<std::uint32_t>(face.face.glyph_count(), 0x10000);
    for (std::uint32_t g = 0; g < count; ++g)
        if (auto name = face.face.glyph_name(static_cast<std::uint16_t>(g)); name && !name->empty())
            names.emplace(std::move(*name), static_cast<std::uint16_t>(g));
    return names;
}

namespace {

// Which fonts use which program stream through their descriptors' /FontFile2.
struct ProgramUsers {
    std::map<ObjectId, std::vector<ObjectId>> fonts_of_descriptor;
    std::map<ObjectId, std::vector<ObjectId>> descriptors_of_stream;

    // Counts indirect links alone: a descriptor written directly in the font, or a program not
    // held by reference, does not appear. The maps are a snapshot, and store_programs does not
    // update them when it redirects a font.
    explicit ProgramUsers(const Document& document) {
        for (const auto& [id, object] : std::as_const(document.objects)) {
            const Dictionary* dict = object.if_dict();
            if (dict == nullptr) continue;
            if (const Object* d = dict->find("FontDescriptor"); d != nullptr && d->is_reference())
                fonts_of_descriptor[*d->if_reference()].push_back(id);
            if (const Object* f = dict->find("FontFile2"); f != nullptr && f->is_reference())
                descriptors_of_stream[*f->if_reference()].push_back(id);
        }
    }

    // Follows stream to descriptors to fonts. Returning a set gives the sorted order that
    // std::includes needs in store_programs.
    std::set<ObjectId> fonts_of_stream(ObjectId stream) const {
        std::set<ObjectId> out;
        if (const auto d = descriptors_of_stream.find(stream); d != descriptors_of_stream.end())
            for (const ObjectId descriptor : d->second)
                if (const auto f = fonts_of_descriptor.find(descriptor); f != fonts_of_descriptor.end())
                    out.insert(f->second.begin(), f->second.end());
        return out;
    }
};

// One font's wish for its program.
struct WantedProgram {
    // font is the dictionary the wish came from, descriptor the one it names, and stream the
    // program that descriptor holds now.
    ObjectId font, descriptor, stream;
    Bytes program;
    // A rewritten program gets a fresh stream dictionary; a repair only in
    // place keeps the old one (without filters).
    bool rewritten = true;
};

Stream fresh_program_stream(Bytes program) {
    const auto size = static_cast<std::int64_t>(program.size());
    // The bytes are stored unfiltered, so the encoded length and the decoded Length1 are the same
    // number.
    return Stream(Dictionary{{"Length", Object(size)}, {"Length1", Object(size)}}, std::move(program));
}

// Stores the wishes of one stream's fonts; the number of programs written
// that `counts` says to count.
template <class Counts>
std::uint64_t store_programs(Document& document, const ProgramUsers& users, ObjectId stream,
                             std::vector<WantedProgram> wants, Counts counts) {
    // Fonts that want the same bytes form a group, in the order first wanted.
    std::vector<std::vector<const WantedProgram*>> groups;
    // Groups hold pointers into wants, so the list must not change while they are in use.
    for (const WantedProgram& w : wants) {
        auto same =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.front()->program == w.program; });
        if (same == groups.end())
            groups.push_back({&w});
        else
            same->push_back(&w);
    }
    // Includes fonts that made no wish, which is how a font needing the old program stops the
    // change in place below.
    const std::set<ObjectId> sharers = users.fonts_of_stream(stream);
    std::uint64_t stored = 0;

    if (groups.size() == 1) {
        std::set<ObjectId> wanting;
        for (const WantedProgram* w : groups.front()) wanting.insert(w->font);
        // In place is right if the fonts that share the stream all want these bytes. If fonts A
        // and B share it and just A made a wish, the test fails and A gets its own stream.
        if (std::includes(wanting.begin(), wanting.end(), sharers.begin(), sharers.end())) {
            const WantedProgram& w = *groups.front().front();
            auto it = document.objects.find(stream);
            if (it == document.objects.end() || !it->second.is_stream()) return 0;
            if (w.rewritten)
                it->second = Object(fresh_program_stream(w.program));
            else
                it->second.if_stream()->set_plain_content(w.program);
            return counts(w) ? 1 : 0;
        }
    }

    // The old stream stays as it is for whoever still uses it, and each group gets one new stream.
    for (const auto& group : groups) {
        const ObjectId fresh = document.add_object(Object(fresh_program_stream(group.front()->program)));
        std::set<ObjectId> in_group;
        for (const WantedProgram* w : group) in_group.insert(w->font);
        // Kept per group, so fonts of a group that shared a descriptor go on sharing its copy,
        // while another group makes a copy naming its own stream.
        std::map<ObjectId, ObjectId> descriptor_copies;
        for (const WantedProgram* w : group) {
            const auto users_of = users.fonts_of_descriptor.find(w->descriptor);
            // If the fonts using this descriptor are all in the group, the descriptor can be
            // edited directly without moving a font to another program.
            const bool descriptor_is_ours = users_of != users.fonts_of_descriptor.end() &&
                                            std::all_of(users_of->second.begin(), users_of->second.end(),
                                                        [&](ObjectId f) { return in_group.contains(f); });
            auto d = document.objects.find(w->descriptor);
            if (d == document.objects.end() || !d->second.is_dict()) continue;
            if (descriptor_is_ours) {
                d->second.if_dict()->set("FontFile2", Object(fresh));
                continue;
            }
            // The descriptor serves fonts that keep the old program: this font
            // gets a copy naming the new one.
            auto copy = descriptor_copies.find(w->descriptor);
            if (copy == descriptor_copies.end()) {
                Dictionary dup = *d->second.if_dict();
                dup.set("FontFile2", Object(fresh));
                copy = descriptor_copies.emplace(w->descriptor, document.add_object(Object(std::move(dup)))).first;
            }
            if (auto f = document.objects.find(w->font); f != document.objects.end() && f->second.is_dict())
                f->second.if_dict()->set("FontDescriptor", Object(copy->second));
        }
        // Counted once per stream written, however many fonts the group has.
        if (counts(*group.front())) ++stored;
    }
    return stored;
}

std::vector<ObjectId> dictionary_ids(const Document& document) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (object.is_dict()) ids.push_back(id);
    return ids;
}

// The font's descriptor id and its /FontFile2 stream id, both references.
std::optional<std::pair<ObjectId, ObjectId>> descriptor_and_program(const Document& document, const Dictionary& font) {
    // A font qualifies if both links are references, because the wishes name the objects by id and
    // the descriptor may have to be edited or copied.
    const Object* d = font.find("FontDescriptor");
    if (d == nullptr || !d->is_reference()) return std::nullopt;
    const Object* descriptor = stored_object(document, *d->if_reference());
    if (descriptor == nullptr || !descriptor->is_dict()) return std::nullopt;
    const Object* f = descriptor->if_dict()->find("FontFile2");
    if (f == nullptr || !f->is_reference()) return std::nullopt;
    return std::pair{*d->if_reference(), *f->if_reference()};
}

// numTables of the first cmap that fits; 0 without one.
std::size_t cmap_encoding_count(ByteView program) {
    const auto cmap = pdf_font::sfnt::find_table(program, "cmap");
    return cmap && cmap->size() >= 4 ? rd16(*cmap, 2) : 0;
}

// PDF/A-1 wants a symbolic program's cmap to hold exactly one encoding: of
// several, the (3,0) record, which a reader takes first for such a font,
// moved into the first slot and the count set to 1 (the other subtables stay
// in the table, unlisted). None when there is nothing to cut.
std::optional<Bytes> keep_symbol_encoding_only(ByteView program) {
    const auto cmap = pdf_font::sfnt::find_table(program, "cmap");
    if (!cmap || cmap->size() < 4) return std::nullopt;
    // The view lies inside program, so the difference of the two pointers is the table's offset.
    // The copy made below has the same layout, so the offset holds there too.
    const std::size_t offset = static_cast<std::size_t>(cmap->data() - program.data());
    const std::size_t count = std::min<std::size_t>(rd16(*cmap, 2), (cmap->size() - 4) / 8);
    if (count < 2) return std::nullopt;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t at = offset + 4 + 8 * j;
        // The first (3,0) record is the one kept, and without one there is no change: adding it is
        // tt_add_windows_cmap_subtable's work.
        if (rd16(program, at) != 3 || rd16(program, at + 2) != 0) continue;
        Bytes out(program.begin(), program.end());
        std::memmove(out.data() + offset + 4, out.data() + at, 8);
        wr16(out, offset + 2, 1);
        return out;
    }
    return std::nullopt;
}

// An absent or non-integer value gives the fallback, while an integer is brought into the one-byte
// range: -5 becomes 0 and 300 becomes 255.
std::uint32_t clamped_char(const Dictionary& font, std::string_view key, std::uint32_t fallback) {
    const Object* v = font.find(key);
    if (v == nullptr || !v->is_integer()) return fallback;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*v->if_integer(), 0, 255));
}

}  // namespace

// Collects what each symbolic TrueType font wants, grouped by program stream, and stores it
// afterwards, since sharing can be judged only when the wishes for a stream are known. The result
// counts rewritten programs; repairs that keep the old stream dictionary are made but not counted.
std::uint64_t fix_existing_symbolic_truetype_cmaps(Document& document, bool one_encoding_suffices) {
    const ProgramUsers users(document);
    std::map<ObjectId, std::vector<WantedProgram>> wants;
    for (const ObjectId id : dictionary_ids(document)) {
        const Dictionary& font = *stored_object(document, id)->if_dict();
        if (get_name(font, "Subtype") != "TrueType") continue;
        // A symbolic flag or a base font name known as symbolic is enough for the font to be
        // treated here.
        if (!is_font_symbolic(document, font) && !is_symbolic_font_name(get_name(font, "BaseFont").value_or("")))
            continue;
        const auto ids = descriptor_and_program(document, font);
        if (!ids) continue;
        const auto& [descriptor, stream] = *ids;
        const Object* stored = stored_object(document, stream);
        if (stored == nullptr || !stored->is_stream()) continue;
        const Stream& s = *stored->if_stream();
        const auto plain = s.get_plain_content();
        const Bytes original = plain ? *plain : s.content;
        const auto repaired = repair_symbolic_cmap_bytes(original);
        // Later steps work on the repaired bytes, so whichever is stored below includes the
        // repair. The view points into repaired or original, and both outlive it.
        const ByteView program = repaired ? ByteView(*repaired) : ByteView(original);
        if (program.empty()) continue;
        std::optional<Bytes> rewritten, repaired_once;
        // A (3,0) subtable is built where there is none, unless the caller accepts a single
        // encoding of whatever kind and the cmap lists exactly one.
        if (!tt_has_symbol_cmap(program) && !(one_encoding_suffices && cmap_encoding_count(program) == 1))
            if (const auto pairs = tt_build_symbol_cmap_mappings(program); !pairs.empty())
                rewritten = tt_add_windows_cmap_subtable(program, pairs, 0, false);
        // Runs after the addition, so a program that had a (1,0) record and just gained a (3,0)
        // ends up listing the (3,0) alone.
        if (one_encoding_suffices)
            if (auto one = keep_symbol_encoding_only(rewritten ? ByteView(*rewritten) : program)) {
                // The two cases stay apart because the flag stored with the wish decides both the
                // kind of stream dictionary and whether the program is counted.
                if (rewritten)
                    rewritten = std::move(one);
                else
                    repaired_once = std::move(one);
            }
        if (rewritten)
            wants[stream].push_back({id, descriptor, stream, std::move(*rewritten), true});
        else if (repaired_once)
            wants[stream].push_back({id, descriptor, stream, std::move(*repaired_once), false});
        else if (repaired)
            wants[stream].push_back({id, descriptor, stream, *repaired, false});
    }
    std::uint64_t count = 0;
    for (auto& [stream, list] : wants)
        count += store_programs(document, users, stream, std::move(list),
                                [](const WantedProgram& w) { return w.rewritten; });
    return count;
}

// Gives non-symbolic fonts a (3,1) subtable, and also fonts flagged symbolic that are judged to be
// text. Wishes are collected per program stream and stored at the end, as in
// fix_existing_symbolic_truetype_cmaps.
std::uint64_t fix_truetype_unicode_cmap(Document& document) {
    const ProgramUsers users(document);
    std::map<ObjectId, std::vector<WantedProgram>> wants;
    for (const ObjectId id : dictionary_ids(document)) {
        const Dictionary& font = *stored_object(document, id)->if_dict();
        if (get_name(font, "Subtype") != "TrueType") continue;
        const bool misflagged = truetype_is_misflagged_text_font(document, font);
        if (!misflagged && is_font_symbolic(document, font)) continue;
        const auto ids = descriptor_and_program(document, font);
        if (!ids) continue;
        const auto& [descriptor, stream] = *ids;
        const std::uint32_t first = clamped_char(font, "FirstChar", 0);
        const std::uint32_t last = clamped_char(font, "LastChar", 255);
        const auto [base, differences] = get_simple_encoding_info(document, font);
        const auto program = read_embedded_font_data(document, descriptor);
        if (!program) continue;
        // With a (3,1) subtable present nothing is rebuilt; at most its missing readings are
        // filled in from glyphs it already has.
        if (tt_has_unicode_cmap(*program)) {
            // A text font draws WinAnsiEncoding's 0xAD through the name
            // "hyphen" for some readers and U+00AD for others (the
            // validators among them): a program with only U+002D gets the
            // other character too.
            if (misflagged) continue;
            // A font that names no base encoding is read as WinAnsiEncoding, as
            // tt_fill_code_readings accepts just the two named encodings.
            const std::string_view named = base.empty() ? std::string_view("WinAnsiEncoding") : std::string_view(base);
            if (auto filled = tt_fill_code_readings(*program, named, differences, first, last))
                wants[stream].push_back({id, descriptor, stream, std::move(*filled), true});
            continue;
        }

        std::vector<CodeGlyph> pairs;
        // These pairs go in first and so win over the Macintosh and symbol pairs for the same
        // character, because they follow the encoding the font itself states.
        if (misflagged)
            if (const auto face = open_program_face(*program))
                pairs = tt_build_unicode_mappings_from_pdf_encoding(
                    base, differences, first, last, tt_read_symbol_cmap(*program), face_glyph_name_map(*face), &*face);
        // A Macintosh code above 0x9F also stands for the Latin-1 character
        // of its own value, for programs whose (1,0) subtable holds Latin-1
        // codes. Those pairs come after every other: in a genuine Mac OS
        // Roman subtable the value of one code is the character of another
        // (0xA5 is the bullet, and yen is 0xB4), and taken first they gave
        // U+00A5 the bullet, a glyph of another width than the font declares.
        std::vector<CodeGlyph> own_values;
        for (const auto& [c, g] : tt_read_mac_cmap(*program)) {
            const char32_t u = encoding_to_char(c, "MacRomanEncoding");
            // 0 marks a code without a character, and U+F8FF is the private-use place of Mac OS
            // Roman's logo code, so neither becomes a pair.
            if (u != 0 && u != 0xF8FF) pairs.emplace_back(static_cast<std::uint16_t>(u), g);
            if (c >= 0xA0 && u != c) own_values.emplace_back(c, g);
        }
        // Symbol codes lose their 0xF000 base and are taken as characters: 0xF041 becomes U+0041.
        // 0xF000 itself is left out, as it would map U+0000.
        for (const auto& [c, g] : tt_read_symbol_cmap(*program))
            if (c >= 0xF001 && c <= 0xF0FF) pairs.emplace_back(static_cast<std::uint16_t>(c - 0xF000), g);
        pairs.insert(pairs.end(), own_values.begin(), own_values.end());
        // The order of insertion is the order of trust: the font's encoding, the Macintosh
        // characters, the symbol codes, then the codes' own values. Stability keeps that order
        // among equal characters, and unique keeps the first.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const CodeGlyph& a, const CodeGlyph& b) { return a.first < b.first; });
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const CodeGlyph& a, const CodeGlyph& b) { return a.first == b.first; }),
                    pairs.end());
        if (pairs.empty()) continue;
        // For a misflagged font the (3,0) records are dropped as well, since readers would
        // otherwise still take its codes through them. Other fonts keep theirs.
        auto rewritten = tt_add_windows_cmap_subtable(*program, pairs, 1, misflagged);
        if (!rewritten) continue;
        wants[stream].push_back({id, descriptor, stream, std::move(*rewritten), true});
    }
    std::uint64_t count = 0;
    for (auto& [stream, list] : wants)
        count += store_programs(document, users, stream, std::move(list), [](const WantedProgram&) { return true; });
    return count;
}

}  // namespace pdf_manip::pdfa_fonts

namespace pdf_manip::pdfa_fonts {

namespace {

// The characters through which readers find a code's glyph under a bare
// base encoding: the code's character (the validators' reading) and that of
// its glyph name (the name-based readers': "space" for WinAnsi's 0xA0,
// "hyphen" for its 0xAD). Empty for a code the encoding leaves unassigned.
std::vector<char32_t> base_readings(std::uint8_t code, bool mac) {
    std::vector<char32_t> out;
    const auto by_code =
        mac ? pdf_compliance::check::macroman_code_to_char(code) : pdf_compliance::check::winansi_code_to_char(code);
    const auto name =
        mac ? pdf_compliance::check::t1_macroman_glyph_name(code) : pdf_compliance::check::t1_winansi_glyph_name(code);
    const auto by_name = name ? glyph_name_to_unicode(*name) : std::nullopt;
    // A reading missing on one side would send some reader elsewhere.
    if (!by_code || !by_name) return out;
    // The code's own character is put first and the name's second, and tt_fill_code_readings
    // relies on that order. WinAnsi 0xAD gives U+00AD and U+002D, while 0x41 gives U+0041 alone.
    out.push_back(*by_code);
    if (*by_name != *by_code) out.push_back(*by_name);
    return out;
}

}  // namespace

// Gives a code's character the glyph that its glyph name's character already has, where the (3,1)
// subtable lacks the first and holds the second. None when nothing is missing or the encoding is
// not one of the two known.
std::optional<Bytes> tt_fill_code_readings(ByteView program, std::string_view base_encoding,
                                           const std::map<std::uint32_t, std::string>& differences, std::uint32_t first,
                                           std::uint32_t last) {
    const bool mac = base_encoding == "MacRomanEncoding";
    if (!mac && base_encoding != "WinAnsiEncoding") return std::nullopt;
    const auto pairs = tt_read_windows_cmap(program, 1);
    if (pairs.empty()) return std::nullopt;
    std::map<std::uint32_t, std::uint16_t> current(pairs.begin(), pairs.end());
    bool changed = false;
    for (std::uint32_t code = first; code <= std::min<std::uint32_t>(last, 255); ++code) {
        // A code named in Differences does not take its reading from the base encoding, so it is
        // left alone.
        if (differences.contains(code)) continue;
        const auto readings = base_readings(static_cast<std::uint8_t>(code), mac);
        // With a single reading there is no second character to borrow a glyph from.
        if (readings.size() != 2 || readings[0] > 0xFFFF) continue;
        const auto by_code = current.find(readings[0]);
        // An entry with a real glyph is kept, even if it differs from the name's glyph.
        if (by_code != current.end() && by_code->second != 0) continue;
        const auto by_name = current.find(readings[1]);
        if (by_name == current.end() || by_name->second == 0) continue;
        // If U+002D has glyph 16 and U+00AD is absent, code 0xAD makes U+00AD lead to glyph 16
        // too.
        current[readings[0]] = by_name->second;
        changed = true;
    }
    if (!changed) return std::nullopt;
    std::vector<CodeGlyph> out;
    out.reserve(current.size());
    for (const auto& [c, glyph] : current) out.emplace_back(static_cast<std::uint16_t>(c), glyph);
    return tt_replace_unicode_cmap(program, out);
}

// Works out whether the font could drop its Differences for the bare base encoding with the codes
// in use keeping their glyphs, and what program that takes. possible without a program means that
// the present one already serves; possible false means the font must stay as it is.
DifferencesFold tt_fold_differences_into_unicode_cmap(ByteView program, std::string_view base_encoding,
                                                      const std::map<std::uint32_t, std::string>& differences,
                                                      const std::set<std::uint32_t>& codes) {
    DifferencesFold fold;
    const bool mac = base_encoding == "MacRomanEncoding";
    if (!mac && base_encoding != "WinAnsiEncoding") return fold;
    // Without Differences the dictionary says what the name says.
    if (differences.empty()) {
        fold.possible = true;
        return fold;
    }
    const auto pairs = tt_read_windows_cmap(program, 1);
    if (pairs.empty()) return fold;
    const auto face = open_program_face(program);
    if (!face || !has_cmap_31(*face)) return fold;
    std::map<std::uint32_t, std::uint16_t> current(pairs.begin(), pairs.end());
    // Glyph 0 stands for an absent entry as well as a stored 0, since both draw nothing of the
    // font's own.
    auto glyph_of = [&](char32_t c) -> std::uint16_t {
        const auto it = current.find(c);
        return it == current.end() ? 0 : it->second;
    };

    // Each character the shown codes are read through, pinned to the glyph
    // its code must keep; a character two codes want on different glyphs
    // cannot serve both.
    std::map<std::uint32_t, std::uint16_t> pinned;
    // Returns false on a conflict. Under WinAnsi, 0x2D and 0xAD are both read through U+002D, so
    // Differences that give them different glyphs cannot be folded. U+FFFF and beyond are refused
    // because a format 4 subtable cannot map them.
    auto pin = [&](char32_t c, std::uint16_t glyph) {
        if (c > 0xFFFE) return false;
        const auto [it, fresh] = pinned.emplace(c, glyph);
        return fresh || it->second == glyph;
    };
    for (const std::uint32_t code : codes) {
        if (code > 255) continue;
        const auto readings = base_readings(static_cast<std::uint8_t>(code), mac);
        const auto difference = differences.find(code);
        if (difference == differences.end()) {
            // A code outside Differences is pinned to the glyph it has now, 0 included, so that a
            // change made for another code cannot move it unseen.
            for (const char32_t c : readings)
                if (!pin(c, glyph_of(c))) return fold;
            continue;
        }
        // The glyph the name draws now: through its character's (3,1) entry,
        // else under its name in post. Both there and apart, readers differ
        // on which they take, and no single glyph keeps them all.
        std::uint16_t wanted = 0;
        const std::string& name = difference->second;
        if (name != ".notdef") {
            auto c = glyph_name_to_unicode(name);
            // A name that means the soft hyphen is looked up as the plain hyphen.
            if (c && *c == 0xAD) c = 0x2D;
            const std::uint16_t by_char = c ? glyph_of(*c) : 0;
            const std::uint16_t by_name = face->face.glyph_for_name(name);
            if (by_char != 0 && by_name != 0 && by_char != by_name) return fold;
            // For .notdef this step is not reached and wanted stays 0, so the code's characters
            // must end up without a glyph.
            wanted = by_char != 0 ? by_char : by_name;
        }
        if (readings.empty()) {
            // An unassigned code draws nothing under the bare encoding.
            if (wanted != 0) return fold;
            continue;
        }
        for (const char32_t c : readings)
            if (!pin(c, wanted)) return fold;
    }
    // Reached when the codes have been pinned without conflict; the rest just works out whether
    // the program must change to match.
    fold.possible = true;

    bool changed = false;
    for (const auto& [c, glyph] : pinned) {
        const auto it = current.find(c);
        const std::uint16_t had = it == current.end() ? 0 : it->second;
        // An entry that already leads to the pinned glyph needs no change, and a pin of 0 agrees
        // with an absent entry.
        if (had == glyph) continue;
        changed = true;
        // A character that must draw nothing loses its entry, so readers fall back to glyph 0.
        if (glyph == 0)
            current.erase(c);
        else
            current[c] = glyph;
    }
    if (!changed) return fold;
    std::vector<CodeGlyph> out;
    out.reserve(current.size());
    for (const auto& [c, glyph] : current) out.emplace_back(static_cast<std::uint16_t>(c), glyph);
    fold.program = tt_replace_unicode_cmap(program, out);
    // If the new cmap cannot be built, the present program would draw other glyphs under the bare
    // encoding, so the fold is withdrawn.
    if (!fold.program) fold.possible = false;
    return fold;
}

// Works in three passes: find the fonts whose Encoding is a dictionary over a known base, compute
// their folds against the unchanged document, then store the programs and name the encodings.
// Returns the number of fonts whose fold was possible, including those whose program did not
// change.
std::uint64_t fold_truetype_differences_into_cmap(Document& document) {
    struct Candidate {
        ObjectId font, descriptor, stream;
        std::string base;
        std::map<std::uint32_t, std::string> differences;
    };
    std::vector<Candidate> candidates;
    for (const ObjectId id : dictionary_ids(document)) {
        const Dictionary& font = *stored_object(document, id)->if_dict();
        if (get_name(font, "Subtype") != "TrueType") continue;
        const Object* encoding = font.find("Encoding");
        if (encoding == nullptr) continue;
        // The encoding may be written in the font or held by reference. An Encoding that is
        // already a plain name has no dictionary and is skipped here.
        const Dictionary* dict = encoding->if_dict();
        if (const ObjectId* ref = encoding->if_reference()) {
            const Object* target = stored_object(document, *ref);
            dict = target == nullptr ? nullptr : target->if_dict();
        }
        if (dict == nullptr) continue;
        const auto base = get_name(*dict, "BaseEncoding");
        if (!base || !is_mac_or_winansi_encoding_name(*base)) continue;
        const auto ids = descriptor_and_program(document, font);
        if (!ids) continue;
        // The validators' test: the Symbolic bit of the descriptor's /Flags.
        const Dictionary* descriptor = stored_object(document, ids->first)->if_dict();
        const Object* flags = descriptor->find("Flags");
        // The symbolic bit has the value 4, so flags of 32 pass and 36 do not. A descriptor
        // without integer flags is skipped too.
        if (flags == nullptr || !flags->is_integer() || (*flags->if_integer() & 4) != 0) continue;
        std::map<std::uint32_t, std::string> differences;
        parse_differences(document, *dict, differences);
        candidates.push_back({id, ids->first, ids->second, *base, std::move(differences)});
    }
    if (candidates.empty()) return 0;

    const UsedCodeMap used = collect_simple_font_used_codes(document);
    const ProgramUsers users(document);
    std::map<ObjectId, std::vector<WantedProgram>> wants;
    std::vector<const Candidate*> folded;
    for (const Candidate& c : candidates) {
        const auto program = read_embedded_font_data(document, c.descriptor);
        if (!program) continue;
        const auto shown = used.find(c.font);
        const std::set<std::uint32_t> none;
        // A font with no recorded codes is folded against the empty set, so no glyph is pinned and
        // its program stays as it is.
        auto fold = tt_fold_differences_into_unicode_cmap(*program, c.base, c.differences,
                                                          shown == used.end() ? none : shown->second);
        if (!fold.possible) continue;
        if (fold.program) wants[c.stream].push_back({c.font, c.descriptor, c.stream, std::move(*fold.program), true});
        // The pointers stay valid because candidates is not changed after the first pass.
        folded.push_back(&c);
    }
    for (auto& [stream, list] : wants)
        store_programs(document, users, stream, std::move(list), [](const WantedProgram&) { return true; });
    // The encodings are changed for the fonts whose fold was possible. The entry is set in the
    // font itself, so an encoding dictionary shared by reference remains intact for other fonts.
    for (const Candidate* c : folded)
        if (auto it = document.objects.find(c->font); it != document.objects.end() && it->second.is_dict())
            it->second.if_dict()->set("Encoding", Object::name(c->base));
    return folded.size();
}

}  // namespace pdf_manip::pdfa_fonts
