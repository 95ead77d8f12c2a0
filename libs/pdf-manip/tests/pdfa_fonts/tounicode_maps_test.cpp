// The ToUnicode maps the font steps give simple and composite fonts, on
// small documents and programs made here; the maps written are read back
// with the full entry reader.
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "sfnt_tables.hpp"
#include "type1_builder.hpp"

namespace tounicode_maps_test {
namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using Doc = folivane_objkit::document::Document;
using Map = std::map<std::uint32_t, std::u16string>;

// The map under the font's /ToUnicode, read whole; none without one.
std::optional<Map> written_map(const Doc& d, std::uint32_t font) {
    const auto bytes = read_tounicode_bytes(d, dict(d, font));
    if (!bytes) return std::nullopt;
    Map out;
    for (const ToUnicodeEntry& e : tounicode_entries(*bytes)) out[e.code] = e.units;
    return out;
}

std::string hex_of(const Bytes& b) {
    std::string s;
    for (auto c : b) s += fmt::format("{:02X}", c);
    return s;
}

// A stream object body holding `bytes` as hexadecimal data.
std::string hex_stream(const Bytes& bytes) { return "stream:/Filter /ASCIIHexDecode|" + hex_of(bytes) + ">"; }

TEST(PdfaToUnicodeMaps, FullEntryReader) {
    const std::string cmap =
        "2 beginbfchar\n<01> <00660069>\n<02> <D83DDE00>\nendbfchar\n"
        "2 beginbfrange\n<10> <12> [<0041> <0042>]\n<20> <22> <00660069>\nendbfrange\n"
        "1 beginbfrange\n<0000> <FFFFFFFF> <FFFE>\nendbfrange\n";
    const auto entries = tounicode_entries(Bytes(cmap.begin(), cmap.end()));
    Map got;
    for (const auto& e : entries) got[e.code] = e.units;
    EXPECT_EQ(got[2], u"\U0001F600");
    EXPECT_EQ(got[0x10], u"A");
    EXPECT_EQ(got[0x11], u"B");
    EXPECT_FALSE(got.contains(0x12));  // the array is shorter than the range
    EXPECT_EQ(got[0x22], u"fk");       // the last unit counts up
    // The whole-space range stops where the unit would pass FFFF.
    EXPECT_EQ(got[0], u"\uFFFE");
    EXPECT_EQ(got[1], u"\uFFFF");  // the later entry is the one that counts
    EXPECT_EQ(entries.front(), (ToUnicodeEntry{1, u"fi"}));
    EXPECT_EQ(entries.size(), 2u + 2u + 3u + 2u);
}

struct SimpleCase {
    const char* what;
    std::string font;  // object 3; 4 is free for an encoding or program
    bool symbolic_only;
    std::map<std::uint32_t, std::u16string> want;  // entries that must be there
    std::vector<std::uint32_t> absent;
    std::optional<std::size_t> size{};  // the number of entries, when checked
    std::size_t warnings = 0;
};

TEST(PdfaToUnicodeMaps, AddEncodingToUnicode) {
    const std::vector<SimpleCase> cases = {
        {"WinAnsiEncoding: the codes it leaves undefined would read as control characters",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         false,
         {{65, u"A"}, {128, u"\u20AC"}, {160, u"\u00A0"}},
         {31, 127, 129, 141, 143, 144, 157},
         218},
        {"StandardEncoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding /StandardEncoding >>",
         false,
         // Its own characters: the curly quotes at 39 and 96, dieresis at 200.
         {{39, u"\u2019"}, {96, u"\u2018"}, {200, u"\u00A8"}, {65, u"A"}},
         {127, 128, 160},
         149},
        {"Symbol over WinAnsi",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>",
         false,
         {{97, u"\u03B1"}, {160, u"\u20AC"}},
         {},
         189},
        {"subset Symbol keeps WinAnsi",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Symbol /Encoding /WinAnsiEncoding >>",
         false,
         {{97, u"a"}},
         {}},
        {"MacRoman's ligatures as their letters, as extractors read the names",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /Encoding /MacRomanEncoding >>",
         false,
         {{0xDE, u"fi"}, {0xDF, u"fl"}, {0xDB, u"\u20AC"}},
         {}},
        {"a name giving a ligature by number stays that character; the glyph list's names give letters",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [65 /uniFB01 /fi /uniFB00.sc /f_f "
         "/u0FB02] >> >>",
         false,
         {{65, u"\uFB01"}, {66, u"fi"}, {67, u"\uFB00"}, {68, u"ff"}, {69, u"\uFB02"}},
         {}},
        {"a Differences name beyond U+FFFF replaces the base letter",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [110 /u1D45B] >> >>",
         false,
         {{110, u"\U0001D45B"}, {109, u"m"}},
         {}},
        {"ZapfDingbats",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
         false,
         {{33, u"\u2701"}},
         {},
         202},
        {"MacExpertEncoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding /MacExpertEncoding >>",
         false,
         {{32, u" "}, {126, u"~"}},
         {31, 127},
         95},
        {"unknown name, flag clear: its own number, and a warning",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /Encoding << /Differences [65 /g1 66 /B 67 /uni00E9 68 "
         "/u+0041] >> >>",
         false,
         {{65, u"A"}, {66, u"B"}, {67, u"\u00E9"}, {68, u"A"}},
         {},
         std::nullopt,
         1},
        {".notdef in Differences draws nothing: no entry and no warning, the base letter goes",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [11 /.notdef /.notdef 65 "
         "/.notdef] >> >>",
         false,
         {{66, u"B"}},
         {11, 12, 65},
         std::nullopt,
         0},
        {"a known Differences name is no placeholder",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /Encoding << /Differences [65 /B] >> >>",
         false,
         {{65, u"B"}},
         {}},
    };
    for (const SimpleCase& c : cases) {
        Doc d = doc_with({{3, c.font}});
        std::vector<std::string> warnings;
        EXPECT_EQ(add_encoding_tounicode(d, c.symbolic_only, &warnings), 1u) << c.what;
        const auto map = written_map(d, 3);
        ASSERT_TRUE(map) << c.what;
        for (const auto& [code, units] : c.want) EXPECT_EQ(map->at(code), units) << c.what << " code " << code;
        for (const auto code : c.absent) EXPECT_FALSE(map->contains(code)) << c.what << " code " << code;
        if (c.size) {
            EXPECT_EQ(map->size(), *c.size) << c.what;
        }
        EXPECT_EQ(warnings.size(), c.warnings) << c.what;
    }
    // The warning names the font and counts its placeholder codes.
    Doc d =
        doc_with({{3, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /Encoding << /Differences [3 /g1 /g2] >> >>"}});
    std::vector<std::string> warnings;
    std::vector<folivane_support::text::CodedText> coded;
    add_encoding_tounicode(d, false, {&warnings, &coded});
    EXPECT_EQ(warnings,
              std::vector<std::string>{"font Foo: 2 codes have no known character; placeholder values were written"});
    // Beside its text, the code and values the interface words it by.
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0].text, warnings[0]);
    EXPECT_EQ(coded[0].code, "font-placeholder-characters");
    EXPECT_EQ(coded[0].params, (std::vector<std::pair<std::string, std::string>>{{"font", "Foo"}, {"count", "2"}}));
    // Code 3's own number is a control character: U+FFFD stands for the
    // unknown character instead.
    EXPECT_EQ(written_map(d, 3)->at(3), u"\uFFFD");
}

// At level B, which asks for no map, readers of the document read the glyph
// names themselves where a map has no entry: an entry only TeX's tables give
// (parenleftBigg, prime, summationdisplay), a placeholder for an unknown name
// (Universal-NewswithCommPi's H17075, which poppler reads as U+42B3) or an
// ASCII guess would change the text they extract. Names of the glyph list,
// the uni and u forms and a standard symbol font's own names still map; the
// name still replaces the base encoding's letter. Where every glyph must map
// the same fonts keep their readings, and no value is a control character
// (H17075's code 1, the glyph list's controlSI): U+FFFD stands for those.
TEST(PdfaToUnicodeMaps, LevelBMapsOnlyWhatEveryReaderReads) {
    const std::string tex =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 "
        "/H17075 15 /controlSI 32 /parenleftBigg /parenrightBigg 48 /prime 65 /A /uni2032 /u1D45B /a.sc /minute 88 "
        "/summationdisplay 120 /zzunknown] >> >>";
    struct Case {
        const char* what;
        std::string font;
        MapScope scope;
        std::optional<Map> want;  // entries that must be there; none: no map at all
        std::vector<std::uint32_t> absent;
        std::size_t warnings;
    };
    const std::vector<Case> cases = {
        {"TeX's names and unknown ones at level B",
         tex,
         MapScope::CertainOnly,
         Map{{65, u"A"}, {66, u"\u2032"}, {67, u"\U0001D45B"}, {68, u"a"}, {69, u"\u2032"}, {70, u"F"}},
         {1, 15, 32, 33, 48, 88, 120},
         0},
        {"the same where every glyph maps",
         tex,
         MapScope::EveryCode,
         Map{{1, u"\uFFFD"},
             {15, u"\uFFFD"},
             {32, u"("},
             {33, u")"},
             {48, u"\u2032"},
             {88, u"\u2211"},
             {120, u"x"},
             {65, u"A"}},
         {},
         1},
        {"a standard symbol font's own names at level B",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
         MapScope::CertainOnly,
         Map{{97, u"\u03B1"}},
         {},
         0},
        {"unknown names only: no map at level B",
         "<< /Type /Font /Subtype /Type3 /Encoding << /BaseEncoding /Custom /Differences [65 /g1 /g2] >> >>",
         MapScope::CertainOnly,
         std::nullopt,
         {},
         0},
        {"nothing known about any code: no ASCII guess at level B",
         "<< /Type /Font /Subtype /Type3 /Encoding << /BaseEncoding /Custom >> >>",
         MapScope::CertainOnly,
         std::nullopt,
         {},
         0},
        {"nothing known about any code: ASCII where every glyph maps",
         "<< /Type /Font /Subtype /Type3 /Encoding << /BaseEncoding /Custom >> >>",
         MapScope::EveryCode,
         Map{{48, u"0"}, {65, u"A"}},
         {},
         0},
    };
    for (const Case& c : cases) {
        Doc d = doc_with({{3, c.font}});
        std::vector<std::string> warnings;
        EXPECT_EQ(add_encoding_tounicode(d, false, &warnings, c.scope), c.want ? 1u : 0u) << c.what;
        const auto map = written_map(d, 3);
        EXPECT_EQ(map.has_value(), c.want.has_value()) << c.what;
        if (map && c.want) {
            for (const auto& [code, units] : *c.want) EXPECT_EQ(map->at(code), units) << c.what << " code " << code;
            for (const auto code : c.absent) EXPECT_FALSE(map->contains(code)) << c.what << " code " << code;
        }
        EXPECT_EQ(warnings.size(), c.warnings) << c.what;
    }
}

// WinAnsiEncoding names its 0xAD "hyphen": readers draw a visible hyphen
// there and extract U+002D (pdftotext gives "co-op"), where the code's
// Latin-1 number, the soft hyphen, is a character most readers never show.
// A name that asks for the soft hyphen itself keeps it; MacRomanEncoding's
// 0xAD is another character. The same at every level.
TEST(PdfaToUnicodeMaps, WinAnsiCode173ReadsAsTheHyphenItNames) {
    struct Case {
        const char* what;
        std::string encoding;
        std::u16string want;  // code 173
    };
    const std::vector<Case> cases = {
        {"the base's name", "/WinAnsiEncoding", u"-"},
        {"a dictionary on that base", "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /B] >>", u"-"},
        {"named sfthyphen", "<< /BaseEncoding /WinAnsiEncoding /Differences [173 /sfthyphen] >>", u"\u00AD"},
        {"named uni00AD", "<< /BaseEncoding /WinAnsiEncoding /Differences [173 /uni00AD] >>", u"\u00AD"},
        {"MacRomanEncoding's notequal", "/MacRomanEncoding", u"\u2260"},
    };
    for (const Case& c : cases)
        for (const MapScope scope : {MapScope::CertainOnly, MapScope::EveryCode}) {
            SCOPED_TRACE(c.what + std::string(scope == MapScope::CertainOnly ? " at level B" : " at U and A"));
            Doc d =
                doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding " + c.encoding + " >>"}});
            EXPECT_EQ(add_encoding_tounicode(d, false, nullptr, scope), 1u);
            const auto map = written_map(d, 3);
            ASSERT_TRUE(map);
            EXPECT_EQ(map->at(173), c.want);
            EXPECT_EQ(map->at(45), u"-");
        }
    // A map that misses codes is completed from the same reading.
    Doc d = doc_with({{3,
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /ToUnicode 4 0 R /Encoding << /BaseEncoding "
                       "/WinAnsiEncoding /Differences [66 /C] >> >>"},
                      {4,
                       "stream:|1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0041> "
                       "endbfchar"}});
    EXPECT_EQ(fix_incomplete_tounicode_from_encoding(d, nullptr, MapScope::CertainOnly), 1u);
    EXPECT_EQ(written_map(d, 3)->at(173), u"-");
}

TEST(PdfaToUnicodeMaps, PreserveSymbolicTextOnlyTakesSymbolicTrueTypeWithDifferences) {
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /Foo /Flags 4 >>";
    Doc d = doc_with({{3,
                       "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FontDescriptor 5 0 R /Encoding "
                       "<< /Differences [65 /g1 66 /B] >> >>"},
                      {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
                      {5, descriptor}});
    std::vector<std::string> warnings;
    EXPECT_EQ(add_encoding_tounicode(d, true, &warnings), 1u);
    EXPECT_TRUE(warnings.empty());  // an unknown name gets no entry here, so no placeholder
    const auto map = written_map(d, 3);
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->contains(65));
    EXPECT_EQ(map->at(66), u"B");
    EXPECT_EQ(map->at(126), u"~");
    EXPECT_EQ(map->size(), 148u);  // StandardEncoding's 149 codes less 65
    EXPECT_FALSE(dict(d, 4).has("ToUnicode"));
    // The second run passes over the font mapped in the first.
    EXPECT_EQ(add_encoding_tounicode(d, false, &warnings), 1u);
    EXPECT_FALSE(written_map(d, 3)->contains(65));
}

// Glyphs 1 A, 2 B, 3 fi (the String INDEX), 4 .notdef-named, 5 "zwnbsp"
// (U+FEFF); codes 65 to 69 by a format 0 encoding.
Bytes cff_program(bool with_encoding) {
    CffSpec s;
    s.strings = {"fi", "uniFEFF"};
    for (int i = 0; i < 6; ++i) s.charstrings.push_back(Charstring().n(500).op(14));
    s.charset = Bytes{0, 0, 34, 0, 35, 0x01, 0x87, 0, 0, 0x01, 0x88};
    if (with_encoding) s.encoding = Bytes{0, 5, 65, 66, 67, 68, 69};
    return build_cff(s);
}

TEST(PdfaToUnicodeMaps, CffToUnicodeFromCharsetNames) {
    const Bytes program = cff_program(true);
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /Foo /Flags 4 /FontFile3 6 0 R >>";
    Doc d = doc_with(
        {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor 5 0 R >>"},
         {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor 5 0 R /Encoding /WinAnsiEncoding >>"},
         {7,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor 5 0 R /Encoding << /Differences [1 /A] >> >>"},
         {5, descriptor},
         {6, hex_stream(program)}});
    EXPECT_EQ(fix_type1_tounicode_from_cff(d), 1u);
    EXPECT_EQ(written_map(d, 3), (Map{{65, u"A"}, {66, u"B"}, {67, u"fi"}}));
    EXPECT_FALSE(dict(d, 4).has("ToUnicode"));
    EXPECT_FALSE(dict(d, 7).has("ToUnicode"));
}

TEST(PdfaToUnicodeMaps, FewEntriesAreFilledFromTheCffProgram) {
    const Bytes program = cff_program(true);
    Doc d = doc_with({{3,
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor 5 0 R /Encoding "
                       "/Custom >>"},
                      {5, "<< /Type /FontDescriptor /FontName /Foo /Flags 4 /FontFile3 6 0 R >>"},
                      {6, hex_stream(program)}});
    EXPECT_EQ(add_encoding_tounicode(d, false, nullptr), 1u);
    // U+FEFF is taken here; the forbidden-value step replaces it later.
    EXPECT_EQ(written_map(d, 3), (Map{{65, u"A"}, {66, u"B"}, {67, u"fi"}, {69, u"\uFEFF"}}));
}

// Names with a variant suffix (LibertineMath's u1D466.alt, a.sc) read as
// the glyph before the period, beyond the BMP too; before, the code stood
// in and WinAnsi's "~" replaced the italic y.
TEST(PdfaToUnicodeMaps, SuffixedDifferencesNamesReadAsTheirBase) {
    Doc d = doc_with({{3,
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding /WinAnsiEncoding "
                       "/Differences [65 /a.sc 126 /u1D466.alt 127 /.notdef.alt] >> >>"}});
    EXPECT_EQ(add_encoding_tounicode(d, false, nullptr), 1u);
    const Map map = *written_map(d, 3);
    EXPECT_EQ(map.at(65), u"a");
    EXPECT_EQ(map.at(126), u"\U0001D466");
    EXPECT_EQ(map.at(66), u"B");
}

// A Type 1 program without /Encoding whose own encoding uses TeX's math
// names (CMSY's circlecopyrt, angbracketleft and openbullet, CMEX's
// producttext): the AMS names and the whole glyph list map them to their
// characters; a name no list knows keeps its code as a placeholder and is
// announced, so that every shown glyph maps (PDF/A-2u).
TEST(PdfaToUnicodeMaps, ProgramEncodingWithTexMathNames) {
    namespace t1 = folivane_font_test::type1;
    t1::Type1Spec spec;
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} "
        "for\ndup 13 /circlecopyrt put\ndup 104 /angbracketleft put\ndup 65 /A put\ndup 81 /producttext put\n"
        "dup 14 /openbullet put\ndup 82 /glyphnolistknows put\nreadonly def\n";
    for (const char* name :
         {".notdef", "circlecopyrt", "angbracketleft", "A", "producttext", "openbullet", "glyphnolistknows"})
        spec.charstrings.emplace_back(name, t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR));
    const t1::Bytes program = t1::build_type1(spec);
    Doc d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY6 /FontDescriptor 5 0 R >>"},
                      {5, "<< /Type /FontDescriptor /FontName /ABCDEF+CMSY6 /Flags 4 /FontFile 6 0 R >>"},
                      {6, hex_stream(program)}});
    std::vector<std::string> warnings;
    std::vector<folivane_support::text::CodedText> coded;
    EXPECT_EQ(add_encoding_tounicode(d, false, {&warnings, &coded}), 1u);
    EXPECT_EQ(written_map(d, 3),
              (Map{{13, u"\u20DD"}, {14, u"\u25E6"}, {65, u"A"}, {81, u"\u220F"}, {82, u"R"}, {104, u"\u27E8"}}));
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "font ABCDEF+CMSY6: 1 code has no known character; placeholder values were written"});
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0].text, warnings[0]);
    EXPECT_EQ(coded[0].params,
              (std::vector<std::pair<std::string, std::string>>{{"font", "ABCDEF+CMSY6"}, {"count", "1"}}));
    // At level B only the glyph list's names map.
    Doc b = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY6 /FontDescriptor 5 0 R >>"},
                      {5, "<< /Type /FontDescriptor /FontName /ABCDEF+CMSY6 /Flags 4 /FontFile 6 0 R >>"},
                      {6, hex_stream(program)}});
    warnings.clear();
    EXPECT_EQ(add_encoding_tounicode(b, false, &warnings, MapScope::CertainOnly), 1u);
    EXPECT_EQ(written_map(b, 3), (Map{{14, u"\u25E6"}, {65, u"A"}}));
    EXPECT_TRUE(warnings.empty());
}

