// The invalid codes of simple fonts and the two text repairs that blank
// them: "subset_missing_glyphs" and "symbolic_notdef".
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "sfnt_build.hpp"
#include "type1_builder.hpp"

namespace {
namespace invalid_codes_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fonts;
using pdfa_fonts_test::content_of;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::doc_with_pages;
using pdfa_fonts_test::encoded;
namespace sb = sfnt_build;
namespace t1 = folivane_font_test::type1;

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::span<const std::uint8_t> program_span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A Type 1 program of the named glyphs, each 500 wide.
std::string type1_program(const std::vector<std::string>& names) {
    t1::Type1Spec spec;
    for (const auto& name : names)
        spec.charstrings.push_back({name, t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR)});
    return text(t1::build_type1(spec));
}

// A bare CFF program: .notdef, then glyphs of the given standard string ids,
// with a custom encoding of format 0 when `codes` is not empty.
std::string cff_program(const std::vector<std::uint8_t>& sids, const std::vector<std::uint8_t>& codes = {}) {
    folivane_font_test::CffSpec s;
    s.charstrings.push_back(folivane_font_test::Charstring().op(14));
    std::vector<std::uint8_t> charset{0};
    for (const auto sid : sids) {
        s.charstrings.push_back(folivane_font_test::Charstring().op(14));
        charset.push_back(0);
        charset.push_back(sid);
    }
    s.charset = charset;
    if (!codes.empty()) {
        std::vector<std::uint8_t> encoding{0, static_cast<std::uint8_t>(codes.size())};
        encoding.insert(encoding.end(), codes.begin(), codes.end());
        s.encoding = encoding;
    }
    return text(folivane_font_test::build_cff(s));
}

InvalidCodeSet range(unsigned from, unsigned to) {
    InvalidCodeSet codes;
    for (unsigned c = from; c <= to; ++c) codes.insert(static_cast<std::uint8_t>(c));
    return codes;
}
InvalidCodeSet outside(unsigned first, unsigned last) {
    InvalidCodeSet codes = first > 0 ? range(0, first - 1) : InvalidCodeSet{};
    codes.merge(last < 255 ? range(last + 1, 255) : InvalidCodeSet{});
    return codes;
}
InvalidCodeSet all_but(std::initializer_list<unsigned> kept) {
    InvalidCodeSet codes = range(0, 255);
    for (const auto c : kept) codes.erase(static_cast<std::uint8_t>(c));
    return codes;
}
InvalidCodeSet without(InvalidCodeSet codes, std::initializer_list<unsigned> kept) {
    for (const auto c : kept) codes.erase(static_cast<std::uint8_t>(c));
    return codes;
}
InvalidCodeSet with(InvalidCodeSet codes, std::initializer_list<unsigned> more) {
    for (const auto c : more) codes.insert(static_cast<std::uint8_t>(c));
    return codes;
}

const std::string TO_UNICODE_SPACE_AT_67 =
    "stream:|/CIDInit /ProcSet findresource begin\nbegincmap\n2 beginbfchar\n<43> <0020>\n<09> <0009>\nendbfchar\n"
    "endcmap\nend\n";

TEST(InvalidCodes, FromWidthsAndNotdefDifferences) {
    const auto d = doc_with({{3,
                              "<< /Type /Font /Subtype /TrueType /FirstChar 65 /LastChar 70 /Widths [500 0 -1] "
                              "/Encoding << /Differences [70 /.notdef 20 /.notdef] >> >>"}});
    // 68 and 69 lie past the array's end; 20 lies below the range asked.
    EXPECT_EQ(invalid_simple_codes_from_widths(d, dict(d, 3), 65, 70), (InvalidCodeSet{66, 67, 70}));
    EXPECT_EQ(invalid_simple_codes_from_widths(d, dict(d, 3), 67, 67), (InvalidCodeSet{67}));
}

TEST(InvalidCodes, SubsetProgramGlyphNames) {
    EXPECT_EQ(parse_subset_font_program_glyphs(program_span(type1_program({".notdef", "A", "B"})), false),
              (GlyphNameSet{"A", "B"}));
    EXPECT_EQ(parse_subset_font_program_glyphs(program_span(cff_program({34, 14})), true),
              (GlyphNameSet{"A", "hyphen"}));
    // A CFF header is recognised without the hint.
    EXPECT_EQ(parse_subset_font_program_glyphs(program_span(cff_program({34})), false), (GlyphNameSet{"A"}));
    EXPECT_EQ(parse_subset_font_program_glyphs(program_span(cff_program({})), true), std::nullopt);
    EXPECT_EQ(parse_subset_font_program_glyphs(program_span(std::string("junk")), true), std::nullopt);
    EXPECT_EQ(parse_subset_font_program_glyphs(program_span(std::string("junk")), false), std::nullopt);
}

