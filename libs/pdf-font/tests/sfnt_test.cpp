// The raw sfnt reader: faces built here for the damaged and rare cases, and
// the fonts of the machine against FreeType loading the same faces unscaled.
#include "pdf_font/sfnt.hpp"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using pdf_font::sfnt::Error;
using pdf_font::sfnt::Face;
using pdf_font::sfnt::subtable_lookup;
using Bytes = std::vector<std::uint8_t>;

// Writes the high byte first, the byte order of sfnt files, and drops bits above the low 16.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// An sfnt of the given tables (tag, bytes), in the order given.
Bytes build_face(const std::vector<std::pair<std::string, Bytes>>& tables, std::uint32_t version = 0x00010000) {
    // Tags must be four characters, since they are copied as they are and each directory record
    // has to come out at 16 bytes. The search fields and checksums are written as zero, so these
    // tests also require that the parser does not depend on them.
    Bytes out;
    put32(out, version);
    put16(out, static_cast<std::uint32_t>(tables.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Table data starts after the 12-byte header and one 16-byte record per table: with five
    // tables, at 92.
    std::size_t at = 12 + tables.size() * 16;
    for (const auto& [tag, data] : tables) {
        for (char c : tag) out.push_back(static_cast<std::uint8_t>(c));
        put32(out, 0);
        put32(out, static_cast<std::uint32_t>(at));
        put32(out, static_cast<std::uint32_t>(data.size()));
        // The record holds the true length, but the next offset is rounded up to a multiple of
        // four: a 54-byte table moves it by 56. The loop below must pad in the same way or the
        // offsets would point at the wrong bytes.
        at += (data.size() + 3) & ~std::size_t{3};
    }
    for (const auto& t : tables) {
        out.insert(out.end(), t.second.begin(), t.second.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// Only the units per em, at bytes 18 and 19, are filled in; the rest of the 54 bytes stays zero.
Bytes head_table(std::uint16_t upem) {
    Bytes b(54, 0);
    b[18] = static_cast<std::uint8_t>(upem >> 8);
    b[19] = static_cast<std::uint8_t>(upem);
    return b;
}
// Stops after the glyph count, six bytes in, which makes it a table that also needs padding in
// build_face.
Bytes maxp_table(std::uint16_t glyphs) {
    Bytes b;
    put32(b, 0x00005000);
    put16(b, glyphs);
    return b;
}
// The count of long metrics is the last field, at bytes 34 and 35. It is written independently of
// hmtx, so a test can make the two disagree.
Bytes hhea_table(std::uint16_t long_metrics) {
    Bytes b(36, 0);
    b[34] = static_cast<std::uint8_t>(long_metrics >> 8);
    b[35] = static_cast<std::uint8_t>(long_metrics);
    return b;
}
// A long metric is an advance and a side bearing, four bytes together. Glyphs after the long
// metrics have only a two-byte side bearing and share the last advance.
Bytes hmtx_table(const std::vector<std::uint16_t>& advances, std::size_t short_lsbs = 0) {
    Bytes b;
    for (auto a : advances) {
        put16(b, a);
        put16(b, 0);
    }
    for (std::size_t i = 0; i < short_lsbs; ++i) put16(b, 0);
    return b;
}

// A cmap of the given (platform, encoding, subtable) records.
Bytes cmap_table(const std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>>& subtables) {
    Bytes b;
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(subtables.size()));
    // Subtable offsets count from the start of the cmap, past its 4-byte header and 8 bytes per
    // record: with two records the first subtable is at 20.
    std::uint32_t at = 4 + static_cast<std::uint32_t>(subtables.size()) * 8;
    for (const auto& [p, e, t] : subtables) {
        put16(b, p);
        put16(b, e);
        put32(b, at);
        at += static_cast<std::uint32_t>(t.size());
    }
    for (const auto& s : subtables) b.insert(b.end(), std::get<2>(s).begin(), std::get<2>(s).end());
    return b;
}

Bytes format0(const std::map<std::uint8_t, std::uint8_t>& map) {
    Bytes b;
    put16(b, 0);
    // The length is 6 header bytes plus one glyph byte for each of the 256 codes. Codes that are
    // not in the map get glyph 0.
    put16(b, 262);
    put16(b, 0);
    for (int c = 0; c < 256; ++c) b.push_back(map.contains(c) ? map.at(c) : 0);
    return b;
}

// Segments (start, end, delta) with idRangeOffset 0, plus the 0xFFFF end.
Bytes format4(std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>> segs) {
    // The list is taken by value so that the closing segment can be added here. Its delta of 1
    // sends 0xFFFF to glyph 0, because the sum wraps at 16 bits. Segments are not sorted, which
    // lets a test write a damaged order.
    segs.emplace_back(0xFFFF, 0xFFFF, 1);
    Bytes b;
    put16(b, 4);
    // 14 header bytes, 2 bytes of padding between the end and start codes, and 8 bytes per
    // segment: one given segment plus the closing one makes 32.
    put16(b, static_cast<std::uint32_t>(16 + segs.size() * 8));
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(segs.size() * 2));
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    // The format stores parallel arrays, not whole segments: all end codes, the padding, all start
    // codes, all deltas, then all range offsets.
    for (auto& s : segs) put16(b, std::get<1>(s));
    put16(b, 0);
    for (auto& s : segs) put16(b, std::get<0>(s));
    for (auto& s : segs) put16(b, static_cast<std::uint16_t>(std::get<2>(s)));
    for (std::size_t i = 0; i < segs.size(); ++i) put16(b, 0);
    return b;
}

// Groups (start, end, glyph) of format 12 or 13.
Bytes groups(std::uint16_t format, const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& g,
             std::uint32_t declared = 0xFFFFFFFF) {
    // The default for declared means "write the real count", so a false count has to be some other
    // value. The length field follows the real groups in either case.
    Bytes b;
    put16(b, format);
    put16(b, 0);
    put32(b, static_cast<std::uint32_t>(16 + g.size() * 12));
    put32(b, 0);
    put32(b, declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(g.size()) : declared);
    for (auto& [s, e, id] : g) {
        put32(b, s);
        put32(b, e);
        put32(b, id);
    }
    return b;
}

// Four glyphs, of which two have long metrics and two only side bearings. The cmap must stay the
// first table, because a test below patches the first directory record as the cmap's.
Bytes simple_face(const Bytes& cmap) {
    return build_face({{"cmap", cmap},
                       {"head", head_table(2048)},
                       {"hhea", hhea_table(2)},
                       {"hmtx", hmtx_table({500, 600}, 2)},
                       {"maxp", maxp_table(4)}});
}

TEST(SfntFace, ReadsMetricsWithTheLastLongMetricAndNoneBeyondTheGlyphCount) {
    const Bytes data = simple_face(cmap_table({}));
    const auto face = Face::parse(data);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->units_per_em(), 2048);
    EXPECT_EQ(face->glyph_count(), 4);
    EXPECT_EQ(face->advance(0), 500);
    EXPECT_EQ(face->advance(1), 600);
    EXPECT_EQ(face->advance(3), 600);  // past numberOfHMetrics: the last long metric
    // Glyph ids run from 0 to 3, so 4 is the first one outside the face and gets no advance
    // instead of the last long metric.
    EXPECT_EQ(face->advance(4), std::nullopt);
    // A cmap without records still counts as present.
    EXPECT_TRUE(face->has_cmap());
    EXPECT_TRUE(face->encoding_records().empty());
}

TEST(SfntFace, RejectsWhatIsNotAFace) {
    const Bytes good = simple_face(cmap_table({}));
    Bytes bad_version = good;
    bad_version[0] = 'x';
    Bytes table_past_end = good;
    // Byte 23 is the low byte of the offset, after the 12-byte header, the tag and the checksum.
    // It turns 92 into 240, beyond the 208 bytes of the face.
    table_past_end[12 + 8 + 3] = 0xF0;  // cmap's offset
    const Bytes no_maxp = build_face({{"head", head_table(1000)}});
    // A head of 10 bytes ends before the units per em at byte 18, and is reported like a table
    // that is absent.
    const Bytes short_head = build_face({{"head", Bytes(10, 0)}, {"maxp", maxp_table(1)}});
    Bytes directory_cut = good;
    // The header still announces five tables, whose directory needs 92 bytes; 40 bytes end inside
    // the second record. This is a different error from a table that lies out of bounds.
    directory_cut.resize(40);
    const struct {
        const char* name;
        Bytes data;
        Error error;
    } cases[] = {
        {"empty", {}, Error::NotAFont},
        {"version", bad_version, Error::NotAFont},
        {"table past end", table_past_end, Error::TableOutOfBounds},
        {"no maxp", no_maxp, Error::MissingTable},
        {"short head", short_head, Error::MissingTable},
        {"directory cut", directory_cut, Error::NotAFont},
    };
    for (const auto& c : cases) {
        const auto face = Face::parse(c.data);
        ASSERT_FALSE(face.has_value()) << c.name;
        EXPECT_EQ(face.error(), c.error) << c.name;
    }
}

TEST(SfntFace, AFaceWithoutMetricsHasNoAdvancesAndNumberOfHMetricsIsBoundedByHmtx) {
    // Neither hhea nor hmtx is present, which must not stop the face from parsing: only its
    // advances are unavailable.
    const Bytes none = build_face({{"head", head_table(1000)}, {"maxp", maxp_table(3)}});
    auto face = Face::parse(none);
    ASSERT_TRUE(face.has_value());
    EXPECT_FALSE(face->has_cmap());
    EXPECT_EQ(face->advance(0), std::nullopt);
    // hhea claims 100 long metrics, hmtx holds one: the one is the last.
    const Bytes overclaim = build_face(
        {{"head", head_table(1000)}, {"hhea", hhea_table(100)}, {"hmtx", hmtx_table({700})}, {"maxp", maxp_table(3)}});
    face = Face::parse(overclaim);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->advance(2), 700);
}

TEST(SfntFace, LooksUpEachSubtableFormat) {
    // Format 6 is a first code, a count and that many glyphs: 0x41 gives 7 and 0x42 gives 8.
    Bytes format6;
    put16(format6, 6);
    put16(format6, 16);
    put16(format6, 0);
    put16(format6, 0x41);
    put16(format6, 2);
    put16(format6, 7);
    put16(format6, 8);
    // Format 10 does the same with 32-bit codes, here from 0x10000. Its length of 24 is a 20-byte
    // header and two glyphs.
    Bytes format10;
    put16(format10, 10);
    put16(format10, 0);
    put32(format10, 24);
    put32(format10, 0);
    put32(format10, 0x10000);
    put32(format10, 2);
    put16(format10, 5);
    put16(format10, 6);
    // Formats 8 and 14 need no more than their format number here: their records are listed, but
    // every lookup in them is expected to find nothing.
    Bytes format8(16, 0);
    format8[1] = 8;
    Bytes format14(16, 0);
    format14[1] = 14;
    const Bytes cmap = cmap_table({
        {1, 0, format0({{0x41, 3}})},
        {3, 1, format4({{0x20, 0x22, 10}, {0x41, 0x42, -0x40}})},
        {3, 10, groups(12, {{0x1F600, 0x1F602, 20}, {0x20000, 0x2FFFF, 0xFFFF}})},
        {0, 5, groups(13, {{0x100, 0x1FF, 9}})},
        {1, 1, format6},
        {3, 0, format10},
        {3, 2, format8},
        {0, 5, format14},
    });
    const Bytes data = simple_face(cmap);
    const auto face = Face::parse(data);
    ASSERT_TRUE(face.has_value());
    ASSERT_EQ(face->encoding_records().size(), 8U);
    EXPECT_EQ(face->encoding_records()[2].platform_id, 3);
    EXPECT_EQ(face->encoding_records()[2].encoding_id, 10);
    EXPECT_EQ(face->encoding_records()[2].format, 12);
    // Zero and no value differ: format 0 covers 0x42 and gives 0, while 0x100 is outside its 256
    // codes. In record 1, 0x21 + 10 is 0x2B, and 0x10041 must not be cut down to 0x41. In record
    // 2, 0x1F601 is one past the group's start, so 20 + 1; 0x20001 would need glyph 0x10000, which
    // does not fit 16 bits. Format 13 gives glyph 9 to its whole range. Record 8 is past the last
    // one. Several results exceed the face's four glyphs, so lookup is not limited by the glyph
    // count.
    const struct {
        std::size_t record;
        std::uint32_t code;
        std::optional<std::uint16_t> glyph;
    } cases[] = {
        {0, 0x41, 3},
        {0, 0x42, 0},
        {0, 0x100, std::nullopt},
        {1, 0x21, 0x2B},
        {1, 0x23, std::nullopt},
        {1, 0x42, 2},
        {1, 0x10041, std::nullopt},
        {2, 0x1F601, 21},
        {2, 0x1F603, std::nullopt},
        {2, 0x20000, 0xFFFF},
        {2, 0x20001, std::nullopt},
        {3, 0x1FF, 9},
        {3, 0x200, std::nullopt},
        {4, 0x42, 8},
        {4, 0x43, std::nullopt},
        {5, 0x10001, 6},
        {5, 0x10002, std::nullopt},
        {6, 0x41, std::nullopt},
        {7, 0x41, std::nullopt},
        {8, 0x41, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(face->lookup(c.record, c.code), c.glyph) << c.record << " " << std::hex << c.code;
}

TEST(SfntFace, UnicodeLookupTakesTheFirstUnicodeSubtableThatMapsTheCharacter) {
    // (1,0) is not Unicode; (3,1) leaves 'A' at .notdef, (0,3) maps it, and
    // (3,10) comes last.
    const Bytes cmap = cmap_table({
        {1, 0, format0({{0x41, 1}, {0x42, 1}})},
        {3, 1, format4({{0x42, 0x42, -0x40}})},
        {0, 3, format4({{0x41, 0x42, -0x3E}})},
        {3, 10, groups(12, {{0x41, 0x43, 1}})},
    });
    const Bytes data = simple_face(cmap);
    const auto face = Face::parse(data);
    // The glyphs tell which subtable answered: for 'A' the (1,0) subtable would give 1, and for
    // 'B' the (0,3) one would give 4.
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->unicode_glyph(U'A'), 3);  // (0,3): 0x41 - 0x3E
    EXPECT_EQ(face->unicode_glyph(U'B'), 2);  // (3,1) first
    EXPECT_EQ(face->unicode_glyph(U'C'), 3);  // only (3,10)
    EXPECT_EQ(face->unicode_glyph(U'D'), std::nullopt);
}

// The Unicode lookups go through a block index of the first format 4
// subtable; a subtable whose end codes do not ascend (a damaged subset) keeps
// the plain search, and both give what a lookup in the subtable alone gives,
// across blocks and at their edges.
TEST(SfntFace, IndexedUnicodeLookupsAgreeWithTheSubtableOnSoundAndDamagedOrder) {
    // The first table has segments that touch (0x2FF and 0x300), one that crosses 0x2000 and one
    // that runs up to the closing segment. In that last one 0xFFFD + 3 wraps to glyph 0, which
    // exercises the zero case of the Unicode lookup.
    const std::vector<std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>>> tables = {
        {{0x20, 0x7E, -0x1F}, {0xA0, 0x2FF, -0x9F}, {0x300, 0x300, 1}, {0x1FFF, 0x2001, 2}, {0xFF00, 0xFFFE, 3}},
        {{0xA0, 0x2FF, -0x9F}, {0x20, 0x7E, -0x1F}, {0x1FFF, 0x2001, 2}},  // end codes out of order
        {{0x41, 0x41, 1}, {0x41, 0x41, 2}},                                // an end code repeated
    };
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Bytes subtable = format4(tables[t]);
        // Two encodings of one subtable, as most fonts write them.
        Bytes cmap;
        // Written by hand because cmap_table would store the subtable twice. Both records hold
        // offset 20, the 4-byte header plus two 8-byte records.
        put16(cmap, 0);
        put16(cmap, 2);
        for (const std::uint16_t encoding : {std::uint16_t{3}, std::uint16_t{1}}) {
            // Gives the pairs (0,3) and (3,1), both of them Unicode, so the Unicode lookup may use
            // either.
            put16(cmap, encoding == 3 ? 0 : 3);
            put16(cmap, encoding);
            put32(cmap, 20);
        }
        cmap.insert(cmap.end(), subtable.begin(), subtable.end());
        const Bytes data = simple_face(cmap);
        const auto face = Face::parse(data);
        ASSERT_TRUE(face.has_value());
        // The expected values come from searching the bare subtable, without a face around it.
        const std::span<const std::uint8_t> alone(subtable);
        for (std::uint32_t c = 0; c < 0x10000; ++c) {
            const auto want = subtable_lookup(alone, c);
            ASSERT_EQ(face->lookup(0, c), want) << "table " << t << " code " << c;
            ASSERT_EQ(face->lookup(1, c), want) << "table " << t << " code " << c;
            // The Unicode lookup reports glyph 0 as no glyph, whereas the plain lookup passes the
            // 0 on, so the expected value is adjusted here.
            ASSERT_EQ(face->unicode_glyph(static_cast<char32_t>(c)), want && *want != 0 ? want : std::nullopt)
                << "table " << t << " code " << c;
        }
    }
}

TEST(SfntFace, RecordsStopAtTheFirstUnreadableOneAndHugeCountsAreBounded) {
    Bytes cmap = cmap_table({{3, 1, format4({{0x41, 0x41, 1}})}, {1, 0, format0({})}});
    // The second record's offset points past the table.
    cmap[4 + 8 + 4] = 0x7F;
    // A group count that claims four billion groups over one real one.
    const Bytes g = groups(12, {{0x41, 0x41, 2}}, 0xFFFFFFF0);
    // The patched byte is the high byte of the second record's offset, which now lies far beyond
    // the file. The face must still parse and keep the first record.
    Bytes data = simple_face(cmap);
    auto face = Face::parse(data);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->encoding_records().size(), 1U);
    data = simple_face(cmap_table({{3, 10, g}}));
    face = Face::parse(data);
    ASSERT_TRUE(face.has_value());
    // The one real group is found despite the false count, and a code outside it gives no value
    // instead of a match from bytes after the subtable.
    EXPECT_EQ(face->lookup(0, 0x41), 2);
    EXPECT_EQ(face->lookup(0, 0x42), std::nullopt);
}