// A ToUnicode with a ligature, a character beyond U+FFFF and an array range,
// and /Differences that name three codes it lacks.
TEST(PdfaToUnicodeMaps, IncompleteMapsKeepEveryEntryAndOnlyAdd) {
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin\nbegincmap\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
        "2 beginbfchar\n<01> <0066 0069>\n<02> <D83DDE00>\nendbfchar\n"
        "1 beginbfrange\n<03> <05> [<0041> <0042> <0043>]\nendbfrange\nendcmap\nend\n";
    Doc d = doc_with({{3,
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /ToUnicode 4 0 R /Encoding << "
                       "/BaseEncoding /Custom /Differences [1 /fi /smile 3 /A /B /C /D /eacute /g77 /u1D45B] >> >>"},
                      {4, "stream:|" + cmap}});
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_incomplete_tounicode_from_encoding(d, &warnings), 1u);
    EXPECT_EQ(written_map(d, 3), (Map{{1, u"fi"},
                                      {2, u"\U0001F600"},
                                      {3, u"A"},
                                      {4, u"B"},
                                      {5, u"C"},
                                      {6, u"D"},
                                      {7, u"\u00E9"},
                                      {8, u"\uFFFD"},
                                      {9, u"\U0001D45B"}}));
    EXPECT_EQ(warnings,
              std::vector<std::string>{"font Foo: 1 code has no known character; placeholder values were written"});

    // Complete already: left alone. Present 65 only under WinAnsi with
    // Differences [66 /B]: 65 keeps its value, 32 to 255 are added.
    Doc complete = doc_with({{3,
                              "<< /Type /Font /Subtype /Type1 /ToUnicode 4 0 R /Encoding << /BaseEncoding /Custom "
                              "/Differences [65 /B] >> >>"},
                             {4, "stream:|1 beginbfchar <41> <0058> endbfchar"}});
    EXPECT_EQ(fix_incomplete_tounicode_from_encoding(complete), 0u);
    Doc one = doc_with({{3,
                         "<< /Type /Font /Subtype /Type1 /ToUnicode 4 0 R /Encoding << /BaseEncoding "
                         "/WinAnsiEncoding /Differences [66 /B] >> >>"},
                        {4, "stream:|1 beginbfchar <41> <0058> endbfchar"}});
    EXPECT_EQ(fix_incomplete_tounicode_from_encoding(one), 1u);
    const auto map = written_map(one, 3);
    EXPECT_EQ(map->at(65), u"X");
    EXPECT_EQ(map->at(66), u"B");
    EXPECT_EQ(map->at(128), u"\u20AC");
    EXPECT_EQ(map->size(), 218u);
    // An unreadable ToUnicode, and a font without /Differences, are left alone.
    Doc unreadable =
        doc_with({{3, "<< /Type /Font /Subtype /Type1 /ToUnicode 9 0 R /Encoding << /Differences [66 /B] >> >>"}});
    EXPECT_EQ(fix_incomplete_tounicode_from_encoding(unreadable), 0u);
    Doc plain = doc_with({{3, "<< /Type /Font /Subtype /Type1 /ToUnicode 4 0 R /Encoding /WinAnsiEncoding >>"},
                          {4, "stream:|1 beginbfchar <41> <0058> endbfchar"}});
    EXPECT_EQ(fix_incomplete_tounicode_from_encoding(plain), 0u);

    // At level B the completion adds what every reader reads (install_jsfiles'
    // maps lacked the angle brackets of LucidaNewMath, which poppler
    // extracted as nothing); where every glyph maps, TeX's names and the
    // placeholder too.
    const std::string lucida =
        "<< /Type /Font /Subtype /Type1 /ToUnicode 4 0 R /Encoding << /BaseEncoding /Custom /Differences [65 /A "
        "/angbracketleft /B /g77] >> >>";
    for (const auto& [scope, want] :
         {std::pair{MapScope::CertainOnly, Map{{65, u"A"}, {67, u"B"}}},
          std::pair{MapScope::EveryCode, Map{{65, u"A"}, {66, u"\u27E8"}, {67, u"B"}, {68, u"D"}}}}) {
        Doc d = doc_with({{3, lucida}, {4, "stream:|1 beginbfchar <41> <0041> endbfchar"}});
        EXPECT_EQ(fix_incomplete_tounicode_from_encoding(d, nullptr, scope), 1u);
        EXPECT_EQ(written_map(d, 3), want);
    }
}

