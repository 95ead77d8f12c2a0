/*
 * Builds small PDF documents from object text and checks how codes, widths and maps change when
 * CJK composite fonts are drawn with a substitute font program. Fonts on a UCS-2 or UTF-16 CMap
 * have their strings rewritten to glyph ids under Identity-H or Identity-V. Legacy fonts keep
 * their codes and get a CIDToGIDMap, or are re-encoded as well where Identity is asked for. The
 * conversions change the document in place, so a test plans or names the fonts, runs the step and
 * then reads the objects and streams back. Tests that need a real program load Liberation Sans and
 * are skipped where it is not installed.
 */
#include "pdf_manip/pdfa_fonts/substitutions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "cff_parser/cff.hpp"
#include "fixtures.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_manip/cmap_codes.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"
#include "sfnt_build.hpp"

// Named, not anonymous: the test batches share one translation unit.
namespace substitutions_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdfa_fonts_test::content_of;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with_pages;
using pdfa_fonts_test::encoded;

// The expected numbers depend on this exact program: A, B and C are its glyphs 36, 37 and 38. A
// different font at this path would change the codes, the widths and the ToUnicode lines the tests
// compare.
constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Reads the whole program as raw bytes; binary mode keeps line-end translation away from the font
// data. A file that cannot be opened gives an empty string and no error, which is why the callers
// check that the path exists first.
std::string liberation() {
    std::ifstream in(LIBERATION, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CMap name goes in without its slash. The BaseFont here differs on purpose from the
// descendant's /Arial, so a test can tell from which of the two a rewritten font name was built.
std::string type0(const std::string& cmap, std::uint32_t descendant) {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /" + cmap + " /DescendantFonts [" +
           std::to_string(descendant) + " 0 R] >>";
}
// The collection is Adobe-Japan1 whatever CMap the parent names, so legacy codes resolve through
// Adobe-Japan1-UCS2. The extra text is spliced in before the closing brackets and must be whole
// key and value pairs, such as a /W2 array.
std::string cid_font(std::uint32_t descriptor, const std::string& extra = "") {
    return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering "
           "(Japan1) /Supplement 6 >> /FontDescriptor " +
           std::to_string(descriptor) + " 0 R " + extra + " >>";
}

// The characters CJK fonts show, read in one walk: a UTF-16 font's codes
// are the characters (a surrogate pair one of them), a legacy font's go
// through the CMap's CIDs and the collection; a font on Identity-H has
// none to give.
TEST(Substitutions, ShownCollectionCharactersOfSeveralFonts) {
    // Font A's string holds a surrogate pair and one plain unit: D842 DF9F gives 0x10000 + (0x42
    // << 10) + 0x39F = U+20B9F, then 65E5 is 日. Font B's 967B is the Shift-JIS code of 本, and C's
    // 0001 is a bare CID.
    Document d =
        doc_with_pages({3}, {
                                {3,
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                 "/Resources << /Font << /A 5 0 R /B 8 0 R /C 11 0 R >> >> >>"},
                                {4, "stream:|BT /A 12 Tf <D842DF9F65E5> Tj /B 12 Tf <967B> Tj /C 12 Tf <0001> Tj ET"},
                                {5, type0("UniJIS-UTF16-H", 6)},
                                {6, cid_font(7)},
                                {7, "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >>"},
                                {8, type0("90ms-RKSJ-H", 9)},
                                {9, cid_font(10)},
                                {10, "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >>"},
                                {11, type0("Identity-H", 12)},
                                {12, cid_font(13)},
                                {13, "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >>"},
                            });
    // All three fonts are asked for in one call, although each is read by a different rule; the
    // result is keyed by the Type0 font's id, not by its descendant's.
    const auto shown = shown_collection_characters(d, {{5, 0}, {8, 0}, {11, 0}});
    EXPECT_EQ(shown.at({5, 0}), (std::set<char32_t>{U'\U00020B9F', U'日'}));
    EXPECT_EQ(shown.at({8, 0}), (std::set<char32_t>{U'本'}));
    // A font that yields no characters is missing from the map rather than present with an empty
    // set, so a caller has to test for the key before using at().
    EXPECT_FALSE(shown.contains({11, 0}));
}

TEST(Substitutions, Ucs2PlanPicksUnicodeFontsWithoutPrograms) {
    // There are no pages here: the plans are taken from the font objects alone, whether or not
    // content shows them. Descriptor 7 has no font file, which makes its fonts candidates for a
    // substitute.
    Document d = doc_with_pages({}, {
                                        {5, type0("UniJIS-UCS2-H", 6)},
                                        {6, cid_font(7)},
                                        {7, "<< /Type /FontDescriptor /FontName /Arial >>"},
                                        {10, type0("Identity-H", 6)},
                                        {11, type0("unigb-utf16-h", 6)},
                                        {12, type0("UniJIS-UTF8-H", 6)},
                                        {13, type0("UniJIS-UCS2-H", 14)},
                                        {14,
                                         "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry "
                                         "(Adobe) /Ordering (Identity) >> >>"},
                                        {15, type0("90ms-RKSJ-H", 16)},
                                        {16, cid_font(7)},
                                    });
    // Font 11 shows that the CMap name is matched without regard to case. Left out are 10
    // (Identity-H), 12 (a UTF-8 CMap), 13 (its descendant is on the Identity collection) and 15,
    // whose legacy CMap puts it in the other plan.
    EXPECT_EQ(plan_ucs2_type0_substitutions(d), (std::vector<ObjectId>{{5, 0}, {11, 0}}));
    // 90ms-RKSJ-H's descendant is its own; the others share 6 (two parents).
    EXPECT_EQ(plan_registry_cid_substitutions(d), (std::vector<ObjectId>{{15, 0}}));
    EXPECT_EQ(cid_system_info_entry(d, dict(d, 6), "Ordering"), "Japan1");
    // The name is joined from the registry and the ordering, here Adobe and Japan1, with UCS2 as
    // the suffix. The supplement plays no part in it.
    EXPECT_EQ(descendant_registry_ucs2_cmap_name(d, dict(d, 6)), "Adobe-Japan1-UCS2");
    // The Identity ordering says nothing about characters, so there is no UCS2 CMap to name and
    // the result is empty instead of a made-up Adobe-Identity-UCS2.
    EXPECT_EQ(descendant_registry_ucs2_cmap_name(d, dict(d, 14)), std::nullopt);
}

TEST(Substitutions, StringRewriting) {
    Ucs2Glyphs glyphs;
    // The glyph table is keyed by character here and by glyph name further down; the same member
    // takes either map. U+20B9F lies beyond 16 bits, so a string can reach it only as a surrogate
    // pair.
    glyphs.by = std::map<char32_t, std::uint16_t>{{U'A', 36}, {U'B', 37}, {U'\U00020B9F', 7}};
    struct Case {
        const char* what;
        std::string in;
        bool utf16;
        std::string out;
    };
    // The lengths are spelled out because the strings hold zero bytes: built from the literal
    // alone, "\x00\x41" would end before its first byte. Glyph ids are written as two bytes, high
    // byte first, so 36 becomes 00 24.
    const std::vector<Case> cases = {
        {"two codes", std::string("\x00\x41\x00\x42", 4), false, std::string("\x00\x24\x00\x25", 4)},
        {"a missing character becomes 0000", std::string("\x4E\x00", 2), false, std::string("\x00\x00", 2)},
        {"an odd last byte stays", std::string("\x00\x41\x07", 3), false, std::string("\x00\x24\x07", 3)},
        {"a surrogate pair under UTF-16 is one glyph", std::string("\xD8\x42\xDF\x9F", 4), true,
         std::string("\x00\x07", 2)},
        {"under UCS-2 each surrogate becomes 0000", std::string("\xD8\x42\xDF\x9F", 4), false,
         std::string("\x00\x00\x00\x00", 4)},
        {"a lone surrogate becomes 0000", std::string("\xD8\x3D\x00\x41", 4), true, std::string("\x00\x00\x00\x24", 4)},
    };
    // The code map is new for each case, so nothing recorded for one string can affect the next.
    // In the lone surrogate case D83D is not followed by a low surrogate, so just its two bytes
    // become 0000 and the 0041 after it is still read as A, giving 0024.
    for (const Case& c : cases) {
        std::map<char32_t, std::uint16_t> codes;
        folivane_objkit::object::Bytes bytes(c.in.begin(), c.in.end());
        reencode_ucs2_text_string(bytes, glyphs, codes, c.utf16);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.out) << c.what;
    }
    // By glyph name: the character's AGL name, else uniXXXX.
    Ucs2Glyphs names;
    // The name table holds "uni4E00" because that character is looked up by its four hex digits
    // when it has no other name. B is in neither form, and a miss gives glyph 0, the same result
    // as a miss by character.
    names.by = std::map<std::string, std::uint16_t, std::less<>>{{"A", 3}, {"uni4E00", 9}};
    EXPECT_EQ(names.glyph(U'A'), 3);
    EXPECT_EQ(names.glyph(U'\u4E00'), 9);
    EXPECT_EQ(names.glyph(U'B'), 0);
}

// A bare CFF substitute holds Lslash, the superior digits and Tcommaaccent
// under those names, not as "uniXXXX": the built-in Nimbus Sans program.
TEST(Substitutions, ACffSubstitutesGlyphsUnderEveryNameOfTheCharacter) {
    // The built-in program needs no installed font, so this test runs on any machine.
    const auto program = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::Helvetica);
    const auto table = cff_parser::cff::Table::parse(program);
    ASSERT_TRUE(table);
    Ucs2Glyphs glyphs;
    std::map<std::string, std::uint16_t, std::less<>> names;
    // Walks the glyphs in order of id and notes each name. Glyphs without a name are passed over,
    // and emplace keeps the first glyph should a name come twice.
    for (std::uint32_t g = 0; g < table->glyph_count; ++g)
        if (const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(g)}))
            names.emplace(std::string(*name), static_cast<std::uint16_t>(g));
    glyphs.by = names;
    // Each character is paired with the name the program uses. Looking up just the "uniXXXX" form,
    // such as uni0141 for Lslash, would find nothing and draw glyph 0.
    const std::pair<char32_t, const char*> cases[] = {
        {0x141, "Lslash"},       {0x142, "lslash"},       {0xB9, "onesuperior"},   {0xB2, "twosuperior"},
        {0xB3, "threesuperior"}, {0x162, "Tcommaaccent"}, {0x163, "tcommaaccent"}, {U'A', "A"},
    };
    for (const auto& [c, name] : cases) {
        SCOPED_TRACE(name);
        // Checked first because at() would throw on a missing name; it also separates a program
        // that lacks the glyph from a lookup that fails to find it.
        ASSERT_TRUE(names.contains(name));
        EXPECT_EQ(glyphs.glyph(c), names.at(name));
    }
}