TEST(SfntFace, ReadsTheFirstFaceOfACollection) {
    const Bytes inner = simple_face(cmap_table({{3, 1, format4({{0x41, 0x41, 1}})}}));
    Bytes ttc;
    // The collection header is 16 bytes here: tag, version, a face count of 1 and the offset of
    // that face, which is 16 because it follows directly.
    put32(ttc, 0x74746366);
    put32(ttc, 0x00010000);
    put32(ttc, 1);
    put32(ttc, 16);
    // Table offsets in a collection count from the file's start: shift them.
    Bytes shifted = inner;
    // The table count is at bytes 4 and 5 of the face, high byte first.
    const std::size_t tables = (shifted[4] << 8) | shifted[5];
    for (std::size_t i = 0; i < tables; ++i) {
        // Skips the 12-byte header, the records before this one, and this record's tag and
        // checksum, to reach its offset field.
        const std::size_t at = 12 + i * 16 + 8;
        const std::uint32_t off =
            ((shifted[at] << 24) | (shifted[at + 1] << 16) | (shifted[at + 2] << 8) | shifted[at + 3]) + 16;
        shifted[at] = static_cast<std::uint8_t>(off >> 24);
        shifted[at + 1] = static_cast<std::uint8_t>(off >> 16);
        shifted[at + 2] = static_cast<std::uint8_t>(off >> 8);
        shifted[at + 3] = static_cast<std::uint8_t>(off);
    }
    ttc.insert(ttc.end(), shifted.begin(), shifted.end());
    const auto face = Face::parse(ttc);
    ASSERT_TRUE(face.has_value());
    // 0x41 plus the delta of 1. This only comes out right if table offsets are taken from the
    // start of the collection and not from the face.
    EXPECT_EQ(face->unicode_glyph(U'A'), 0x42);
    Bytes empty_collection = ttc;
    // Byte 11 is the low byte of the face count, so the collection now declares no faces.
    empty_collection[11] = 0;
    EXPECT_EQ(Face::parse(empty_collection).error(), Error::BadCollection);
}