// A code whose /Differences name one of the copies of the .notdef that
// "notdef_refs" makes (a second conversion of an output) maps as the
// .notdef did in the first: no entry. The copy's name gave the unknown
// name's placeholder (notdef.copy, the code itself) or kept the base
// encoding's letter (uni0000, U+0000 being no character).
TEST(PdfaToUnicodeMaps, CopiesOfTheNotdefMapAsTheNotdef) {
    const std::string font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Foo {} /Encoding << /BaseEncoding /WinAnsiEncoding "
        "/Differences [65 /A 66 /uni0000 67 /notdef.copy 68 /.notdef 69 /notdef.copy.alt] >> >>";
    struct Case {
        const char* what;
        bool present;  // a ToUnicode for 65 only (the completion) or none
    };
    for (const Case& c : {Case{"built", false}, Case{"completed", true}}) {
        Doc d = c.present ? doc_with({{3, fmt::format(fmt::runtime(font), "/ToUnicode 4 0 R")},
                                      {4, "stream:|1 beginbfchar <41> <0041> endbfchar"}})
                          : doc_with({{3, fmt::format(fmt::runtime(font), "")}});
        EXPECT_EQ(c.present ? fix_incomplete_tounicode_from_encoding(d) : add_encoding_tounicode(d, false), 1u)
            << c.what;
        const auto map = written_map(d, 3);
        ASSERT_TRUE(map) << c.what;
        EXPECT_EQ(map->at(65), u"A") << c.what;
        for (const std::uint8_t code : {66, 67, 68}) EXPECT_FALSE(map->contains(code)) << c.what << " " << int{code};
        // Another name that merely begins so is an unknown name like any other.
        EXPECT_EQ(map->at(69), u"E") << c.what;
    }
}

