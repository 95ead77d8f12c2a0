/*
 * Tests four repairs of composite PDF fonts: writing or dropping a descriptor's /CIDSet, filling
 * in a missing /CIDToGIDMap, blanking shown codes that have no glyph, and moving a blank CID 0 to
 * a new CID. Builders assemble tiny TrueType and CFF programs byte by byte and embed them in an
 * in-memory document under fixed object numbers. A repair then edits that document in place and
 * returns how much it changed, and the test reads the result back through the same numbers. Those
 * numbers tie builders and tests together, so renumbering an object in a builder means changing
 * the tests that look it up.
 */
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "../../../cff-parser/tests/fonttools_cff.hpp"
#include "cff_parser/cff.hpp"
#include "fixtures.hpp"
#include "pdf_manip/content_editor.hpp"
#include "sfnt_tables.hpp"

namespace {
namespace cid_repair_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fonts;
using pdfa_fonts_test::Buf;
using pdfa_fonts_test::content_of;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::encoded;

// Copies by iterator range, so zero bytes inside a bitstream or a font program survive into the
// string.
std::string text(const Buf& b) { return {b.begin(), b.end()}; }

// Only the two counts matter here: the glyph total in maxp and the number of horizontal metrics in
// hhea. There are no outlines, so the tests using this cover only what can be worked out from
// those counts.
Buf truetype(std::uint16_t glyphs, std::uint16_t metrics) {
    Buf hhea(36, 0);
    // The metric count is the last field of the 36-byte hhea table, stored high byte first at
    // offsets 34 and 35.
    hhea[34] = std::uint8_t(metrics >> 8), hhea[35] = std::uint8_t(metrics);
    return pdfa_fonts_test::sfnt({{"hhea", hhea}, {"maxp", pdfa_fonts_test::maxp(glyphs)}});
}

// A CID-keyed program whose glyphs 1.. have the CIDs given (glyph 0 is CID 0).
Buf cid_keyed(const std::vector<std::uint16_t>& cids) {
    folivane_font_test::CffSpec s;
    s.cid = true;
    // Each glyph is just a width operand and endchar (operator 14). Glyph 0 is added before the
    // loop because the charset does not list it, so charstring i + 1 belongs to cids[i].
    s.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
    // The leading 0 selects charset format 0: one two-byte CID per glyph, starting at glyph 1. For
    // CIDs 1, 2 and 17 the bytes are 0, 0 1, 0 2, 0 17.
    Buf charset{0};
    for (const std::uint16_t cid : cids) {
        s.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
        charset.push_back(std::uint8_t(cid >> 8)), charset.push_back(std::uint8_t(cid));
    }
    s.charset = charset;
    s.font_dicts.resize(1);
    const auto n = static_cast<std::uint16_t>(s.charstrings.size());
    // FDSelect format 3 with a single range: it starts at glyph 0, uses font dict 0 and closes
    // with a sentinel equal to the glyph count. The sentinel has to be computed after the last
    // charstring is added, otherwise the range would not cover the whole font.
    s.fd_select = Buf{3, 0, 1, 0, 0, 0, std::uint8_t(n >> 8), std::uint8_t(n)};
    return folivane_font_test::build_cff(s);
}

// CIDFont 3 with descriptor 4 (program 5, an old CIDSet 6 when asked).
Document cid_font(const std::string& subtype, const std::string& name, const std::string& font_extra,
                  const std::string& program_key, const Buf& program, bool old_cidset) {
    // The old CIDSet in object 6 is FF, which claims CIDs 0 to 7. Ten glyphs need FF C0, so a
    // stale set can be told from a rewritten one. Object 7 has an empty body, since a std::string
    // made from its literal ends at the first zero byte, and the case of a map stream without CIDs
    // depends on that.
    return doc_with({
        {3, "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name + " /FontDescriptor 4 0 R " + font_extra +
                " >>"},
        {4, "<< /Type /FontDescriptor /" + program_key + " 5 0 R " + (old_cidset ? "/CIDSet 6 0 R" : "") + " >>"},
        {5, "stream:|" + text(program)},
        {6, "stream:|\xFF"},
        {7, "stream:|\x00\x01"},
    });
}

// Gives nullopt when the descriptor has no /CIDSet, which the tests use to tell a removed set from
// an empty one. It reads the stored bytes without undoing a filter and expects the entry to be an
// indirect reference to a stream.
std::optional<std::string> cidset_of(const Document& d) {
    const auto& descriptor = pdfa_fonts_test::dict(d, 4);
    const auto* ref = descriptor.find("CIDSet");
    if (ref == nullptr) return std::nullopt;
    const auto& stream = *d.objects.at(*ref->if_reference()).if_stream();
    return std::string(stream.content.begin(), stream.content.end());
}

// CID 0 is the highest bit of the first byte, and unused low bits of the last byte stay 0.
// Thirteen CIDs fill one byte and five bits of the next, 11111000, hence FF F8. Zero CIDs still
// give one zero byte, not an empty stream.
TEST(CidSet, Bitstream) {
    EXPECT_EQ(text(cidset_bitstream(0)), std::string(1, '\0'));
    EXPECT_EQ(text(cidset_bitstream(8)), "\xFF");
    EXPECT_EQ(text(cidset_bitstream(13)), "\xFF\xF8");
    EXPECT_EQ(text(cidset_bitstream(10)), "\xFF\xC0");
}

// A subset whose CIDs can be worked out gets a set listing them. When they can't be, an existing
// set is removed rather than left possibly wrong. Without a subset tag, a TrueType font has an
// existing set rewritten but gains no new one, while a CFF font loses its set.
TEST(CidSet, Rules) {
    const Buf ten = truetype(10, 10);
    const struct {
        const char* what;
        Document doc;
        // The expected bits after the repair, nullopt meaning no /CIDSet. CIDs 0, 1, 2 and 17 give
        // E0 00 40: three top bits, an empty byte for CIDs 8 to 15, then bit 1 of the third byte.
        // The zero byte in the middle is why that string is built with an explicit length.
        std::optional<std::string> cidset;
        // 1 when a set was written, rewritten or removed, 0 when there was none and none was
        // added.
        std::uint64_t count;
    } cases[] = {
        {"subset TrueType, no map", cid_font("CIDFontType2", "ABCDEF+F", "", "FontFile2", ten, false), "\xFF\xC0", 1},
        {"subset TrueType, map named",
         cid_font("CIDFontType2", "ABCDEF+F", "/CIDToGIDMap /Identity", "FontFile2", ten, true), "\xFF\xC0", 1},
        {"map is a stream of no CID",
         cid_font("CIDFontType2", "ABCDEF+F", "/CIDToGIDMap 7 0 R", "FontFile2", ten, true), std::nullopt, 1},
        {"more metrics than glyphs", cid_font("CIDFontType2", "ABCDEF+F", "", "FontFile2", truetype(10, 12), true),
         std::nullopt, 1},
        {"not a subset, no CIDSet", cid_font("CIDFontType2", "F", "", "FontFile2", ten, false), std::nullopt, 0},
        {"not a subset with a CIDSet: rewritten", cid_font("CIDFontType2", "F", "", "FontFile2", ten, true), "\xFF\xC0",
         1},
        {"CFF not a subset", cid_font("CIDFontType0", "F", "", "FontFile3", cid_keyed({1, 2}), true), std::nullopt, 1},
        {"CFF subset", cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", cid_keyed({1, 2, 17}), false),
         std::string("\xE0\x00\x40", 3), 1},
        {"name-keyed CFF subset: its glyph ids are the CIDs",
         cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", folivane_font_test::fonttools_subset_cff(), false),
         "\xFC", 1},
        {"name-keyed CFF not a subset",
         cid_font("CIDFontType0", "F", "", "FontFile3", folivane_font_test::fonttools_subset_cff(), true), std::nullopt,
         1},
        {"CFF unreadable", cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", Buf{1, 2, 3}, true), std::nullopt, 1},
        {"CFF unreadable, no CIDSet", cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", Buf{1, 2, 3}, false),
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Works on a copy because the table is const and the repair edits its argument.
        Document d = c.doc;
        EXPECT_EQ(fix_cidset(d), c.count) << c.what;
        EXPECT_EQ(cidset_of(d), c.cidset) << c.what;
    }
}

// SWIG's fonts: an untagged /BaseFont over a descriptor whose /FontName is tagged.
TEST(CidSet, TaggedFontNameCountsAsASubset) {
    for (const char* subtype : {"CIDFontType2", "CIDFontType0"}) {
        SCOPED_TRACE(subtype);
        // The string_view makes this a comparison of text; two const char pointers would be
        // compared by address.
        const bool tt = std::string_view(subtype) == "CIDFontType2";
        Document d = cid_font(subtype, "F", "", tt ? "FontFile2" : "FontFile3",
                              tt ? truetype(10, 10) : cid_keyed({1, 2, 17}), false);
        // The tag is put only on the descriptor's /FontName while /BaseFont stays plain F, so a
        // result here shows that either name can mark a subset.
        d.objects.at(ObjectId{4, 0}).if_dict()->set("FontName", folivane_objkit::object::Object::name("ABCDEF+F"));
        EXPECT_EQ(fix_cidset(d), 1u);
        EXPECT_EQ(cidset_of(d), tt ? std::string("\xFF\xC0") : std::string("\xE0\x00\x40", 3));
    }
}

// The emptied glyphs are keyed by the font program's object, 5 here, and given as glyph ids, not
// CIDs. In the TrueType font, dropping glyphs 1 and 9 from FF C0 clears one bit in each byte and
// leaves BF 80.
TEST(CidSet, GlyphsASubsetterEmptiedAreAbsent) {
    auto tt = cid_font("CIDFontType2", "ABCDEF+F", "", "FontFile2", truetype(10, 10), false);
    const EmptiedGlyphs emptied = {{ObjectId{5, 0}, {1, 9}}};
    fix_cidset(tt, &emptied);
    EXPECT_EQ(cidset_of(tt), "\xBF\x80");
    auto cff = cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", cid_keyed({1, 2, 17}), false);
    // Glyph 3 is CID 17 in this charset. With it gone the highest CID is 2, so the set shrinks
    // from three bytes to the single byte E0.
    const EmptiedGlyphs emptied_cff = {{ObjectId{5, 0}, {3}}};
    fix_cidset(cff, &emptied_cff);
    EXPECT_EQ(cidset_of(cff), "\xE0");
    auto named =
        cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", folivane_font_test::fonttools_subset_cff(), false);
    // In a name-keyed program glyph ids serve as CIDs, so removing 1 and 3 from FC (glyphs 0 to 5)
    // leaves 10101100, which is AC.
    const EmptiedGlyphs emptied_named = {{ObjectId{5, 0}, {1, 3}}};
    fix_cidset(named, &emptied_named);
    EXPECT_EQ(cidset_of(named), "\xAC");
}

// Through a /CIDToGIDMap stream a subset names the CIDs sent to a glyph of
// its program: CIDs 0 to 4 go to glyphs 0, 5, 0, 12 (beyond the program's
// ten) and 3, CIDs 5 to 8 to none (the map ends at CID 4), and so on; the
// glyph a subsetter emptied (3) is absent; an empty map leaves none.
TEST(CidSet, MapStreamListsTheCidsSentToGlyphs) {
    // Ten big-endian glyph ids, one per CID, with the length given because of the zero bytes. CIDs
    // 5 to 8 point to glyphs 10 to 13, past the last glyph 9, and so does CID 3 with 12. CID 9
    // points to glyph 9 and counts. CIDs 0, 1, 2, 4 and 9 make 11101000 01000000, or E8 40;
    // emptying glyph 3 takes out CID 4 and gives E0 40.
    const std::string map("\x00\x00\x00\x05\x00\x00\x00\x0C\x00\x03\x00\x0A\x00\x0B\x00\x0C\x00\x0D\x00\x09", 20);
    const struct {
        const char* what;
        std::string map;
        EmptiedGlyphs emptied;
        std::optional<std::string> cidset;
    } cases[] = {
        {"CIDs 0, 1, 2, 4 and 9", map, {}, std::string("\xE8\x40", 2)},
        {"glyph 3 emptied", map, {{ObjectId{5, 0}, {3}}}, std::string("\xE0\x40", 2)},
        {"no CID", std::string(), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Document d = cid_font("CIDFontType2", "ABCDEF+F", "/CIDToGIDMap 8 0 R", "FontFile2", truetype(10, 10), true);
        // Object 8 is built directly from bytes, so the zero bytes of the map reach the stream
        // intact.
        d.objects.insert_or_assign(ObjectId{8, 0}, folivane_objkit::object::Object(folivane_objkit::object::Stream(
                                                       {}, Buf(c.map.begin(), c.map.end()))));
        EXPECT_EQ(fix_cidset(d, &c.emptied), 1u) << c.what;
        EXPECT_EQ(cidset_of(d), c.cidset) << c.what;
    }
}

// An existing entry is kept even when its value is no known name, as with /Wrong, and a
// CIDFontType0 font gets no map, since the key belongs to TrueType-based CIDFonts only.
TEST(CidToGidMap, OnlyMissingMapsBecomeIdentity) {
    auto d = doc_with({{3, "<< /Type /Font /Subtype /CIDFontType2 >>"},
                       {4, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Wrong >>"},
                       {5, "<< /Type /Font /Subtype /CIDFontType0 >>"}});
    EXPECT_EQ(fix_missing_cidtogidmap(d), 1U);
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 3).find("CIDToGIDMap")->if_name(), "Identity");
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 4).find("CIDToGIDMap")->if_name(), "Wrong");
    EXPECT_FALSE(pdfa_fonts_test::dict(d, 5).has("CIDToGIDMap"));
}

// ---- cid_notdef ---------------------------------------------------------------

// Glyph 0 (.notdef), CID 3 (250 wide), CID 0x41 (no width), CID 0x42 (600).
Buf three_glyphs() {
    folivane_font_test::CffSpec s;
    s.cid = true;
    // The third charstring is a bare endchar, with neither a width nor a drawing. That makes CID
    // 0x41 count as having no glyph although the charset lists it.
    s.charstrings = {folivane_font_test::Charstring().n(500).op(14), folivane_font_test::Charstring().n(250).op(14),
                     folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().n(600).op(14)};
    s.charset = Buf{0, 0, 3, 0, 0x41, 0, 0x42};
    s.font_dicts.resize(1);
    s.fd_select = Buf{3, 0, 1, 0, 0, 0, 0, 4};
    return folivane_font_test::build_cff(s);
}

// Maps code 3 to a space, which is how CID 3 becomes the replacement for blanked codes. Without
// this stream the codes are removed and only their advance is kept.
const std::string TO_SPACE = "stream:|begincmap 1 beginbfchar <0003> <0020> endbfchar endcmap";

// Pages 10 and 11; F1 is Type0 font 30 (CIDFont 31, descriptor 32,
// program 33, ToUnicode 34 when asked) on the /Pages node.
Document type0_doc(const std::map<std::uint32_t, std::string>& extra, bool to_space = true,
                   const Buf& program = three_glyphs()) {
    // The /W array gives CID 3 a width of 250, 65 (0x41) 700 and 66 (0x42) 600; other CIDs, CID 0
    // included, fall back to /DW 1000. The numbers expected in the TJ arrays come from these
    // widths.
    std::map<std::uint32_t, std::string> objects = {
        {30, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+C /Encoding /Identity-H /DescendantFonts "
                         "[31 0 R] ") +
                 (to_space ? "/ToUnicode 34 0 R" : "") + " >>"},
        {31,
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+C /FontDescriptor 32 0 R /DW 1000 /W [3 [250] "
         "65 [700] 66 [600]] >>"},
        {32, "<< /Type /FontDescriptor /FontName /ABCDEF+C /FontFile3 33 0 R >>"},
        {33, "stream:/Subtype /CIDFontType0C|" + text(program)},
        {34, TO_SPACE},
        {35, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
    // Entries in extra replace the defaults of the same number, so a test can swap out font 30
    // while keeping the rest.
    for (const auto& [n, body] : extra) objects[n] = body;
    std::vector<std::uint32_t> pages;
    // Pages are recognised by the text "/Type /Page " with its trailing space, which also keeps
    // /Pages nodes out. A page body written without that space would not be listed as a page.
    for (const auto& [n, body] : extra)
        if (body.find("/Type /Page ") != std::string::npos) pages.push_back(n);
    return pdfa_fonts_test::doc_with_pages(pages, objects, "/Resources << /Font << /F1 30 0 R /F2 35 0 R >> >>");
}

// Has no /Resources of its own, so F1 and F2 are inherited from the /Pages node.
std::string one_page() { return "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"; }

// Blanking a code must not move the text after it. Code 0x41 is 700 wide and the space CID 250, so
// the missing 450 is returned as -450 in a TJ array, where a negative number moves right. Without
// a replacement the whole 700 is returned, and CID 0 returns the /DW of 1000.
TEST(CidNotdef, Strings) {
    const struct {
        const char* what;
        std::string content;
        std::string expected;  // empty: unchanged
        bool to_space = true;
    } cases[] = {
        {"valid codes, literal string: left as stored", "BT /F1 10 Tf (\000B) Tj ET", ""},
        {"replaced by the space CID, the width difference given back", "BT /F1 10 Tf <00410042> Tj ET",
         "BT /F1 10 Tf [<0003> -450 <0042>] TJ ET"},
        {"removed without a replacement", "BT /F1 10 Tf <00410042> Tj ET", "BT /F1 10 Tf [-700 <0042>] TJ ET", false},
        {"CID 0 removed", "BT /F1 10 Tf [<0000> 20 <0042>] TJ ET", "BT /F1 10 Tf [-1000 20 <0042>] TJ ET", false},
        {"odd last byte dropped", "BT /F1 10 Tf <004200> Tj ET", "BT /F1 10 Tf <0042> Tj ET"},
        {"Q gives back the simple font", "BT /F2 10 Tf q /F1 10 Tf Q <00> Tj (A) Tj ET", ""},
        {"one byte under a simple font stays", "BT /F2 10 Tf <41> Tj ET", ""},
    };
    for (const auto& c : cases) {
        auto d = type0_doc({{10, one_page()}, {40, "stream:|" + c.content}}, c.to_space);
        // Taken before the repair so that an unchanged stream can be compared with its stored
        // bytes.
        const auto before = content_of(d, 40);
        std::vector<std::string> warnings;
        const auto count = fix_cid_font_notdef(d, &warnings);
        EXPECT_EQ(content_of(d, 40), c.expected.empty() ? before : encoded(c.expected)) << c.what;
        EXPECT_EQ(count, c.expected.empty() ? 0U : 1U) << c.what;
    }
}

// The count is of streams rewritten: 41 in place and the copy of 42. Stream 42 is shared, and on
// page 11 F1 is the simple font 35, where its bytes are one-byte codes. Editing it in place would
// therefore damage page 11.
TEST(CidNotdef, StreamsKeepTheirBytesAndSharedOnesAreCopied) {
    auto d = type0_doc({
        {10, "<< /Type /Page /Parent 2 0 R /Contents [40 0 R 41 0 R 42 0 R] >>"},
        // Shows the footer 42 with another font under F1.
        {11, "<< /Type /Page /Parent 2 0 R /Contents [42 0 R] /Resources << /Font << /F1 35 0 R >> >> >>"},
        {40, "stream:|BT /F1 10 Tf <0042> Tj ET"},
        {41, "stream:/Filter /ASCIIHexDecode|4254202F4631203130205466202800412920546A204554>"},
        {42, "stream:|BT /F1 10 Tf <0041> Tj ET"},
    });
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_cid_font_notdef(d, &warnings), 2U);
    // Nothing changed in the first: its bytes stay.
    EXPECT_EQ(content_of(d, 40), "BT /F1 10 Tf <0042> Tj ET");
    EXPECT_EQ(content_of(d, 41), encoded("BT /F1 10 Tf [<0003> -450] TJ ET"));
    // The footer keeps its bytes for page 11; page 10 shows a copy.
    EXPECT_EQ(content_of(d, 42), "BT /F1 10 Tf <0041> Tj ET");
    // Page 10's /Contents array is edited at the same position, so the copy is still the third
    // stream and the drawing order holds.
    const auto& contents = *pdfa_fonts_test::dict(d, 10).find("Contents")->if_array();
    const ObjectId copy = *contents[2].if_reference();
    EXPECT_NE(copy, (ObjectId{42, 0}));
    EXPECT_EQ(content_of(d, copy.number), encoded("BT /F1 10 Tf [<0003> -450] TJ ET"));
    // One blanked character in 41 and one in 42 make 2, summed in a single message for the font.
    EXPECT_EQ(warnings, std::vector<std::string>{"font ABCDEF+C: 2 shown characters had no glyph and were blanked"});
}

TEST(CidNotdef, ProgramNoReaderTakesKeepsItsText) {
    const Buf program = three_glyphs();
    // Half a CFF program can't be parsed, so there is no list of valid codes. The text must then
    // stay as it is, or every character could be taken for one without a glyph.
    const Buf half(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(program.size() / 2));
    auto d = type0_doc({{10, one_page()}, {40, "stream:|BT /F1 10 Tf <00410042> Tj ET"}}, true, half);
    EXPECT_EQ(fix_cid_font_notdef(d), 0U);
    EXPECT_EQ(content_of(d, 40), "BT /F1 10 Tf <00410042> Tj ET");
}

TEST(CidTextRepairRecord, EmbeddedEucCMapReadsCodesThroughItsRanges) {
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin\n/CMapName /Test-EUC-H def\n1 begincidrange\n"
        "<a1a1> <a1ff> 3\nendcidrange\nend";
    auto d = type0_doc({
        {30, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+C /Encoding 36 0 R /DescendantFonts [31 0 R] >>"},
        {36, "stream:/Type /CMap /CMapName /Test-EUC-H|" + cmap},
        {10, one_page()},
        {40, "stream:|BT /F1 10 Tf <41a1a1a1a2> Tj ET"},
    });
    pdf_manip::pdfa_fonts::CMapFiles files;
    // With this CMap valid_codes holds CIDs, not the codes in the string: A1A1 appears there as 3.
    // The euc_ranges member must be present to translate the codes first.
    const auto record = build_cid_text_repair(d, pdfa_fonts_test::dict(d, 30), files);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->euc_ranges);
    EXPECT_EQ(record->valid_codes, (std::set<std::uint16_t>{3, 0x42}));
    // One-byte 41 maps to no CID and goes, A1A1 is CID 3 and stays, A1A2
    // is CID 4, without a glyph, and goes; each gives its advance back.
    EXPECT_EQ(fix_cid_font_notdef(d), 1U);
    // Both gaps are 1000, the /DW. The byte 41 is not treated as CID 0x41, which would have given
    // 700. Font 30 has no /ToUnicode here, so nothing replaces the removed codes.
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [-1000 <a1a1> -1000] TJ ET"));
}

// CID 0 and CID 0x41 are missing from the valid codes, though both are in the program: the first
// is .notdef, the second has no width and draws nothing.
TEST(CidTextRepairRecord, ValidCodesAndReplacement) {
    auto d = type0_doc({});
    pdf_manip::pdfa_fonts::CMapFiles files;
    const auto record = build_cid_text_repair(d, pdfa_fonts_test::dict(d, 30), files);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->valid_codes, (std::set<std::uint16_t>{3, 0x42}));
    EXPECT_EQ(record->replacement, std::optional<std::uint16_t>(3));
    EXPECT_FALSE(record->euc_ranges);
    // A glyph of no width that draws (a combining accent) stays valid.
    folivane_font_test::CffSpec accent;
    accent.cid = true;
    accent.charstrings = {folivane_font_test::Charstring().n(500).op(14),
                          folivane_font_test::Charstring().n(0).n(10).n(10).op(21).n(50).n(0).op(5).op(14)};
    accent.charset = Buf{0, 0, 7};
    accent.font_dicts.resize(1);
    accent.fd_select = Buf{3, 0, 1, 0, 0, 0, 0, 2};
    auto zero = type0_doc({}, false, folivane_font_test::build_cff(accent));
    const auto with_accent = build_cid_text_repair(zero, pdfa_fonts_test::dict(zero, 30), files);
    ASSERT_TRUE(with_accent);
    EXPECT_EQ(with_accent->valid_codes, std::set<std::uint16_t>{7});
    // A name that is neither Identity nor a CMap the program reads: no record.
    auto rksj = type0_doc({{30, "<< /Type /Font /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [31 0 R] >>"}});
    EXPECT_FALSE(build_cid_text_repair(rksj, pdfa_fonts_test::dict(rksj, 30), files));
}

// ---- blank_cid_zero ---------------------------------------------------------------

// Type0 fonts 30 (and 40 when `twin`) over CIDFonts 31 (41) sharing program 33.
Document blank_zero_doc(const std::string& encoding, const std::string& w, const std::string& to_unicode,
                        bool twin = false) {
    // Glyph 0 is a blank 250 wide and glyph 1 is CID 5, 600 wide. Both fonts share this one
    // program, so a glyph added for one is seen by the other.
    folivane_font_test::CffSpec s;
    s.cid = true;
    s.charstrings = {folivane_font_test::Charstring().n(250).op(14), folivane_font_test::Charstring().n(600).op(14)};
    s.charset = Buf{0, 0, 5};
    s.font_dicts.resize(1);
    s.fd_select = Buf{3, 0, 1, 0, 0, 0, 0, 2};
    std::map<std::uint32_t, std::string> objects = {
        {32, "<< /Type /FontDescriptor /FontName /ABCDEF+C /FontFile3 33 0 R >>"},
        {33, "stream:/Subtype /CIDFontType0C|" + text(folivane_font_test::build_cff(s))},
        {34, "stream:|begincmap 2 beginbfchar <0000> <0020> <0005> <0041> endbfchar endcmap"},
        {35, "stream:|begincmap 2 beginbfchar <0000> <0020> <0005> <0041> endbfchar endcmap"},
    };
    // Each font n has its CIDFont at n + 1. The twin uses ToUnicode 35, so the to_unicode argument
    // affects font 30 alone.
    for (const std::uint32_t n : twin ? std::vector<std::uint32_t>{30, 40} : std::vector<std::uint32_t>{30}) {
        objects[n] = "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+C /Encoding " + encoding +
                     " /DescendantFonts [" + std::to_string(n + 1) + " 0 R] /ToUnicode " +
                     (n == 30 ? to_unicode : "35 0 R") + " >>";
        objects[n + 1] =
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+C /CIDSystemInfo << /Registry "
            "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 32 0 R /DW 1000 " +
            w + " >>";
    }
    return doc_with(objects);
}

// The new CID comes after the highest one in use in both /W and the program. Here /W reaches 10
// and the charset 5, so it is 11; in the two-font test /W stops at 0 and the charset at 5, so it
// is 6.
TEST(BlankCidZero, RedirectsCodeZeroToANewBlankCid) {
    auto d = blank_zero_doc("/Identity-H", "/W [0 [250] 3 10 600]", "34 0 R");
    EXPECT_EQ(fix_blank_cid_zero(d), 1U);
    const auto& font = pdfa_fonts_test::dict(d, 30);
    const ObjectId cmap = *font.find("Encoding")->if_reference();
    const auto& stream = *d.objects.at(cmap).if_stream();
    const std::string body(stream.content.begin(), stream.content.end());
    // The name ends in the font's object number, and the stream's dictionary must carry the same
    // name as the CMap body.
    EXPECT_NE(body.find("/CMapName /PdfABlankZero30 def"), std::string::npos);
    // Code 0 alone goes to the new CID. The second range keeps codes 1 to FFFF on their own CIDs,
    // so other text shows as before.
    EXPECT_NE(body.find("<0000> <0000> 11\n<0001> <FFFF> 1"), std::string::npos);
    EXPECT_EQ(*stream.dict.find("CMapName")->if_name(), "PdfABlankZero30");
    // The highest /W CID is 10, so the copy is CID 11, as wide as glyph 0.
    const auto& w = *pdfa_fonts_test::dict(d, 31).find("W")->if_array();
    // The five old entries stay in place and the pair 11 [250] is appended, which gives seven.
    ASSERT_EQ(w.size(), 7U);
    EXPECT_EQ(*w[5].as_i64(), 11);
    EXPECT_EQ(*(*w[6].if_array())[0].as_i64(), 250);
    const auto program = d.objects.at(ObjectId{33, 0}).if_stream()->content;
    const auto table = cff_parser::cff::Table::parse(program);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 3U);
    // The program had glyphs 0 and 1, so the added glyph is number 2 and its charset entry is CID
    // 11.
    EXPECT_EQ(table->charset.gid_to_sid(2), std::optional<std::uint16_t>(11));
    // The subset's CIDSet holds the new CID.
    const auto& descriptor = pdfa_fonts_test::dict(d, 32);
    ASSERT_TRUE(descriptor.has("CIDSet"));
}