struct CodesCase {
    const char* name;
    std::string font;     // entries of font 3 (a Type1 font unless it says)
    std::string program;  // its FontFile (Type 1) or FontFile3 (CFF)
    bool cff = false;
    std::optional<GlyphNameSet> names;
    InvalidCodeSet expected;
};
void PrintTo(const CodesCase& c, std::ostream* os) { *os << c.name; }
class InvalidCodesOf : public ::testing::TestWithParam<CodesCase> {};

TEST_P(InvalidCodesOf, Font) {
    const CodesCase& c = GetParam();
    const auto d =
        doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+T /FontDescriptor 4 0 R " + c.font + " >>"},
                  {4, std::string("<< /Type /FontDescriptor ") + (c.cff ? "/FontFile3" : "/FontFile") + " 5 0 R >>"},
                  {5, std::string("stream:") + (c.cff ? "/Subtype /Type1C" : "") + "|" + c.program},
                  {6, TO_UNICODE_SPACE_AT_67}});
    const GlyphNameSet* names = c.names ? &*c.names : nullptr;
    EXPECT_EQ(collect_simple_invalid_codes(d, dict(d, 3), program_span(c.program), names), c.expected);
}

const std::string AB = type1_program({".notdef", "A", "B"});
const std::string STD = "/FirstChar 32 /LastChar 126 /Encoding /StandardEncoding";

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidCodesOf,
    ::testing::Values(
        // Outside 32..126 always; inside, every code but A and B.
        CodesCase{"Type1NamesGiven", STD, AB, false, GlyphNameSet{"A", "B"}, all_but({65, 66})},
        CodesCase{"Type1DifferencesReachA", "/FirstChar 65 /LastChar 67 /Encoding << /Differences [67 /A] >>", AB,
                  false, GlyphNameSet{"A", "B"}, outside(65, 67)},
        CodesCase{"Type1NamesReadFromTheProgram", "/FirstChar 65 /LastChar 67 /Encoding /WinAnsiEncoding", AB, false,
                  std::nullopt, with(outside(65, 67), {67})},
        // A white-space ToUnicode entry keeps the code, .notdef name or not.
        CodesCase{"ToUnicodeSpaceKeeps",
                  "/FirstChar 65 /LastChar 67 /Encoding << /Differences [67 /.notdef] >> /ToUnicode 6 0 R", AB, false,
                  GlyphNameSet{"A", "B"}, without(outside(65, 67), {9})},
        // softhyphen through its alternatives; 0x41 "A" is missing.
        CodesCase{"CffAlternatives", "/FirstChar 65 /LastChar 173 /Encoding << /Differences [173 /softhyphen] >>",
                  cff_program({14}), true, std::nullopt, all_but({173})},
        // WinAnsiEncoding's unused codes show the bullet.
        CodesCase{"WinAnsiUnusedCodeIsTheBullet", "/FirstChar 127 /LastChar 127 /Encoding /WinAnsiEncoding",
                  cff_program({116}), true, std::nullopt, all_but({127})},
        // Without /Encoding the program's own map decides the nameless codes.
        CodesCase{"CffOwnEncoding", "/FirstChar 65 /LastChar 67", cff_program({34, 35}, {0x41, 0x43}), true,
                  std::nullopt, with(outside(65, 67), {0x42})}),
    [](const auto& info) { return std::string(info.param.name); });

// Liberation Sans with its cmap and post replaced: glyph ids with outlines
// from a real face, the lookups from the tables a test gives.
class SymbolFaces : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "Liberation Sans is not installed";
        liberation = folivane_test::read_file(path);
        const auto face = open_program_face(program_span(liberation));
        ASSERT_TRUE(face);
        a = lookup_unicode_cmap_31(*face, 'A');
        space = lookup_unicode_cmap_31(*face, ' ');
    }
    // A (3,0) table mapping 0xF041 to A's glyph and 0xF020 to the space's, no glyph names.
    std::string symbol_program() const {
        std::string post = std::string("\x00\x03\x00\x00", 4) + std::string(28, '\0');
        return sb::with_tables(
            liberation,
            {{"cmap", sb::cmap({{3, 0, 0}}, {sb::format4({{0xF041, a}, {0xF020, space}})})}, {"post", post}});
    }
    Document document(const std::string& font, const std::string& content, const std::string& program,
                      int flags = 4) const {
        return doc_with_pages({10},
                              {{10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
                               {3, "<< /Type /Font /Subtype /TrueType " + font + " /FontDescriptor 4 0 R >>"},
                               {4, "<< /Type /FontDescriptor /Flags " + std::to_string(flags) + " /FontFile2 5 0 R >>"},
                               {5, "stream:|" + program},
                               {6, TO_UNICODE_SPACE_AT_67},
                               {40, "stream:|" + content}},
                              "/Resources << /Font << /F1 3 0 R >> >>");
    }
    std::string liberation;
    std::uint16_t a = 0;
    std::uint16_t space = 0;
};