// ---- Type0 -------------------------------------------------------------------

using pdfa_fonts_test::Buf;
using pdfa_fonts_test::maxp;
using pdfa_fonts_test::put16;
using pdfa_fonts_test::put32;
using pdfa_fonts_test::sfnt;

// A cmap table with one subtable: format 4 (one segment per code) for
// platform 3, format 6 for platform 1.
Buf cmap_table(std::uint16_t platform, std::uint16_t encoding,
               const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs) {
    Buf sub;
    if (platform == 3) {
        const std::size_t n = pairs.size() + 1;
        put16(sub, 4), put16(sub, 0), put16(sub, 0), put16(sub, std::uint32_t(2 * n)), put16(sub, 0), put16(sub, 0),
            put16(sub, 0);
        for (const auto& [code, glyph] : pairs) put16(sub, code);
        put16(sub, 0xFFFF), put16(sub, 0);
        for (const auto& [code, glyph] : pairs) put16(sub, code);
        put16(sub, 0xFFFF);
        for (const auto& [code, glyph] : pairs) put16(sub, std::uint16_t(glyph - code));
        put16(sub, 1);
        for (std::size_t i = 0; i < n; ++i) put16(sub, 0);
    } else {
        put16(sub, 6), put16(sub, 0), put16(sub, 0), put16(sub, pairs.front().first),
            put16(sub, std::uint32_t(pairs.size()));
        for (const auto& [code, glyph] : pairs) put16(sub, glyph);
    }
    sub[2] = std::uint8_t(sub.size() >> 8), sub[3] = std::uint8_t(sub.size());
    Buf t;
    put16(t, 0), put16(t, 1), put16(t, platform), put16(t, encoding), put32(t, 12);
    t.insert(t.end(), sub.begin(), sub.end());
    return t;
}