// Each case breaks one condition of the repair: horizontal Identity encoding, a PDF width for CID
// 0 that agrees with the program's 250, code 0 mapped to a space, and a /W array that can be read
// to its end.
TEST(BlankCidZero, FontsLeftAlone) {
    const struct {
        const char* what;
        Document doc;
    } cases[] = {
        {"vertical", blank_zero_doc("/Identity-V", "/W [0 [250]]", "34 0 R")},
        {"/DW says 1000 for CID 0", blank_zero_doc("/Identity-H", "", "34 0 R")},
        {"code 0 is a letter", blank_zero_doc("/Identity-H", "/W [0 [250]]", "36 0 R")},
        {"a /W entry cut short", blank_zero_doc("/Identity-H", "/W [0 [250] 3 10]", "34 0 R")},
    };
    for (const auto& c : cases) {
        Document d = c.doc;
        // Object 36 is added in every case, but only the third font refers to it. Copying 34 first
        // gives a stream whose content can then be replaced, leaving 34 itself unchanged.
        d.objects.insert_or_assign(ObjectId{36, 0}, d.objects.at(ObjectId{34, 0}));
        auto& letter = *d.objects.at(ObjectId{36, 0}).if_stream();
        const std::string map = "begincmap 1 beginbfchar <0000> <0041> endbfchar endcmap";
        letter.set_plain_content(Bytes(map.begin(), map.end()));
        EXPECT_EQ(fix_blank_cid_zero(d), 0U) << c.what;
    }
}

// The count is of fonts, not glyphs: two fonts are repaired but the program grows only from 2
// glyphs to 3.
TEST(BlankCidZero, TwoFontsShareOneNewGlyph) {
    auto d = blank_zero_doc("/Identity-H", "/W [0 [250]]", "34 0 R", true);
    EXPECT_EQ(fix_blank_cid_zero(d), 2U);
    const auto table = cff_parser::cff::Table::parse(d.objects.at(ObjectId{33, 0}).if_stream()->content);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 3U);
    for (const std::uint32_t n : {31U, 41U}) {
        const auto& w = *pdfa_fonts_test::dict(d, n).find("W")->if_array();
        // The appended pair is a CID followed by its width array, so the CID is the last entry but
        // one.
        EXPECT_EQ(*w[w.size() - 2].as_i64(), 6) << n;
    }
    // Although the glyph is shared, each font gets a CMap object of its own.
    EXPECT_NE(*pdfa_fonts_test::dict(d, 30).find("Encoding")->if_reference(),
              *pdfa_fonts_test::dict(d, 40).find("Encoding")->if_reference());
}

}  // namespace cid_repair_test
}  // namespace