TEST_F(SymbolFaces, TrueTypeRulesOfBothSteps) {
    std::string widths = "[250 ";
    for (int c = 33; c < 65; ++c) widths += "0 ";
    auto d = document("/BaseFont /ABCDEF+Sym /FirstChar 32 /LastChar 66 /Widths " + widths + "600 700]",
                      "BT /F1 10 Tf (AB B) Tj ET", symbol_program());
    // Through the (3,0) table at 0xF041 with an outline; the space glyph
    // has none but 32 is never blanked into itself.
    EXPECT_EQ(collect_simple_invalid_codes(d, dict(d, 3), program_span(symbol_program())), all_but({65}));
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_symbolic_font_notdef_streams(d, &warnings), 1u);
    // B (700) became a space (250): 450 given back after each.
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [(A ) -450 (  ) -450] TJ ET"));
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"font ABCDEF+Sym: 2 shown characters had no glyph and were blanked"}));
    // Blanked already: nothing more to do, by either step.
    EXPECT_EQ(fix_symbolic_font_notdef_streams(d), 0u);
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d), 0u);
}

TEST_F(SymbolFaces, SymbolicStepPassesOverAndKeeps) {
    const std::string content = "BT /F1 10 Tf (\tAB) Tj ET";
    // Not symbolic by flags (Nonsymbolic) or name: left alone.
    {
        auto d = document("/BaseFont /Arial", content, symbol_program(), 32);
        EXPECT_EQ(fix_symbolic_font_notdef_streams(d), 0u);
    }
    // A tab that ToUnicode maps to a tab stays, out of range or not; a
    // Differences .notdef goes whatever the cmaps say.
    auto d = document(
        "/BaseFont /Sym /FirstChar 32 /LastChar 126 /ToUnicode 6 0 R /Encoding << /Differences [65 /.notdef] >>",
        content, symbol_program());
    EXPECT_EQ(fix_symbolic_font_notdef_streams(d), 1u);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf (\t  ) Tj ET"));
}