// A Type0 font (3) over descendant 4 with descriptor 5 and program 6.
Doc type0_doc(const std::string& subtype, const Bytes& program, const std::string& key = "FontFile2",
              const std::string& extra = "", const std::map<std::uint32_t, std::string>& more = {}) {
    std::map<std::uint32_t, std::string> objects = {
        {3, "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [4 0 R] >>"},
        {4, "<< /Type /Font /Subtype /" + subtype + " /BaseFont /Foo /FontDescriptor 5 0 R " + extra + " >>"},
        {5, "<< /Type /FontDescriptor /FontName /Foo /Flags 4 /" + key + " 6 0 R >>"},
        {6, hex_stream(program)}};
    for (const auto& [number, body] : more) objects.insert_or_assign(number, body);
    return doc_with(objects);
}

TEST(PdfaToUnicodeMaps, Type0FromTrueTypeCmaps) {
    struct Case {
        const char* what;
        Doc doc;
        Map want;
        std::size_t warnings;
    };
    std::vector<Case> cases;
    cases.push_back({"first pair of a glyph wins",
                     type0_doc("CIDFontType2", sfnt({{"cmap", cmap_table(3, 1, {{0x41, 5}, {0x391, 5}})}})),
                     {{5, u"A"}},
                     0});
    cases.push_back({"Macintosh codes as U+F000 + code",
                     type0_doc("CIDFontType2", sfnt({{"cmap", cmap_table(1, 0, {{0x41, 7}})}})),
                     {{7, u"\uF041"}},
                     0});
    cases.push_back({"CIDToGIDMap stream, odd byte ignored",
                     type0_doc("CIDFontType2", sfnt({{"cmap", cmap_table(3, 1, {{0x42, 3}})}}), "FontFile2",
                               "/CIDToGIDMap 7 0 R", {{7, hex_stream(Bytes{0, 0, 0, 3, 0})}}),
                     {{1, u"B"}},
                     0});
    {
        Map pua;
        for (std::uint32_t cid = 1; cid <= 255; ++cid) pua[cid] = std::u16string(1, char16_t(0xF000 + cid));
        cases.push_back({"no cmap and no maxp: 255 private-use values",
                         type0_doc("CIDFontType2", sfnt({{"head", Buf(54, 0)}})), pua, 1});
        Map pua9;
        for (std::uint32_t cid = 1; cid <= 8; ++cid) pua9[cid] = std::u16string(1, char16_t(0xF000 + cid));
        cases.push_back({"no cmap: maxp's count", type0_doc("CIDFontType2", sfnt({{"maxp", maxp(9)}})), pua9, 1});
    }
    for (Case& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(fix_type0_tounicode(c.doc, &warnings), 1u) << c.what;
        EXPECT_EQ(written_map(c.doc, 3), c.want) << c.what;
        EXPECT_EQ(warnings.size(), c.warnings) << c.what;
    }
    // Private-use values say nothing about the text: at level B, which asks
    // for no map, the font keeps none.
    Doc b = type0_doc("CIDFontType2", sfnt({{"maxp", maxp(9)}}));
    EXPECT_EQ(fix_type0_tounicode(b, nullptr, MapScope::CertainOnly), 0u);
    EXPECT_FALSE(written_map(b, 3));
}

