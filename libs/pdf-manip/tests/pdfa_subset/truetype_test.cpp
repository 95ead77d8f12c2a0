// The zeroing TrueType subsetter, on programs built here and on installed
// faces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../pdfa_fonts/sfnt_tables.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace subset_truetype_test {

using namespace pdf_manip::pdfa_subset;
using pdfa_fonts_test::Buf;
using pdfa_fonts_test::put16;
using pdfa_fonts_test::put32;

// There is no bounds check: at and at + 1 must both lie inside b.
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

// A simple glyph of `length` bytes (at least 10): one contour, then filler.
Buf simple_glyph(std::size_t length) {
    Buf g;
    // A contour count of zero or more marks a simple glyph. With the four zero words of the
    // bounding box it fills the 10-byte header, and a smaller length would cut into that header.
    // The filler is not a real outline; the tests that use it look at sizes and offsets.
    put16(g, 1);
    for (int i = 0; i < 4; ++i) put16(g, 0);
    g.resize(length, 0x11);
    return g;
}

// A composite of the given components, each with its flags (bit 0x0020 is
// set here on all but the last).
Buf composite_glyph(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& parts) {
    Buf g;
    // 0xFFFF is -1 as a signed contour count, and a negative count marks a composite.
    put16(g, 0xFFFF);
    for (int i = 0; i < 4; ++i) put16(g, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::uint16_t flags = parts[i].second;
        // 0x0020 says that another component follows; a reader stops at the first component
        // without it.
        if (i + 1 < parts.size()) flags |= 0x0020;
        // The flags go out before the glyph index, the reverse of their order in the pair.
        put16(g, flags);
        put16(g, parts[i].first);
        // Bit 0x0001 makes the two arguments words instead of bytes. A component flagged 0x0009
        // thus takes 2 + 2 + 4 + 2 = 10 bytes: flags, index, word arguments and one scale value.
        const std::size_t args = (flags & 0x0001) ? 4 : 2;
        std::size_t scale = (flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0;
        g.insert(g.end(), args + scale, 0);
    }
    return g;
}

// The recipe that build() turns into a font. A glyph's position in `glyphs` is its glyph ID, and
// an empty buffer is a glyph without an outline.
struct Font {
    std::vector<Buf> glyphs;
    bool long_loca = true;
    std::uint16_t fs_type = 0;
    std::map<std::string, Buf> extra;  // more tables, or replacements
};

// Builds a whole font around the glyphs. Tables in `extra` are put in last, so a test can replace
// a generated table, for example with a damaged loca, and leave the rest sound.
Buf build(const Font& f) {
    Buf glyf, loca;
    for (const Buf& g : f.glyphs) {
        // The offset is noted before the glyph is appended, so it marks the glyph's start. The
        // short format stores half the offset, which is why the padding below must keep each start
        // even.
        f.long_loca ? put32(loca, std::uint32_t(glyf.size())) : put16(loca, std::uint32_t(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
        if (!f.long_loca && glyf.size() % 2) glyf.push_back(0);
    }
    // loca has one entry more than there are glyphs, since a glyph's length is the next offset
    // minus its own.
    f.long_loca ? put32(loca, std::uint32_t(glyf.size())) : put16(loca, std::uint32_t(glyf.size() / 2));
    Buf head(54, 0);
    head[0] = 0, head[1] = 1;
    // These four bytes are the magic number the TrueType format requires in head.
    head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = 0xF5;
    // 0x03E8 sets 1000 units per em.
    head[18] = 0x03, head[19] = 0xE8;
    // Low byte of the loca format field: 0 for halved 16-bit offsets, 1 for 32-bit ones. It must
    // agree with how loca was written above.
    head[51] = f.long_loca ? 1 : 0;
    Buf os2(78, 0);
    // fsType, the embedding permissions, is the big-endian word at offset 8 of OS/2.
    os2[8] = std::uint8_t(f.fs_type >> 8), os2[9] = std::uint8_t(f.fs_type);
    std::map<std::string, Buf> tables = {
        {"head", head},      {"maxp", pdfa_fonts_test::maxp(std::uint16_t(f.glyphs.size()))},
        {"loca", loca},      {"glyf", glyf},
        {"OS/2", os2},       {"GSUB", Buf(12, 1)},
        {"kern", Buf(8, 2)}, {"cmap", Buf{0, 0, 0, 0}}};
    for (const auto& [tag, data] : f.extra) tables[tag] = data;
    // Written in a non-sorted order so that the rewrite's ordering shows.
    std::vector<std::pair<std::string, Buf>> ordered(tables.rbegin(), tables.rend());
    return pdfa_fonts_test::sfnt(ordered);
}

// The set is made without reference to a font, so a test can ask for glyph 10 of a font that has
// only ten glyphs.
GlyphSet kept_of(std::initializer_list<std::uint32_t> glyphs) {
    GlyphSet kept = empty_glyph_set();
    for (auto g : glyphs) kept[g] = true;
    return kept;
}

// The tables of a program by tag.
std::map<std::string, Buf> tables_of(std::span<const std::uint8_t> p) {
    // Record extents are used as they are, so p must be a program whose tables lie inside it. The
    // tag is unpacked from its high byte down: 0x68656164 becomes "head".
    std::map<std::string, Buf> out;
    for (const auto& r : pdf_font::sfnt::table_records(p)) {
        std::string tag;
        for (int s = 24; s >= 0; s -= 8) tag += char((r.tag >> s) & 0xFF);
        out[tag] = Buf(p.begin() + r.offset, p.begin() + r.offset + r.length);
    }
    return out;
}

std::vector<std::uint32_t> loca_offsets(const Buf& loca, bool long_loca) {
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at < loca.size(); at += long_loca ? 4 : 2) {
        // Both formats come out as byte offsets, so callers can compare them with glyph lengths
        // directly.
        out.push_back(long_loca ? be32(loca, at) : be16(loca, at) * 2);
    }
    return out;
}

// A refusal is recorded as a test failure with its reason, but the caller goes on with an empty
// program.
Buf program_of(const std::variant<folivane_objkit::object::Bytes, std::string_view>& r) {
    if (const auto* reason = std::get_if<std::string_view>(&r)) ADD_FAILURE() << *reason;
    const auto* b = std::get_if<folivane_objkit::object::Bytes>(&r);
    return b ? *b : Buf{};
}

// The marker for success lets a table of refusals also hold rows that must be accepted.
std::string reason_of(const std::variant<folivane_objkit::object::Bytes, std::string_view>& r) {
    const auto* reason = std::get_if<std::string_view>(&r);
    return reason ? std::string(*reason) : "<subset>";
}

TEST(PdfaSubsetTrueType, CompositeClosureKeepsIdsAndEvenOffsets) {
    Font f;
    // Odd glyph IDs get 13 bytes, so many source offsets are odd and the even offsets checked
    // below must come from the rewrite.
    for (int g = 0; g < 300; ++g) f.glyphs.push_back(simple_glyph(g % 2 ? 13 : 12));
    // The components differ in size: the first has byte arguments and no scale (6 bytes), the
    // second word arguments and a scale (10 bytes). Glyph 8 is found only if the first is stepped
    // over correctly.
    f.glyphs[5] = composite_glyph({{7, 0x0000}, {8, 0x0001 | 0x0008}});
    const Buf program = build(f);
    const Buf out = program_of(retain_glyphs(program, kept_of({5})));
    auto t = tables_of(out);
    const auto offsets = loca_offsets(t["loca"], true);
    // 300 glyphs need 301 entries: dropping outlines must not renumber anything.
    ASSERT_EQ(offsets.size(), 301u);
    for (std::uint32_t g = 0; g < 300; ++g) {
        // Only glyph 5 was asked for. Glyphs 7 and 8 come in as its components, and glyph 0 is
        // kept in any case. A dropped glyph shows as two equal neighbouring offsets.
        const bool kept = g == 0 || g == 5 || g == 7 || g == 8;
        EXPECT_EQ(offsets[g + 1] > offsets[g], kept) << g;
        EXPECT_EQ(offsets[g] % 2, 0u) << g;
    }
    // Glyph 7 is 13 bytes: one zero pads it.
    EXPECT_EQ(offsets[8] - offsets[7], 14u);
    // The glyph count is the word at offset 4 of maxp.
    EXPECT_EQ(be16(t["maxp"], 4), 300u);
    EXPECT_FALSE(t.contains("GSUB") || t.contains("kern"));
    EXPECT_EQ(t["OS/2"], tables_of(program)["OS/2"]);
    // Tags in byte order: upper case before lower case.
    const auto records = pdf_font::sfnt::table_records(out);
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].tag, records[i].tag);
    // Checksums: every table's (head's taken with checkSumAdjustment 0) and
    // the whole font's.
    for (const auto& r : records) {
        EXPECT_EQ(r.offset % 4, 0u);
        // A directory record is 16 bytes, after a 12-byte header, with its checksum at offset 4.
        // The index is taken from the address of r, so the loop must go by reference.
        const std::uint32_t stored = be32(out, 12 + 16 * (&r - records.data()) + 4);
        Buf table(out.begin() + r.offset, out.begin() + r.offset + r.length);
        if (r.tag == 0x68656164) std::fill(table.begin() + 8, table.begin() + 12, 0);
        EXPECT_EQ(stored, pdf_manip::pdfa_fonts::tt_checksum(table));
    }
    // checkSumAdjustment is chosen so that the 32-bit sum over the finished file gives this
    // constant. Any change made after it is set breaks the equality.
    EXPECT_EQ(pdf_manip::pdfa_fonts::tt_checksum(out), 0xB1B0AFBAu);
    EXPECT_EQ(out.size() % 4, 0u);
}