TEST(SymbolicNotdef, CffProgramsOwnEncodingUnderDifferencesWithoutBase) {
    // TeX's Type1C fonts: a few Differences, no base, the rest by the
    // program's encoding (A and B); only D reaches no glyph, and without a
    // space glyph it is taken out.
    auto d = doc_with_pages({10},
                            {{10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
                             {3,
                              "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FontDescriptor 4 0 R "
                              "/Encoding << /Differences [67 /A] >> >>"},
                             {4, "<< /Type /FontDescriptor /Flags 4 /FontFile3 5 0 R >>"},
                             {5, "stream:/Subtype /Type1C|" + cff_program({34, 35}, {0x41, 0x42})},
                             {40, "stream:|BT /F1 10 Tf (ABCD) Tj ET"}},
                            "/Resources << /Font << /F1 3 0 R >> >>");
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_symbolic_font_notdef_streams(d, &warnings), 1u);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf (ABC) Tj ET"));
    EXPECT_EQ(warnings, (std::vector<std::string>{"font CMR10: 1 shown characters had no glyph and were removed"}));

    // A Differences uni00A0 reaches the program's space through its
    // alternatives: nothing to change.
    auto nbsp = doc_with_pages({10},
                               {{10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
                                {3,
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Dingbats /FontDescriptor 4 0 R "
                                 "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [160 /uni00A0] >> >>"},
                                {4, "<< /Type /FontDescriptor /Flags 4 /FontFile3 5 0 R >>"},
                                {5, "stream:/Subtype /Type1C|" + cff_program({1, 34})},
                                {40, "stream:|BT /F1 10 Tf (A\240A) Tj ET"}},
                               "/Resources << /Font << /F1 3 0 R >> >>");
    EXPECT_EQ(fix_symbolic_font_notdef_streams(nbsp), 0u);
}

TEST(SymbolicNotdef, CffCodeNamedForAGlyphTheProgramLacksIsBlanked) {
    // ZapfDingbats re-encoded with a text vector: "67 /one" names a glyph the
    // program lacks, so viewers draw .notdef there even though the program's
    // own encoding has a glyph at 67. Code 66 has no name and still takes the
    // program's encoding. 67 becomes a space, its advance kept.
    std::string widths = "/FirstChar 32 /LastChar 67 /Widths [278 ";
    for (int c = 33; c < 65; ++c) widths += "0 ";
    widths += "600 700 945]";
    auto d =
        doc_with_pages({10},
                       {{10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
                        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+ZapfDingbats /FontDescriptor 4 0 R " +
                                widths + " /Encoding << /Differences [67 /one] >> >>"},
                        {4, "<< /Type /FontDescriptor /Flags 4 /FontFile3 5 0 R >>"},
                        {5, "stream:/Subtype /Type1C|" + cff_program({1, 34, 35}, {0x20, 0x42, 0x43})},
                        {40, "stream:|BT /F1 10 Tf (BCB) Tj ET"}},
                       "/Resources << /Font << /F1 3 0 R >> >>");
    EXPECT_EQ(fix_symbolic_font_notdef_streams(d), 1u);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [(B ) -667 (B)] TJ ET"));
}

// ---- subset_missing_glyphs ---------------------------------------------------

// Font 3 (WinAnsi) and font 7 (the program's encoding) on one program of
// A and B; with `space` the program has a space glyph too and the fonts'
// range starts at 32.
Document subset_doc(const std::string& base, const std::string& content, const std::string& resources_on_tree = "",
                    bool space = false, const std::string& tounicode = "") {
    const std::string fonts = "/Resources << /Font << /F1 3 0 R /F2 7 0 R >> >>";
    std::string widths = "/FirstChar 65 /LastChar 67 /Widths [600 600 700]";
    if (space) {
        widths = "/FirstChar 32 /LastChar 67 /Widths [250 ";
        for (int c = 33; c < 65; ++c) widths += "0 ";
        widths += "600 600 700]";
    }
    return doc_with_pages(
        {10},
        {{10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R " + (resources_on_tree.empty() ? fonts : "") + " >>"},
         {3, "<< /Type /Font /Subtype /Type1 /BaseFont /" + base + " " + widths +
                 " /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R" + (tounicode.empty() ? "" : " /ToUnicode 50 0 R") +
                 " >>"},
         {4, "<< /Type /FontDescriptor /FontFile 5 0 R >>"},
         {5, "stream:|" + (space ? type1_program({".notdef", "space", "A", "B"}) : AB)},
         // A second font on the same program stream.
         {7, "<< /Type /Font /Subtype /Type1 /BaseFont /" + base + " " + widths + " /FontDescriptor 8 0 R >>"},
         {8, "<< /Type /FontDescriptor /FontFile 5 0 R >>"},
         {40, "stream:|" + content},
         {50, "stream:|" + tounicode}},
        resources_on_tree.empty() ? "" : fonts);
}

TEST(SubsetMissingGlyphs, CodesWithoutGlyphsBecomeSpaces) {
    const std::string content = "BT /F1 10 Tf [(AB) 120 (C)] TJ <0043> Tj /F2 10 Tf (C) Tj ET";
    auto d = subset_doc("ABCDEF+T", content, "", true);
    std::vector<std::string> warnings;
    std::vector<folivane_support::text::CodedText> coded;
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d, {&warnings, &coded}), 1u);
    // The space (250) stands where C (700) stood: 450 given back after it.
    EXPECT_EQ(content_of(d, 40),
              encoded("BT /F1 10 Tf [(AB) 120 ( ) -450] TJ [<0020> -450] TJ /F2 10 Tf [( ) -450] TJ ET"));
    EXPECT_EQ(warnings, (std::vector<std::string>{"font ABCDEF+T: 2 shown characters had no glyph and were blanked",
                                                  "font ABCDEF+T: 1 shown characters had no glyph and were blanked"}));
    // Each with the code and values the interface words it by.
    ASSERT_EQ(coded.size(), 2u);
    for (std::size_t i = 0; i < coded.size(); ++i) {
        EXPECT_EQ(coded[i].text, warnings[i]);
        EXPECT_EQ(coded[i].code, "font-characters-blanked");
    }
    EXPECT_EQ(coded[1].params,
              (std::vector<std::pair<std::string, std::string>>{{"font", "ABCDEF+T"}, {"count", "1"}}));
}