CffSpec cid_keyed(std::uint16_t glyphs) {
    CffSpec s;
    s.cid = true;
    for (std::uint16_t i = 0; i < glyphs; ++i) s.charstrings.push_back(Charstring().n(500).op(14));
    const std::uint16_t left = static_cast<std::uint16_t>(glyphs - 2);
    s.charset = Bytes{2, 0, 1, std::uint8_t(left >> 8), std::uint8_t(left)};
    s.font_dicts.resize(1);
    s.fd_select = Bytes{3, 0, 1, 0, 0, 0, std::uint8_t(glyphs >> 8), std::uint8_t(glyphs)};
    return s;
}

// Under an embedded CMap that shows CID 5 by code 0x2121 and CID 6 by
// 0x2122, the map is keyed by those codes, not by the CIDs.
TEST(PdfaToUnicodeMaps, Type0MapsAreKeyedByTheShownCodes) {
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-H def\n"
        "1 begincodespacerange <2121> <217E> endcodespacerange\n"
        "1 begincidrange <2121> <2122> 5 endcidrange endcmap end end";
    Doc d = type0_doc("CIDFontType2", sfnt({{"cmap", cmap_table(3, 1, {{0x41, 5}, {0x42, 6}})}}), "FontFile2", "",
                      {{3, "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 7 0 R /DescendantFonts [4 0 R] >>"},
                       {7, "stream:/Type /CMap /CMapName /Test-H|" + cmap}});
    EXPECT_EQ(fix_type0_tounicode(d), 1u);
    EXPECT_EQ(written_map(d, 3), (Map{{0x2121, u"A"}, {0x2122, u"B"}}));
}

// A CMap of one- and two-byte codes (GBK-EUC-H, 90ms-RKSJ-H): the map is
// keyed by the shown codes under the CMap's own ranges. A map keyed by
// CID, as before, gave the shown codes no character.
TEST(PdfaToUnicodeMaps, Type0MapsOfMixedCodeLengthsAreKeyedByTheShownCodes) {
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-H def\n"
        "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
        "1 begincidrange <41> <42> 5 endcidrange\n1 begincidchar <D6D0> 7 endcidchar endcmap end end";
    Doc d = type0_doc("CIDFontType2", sfnt({{"cmap", cmap_table(3, 1, {{0x41, 5}, {0x42, 6}, {0x4E2D, 7}})}}),
                      "FontFile2", "",
                      {{3, "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 7 0 R /DescendantFonts [4 0 R] >>"},
                       {7, "stream:/Type /CMap /CMapName /Test-H|" + cmap}});
    EXPECT_EQ(fix_type0_tounicode(d), 1u);
    const std::string text = pdfa_fonts_test::content_of(d, dict(d, 3).find("ToUnicode")->if_reference()->number);
    EXPECT_NE(text.find("2 begincodespacerange\n<00> <80>\n<8140> <FEFE>\nendcodespacerange"), std::string::npos)
        << text;
    EXPECT_NE(text.find("3 beginbfchar\n<41> <0041>\n<42> <0042>\n<D6D0> <4E2D>\nendbfchar"), std::string::npos)
        << text;
}