// A file that cannot be opened gives an empty vector, which the parser then refuses as not a font.
Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// FreeType as the oracle: the same face's metrics, advances and the glyph of
// every BMP character in each charmap (FreeType lists them in table order).
TEST(SfntFace, AgreesWithFreeTypeOnFontsOfTheMachine) {
    const char* paths[] = {
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    };
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    int compared = 0;
    for (const char* path : paths) {
        // A font that is not installed is passed over, so how much is compared depends on the
        // machine.
        if (!std::filesystem::exists(path)) continue;
        const Bytes data = read_file(path);
        const auto face = Face::parse(data);
        ASSERT_TRUE(face.has_value()) << path;
        FT_Face ft = nullptr;
        // FreeType reads from this buffer without copying it, so data must live until
        // FT_Done_Face. Index 0 picks the first face, the one that Face::parse reads from a
        // collection.
        ASSERT_EQ(FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &ft), 0) << path;
        EXPECT_EQ(face->units_per_em(), ft->units_per_EM) << path;
        EXPECT_EQ(face->glyph_count(), ft->num_glyphs) << path;
        for (FT_UInt g = 0; g < static_cast<FT_UInt>(ft->num_glyphs); ++g) {
            FT_Fixed advance = 0;
            // Without scaling, FreeType returns advances in font units, so the two numbers can be
            // compared directly.
            ASSERT_EQ(FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &advance), 0);
            ASSERT_EQ(face->advance(static_cast<std::uint16_t>(g)), advance) << path << " glyph " << g;
        }
        // FreeType adds charmaps of its own (a CFF face's built-in encoding)
        // and treats variation sequences apart: the charmaps are matched by
        // platform and encoding, the record order is fontTools' to check.
        std::vector<bool> used(static_cast<std::size_t>(ft->num_charmaps), false);
        for (std::size_t i = 0; i < face->encoding_records().size(); ++i) {
            const auto& r = face->encoding_records()[i];
            if (r.format == 14 || r.format == 8) continue;
            int m = 0;
            // A charmap that is already paired is passed over, so two records with the same
            // platform and encoding are matched to different charmaps.
            while (m < ft->num_charmaps && (used[m] || ft->charmaps[m]->platform_id != r.platform_id ||
                                            ft->charmaps[m]->encoding_id != r.encoding_id))
                ++m;
            // Must come before m is used as an index: when no charmap matches, m equals the number
            // of charmaps.
            ASSERT_LT(m, ft->num_charmaps) << path << " record " << i;
            used[m] = true;
            ASSERT_EQ(FT_Set_Charmap(ft, ft->charmaps[m]), 0);
            for (std::uint32_t c = 0; c < 0x10000; ++c) {
                const FT_UInt want = FT_Get_Char_Index(ft, c);
                const auto got = face->lookup(i, c);
                // FreeType returns 0 for a character without a glyph, so a missing value counts as
                // 0 here. The difference between the two is checked only by the built faces above.
                ASSERT_EQ(got.value_or(0), want) << path << " record " << i << " code " << c;
            }
        }
        FT_Done_Face(ft);
        ++compared;
    }
    FT_Done_FreeType(library);
    // With no font found nothing was compared, so the test is reported as skipped and not as
    // passed.
    if (compared == 0) GTEST_SKIP() << "no TrueType or OpenType font of the machine found";
}

}  // namespace