TEST(PdfaSubsetTrueType, ShortLocaKeepsItsFormat) {
    Font f;
    f.long_loca = false;
    for (int g = 0; g < 20; ++g) f.glyphs.push_back(simple_glyph(12));
    const Buf out = program_of(retain_glyphs(build(f), kept_of({3})));
    auto t = tables_of(out);
    // 21 entries of two bytes each; long entries would take 84.
    EXPECT_EQ(t["loca"].size(), 42u);
    const auto offsets = loca_offsets(t["loca"], false);
    EXPECT_EQ(offsets[4] - offsets[3], 12u);
    // Glyph 0 and glyph 3 are left, 12 bytes each.
    EXPECT_EQ(offsets[20], 24u);
}

TEST(PdfaSubsetTrueType, ReasonTexts) {
    const auto glyphs = [] {
        Font f;
        for (int g = 0; g < 10; ++g) f.glyphs.push_back(simple_glyph(12));
        return f;
    };
    const Font plain = glyphs();
    Buf bad_loca = tables_of(build(plain))["loca"];
    // Ten glyphs of 12 bytes end at 120, which fits in the low byte of entry 10, so clearing that
    // byte makes the entry 0 while entry 9 stays at 108.
    bad_loca[10 * 4 + 3] = 0;  // entry 10 below entry 9
    Font with_bad_loca = glyphs();
    with_bad_loca.extra["loca"] = bad_loca;
    Font composite = glyphs();
    composite.glyphs[2] = composite_glyph({{4, 0x0001}});
    // The composite is 18 bytes: header 10, flags and index 4, word arguments 4. Losing two leaves
    // the arguments half there.
    composite.glyphs[2].erase(composite.glyphs[2].end() - 2, composite.glyphs[2].end());
    Font truncated_component = glyphs();
    // The 10-byte header is followed by flags alone, so the data ends before the component's glyph
    // index.
    truncated_component.glyphs[2] = Buf{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
    Font short_glyph = glyphs();
    // Six bytes are fewer than the 10-byte glyph header.
    short_glyph.glyphs[2] = Buf(6, 0);
    Font empty_rest = glyphs();
    // Only glyph 0 still has an outline and it is kept anyway, so there is nothing to remove.
    for (std::size_t g = 1; g < empty_rest.glyphs.size(); ++g) empty_rest.glyphs[g].clear();
    Font bad_format = glyphs();
    Buf head = tables_of(build(plain))["head"];
    head[51] = 2;
    bad_format.extra["head"] = head;
    Font no_subset = glyphs();
    // In fsType, 0x0100 forbids subsetting and 0x0200 allows only bitmaps to be embedded; both
    // must be refused. 0x0008, editable embedding, must pass.
    no_subset.fs_type = 0x0100;
    Font bitmap_only = glyphs();
    bitmap_only.fs_type = 0x0200;
    Font editable = glyphs();
    editable.fs_type = 0x0008;
    Font variable = glyphs();
    variable.extra["fvar"] = Buf(16, 0);
    Font color = glyphs();
    color.extra["COLR"] = Buf(14, 0);
    Font short_os2 = glyphs();
    // Eight bytes end just before fsType, so the permissions cannot be read.
    short_os2.extra["OS/2"] = Buf(8, 0);

    Buf otto = build(plain);
    otto[0] = 'O', otto[1] = 'T', otto[2] = 'T', otto[3] = 'O';
    Buf many = build(plain);
    many[4] = 0x01, many[5] = 0x01;  // 257 tables
    // Two records announced, the first one whole (its table inside the
    // header), the program ending where the second would start.
    Buf cut_directory;
    put32(cut_directory, 0x00010000), put16(cut_directory, 2), put16(cut_directory, 0), put32(cut_directory, 0);
    cut_directory.insert(cut_directory.end(), {'h', 'e', 'a', 'd'});
    put32(cut_directory, 0), put32(cut_directory, 0), put32(cut_directory, 4);
    Buf beyond = build(plain);
    beyond[12 + 8] = 0x7F;  // first record's offset far beyond the end
    Buf duplicate = pdfa_fonts_test::sfnt({{"head", Buf(54, 0)}, {"head", Buf(54, 0)}});

    struct Case {
        const char* expected;
        Buf program;
        GlyphSet kept;
    };
    // Where several checks could fail, the expected text also fixes their order. The "missing"
    // rows add head, maxp, loca and glyf one at a time, so each stops at the next table. The
    // damaged glyphs are asked for by ID. In the last row glyphs 1 to 9 are asked for and glyph 0
    // is added, so no outline is left to drop.
    const std::vector<Case> cases = {
        {"not a standalone TrueType font", otto, kept_of({})},
        {"not a standalone TrueType font", Buf{0, 1}, kept_of({})},
        {"truncated font", Buf{0, 1, 0, 0, 0}, kept_of({})},
        {"invalid table count", pdfa_fonts_test::sfnt({}), kept_of({})},
        {"invalid table count", many, kept_of({})},
        {"truncated table directory", cut_directory, kept_of({})},
        {"invalid table extent", beyond, kept_of({})},
        {"duplicate SFNT table", duplicate, kept_of({})},
        {"variable or color font", build(variable), kept_of({})},
        {"variable or color font", build(color), kept_of({})},
        {"missing head", pdfa_fonts_test::sfnt({{"maxp", pdfa_fonts_test::maxp(1)}}), kept_of({})},
        {"truncated font", pdfa_fonts_test::sfnt({{"head", Buf(20, 0)}}), kept_of({})},
        {"invalid loca format", build(bad_format), kept_of({})},
        {"missing maxp", pdfa_fonts_test::sfnt({{"head", Buf(54, 0)}}), kept_of({})},
        {"missing loca", pdfa_fonts_test::sfnt({{"head", Buf(54, 0)}, {"maxp", pdfa_fonts_test::maxp(1)}}),
         kept_of({})},
        {"missing glyf",
         pdfa_fonts_test::sfnt({{"head", Buf(54, 0)}, {"maxp", pdfa_fonts_test::maxp(1)}, {"loca", Buf(4, 0)}}),
         kept_of({})},
        {"truncated font", build(short_os2), kept_of({})},
        {"font disallows subsetting or outline embedding", build(no_subset), kept_of({})},
        {"font disallows subsetting or outline embedding", build(bitmap_only), kept_of({})},
        {"<subset>", build(editable), kept_of({})},
        {"invalid glyph offsets", build(with_bad_loca), kept_of({})},
        {"glyph index out of range", build(plain), kept_of({10})},
        {"truncated glyph", build(short_glyph), kept_of({2})},
        {"truncated font", build(truncated_component), kept_of({2})},
        {"truncated composite", build(composite), kept_of({2})},
        {"no unused outline payload", build(empty_rest), kept_of({})},
        {"no unused outline payload", build(plain), kept_of({1, 2, 3, 4, 5, 6, 7, 8, 9})},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_of(retain_glyphs(c.program, c.kept)), c.expected) << c.expected;
}

TEST(PdfaSubsetTrueType, HdmxAndPostFollowTheClosure) {
    Font f;
    for (int g = 0; g < 4; ++g) f.glyphs.push_back(simple_glyph(12));
    Buf hdmx;
    put16(hdmx, 0), put16(hdmx, 1), put32(hdmx, 8);  // one record of 4 + 2 (padded to 8)
    // The record holds a pixel size of 12, a maximum width of 9, widths 3, 4, 9 and 6 for the four
    // glyphs, and two bytes of padding. The widest glyph is the one that gets dropped, so the
    // maximum has to change.
    hdmx.insert(hdmx.end(), {12, 9, 3, 4, 9, 6, 0, 0});
    f.extra["hdmx"] = hdmx;
    // post 2.0: glyph 0 .notdef, glyph 1 custom 300, glyph 2 standard 36,
    // glyph 3 custom 270 (43 custom names in all, n258 .. n300).
    Buf post(32, 0);
    post[1] = 2;
    put16(post, 4);
    // Indices from 258 up point into the custom names: 300 is name 42 and 270 is name 12, counted
    // from 0. Index 300 therefore needs all 43 names.
    for (std::uint16_t i : {0, 300, 36, 270}) put16(post, i);
    for (int k = 0; k < 43; ++k) {
        const std::string n = "n" + std::to_string(258 + k);
        // Each name is stored as a length byte followed by its characters, with no terminator.
        post.push_back(std::uint8_t(n.size()));
        post.insert(post.end(), n.begin(), n.end());
    }
    f.extra["post"] = post;
    const Buf out = program_of(retain_glyphs(build(f), kept_of({1, 3})));
    auto t = tables_of(out);
    // Glyph 2 dropped: its width byte is 0, maxWidth the widest kept.
    EXPECT_EQ(t["hdmx"][8 + 2 + 2], 0);
    // With glyph 2 gone the widths are 3, 4, 0 and 6, so the maximum falls from 9 to 6.
    EXPECT_EQ(t["hdmx"][8 + 1], 6);
    const Buf& p = t["post"];
    // The count sits at offset 32 and the indices start at 34. The kept custom names are
    // renumbered from 258 in glyph order, and dropped glyph 2 points to name 0, .notdef.
    EXPECT_EQ((std::vector<std::uint32_t>{be16(p, 34), be16(p, 36), be16(p, 38), be16(p, 40)}),
              (std::vector<std::uint32_t>{0, 258, 0, 259}));
    // Four indices end at 42, where the names begin. Only the two still in use remain, in their
    // new order.
    EXPECT_EQ(std::string(p.begin() + 42, p.end()), "\x04n300\x04n270");
}

TEST(PdfaSubsetTrueType, PostOfOtherVersionsStays) {
    Buf post3(32, 0);
    post3[1] = 3;
    // Version 3 stores no glyph names, so there is nothing to compact.
    EXPECT_FALSE(compact_post_names(post3, kept_of({0})));
    Buf cut(34, 0);
    cut[1] = 2;
    // Five glyphs would need ten bytes of indices after the count, but the table ends there.
    cut[33] = 5;  // five glyphs, no index array
    EXPECT_FALSE(compact_post_names(cut, kept_of({0})));
}

// Installed faces: the subset opens in FreeType and our reader, and keeps
// cmap, hmtx, name and OS/2 byte for byte.
TEST(PdfaSubsetTrueType, InstalledFacesStayWhole) {
    const std::vector<std::pair<std::string, std::u32string>> faces = {
        {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", U"Hello, world"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"Καλημέρα κόσμε"},
    };
    int opened = 0;
    for (const auto& [path, text] : faces) {
        std::ifstream in(path, std::ios::binary);
        // A face that is not installed is passed over; the count of opened faces decides at the
        // end whether the test ran at all.
        if (!in) continue;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const Buf program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto face = pdf_manip::pdfa_fonts::open_program_face(program);
        ASSERT_TRUE(face) << path;
        GlyphSet kept = empty_glyph_set();
        for (char32_t c : text) {
            if (const auto g = face->sfnt.unicode_glyph(c)) kept[*g] = true;
        }
        const Buf out = program_of(retain_glyphs(program, kept));
        ASSERT_FALSE(out.empty());
        // A few letters out of a full face must leave less than half of the file.
        EXPECT_LT(out.size(), program.size() / 2) << path;
        const auto subset = pdf_manip::pdfa_fonts::open_program_face(out);
        ASSERT_TRUE(subset) << path;
        EXPECT_EQ(subset->sfnt.glyph_count(), face->sfnt.glyph_count());
        auto before = tables_of(program), after = tables_of(out);
        for (const char* tag : {"cmap", "hmtx", "name", "OS/2", "maxp", "hhea"}) {
            EXPECT_EQ(before[tag], after[tag]) << path << " " << tag;
        }
        for (char32_t c : text) {
            // The lookup goes through the unchanged cmap, so equal results show that glyph IDs
            // kept their meaning.
            EXPECT_EQ(subset->sfnt.unicode_glyph(c), face->sfnt.unicode_glyph(c));
            // A glyph such as the space may have no outline in the source face either, and the
            // second half lets it pass. Both halves dereference the lookup, so each character of
            // the text must be mapped by its face.
            EXPECT_TRUE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*subset, *face->sfnt.unicode_glyph(c)) ||
                        !pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, *face->sfnt.unicode_glyph(c)));
        }
        ++opened;
    }
    // Skipped only if neither face was found; with one installed the test counts as run.
    if (opened == 0) GTEST_SKIP() << "fonts-liberation2 and fonts-dejavu-core are not installed";
}

}  // namespace subset_truetype_test