TEST(PdfaToUnicodeMaps, Type0FromCffPrograms) {
    Doc named = type0_doc("CIDFontType0", cff_program(false), "FontFile3");
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_type0_tounicode(named, &warnings), 1u);
    EXPECT_EQ(written_map(named, 3), (Map{{1, u"A"}, {2, u"B"}, {3, u"fi"}, {5, u"\uFEFF"}}));
    EXPECT_TRUE(warnings.empty());

    for (const auto& [glyphs, last] :
         std::vector<std::pair<std::uint16_t, std::uint32_t>>{{500, 0xF1F3}, {5000, 0xF8FF}}) {
        Doc d = type0_doc("CIDFontType0", build_cff(cid_keyed(glyphs)), "FontFile3");
        warnings.clear();
        EXPECT_EQ(fix_type0_tounicode(d, &warnings), 1u) << glyphs;
        const auto map = written_map(d, 3);
        EXPECT_EQ(map->size(), last - 0xF000) << glyphs;
        EXPECT_EQ(map->begin()->second, u"\uF001");
        EXPECT_EQ(map->rbegin()->second, std::u16string(1, char16_t(last)));
        EXPECT_EQ(warnings,
                  std::vector<std::string>{fmt::format(
                      "font Foo: {} codes have no known character; placeholder values were written", last - 0xF000)});
    }
}