TEST(Substitutions, Ucs2FontsBecomeIdentityFontsOverTheirSubstitute) {
    // Skipped rather than failed: the widths and glyph ids below come from the real program, and
    // without the file the font stream would be empty.
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // F1 horizontal, F2 vertical; a literal string, a Tf inside q … Q, an
    // unknown font, a missing character and a three-byte string.
    const std::string content =
        "BT /F1 12 Tf (\\000A\\000B) Tj q /F3 12 Tf <0041> Tj Q <00410042> Tj <4E00> Tj <004107> Tj "
        "/F2 12 Tf [<0042> 100 <0041>] TJ ET";
    // Objects 6, 11 and 23 each have their own descriptor but share program 8. Each Type0 font has
    // a descendant to itself, so the widths and /W2 written for one cannot spill over into
    // another.
    Document d = doc_with_pages({3}, {
                                         {3,
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                          "/Resources << /Font << /F1 5 0 R /F2 10 0 R /F3 20 0 R >> >> >>"},
                                         {4, "stream:|" + content},
                                         {5, type0("UniJIS-UCS2-H", 6)},
                                         {6, cid_font(7)},
                                         {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                                         {8, "stream:|" + liberation()},
                                         {10, type0("UniJIS-UCS2-V", 11)},
                                         {11, cid_font(12, "/W2 [34 [-900 300 880]]")},
                                         {12, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                                         {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                         // Planned, but no content shows it.
                                         {21, type0("UniJIS-UCS2-H", 22)},
                                         {22, cid_font(23)},
                                         {23, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                                     });
    // Three fonts are planned but two are counted: the result is the number of fonts re-encoded,
    // and 21 is shown nowhere.
    EXPECT_EQ(reencode_substituted_ucs2_type0_fonts::run(d, {{5, 0}, {10, 0}, {21, 0}}), 2u);
    // The octal escapes take three digits, so (\000A\000B) is the bytes 00 41 00 42 and comes back
    // as the hex string 00240025. Inside q … Q the font is F3, so its 0041 must stay; Q brings F1
    // back, and the next string is rewritten again. In the TJ array the number 100 between the
    // strings is kept.
    EXPECT_EQ(content_of(d, 4), encoded("BT /F1 12 Tf <00240025> Tj q /F3 12 Tf <0041> Tj Q <00240025> Tj <0000> Tj "
                                        "<002407> Tj /F2 12 Tf [<0025> 100 <0024>] TJ ET"));
    EXPECT_EQ(*dict(d, 5).find("Encoding"), Object::name("Identity-H"));
    // The name is the descendant's /Arial followed by the new CMap's name; the old MS-Mincho is
    // gone, since the embedded program is no longer that font.
    EXPECT_EQ(*dict(d, 5).find("BaseFont"), Object::name("Arial-Identity-H"));
    EXPECT_EQ(*dict(d, 10).find("Encoding"), Object::name("Identity-V"));
    EXPECT_EQ(*dict(d, 10).find("BaseFont"), Object::name("Arial-Identity-V"));
    const auto& descendant = dict(d, 6);
    // The codes in the content are glyph ids by now, so the CID must reach the glyph unchanged. An
    // older map left here would translate them a second time.
    EXPECT_EQ(*descendant.find("CIDToGIDMap"), Object::name("Identity"));
    // With a default width of 0, a code without a /W entry does not advance. Here that is 0000,
    // the missing character.
    EXPECT_EQ(*descendant.find("DW"), Object(0));
    // A and B are 667 wide in Liberation Sans; the missing character has none.
    EXPECT_EQ(*descendant.find("W"), Object(Array{Object(36), Object(Array{Object(667), Object(667)})}));
    // The CIDs have stopped being Adobe-Japan1 numbers, so the collection has to change along with
    // the encoding; otherwise a reader could take glyph 36 for CID 36 of Japan1.
    const auto* info = (*descendant.find("CIDSystemInfo")->as_dict());
    EXPECT_EQ(*info->find("Ordering"), Object::string("Identity"));
    // The ToUnicode keeps the text of the new codes, and none for 0000.
    const std::string to_unicode = content_of(d, dict(d, 5).find("ToUnicode")->as_reference()->number);
    // Each line pairs the new code with the character it had before: glyph 36 is 0024 and A is
    // 0041. Without this the text could no longer be searched or copied, as glyph ids carry no
    // characters.
    EXPECT_NE(to_unicode.find("<0024> <0041>"), std::string::npos) << to_unicode;
    EXPECT_NE(to_unicode.find("<0025> <0042>"), std::string::npos);
    EXPECT_NE(to_unicode.find("2 beginbfchar"), std::string::npos);  // A and B only
    // The vertical font's /W2 follows its glyphs: A was CID 34 of the
    // collection and is glyph 36 now; B had no entry.
    EXPECT_EQ(*dict(d, 11).find("W2"),
              Object(Array{Object(36), Object(Array{Object(-900), Object(300), Object(880)})}));
    // The font no content shows keeps its CMap.
    EXPECT_EQ(*dict(d, 21).find("Encoding"), Object::name("UniJIS-UCS2-H"));
}

// A font of the form's resources that no page shows becomes an Identity
// font too when a field's default appearance names it (its own or a
// parent's), with codes for the texts the appearances will draw in it:
// the value, and a widget's caption. A form font no field names keeps its
// CMap.
TEST(Substitutions, FormFontsGetTheCodesOfTheirFieldsTexts) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // Object 1 is given here so that the catalog has an AcroForm. The page has no content at all,
    // so font 5 can be reached only through the form: field 41 names it as /Koz, and the widget
    // has no /DA of its own and takes its parent's.
    Document d = doc_with_pages(
        {3}, {
                 {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 40 0 R >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [42 0 R] >>"},
                 {5, type0("UniJIS-UCS2-H", 6)},
                 {6, cid_font(7)},
                 {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                 {8, "stream:|" + liberation()},
                 {21, type0("UniJIS-UCS2-H", 22)},
                 {22, cid_font(23)},
                 {23, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                 {40, "<< /Fields [41 0 R] /DR << /Font << /Koz 5 0 R /Other 21 0 R >> >> /DA (/Other 0 Tf 0 g) >>"},
                 {41, "<< /FT /Tx /DA (/Koz 10 Tf 0 g) /V <FEFF00410042> /Kids [42 0 R] >>"},
                 // A widget that lists its parent among its kids: walked once.
                 {42, "<< /Subtype /Widget /Parent 41 0 R /Rect [0 0 50 20] /MK << /CA (C) >> /Kids [41 0 R] >>"},
             });
    // Font 21 is named by the form's own /DA, but field 41 has a nearer one, so no field's text is
    // drawn in it. It is therefore not counted, even though it was planned.
    EXPECT_EQ(reencode_substituted_ucs2_type0_fonts::run(d, {{5, 0}, {21, 0}}), 1u);
    EXPECT_EQ(*dict(d, 5).find("Encoding"), Object::name("Identity-H"));
    // A, B and C are glyphs 36 to 38 in Liberation Sans.
    EXPECT_EQ(*dict(d, 6).find("W"), Object(Array{Object(36), Object(Array{Object(667), Object(667), Object(722)})}));
    const std::string to_unicode = content_of(d, dict(d, 5).find("ToUnicode")->as_reference()->number);
    // The value is UTF-16 with a leading FEFF, which marks the encoding and gets no code. That
    // leaves A and B from the value and C from the caption, three lines in order of glyph id.
    EXPECT_NE(to_unicode.find("3 beginbfchar\n<0024> <0041>\n<0025> <0042>\n<0026> <0043>"), std::string::npos)
        << to_unicode;
    EXPECT_EQ(*dict(d, 21).find("Encoding"), Object::name("UniJIS-UCS2-H"));
}

TEST(Substitutions, SharedStreamIsRewrittenForEachPageItsOwnWay) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // One stream on two pages; F1 is the planned font on page 3 and a Latin
    // font on page 30.
    Document d = doc_with_pages({3, 30}, {
                                             {3,
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> >> >>"},
                                             {30,
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 20 0 R >> >> >>"},
                                             {4, "stream:|BT /F1 12 Tf <00410042> Tj ET"},
                                             {5, type0("UniJIS-UCS2-H", 6)},
                                             {6, cid_font(7)},
                                             {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                                             {8, "stream:|" + liberation()},
                                             {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                         });
    // The font counts once. The rewriting is decided by what /F1 means in each page's resources,
    // not by the stream alone.
    EXPECT_EQ(reencode_substituted_ucs2_type0_fonts::run(d, {{5, 0}}), 1u);
    // The old stream must keep its bytes because page 30 still draws it in Helvetica, where 0024
    // and 0025 would be other characters.
    EXPECT_EQ(content_of(d, 4), "BT /F1 12 Tf <00410042> Tj ET");
    // Page 3 has to be pointed at the new stream; if its /Contents still named object 4, the old
    // UCS-2 codes would be shown through Identity-H as glyphs 65 and 66.
    const ObjectId copy = *dict(d, 3).find("Contents")->as_reference();
    EXPECT_NE(copy, (ObjectId{4, 0}));
    EXPECT_EQ(content_of(d, copy.number), encoded("BT /F1 12 Tf <00240025> Tj ET"));
    EXPECT_EQ(*dict(d, 30).find("Contents"), Object(ObjectId{4, 0}));
}

// Text in a tiling pattern and in a Type 3 glyph procedure is rewritten
// under their own resources' names.
TEST(Substitutions, PatternsAndType3GlyphsAreRewrittenToo) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // Font 5 goes by three names: F1 on the page, G in the pattern and H in the Type 3 font. Each
    // stream must be read against its own resources, since neither G nor H exists on the page.
    Document d = doc_with_pages(
        {3}, {
                 {3,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /T3 30 0 R >> /Pattern << /P1 20 0 R >> >> >>"},
                 {4, "stream:|BT /F1 12 Tf <0041> Tj /T3 12 Tf (a) Tj ET /Pattern cs /P1 scn 0 0 10 10 re f"},
                 {5, type0("UniJIS-UCS2-H", 6)},
                 {6, cid_font(7)},
                 {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                 {8, "stream:|" + liberation()},
                 {20,
                  "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  "/Resources << /Font << /G 5 0 R >> >>|BT /G 6 Tf <0042> Tj ET"},
                 {30,
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /a 31 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                  "/Widths [1000] /Resources << /Font << /H 5 0 R >> >> >>"},
                 {31, "stream:|1000 0 d0 BT /H 1 Tf <00420041> Tj ET"},
             });
    // Text in three streams uses the font, yet the result is 1, because it counts fonts and not
    // streams.
    EXPECT_EQ(reencode_substituted_ucs2_type0_fonts::run(d, {{5, 0}}), 1u);
    EXPECT_EQ(content_of(d, 20), encoded("BT /G 6 Tf <0025> Tj ET"));
    // The glyph procedure starts with its width, "1000 0 d0". Those operands are not text and must
    // come through unchanged; only the string after Tj is rewritten, B and A to 0025 and 0024.
    EXPECT_EQ(content_of(d, 31), encoded("1000 0 d0 BT /H 1 Tf <00250024> Tj ET"));
}

TEST(Substitutions, RegistryFontIsAimedThroughItsCollectionsCharacters) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // The 90ms-RKSJ-H codes of CIDs 633 and 1000, and their characters.
    const auto rksj = pdf_manip::cmap_codes::bundled_map("90ms-RKSJ-H");
    const auto ucs2 = pdf_manip::text_run::builtin_predefined_cmap("Adobe-Japan1-UCS2");
    // Both maps are needed for the path from code to glyph: the first turns a code into a CID, the
    // second a CID into its character, which the program's cmap then turns into a glyph.
    ASSERT_TRUE(rksj && ucs2);
    // Finds the codes by searching instead of spelling them out. The 2 passed to lookup is the
    // code's length in bytes, and emplace keeps the lowest code when several lead to the same CID.
    std::map<std::uint32_t, std::uint32_t> code_of;
    for (std::uint32_t code = 0x8140; code <= 0x9FFC && code_of.size() < 2; ++code)
        if (const auto cid = rksj->lookup(2, code); cid && (*cid == 633 || *cid == 1000)) code_of.emplace(*cid, code);
    ASSERT_EQ(code_of.size(), 2u);
    // Fits only a CID whose text is a single character: std::get throws if the map holds a string
    // of several. CIDs 633 and 1000 both qualify.
    const auto character = [&](std::uint32_t cid) {
        return std::get<char32_t>(*ucs2->lookup_bf_string_inner(cid, true));
    };
    // Liberation Sans whose only cmap maps the two characters to glyphs 36 and 37.
    const std::string program = sfnt_build::with_tables(
        liberation(),
        {{"cmap",
          sfnt_build::cmap({{3, 1, 0}}, {sfnt_build::format4({{character(633), 36}, {character(1000), 37}})})}});
    // Four hex digits and the closing zero need five bytes, which the buffer of eight holds for
    // any two-byte code.
    const auto hex = [](std::uint32_t code) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", code);
        return std::string(text);
    };
    Document d = doc_with_pages(
        {3}, {
                 {3,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>"},
                 {4, "stream:|BT /F1 12 Tf <" + hex(code_of[633]) + hex(code_of[1000]) + "> Tj ET"},
                 {5, type0("90ms-RKSJ-H", 6)},
                 {6, cid_font(7)},
                 {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                 {8, "stream:|" + program},
                 // B5pc-H: the program cannot read its codes; reported.
                 {10,
                  "<< /Type /Font /Subtype /Type0 /BaseFont /MingLiU /Encoding /B5pc-H /DescendantFonts [11 0 R] "
                  ">>"},
                 {11,
                  "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (CNS1) "
                  "/Supplement 0 >> /FontDescriptor 12 0 R >>"},
                 {12, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
             });
    // One font that cannot be read does not stop the others: font 5 is aimed, and font 10 is
    // listed under its BaseFont.
    const RegistryAimReport report = aim_substituted_registry_cid_fonts::run(d, {{5, 0}, {10, 0}});
    EXPECT_EQ(report.aimed, 1u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].first, "MingLiU");
    const ObjectId map = *dict(d, 6).find("CIDToGIDMap")->as_reference();
    const std::string bytes = content_of(d, map.number);
    // The map holds two bytes for each CID from 0 up to the highest one shown, so its size is 2 *
    // (1000 + 1) = 2002. The entry of CID 633 starts at 2 * 633 = 1266 and that of CID 1000 at
    // 2000.
    ASSERT_EQ(bytes.size(), 2002u);
    EXPECT_EQ(bytes.substr(1266, 2), std::string("\x00\x24", 2));
    EXPECT_EQ(bytes.substr(2000, 2), std::string("\x00\x25", 2));
    // Both glyph ids are below 256, so their high bytes are zero as well; 2002 bytes less the two
    // low bytes 24 and 25 leaves 2000. Any other CID given a glyph by mistake would lower this
    // count.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 2000);
    // The encoding, the collection and the content stay.
    EXPECT_EQ(*dict(d, 5).find("Encoding"), Object::name("90ms-RKSJ-H"));
    EXPECT_EQ(cid_system_info_entry(d, dict(d, 6), "Ordering"), "Japan1");
    // A font reported as a failure is left as it was, without a half-made map.
    EXPECT_FALSE(dict(d, 11).has("CIDToGIDMap"));

    // Where only Identity CMaps are wanted (PDF/A-1), the same font is
    // re-encoded to the substitute's glyph ids instead of aimed.
    Document e =
        doc_with_pages({3}, {
                                {3,
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                 "/Resources << /Font << /F1 5 0 R >> >> >>"},
                                {4, "stream:|BT /F1 12 Tf <" + hex(code_of[633]) + hex(code_of[1000]) + "> Tj ET"},
                                {5, type0("90ms-RKSJ-H", 6)},
                                {6, cid_font(7)},
                                {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                                {8, "stream:|" + program},
                            });
    // The last argument asks for Identity encodings. The result is still reported as aimed, though
    // the codes in the content change this time.
    const RegistryAimReport identity = aim_substituted_registry_cid_fonts::run(e, {{5, 0}}, nullptr, true);
    EXPECT_EQ(identity.aimed, 1u);
    EXPECT_TRUE(identity.failures.empty());
    EXPECT_EQ(*dict(e, 5).find("Encoding"), Object::name("Identity-H"));
    ASSERT_TRUE(dict(e, 6).has("CIDToGIDMap"));
    // The glyph ids have moved into the content strings, so the map is the plain name Identity and
    // not a stream as in the first document.
    EXPECT_EQ(*dict(e, 6).find("CIDToGIDMap"), Object::name("Identity"));
    EXPECT_NE(content_of(e, 4).find("<00240025>"), std::string::npos) << content_of(e, 4);
    EXPECT_TRUE(dict(e, 5).has("ToUnicode"));
}

// The 90ms-RKSJ-H or -V codes of the asked CIDs, the first of each.
std::map<std::uint32_t, std::uint32_t> rksj_codes_of(const std::string& cmap, const std::set<std::uint32_t>& cids) {
    // A CMap that is not bundled gives an empty result, as does a search that finds nothing, so
    // callers check the size before they use at().
    const auto rksj = pdf_manip::cmap_codes::bundled_map(cmap);
    std::map<std::uint32_t, std::uint32_t> code_of;
    if (!rksj) return code_of;
    // Stops as soon as each asked CID has a code. Values in the range that are no codes of the
    // CMap give no CID and are passed over.
    for (std::uint32_t code = 0x8140; code <= 0xFCFC && code_of.size() < cids.size(); ++code)
        if (const auto cid = rksj->lookup(2, code); cid && cids.contains(*cid)) code_of.emplace(*cid, code);
    return code_of;
}
// Writes a code as the four digits a PDF hex string needs; without the padding a small code would
// shift the digits of those after it.
std::string hex4(std::uint32_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code);
    return text;
}
// The first character of a CID's text in Adobe-Japan1-UCS2.
char32_t first_character(std::uint32_t cid) {
    // Returns 0 when the CMap or the CID's text is missing, so callers can treat 0 as "no usable
    // character".
    const auto ucs2 = pdf_manip::text_run::builtin_predefined_cmap("Adobe-Japan1-UCS2");
    const auto text = ucs2 ? ucs2->lookup_bf_string_inner(cid, true) : std::nullopt;
    if (!text) return 0;
    // The lookup gives a single character as char32_t, and several characters as a UTF-8 string,
    // from which the first has to be decoded below.
    if (const char32_t* c = std::get_if<char32_t>(&*text)) return *c;
    const std::string& utf8 = std::get<std::string>(*text);
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
    // Decodes a three-byte UTF-8 sequence, recognised by a lead byte of the form 1110xxxx. For
    // example E6 97 A5 gives 0x6000 | 0x5C0 | 0x25 = U+65E5. A string that starts with a shorter
    // or longer sequence gives 0.
    if (utf8.size() >= 3 && (byte(0) & 0xF0) == 0xE0)
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return 0;
}

// A legacy font shown only in a tiling pattern or only in a Type 3 glyph
// procedure still has its codes read: its CID gets the substitute's glyph.
TEST(Substitutions, RegistryAimReadsPatternsAndType3Glyphs) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    const auto code_of = rksj_codes_of("90ms-RKSJ-H", {633});
    ASSERT_EQ(code_of.size(), 1u);
    const std::string program = sfnt_build::with_tables(
        liberation(), {{"cmap", sfnt_build::cmap({{3, 1, 0}}, {sfnt_build::format4({{first_character(633), 36}})})}});
    // The same text serves both cases, so the pattern and the glyph procedure differ only in how
    // they are reached. Both name the font /G in their own resources.
    const std::string shown = "BT /G 6 Tf <" + hex4(code_of.at(633)) + "> Tj ET";
    struct Case {
        const char* where;
        std::map<std::uint32_t, std::string> objects;
    };
    const std::vector<Case> cases = {
        {"tiling pattern",
         {{4, "stream:|/Pattern cs /P1 scn 0 0 10 10 re f"},
          {20,
           "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
           "/Resources << /Font << /G 5 0 R >> >>|" +
               shown}}},
        {"Type 3 glyph",
         {{4, "stream:|BT /T3 12 Tf (a) Tj ET"},
          {30,
           "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
           "/CharProcs << /a 31 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
           "/Widths [1000] /Resources << /Font << /G 5 0 R >> >> >>"},
          {31, "stream:|1000 0 d0 " + shown}}},
    };
    for (const Case& c : cases) {
        // The page names both T3 and P1, but each case adds just one of objects 30 and 20. The
        // other reference leads to no object, which PDF reads as null.
        std::map<std::uint32_t, std::string> objects = {
            {3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
             "/Resources << /Font << /T3 30 0 R >> /Pattern << /P1 20 0 R >> >> >>"},
            {5, type0("90ms-RKSJ-H", 6)},
            {6, cid_font(7)},
            {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
            {8, "stream:|" + program},
        };
        // insert does not overwrite, so a case can add objects but not replace the shared ones;
        // the numbers used by the cases (4, 20, 30 and 31) are free here.
        objects.insert(c.objects.begin(), c.objects.end());
        Document d = doc_with_pages({3}, objects);
        const RegistryAimReport report = aim_substituted_registry_cid_fonts::run(d, {{5, 0}});
        EXPECT_EQ(report.aimed, 1u) << c.where;
        const Object* map = dict(d, 6).find("CIDToGIDMap");
        // If the codes were never read there might be no map, or only a name. Checking both first
        // makes that a failed test naming the case, not a null dereference.
        ASSERT_TRUE(map && map->as_reference()) << c.where;
        const std::string bytes = content_of(d, map->as_reference()->number);
        // CID 633 is the highest one shown, so the map has entries for 0 to 633, which is 634 of
        // two bytes each.
        ASSERT_EQ(bytes.size(), 2u * 634) << c.where;
        EXPECT_EQ(bytes.substr(2 * 633, 2), std::string("\x00\x24", 2)) << c.where;
    }
}

// A CID whose collection text is two characters has no one glyph: it stays
// at glyph 0 even when the substitute has the first of them.
TEST(Substitutions, RegistryCidOfTwoCharactersStaysAtGlyphZero) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    const auto ucs2 = pdf_manip::text_run::builtin_predefined_cmap("Adobe-Japan1-UCS2");
    const auto rksj = pdf_manip::cmap_codes::bundled_map("90ms-RKSJ-H");
    ASSERT_TRUE(ucs2 && rksj);
    // The first two-byte code whose CID's text is several characters.
    std::uint32_t code = 0, cid = 0;
    // Searches for a suitable CID rather than fixing one. A cid of 0 means "not found yet". The
    // first character must also be decodable, because it is put into the substitute's cmap below.
    for (std::uint32_t c = 0x8140; c <= 0xFCFC && cid == 0; ++c) {
        const auto found = rksj->lookup(2, c);
        const auto text = found ? ucs2->lookup_bf_string_inner(*found, true) : std::nullopt;
        if (text && std::holds_alternative<std::string>(*text) && first_character(*found) != 0) {
            code = c;
            cid = *found;
        }
    }
    ASSERT_NE(cid, 0u) << "90ms-RKSJ-H reaches no CID of several characters";
    const auto code_of = rksj_codes_of("90ms-RKSJ-H", {633});
    ASSERT_EQ(code_of.size(), 1u);
    // The first character of the two is given glyph 37 on purpose. If the text were cut down to
    // that character, the CID would get 37, so a zero in the map shows that the whole text was
    // considered.
    const std::string program = sfnt_build::with_tables(
        liberation(),
        {{"cmap", sfnt_build::cmap({{3, 1, 0}},
                                   {sfnt_build::format4({{first_character(633), 36}, {first_character(cid), 37}})})}});
    Document d = doc_with_pages({3}, {
                                         {3,
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                          "/Resources << /Font << /F1 5 0 R >> >> >>"},
                                         {4, "stream:|BT /F1 12 Tf <" + hex4(code_of.at(633)) + hex4(code) + "> Tj ET"},
                                         {5, type0("90ms-RKSJ-H", 6)},
                                         {6, cid_font(7)},
                                         {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                                         {8, "stream:|" + program},
                                     });
    EXPECT_EQ(aim_substituted_registry_cid_fonts::run(d, {{5, 0}}).aimed, 1u);
    const std::string bytes = content_of(d, dict(d, 6).find("CIDToGIDMap")->as_reference()->number);
    // The map runs up to the higher of the two CIDs, and the unresolved one counts: it has an
    // entry, and that entry is 0.
    ASSERT_EQ(bytes.size(), 2u * (std::max(cid, 633u) + 1));
    EXPECT_EQ(bytes.substr(2 * 633, 2), std::string("\x00\x24", 2));
    EXPECT_EQ(bytes.substr(2 * cid, 2), std::string("\x00\x00", 2)) << "CID " << cid;
}

// A legacy font re-encoded to Identity carries its /W2 to the new glyph
// codes, through the CID each code was; /DW2 stays. (The legacy CMaps the
// program reads are horizontal ones: a vertical legacy font is reported as
// not aimable before it gets here.)
TEST(Substitutions, LegacyFontsW2FollowsItsGlyphs) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string cmap = "90ms-RKSJ-H";
    const auto code_of = rksj_codes_of(cmap, {633, 1000});
    ASSERT_EQ(code_of.size(), 2u);
    const std::string program = sfnt_build::with_tables(
        liberation(),
        {{"cmap", sfnt_build::cmap({{3, 1, 0}},
                                   {sfnt_build::format4({{first_character(633), 36}, {first_character(1000), 37}})})}});
    // The content shows CID 1000 before CID 633, so the order of first use is the reverse of the
    // glyph order. /W2 uses both of its forms: a start CID with a list for 633, and a first and
    // last CID with three numbers for 1000.
    Document d = doc_with_pages(
        {3}, {
                 {3,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>"},
                 {4, "stream:|BT /F1 12 Tf <" + hex4(code_of.at(1000)) + hex4(code_of.at(633)) + "> Tj ET"},
                 {5, type0(cmap, 6)},
                 {6, cid_font(7, "/DW2 [880 -1000] /W2 [633 [-900 500 870] 1000 1000 -800 510 860]")},
                 {7, "<< /Type /FontDescriptor /FontFile2 8 0 R >>"},
                 {8, "stream:|" + program},
             });
    EXPECT_EQ(reencode_registry_fonts_to_identity(d, {{5, 0}}), 1u);
    // The codes follow the content's order, 1000 to glyph 37 and 633 to glyph 36, hence 0025
    // before 0024.
    EXPECT_EQ(content_of(d, 4), encoded("BT /F1 12 Tf <00250024> Tj ET"));
    EXPECT_EQ(*dict(d, 5).find("Encoding"), Object::name("Identity-H"));
    const Object* w2 = dict(d, 6).find("W2");
    ASSERT_TRUE(w2);
    // The entries are sorted by glyph, not by use, and both come out in the list form. Left under
    // 633 and 1000, the metrics would belong to other glyphs, as the CIDs are glyph ids now.
    EXPECT_EQ(*w2, Object(Array{Object(36), Object(Array{Object(-900), Object(500), Object(870)}), Object(37),
                                Object(Array{Object(-800), Object(510), Object(860)})}));
    // The default holds for CIDs without a /W2 entry and names none itself, so it needs no
    // translation.
    EXPECT_EQ(*dict(d, 6).find("DW2"), Object(Array{Object(880), Object(-1000)}));
}

// Fonts written inline in a page's /Font are objects by the time the plans
// are taken: the first font step promotes them, so an inline Type0 font on
// a Unicode CMap is planned and its page names the promoted object.
TEST(Substitutions, InlineType0FontIsPlanned) {
    Document d = doc_with_pages({3}, {
                                         {3,
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                          "/Resources << /Font << /F1 " +
                                              type0("UniJIS-UCS2-H", 6) + " >> >> >>"},
                                         {4, "stream:|BT /F1 12 Tf <00410042> Tj ET"},
                                         {6, cid_font(7)},
                                         {7, "<< /Type /FontDescriptor /FontName /Arial >>"},
                                     });
    pdf_manip::pdfa::PdfAConvertOptions options;
    pdf_manip::pdfa::PdfAConversion conversion(d, options);
    // Runs the steps in table order and stops before font_embed. By then the inline font must have
    // been promoted and the plan taken, since a plan lists object ids and an inline dictionary has
    // none.
    for (const FontStep& step : font_step_table()) {
        if (step.name == "font_embed") break;
        step.run(conversion);
    }
    // Checked before front() is used below, which must not be called on an empty list.
    ASSERT_EQ(conversion.ucs2_substitutions.size(), 1u);
    const auto* fonts = dict(d, 3).find("Resources")->as_dict().value()->find("Font")->as_dict().value();
    // The page's entry must be a reference to the very object that was planned; otherwise later
    // steps would change a copy that the page does not use.
    EXPECT_EQ(*fonts->find("F1"), Object(conversion.ucs2_substitutions.front()));
}

}  // namespace substitutions_test