// A blanked code the font's ToUnicode maps keeps standing for its character:
// the space is shown inside a /Span whose /ActualText is that character, so
// the text reads as before (a code mapped to a space needs none).
TEST(SubsetMissingGlyphs, BlankedCharactersKeepTheirTextAsActualText) {
    const std::string content = "BT /F1 10 Tf [(AB) 120 (CA)] TJ (ACB) Tj ET";
    auto d = subset_doc("ABCDEF+T", content, "", true,
                        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 3 beginbfchar <43> <2013> "
                        "<41> <0041> <42> <0020> endbfchar endcmap");
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d), 1u);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [(AB) 120] TJ /Span <</ActualText (\\205)>> BDC "
                                         "[( ) -450] TJ EMC [(A)] TJ [(A)] TJ /Span <</ActualText "
                                         "(\\205)>> BDC [( ) -450] TJ EMC [(B)] TJ ET"));
}

// Blanked characters side by side share one /Span: pdftotext read a span
// per blank, each narrower than the advance after it, as one word each.
TEST(SubsetMissingGlyphs, AdjacentBlanksShareOneActualText) {
    const std::string content = "BT /F1 10 Tf (ACCA) Tj [(CC) 50 (C)] TJ ET";
    auto d = subset_doc("ABCDEF+T", content, "", true,
                        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <43> <2013> "
                        "<41> <0041> endbfchar endcmap");
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d), 1u);
    // A kerning between two blanks stays inside the span; one after the
    // string's last blank too.
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [(A)] TJ /Span <</ActualText (\\205\\205)>> BDC "
                                         "[( ) -450 ( ) -450] TJ EMC [(A)] TJ /Span <</ActualText "
                                         "(\\205\\205\\205)>> BDC [( ) -450 ( ) -450 50 ( ) -450] TJ EMC ET"));
}

TEST(SubsetMissingGlyphs, WithoutASpaceGlyphTheCodesAreTakenOut) {
    // Code 32 would reach .notdef too: C goes, its 700 given back. In a
    // string of two bytes per code the pair goes whole (a blanked 00 20
    // would draw .notdef again), with the advance of both bytes.
    auto d = subset_doc("ABCDEF+T", "BT /F1 10 Tf [(AB) 120 (C)] TJ <00410043> Tj <0043> Tj /F2 10 Tf (C ) Tj ET");
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d, &warnings), 1u);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [(AB) 120 -700] TJ [<0041> -700] TJ [-700] TJ /F2 10 Tf "
                                         "[-700 ( )] TJ ET"));
    EXPECT_EQ(warnings, (std::vector<std::string>{"font ABCDEF+T: 3 shown characters had no glyph and were removed",
                                                  "font ABCDEF+T: 1 shown characters had no glyph and were removed"}));
}

TEST(SubsetMissingGlyphs, WhatIsLeftAlone) {
    for (const char* base : {"ABCDE+T", "abcdef+T", "ABCDEF-T", "T"}) {
        auto d = subset_doc(base, "BT /F1 10 Tf (C) Tj ET");
        EXPECT_EQ(fix_type1_subset_missing_glyphs(d), 0u) << base;
    }
    // A string of spaces only is not a change.
    auto d = subset_doc("ABCDEF+T", "BT /F1 10 Tf (   ) Tj ET");
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d), 0u);
}

TEST(SubsetMissingGlyphs, FontsOnThePageTreeAndInlineFonts) {
    // Resources inherited from the /Pages node are followed.
    auto d = subset_doc("ABCDEF+T", "BT /F1 10 Tf (C) Tj ET", "inherit", true);
    EXPECT_EQ(fix_type1_subset_missing_glyphs(d), 1u);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [( ) -450] TJ ET"));
    // A subset font written inline in /Font is made an object and repaired.
    auto inline_font = doc_with_pages(
        {10},
        {{10,
          "<< /Type /Page /Parent 2 0 R /Contents 40 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
          "/BaseFont /ABCDEF+T /FirstChar 65 /LastChar 67 /Widths [600 600 700] /FontDescriptor 4 0 R >> >> >> >>"},
         {4, "<< /Type /FontDescriptor /FontFile 5 0 R >>"},
         {5, "stream:|" + AB},
         {40, "stream:|BT /F1 10 Tf (CA) Tj ET"}});
    EXPECT_EQ(fix_type1_subset_missing_glyphs(inline_font), 1u);
    EXPECT_EQ(content_of(inline_font, 40), encoded("BT /F1 10 Tf [-700 (A)] TJ ET"));
}

}  // namespace invalid_codes_test
}  // namespace