TEST(PdfaToUnicodeMaps, Type0FontsPassedOver) {
    const Bytes program = sfnt({{"cmap", cmap_table(3, 1, {{0x41, 5}})}});
    Doc by_ref = type0_doc(
        "CIDFontType2", program, "FontFile2", "",
        {{3, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 7 0 R >>"}, {7, "[4 0 R]"}});
    Doc no_program = type0_doc("CIDFontType2", program, "FontFile");
    Doc has_map = type0_doc(
        "CIDFontType2", program, "FontFile2", "",
        {{3, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] /ToUnicode 8 0 R >>"}});
    for (Doc* d : {&by_ref, &no_program, &has_map}) EXPECT_EQ(fix_type0_tounicode(*d), 0u);
}

TEST(PdfaToUnicodeMaps, CidCharactersKeepWholeDestinations) {
    struct Case {
        const char* what;
        std::string body;
        std::map<std::uint16_t, std::u32string> want;
    };
    const std::vector<Case> cases = {
        {"range", "1 beginbfrange <0010> <0012> <0041> endbfrange", {{0x10, U"A"}, {0x11, U"B"}, {0x12, U"C"}}},
        {"short array", "1 beginbfrange <0003> <0005> [<0061> <0062>] endbfrange", {{3, U"a"}, {4, U"b"}}},
        {"surrogate pair", "1 beginbfchar <0001> <D83DDE00> endbfchar", {{1, U"\U0001F600"}}},
        {"ligature kept whole", "1 beginbfchar <0001> <00660069> endbfchar", {{1, U"fi"}}},
        {"six-digit code", "1 beginbfchar <000001> <0041> endbfchar", {}},
        {"literal strings ignored", "1 beginbfchar (<0001> <0041>) <0002> <0042> endbfchar", {{2, U"B"}}},
        {"range over a ligature counts up its last character",
         "1 beginbfrange <0001> <0002> <00660069> endbfrange",
         {{1, U"fi"}, {2, U"fj"}}},
        {"a later entry wins", "2 beginbfchar <0001> <0041> <0001> <0042> endbfchar", {{1, U"B"}}},
    };
    for (const Case& c : cases) {
        Doc d = doc_with({{3, "<< /Type /Font /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, "stream:|" + c.body}});
        EXPECT_EQ(tounicode_cid_characters(d, dict(d, 3)), c.want) << c.what;
    }
    Doc none = doc_with({{3, "<< /Type /Font /Subtype /Type0 /ToUnicode /Identity-H >>"}});
    EXPECT_TRUE(tounicode_cid_characters(none, dict(none, 3)).empty());
}

// The CFF path: glyphs 1 "bullet" at code 7, 2 "bullet2" at 9 (never
// given), 3 space at 11, 4 "dot" at 12 whose charstring cannot run, 5 at 0.
TEST(PdfaToUnicodeMaps, ControlCodesOfACffProgram) {
    CffSpec s;
    s.strings = {"bullet", "bullet2", "dot", "zero"};
    s.charstrings = {Charstring().n(500).op(14), Charstring().n(500).op(14),      Charstring().n(500).op(14),
                     Charstring().n(500).op(14), Charstring().n(0).op(10).op(14), Charstring().n(500).op(14)};
    s.charset = Bytes{0, 0x01, 0x87, 0x01, 0x88, 0, 1, 0x01, 0x89, 0x01, 0x8A};
    s.encoding = Bytes{0, 5, 7, 9, 11, 12, 0};
    EXPECT_EQ(control_codes_the_program_draws(build_cff(s)), (std::set<std::uint8_t>{0, 7}));
}

// The whole conversion at 2u on a page whose ToUnicode maps a ligature
// (code 1, "fi" as two letters where /Differences says /fi), an emoji
// (code 2) and an array range (codes 3 to 5, X Y Z where /Differences says
// A B C), and lacks codes 6 to 8: the text extractors read the first five
// codes exactly as before, and the three missing ones as /Differences names
// them.
TEST(PdfaToUnicodeMaps, ConversionCompletesAMapWithoutChangingItsEntries) {
    constexpr const char* SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(SANS) || !folivane_test::have_tool("pdftotext") || !folivane_test::have_tool("mutool"))
        GTEST_SKIP() << "Liberation Sans, pdftotext or mutool missing";
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
        "2 beginbfchar\n<01> <0066 0069>\n<02> <D83DDE00>\nendbfchar\n"
        "1 beginbfrange\n<03> <05> [<0058> <0059> <005A>]\nendbfrange\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 4 0 R >>");
    b.set_stream(4, "", "BT /F1 24 Tf 20 100 Td <0102030405060708> Tj ET");
    b.set(5,
          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 1 /LastChar 8 "
          "/Widths [556 1000 667 667 611 556 722 667] /FontDescriptor 7 0 R /ToUnicode 9 0 R "
          "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi /smileface /A /B /C /eacute /D /E] >> >>");
    const std::string program = folivane_test::read_file(SANS);
    b.set_stream(8, fmt::format("/Length1 {}", program.size()), program);
    b.set(7,
          "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-544 -303 1302 980] "
          "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 1409 /StemV 80 /FontFile2 8 0 R >>");
    b.set_stream(9, "", cmap);
    b.trailer("/Root 1 0 R");
    const std::string input = b.build();

    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa2u;
    const auto converted = pdf_manip::pdfa::convert_bytes_with_report(
        std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), options);
    ASSERT_TRUE(converted) << converted.error().to_string();
    EXPECT_TRUE(converted->second.warnings.empty());  // every added code has a known character
    const Doc out = manip_test::load(std::string(converted->first.begin(), converted->first.end()));
    std::optional<Map> map;
    // The conversion subsets the program, so the name carries a subset tag.
    for (const auto& [id, object] : out.objects)
        if (const auto* font = object.if_dict();
            font && get_name(*font, "BaseFont").value_or("").ends_with("+LiberationSans"))
            map = written_map(out, id.number);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 8u + 218u);  // with the base encoding's defined codes 32 to 255
    std::erase_if(*map, [](const auto& entry) { return entry.first > 8; });
    EXPECT_EQ(
        map,
        (Map{{1, u"fi"}, {2, u"\U0001F600"}, {3, u"X"}, {4, u"Y"}, {5, u"Z"}, {6, u"\u00e9"}, {7, u"D"}, {8, u"E"}}));

    folivane_test::TempDir dir("tounicode-complete");
    folivane_test::write_file(dir.file("in.pdf"), input);
    folivane_test::write_file(dir.file("out.pdf"), std::string(converted->first.begin(), converted->first.end()));
    auto text = [](const std::filesystem::path& path, bool poppler) {
        const std::string command = poppler ? "pdftotext " + manip_test::quoted(path) + " -"
                                            : "mutool draw -q -F txt -o - " + manip_test::quoted(path);
        std::string t = folivane_test::run_tool(command, folivane_test::Stderr::Discard).output;
        std::erase_if(t, [](char c) { return c == '\n' || c == '\f'; });
        return t;
    };
    const std::string want = "fi\U0001F600XYZ\u00e9DE";
    EXPECT_EQ(text(dir.file("out.pdf"), true), want);
    EXPECT_EQ(text(dir.file("out.pdf"), false), want);
    // The first five codes read as they did before the conversion.
    EXPECT_TRUE(text(dir.file("in.pdf"), true).starts_with("fi\U0001F600XYZ"));
    EXPECT_TRUE(text(dir.file("in.pdf"), false).starts_with("fi\U0001F600XYZ"));
}

// The whole conversion of a Type 3 font whose /Differences name a glyph no
// list knows (H17075), one only TeX's tables know (prime) and a letter: at
// 2b its map gives the letter alone of the three, and pdftotext reads the output as the
// input; at 2u every code maps, the unknown one to U+FFFD, not to its code
// U+0001.
TEST(PdfaToUnicodeMaps, ConversionMapsAtLevelBOnlyWhatReadersReadAlready) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 4 0 R >>");
    b.set_stream(4, "", "BT /F1 24 Tf 20 100 Td <010203> Tj ET");
    b.set(5,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 1 "
          "/LastChar 3 /Widths [600 600 600] /CharProcs << /H17075 6 0 R /prime 6 0 R /A 6 0 R >> /Encoding << "
          "/Type /Encoding /Differences [1 /H17075 /prime /A] >> /Resources << >> >>");
    b.set_stream(6, "", "600 0 0 0 500 500 d1 0 0 500 500 re f");
    b.trailer("/Root 1 0 R");
    const std::string input = b.build();
    std::map<pdf_manip::pdfa::PdfATarget, std::string> outputs;
    for (const auto& [level, want] :
         {std::pair{pdf_manip::pdfa::PdfATarget::Pdfa2b, Map{{3, u"A"}}},
          std::pair{pdf_manip::pdfa::PdfATarget::Pdfa2u, Map{{1, u"\uFFFD"}, {2, u"\u2032"}, {3, u"A"}}}}) {
        pdf_manip::pdfa::PdfAConvertOptions options;
        options.level = level;
        const auto converted = pdf_manip::pdfa::convert_bytes_with_report(
            std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), options);
        ASSERT_TRUE(converted) << converted.error().to_string();
        outputs[level] = std::string(converted->first.begin(), converted->first.end());
        const Doc out = manip_test::load(outputs[level]);
        std::optional<Map> map;
        for (const auto& [id, object] : out.objects)
            if (const auto* font = object.if_dict(); font && get_name(*font, "Subtype") == "Type3")
                map = written_map(out, id.number);
        ASSERT_TRUE(map) << pdf_manip::pdfa::target_name(level);
        // StandardEncoding's codes from 32 up, the base of /Differences, map too.
        std::erase_if(*map, [](const auto& entry) { return entry.first > 3; });
        EXPECT_EQ(*map, want) << pdf_manip::pdfa::target_name(level);
    }
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    folivane_test::TempDir dir("tounicode-level-b");
    folivane_test::write_file(dir.file("in.pdf"), input);
    folivane_test::write_file(dir.file("out.pdf"), outputs[pdf_manip::pdfa::PdfATarget::Pdfa2b]);
    const auto text = [](const std::filesystem::path& path) {
        return folivane_test::run_tool("pdftotext " + manip_test::quoted(path) + " -", folivane_test::Stderr::Discard)
            .output;
    };
    EXPECT_EQ(text(dir.file("out.pdf")), text(dir.file("in.pdf")));
}

}  // namespace
}  // namespace tounicode_maps_test
