/*
 * Builds small PDF documents from strings, runs the .notdef repairs on them and checks the fonts,
 * programs and page text that result. The tests follow the order in which a repair depends on its
 * parts: which codes a page shows, which glyph name replaces a bad one, how a blank space or a
 * copied glyph is added to a Type 1 or CFF program, and then the whole step on a document. The
 * objects live in a numbered map handed to the fixtures, so a test changes a case by overwriting a
 * number before the document is built. Several tests run a repair twice, because a repaired
 * document must not grow on a second run.
 */
#include "pdf_manip/pdfa_fonts/notdef.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "fixtures.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "type1_builder.hpp"

namespace {
namespace notdef_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fonts;
using Codes = std::set<std::uint32_t>;

using pdfa_fonts_test::doc_with_pages;

// Passing an empty `resources` leaves the key out altogether, which is how a test makes the page
// inherit its resources from the /Pages node.
std::string page(const std::string& contents, const std::string& resources = "/Resources 20 0 R") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + resources + " /Contents " + contents + " >>";
}

// Object 20 is the resource dictionary that `page` refers to by default, and 30 to 33 are one font
// of each kind. /FD is written inline, so it has no object number under which its codes could be
// recorded. Tests copy this map before changing it.
const std::map<std::uint32_t, std::string> FONTS = {
    {20, "<< /Font << /F1 30 0 R /F2 31 0 R /F3 32 0 R /F0 33 0 R /FD << /Type /Font /Subtype /Type1 >> >> >>"},
    {30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    {31, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>"},
    {32, "<< /Type /Font /Subtype /Type3 >>"},
    {33, "<< /Type /Font /Subtype /Type0 /BaseFont /X >>"},
};

// Gives every string its own content stream, numbered from 40, and lists them in order in the
// /Contents array of one page. Two strings therefore become "[40 0 R 41 0 R ]", which lets a test
// split one run of operators across streams. The result maps a font's object id to the codes shown
// with it.
UsedCodeMap census(const std::vector<std::string>& streams) {
    // A copy, since the streams and the page are added to it and the shared table must stay the
    // same for the next test.
    auto objects = FONTS;
    std::string contents = "[";
    for (std::size_t i = 0; i < streams.size(); ++i) {
        objects[static_cast<std::uint32_t>(40 + i)] = "stream:|" + streams[i];
        contents += std::to_string(40 + i) + " 0 R ";
    }
    objects[10] = page(contents + "]");
    return collect_simple_font_used_codes(doc_with_pages({10}, objects));
}

// A two-byte string may be two one-byte codes or one code with a filler byte, and the bytes alone
// do not tell which. Both bytes are therefore kept: 00 41 gives 0 and 65. Equal bytes fall
// together in the set, so FF FF gives 255 once. The strings holding a zero byte need an explicit
// length, or the constructor would stop at the zero.
TEST(NotdefUsedCodes, InsertKeepsBothReadingsOfTwoByteStrings) {
    const struct {
        std::string bytes;
        Codes codes;
    } cases[] = {
        {"AB", {65, 66}},
        // The filler test would keep 65 alone; a font showing code 0 (a
        // one-glyph subset) or "ÿ" must not lose it.
        {std::string("\x00\x41", 2), {0, 65}},
        {std::string("\x41\x00", 2), {0, 65}},
        {"\xFF\xFF", {255}},
        {std::string("\x00\x00", 2), {0}},
        {"A", {65}},
        {"  ", {32}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Codes codes;
        insert_used_codes(codes, c.bytes);
        // The length is printed on failure instead of the bytes, since several cases hold bytes
        // that do not print.
        EXPECT_EQ(codes, c.codes) << c.bytes.size();
    }
}

TEST(NotdefUsedCodes, OperatorsAndFontKinds) {
    const ObjectId f1{30, 0}, f2{31, 0}, f3{32, 0}, f0{33, 0};
    // Covers the four operators that show text. The two numbers before (C) are the spacing
    // operands of the double quote operator and must not be taken for codes; the -250 inside the
    // TJ array must not be either. The letters A to D give 65 to 68.
    auto used = census({"BT /F1 12 Tf (AB) Tj [(A) -250 (B)] TJ 0 0 (C) \" (D) ' ET"});
    EXPECT_EQ(used[f1], (Codes{65, 66, 67, 68}));
    // The Type 3 font is a simple font and is counted (x is 120). The Type 0 font is composite,
    // with codes that need not be one byte, and /FD has no object id, so a single entry remains.
    used = census({"BT /F3 1 Tf (x) Tj /F0 1 Tf (y) Tj /FD 1 Tf (z) Tj ET"});
    EXPECT_EQ(used[f3], Codes{120});
    EXPECT_FALSE(used.contains(f0));
    EXPECT_EQ(used.size(), 1u);
    // The font of the first stream carries into the second; q and Q do
    // not restore it.
    used = census({"BT /F1 1 Tf ET", "BT (x) Tj ET"});
    EXPECT_EQ(used[f1], Codes{120});
    // The operands of a TJ at the end of one stream, the operator in the next.
    used = census({"BT /F1 1 Tf [(G) -250 (w)]", "TJ ET"});
    EXPECT_EQ(used[f1], (Codes{'G', 'w'}));
    // /F2 is chosen between q and Q and is still the current font afterwards, so x is counted for
    // it. /F1 was selected but showed no string, hence no entry at all.
    used = census({"BT /F1 1 Tf q /F2 1 Tf Q (x) Tj ET"});
    EXPECT_EQ(used[f2], Codes{120});
    EXPECT_FALSE(used.contains(f1));
    // Only empty strings: an entry without codes.
    used = census({"BT /F2 1 Tf () Tj ET"});
    // Tested with `contains` first, because the index operator on the next line would create a
    // missing entry and the empty set would then pass unnoticed.
    ASSERT_TRUE(used.contains(f2));
    EXPECT_TRUE(used[f2].empty());
    // Text before any Tf counts nothing.
    EXPECT_TRUE(census({"BT (x) Tj ET"}).empty());
}

// The first stream claims Flate but its bytes do not inflate. The census must go on to the next
// stream of the same page, and the q shown there must still be found. Only the presence of q is
// checked, so the test leaves open whether other codes are recorded.
TEST(NotdefUsedCodes, UndecodableStreamIsPassedOver) {
    auto objects = FONTS;
    objects[40] = "stream:/Filter /FlateDecode|not flate at all";
    objects[41] = "stream:|BT /F1 1 Tf (q) Tj ET";
    objects[10] = page("[40 0 R 41 0 R]");
    const auto used = collect_simple_font_used_codes(doc_with_pages({10}, objects));
    ASSERT_TRUE(used.contains(ObjectId{30, 0}));
    EXPECT_TRUE(used.at(ObjectId{30, 0}).contains('q'));
}

// The three pages reach font 30 by different ways: /F1 in object 20, /G in object 21, and /F1
// again through the parent node. Codes are gathered by font object and not by resource name, so a,
// b and c end in one set.
TEST(NotdefUsedCodes, PagesUnionAndInheritedResources) {
    auto objects = FONTS;
    objects[21] = "<< /Font << /G 30 0 R >> >>";
    objects[40] = "stream:|BT /F1 1 Tf (a) Tj ET";
    objects[41] = "stream:|BT /G 1 Tf (b) Tj ET";
    objects[42] = "stream:|BT /F1 1 Tf (c) Tj ET";
    objects[10] = page("40 0 R");
    objects[11] = page("41 0 R", "/Resources 21 0 R");
    // Resources only on the /Pages node.
    objects[12] = page("42 0 R", "");
    const auto used = collect_simple_font_used_codes(doc_with_pages({10, 11, 12}, objects, "/Resources 20 0 R"));
    EXPECT_EQ(used.at(ObjectId{30, 0}), (Codes{'a', 'b', 'c'}));
}

// Each place that can hold text shows a letter of its own, so a route that is not walked is seen
// as a missing letter. The page content does nothing but paint /X. The nested form /Y, the pattern
// /P, the Type 3 font /F3 and the annotation's appearance are not invoked by any operator, so they
// have to be found through the dictionaries that name them.
TEST(NotdefUsedCodes, FormsPatternsAppearancesAndType3Procedures) {
    auto objects = FONTS;
    objects[20] = "<< /Font << /F1 30 0 R /F3 34 0 R >> /XObject << /X 50 0 R >> /Pattern << /P 52 0 R >> >>";
    // The glyph procedure's font /I is found in the Type 3 font's own /Resources, not in those of
    // the page.
    objects[34] = "<< /Type /Font /Subtype /Type3 /CharProcs << /g 55 0 R >> /Resources << /Font << /I 31 0 R >> >> >>";
    objects[40] = "stream:|/X Do";
    // A form with its own fonts, nesting a second form.
    objects[50] =
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /K 31 0 R >> "
        "/XObject << /Y 51 0 R >> >>|BT /K 1 Tf (f) Tj ET";
    objects[51] =
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /L 30 0 R >> >>|"
        "BT /L 1 Tf (n) Tj ET";
    objects[52] =
        "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
        "/Resources << /Font << /M 30 0 R >> >>|BT /M 1 Tf (p) Tj ET";
    objects[53] = "<< /Type /Annot /Subtype /FreeText /Rect [0 0 1 1] /AP << /N 54 0 R >> >>";
    objects[54] =
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /N 31 0 R >> >>|"
        "BT /N 1 Tf (a) Tj ET";
    objects[55] = "stream:|0 0 d0 BT /I 1 Tf (t) Tj ET";
    objects[10] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources 20 0 R /Contents 40 0 R "
        "/Annots [53 0 R] >>";
    const auto used = collect_simple_font_used_codes(doc_with_pages({10}, objects));
    // Font 30 is reached as /L in the nested form (n) and as /M in the pattern (p).
    EXPECT_EQ(used.at(ObjectId{30, 0}), (Codes{'n', 'p'}));
    // Font 31 is reached as /N in the appearance (a), /K in the form (f) and /I in the glyph
    // procedure (t).
    EXPECT_EQ(used.at(ObjectId{31, 0}), (Codes{'a', 'f', 't'}));
}

// Form 50 lists itself as /X in its own resources. A walk that did not remember which forms it had
// entered would go round without end, so this test guards against a hang as much as against a
// wrong result.
TEST(NotdefUsedCodes, SelfNestedFormEnds) {
    auto objects = FONTS;
    objects[20] = "<< /Font << /F1 30 0 R >> /XObject << /X 50 0 R >> >>";
    objects[40] = "stream:|/X Do";
    objects[50] =
        "stream:/Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 30 0 R >> "
        "/XObject << /X 50 0 R >> >>|BT /F1 1 Tf (s) Tj ET";
    objects[10] = page("40 0 R");
    EXPECT_EQ(collect_simple_font_used_codes(doc_with_pages({10}, objects)).at(ObjectId{30, 0}), Codes{'s'});
}

// ---- replacement names ----------------------------------------------------------

TEST(NotdefNames, Type1Family) {
    // Code 65 is the letter A under WinAnsiEncoding. The name A is taken if the program has it,
    // then the "uni" spelling of the same character, and otherwise whatever the fallback rule
    // picks, which for the set {b} is b itself.
    EXPECT_EQ(find_type1_glyph_name_for_code({"A", "B"}, 65, "WinAnsiEncoding"), "A");
    EXPECT_EQ(find_type1_glyph_name_for_code({"uni0041"}, 65, "WinAnsiEncoding"), "uni0041");
    EXPECT_EQ(find_type1_glyph_name_for_code({"b"}, 65, "WinAnsiEncoding"), "b");
    EXPECT_EQ(find_type1_glyph_name_for_code({"eacute", "x"}, 233, "WinAnsiEncoding"), "eacute");
    // The fallback prefers period to zero. Where none of the preferred names is there, the
    // smallest name in byte order is taken, so C (67) comes before b (98). An empty set still
    // yields a name, "space", so callers get a usable entry in every case here.
    EXPECT_EQ(fallback_type1_glyph_name({"zero", "period"}), "period");
    EXPECT_EQ(fallback_type1_glyph_name({"A", "a"}), "A");
    EXPECT_EQ(fallback_type1_glyph_name({"b", "C"}), "C");
    EXPECT_EQ(fallback_type1_glyph_name({}), "space");
    // A name that stands for a character is kept even if the set of program names is empty. "g17"
    // stands for none and is replaced: by space if the program has it, here otherwise by zero,
    // although A is there as well.
    EXPECT_EQ(sanitize_type1_difference_name("space", {}), "space");
    EXPECT_EQ(sanitize_type1_difference_name("Aacute", {}), "Aacute");
    EXPECT_EQ(sanitize_type1_difference_name("uni00E9", {}), "uni00E9");
    EXPECT_EQ(sanitize_type1_difference_name("g17", {"space", "A"}), "space");
    EXPECT_EQ(sanitize_type1_difference_name("g17", {"zero", "A"}), "zero");
    // The TrueType variant is given no set of names, so a name without a character turns into
    // "space" without asking what the program holds.
    EXPECT_EQ(sanitize_truetype_difference_name("g17"), "space");
    EXPECT_EQ(sanitize_truetype_difference_name(".notdef"), "space");
    EXPECT_EQ(sanitize_truetype_difference_name("A"), "A");
}

// A face made from two tables, so that the name search can be tested without a font file. What a
// test leaves unset is reported as missing, which is how a face without glyph names is imitated.
class TableFace final : public GlyphNameFace {
public:
    std::map<char32_t, std::uint16_t> cmap;
    std::map<std::uint16_t, std::string> names;
    // The optional result keeps "mapped to glyph 0" apart from "not mapped". A plain number could
    // not, as 0 would mean both.
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const override {
        const auto it = cmap.find(c);
        return it == cmap.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> glyph_name(std::uint16_t g) const override {
        const auto it = names.find(g);
        return it == names.end() ? std::nullopt : std::optional(it->second);
    }
    bool has_glyph_named(std::string_view n) const override {
        for (const auto& [g, name] : names)
            if (name == n) return true;
        return false;
    }
};

TEST(NotdefNames, TrueTypeFamily) {
    TableFace named;
    named.cmap = {{U'A', 3}};
    named.names = {{3, "A"}, {4, "period"}};
    // Code 65 becomes U+0041 through the encoding, the cmap sends that to glyph 3, and the name of
    // glyph 3 is the answer.
    EXPECT_EQ(find_truetype_glyph_name_for_code(named, 65, "WinAnsiEncoding"), "A");
    // Without names the "uni" name of the character.
    TableFace bare;
    bare.cmap = {{U'A', 3}};
    EXPECT_EQ(find_truetype_glyph_name_for_code(bare, 65, "WinAnsiEncoding"), "uni0041");
    // The character is not in the cmap: the first present fallback.
    EXPECT_EQ(find_truetype_glyph_name_for_code(named, 66, "WinAnsiEncoding"), "period");
    // This face knows no names, so no fallback can be confirmed as present and the last resort,
    // "space", is returned.
    EXPECT_EQ(find_truetype_glyph_name_for_code(bare, 66, "WinAnsiEncoding"), "space");
    // Glyph 0 through the cmap counts.
    TableFace zero;
    zero.cmap = {{U'B', 0}};
    zero.names = {{0, ".notdef"}};
    EXPECT_EQ(find_truetype_glyph_name_for_code(zero, 66, "WinAnsiEncoding"), ".notdef");
}

TEST(NotdefNames, CharSetContains) {
    const auto d = pdfa_fonts_test::doc_with({
        {3, "<< /Type /Font /Subtype /Type1 /FontDescriptor 4 0 R >>"},
        {4, "<< /Type /FontDescriptor /CharSet (/A/B/space) >>"},
        {5, "<< /Type /Font /Subtype /Type1 /FontDescriptor << /CharSet (/A) >> >>"},
        {6, "<< /Type /Font /Subtype /Type1 /FontDescriptor 7 0 R >>"},
        {7, "<< /Type /FontDescriptor /CharSet (/A /B) >>"},
    });
    // The list is compared by whole names: "space" is found in /A/B/space, while its beginning
    // "spa" is not.
    EXPECT_TRUE(font_descriptor_charset_contains(d, {3, 0}, "space"));
    EXPECT_TRUE(font_descriptor_charset_contains(d, {3, 0}, "A"));
    EXPECT_FALSE(font_descriptor_charset_contains(d, {3, 0}, "spa"));
    // Here the descriptor is an inline dictionary and not a reference. The lookup answers no, even
    // though that /CharSet does list A.
    EXPECT_FALSE(font_descriptor_charset_contains(d, {5, 0}, "A"));
    EXPECT_FALSE(font_descriptor_charset_contains(d, {6, 0}, "A"));
    // Names end at the next slash and nowhere else. In "(/A /B)" the blank belongs to the first
    // name, which is thus "A " with a trailing space, and a search for plain A fails.
    EXPECT_TRUE(font_descriptor_charset_contains(d, {6, 0}, "A "));
    // An object number that is not in the document gives false and not an error.
    EXPECT_FALSE(font_descriptor_charset_contains(d, {9, 0}, "A"));
}

// ---- blank space glyph ----------------------------------------------------------

using folivane_font_test::type1::build_type1;
using folivane_font_test::type1::Charstring;
using folivane_font_test::type1::Type1Spec;
namespace ops = folivane_font_test::type1::ops;

// A Type 1 program with .notdef, A and B but no space. Their widths 500, 667 and 611 all differ,
// so a test can tell whose width it reads. HSBW takes the side bearing first and the width second:
// in {20, 667} the width is 667. `hex` chooses between the two ways of writing the encrypted part,
// and a rewrite has to cope with both.
Type1Spec spec_without_space(bool hex) {
    Type1Spec spec;
    spec.hex = hex;
    spec.charstrings = {
        {".notdef", Charstring().ns({0, 500}).op(ops::HSBW).op(ops::ENDCHAR)},
        {"A", Charstring()
                  .ns({20, 667})
                  .op(ops::HSBW)
                  .ns({10, 10})
                  .op(ops::RMOVETO)
                  .ns({100, 500})
                  .op(ops::RLINETO)
                  .op(ops::CLOSEPATH)
                  .op(ops::ENDCHAR)},
        {"B", Charstring().ns({20, 611}).op(ops::HSBW).op(ops::ENDCHAR)},
    };
    return spec;
}

TEST(NotdefBlankSpace, Type1ProgramGainsABlankSpace) {
    for (const bool hex : {false, true}) {
        const auto program = build_type1(spec_without_space(hex));
        const auto out = type1_append_blank_space(program, 278);
        ASSERT_TRUE(out) << hex;
        // The output is read back by the program reader, which shows that the enlarged program
        // still parses and that the glyphs it had before kept their widths.
        const auto parsed = parse_type1_program(out->program);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->widths.at("space"), 278);
        EXPECT_EQ(parsed->widths.at("A"), 667);
        EXPECT_EQ(parsed->widths.at("B"), 611);
        // The three lengths must cover the program without gap or overlap, because the font file
        // stream states them as /Length1 to /Length3 and a reader splits the program by them.
        EXPECT_EQ(out->length1 + out->length2 + out->length3, static_cast<std::int64_t>(out->program.size()));
        const std::string text(out->program.begin(), out->program.end());
        EXPECT_TRUE(text.ends_with("cleartomark\n"));
        // A program that has a space already is not rewritten.
        EXPECT_FALSE(type1_append_blank_space(out->program, 278));
    }
}

// Carries program bytes one for one into a string, which is what the fixtures take. Building from
// iterators keeps zero bytes, where a C string would end at the first one.
std::string latin1(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Follows one added space through all the places that have to agree: the program, its stated
// lengths, the /CharSet and the /Encoding. The width comes from /Widths, whose first entry belongs
// to /FirstChar 32 and is 250.
TEST(NotdefBlankSpace, FontWritesProgramEncodingAndCharSet) {
    const auto program = latin1(build_type1(spec_without_space(false)));
    auto d = doc_with_pages(
        {}, {
                {3,
                 "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+T /FirstChar 32 /LastChar 66 /Widths [250 "
                 "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 667 611] /FontDescriptor 4 0 R "
                 "/Encoding 6 0 R >>"},
                {4, "<< /Type /FontDescriptor /FontName /ABCDEF+T /CharSet (/A/B) /FontFile 5 0 R >>"},
                {5, "stream:/Length1 1 /Length2 2 /Length3 3|" + program},
                {6, "<< /Type /Encoding /Differences [32 /.notdef 65 /A /B] >>"},
                // A second font with its own descriptor reads the same program.
                {7, "<< /Type /Font /Subtype /Type1 /FontDescriptor 8 0 R >>"},
                {8, "<< /Type /FontDescriptor /FontFile 5 0 R >>"},
            });
    const auto out = add_blank_space_glyph(d, {3, 0});
    ASSERT_TRUE(out);
    const auto& descriptor = pdfa_fonts_test::dict(d, 4);
    const ObjectId file = *descriptor.find("FontFile")->if_reference();
    EXPECT_NE(file, (ObjectId{5, 0}));  // shared: a new stream
    EXPECT_EQ(parse_type1_program(*read_embedded_font_data(d, {4, 0}))->widths.at("space"), 250);
    EXPECT_EQ(descriptor.find("CharSet")->if_string()->bytes, "/A/B/space");
    const auto& stream = *d.objects.at(file).if_stream();
    // The input states the lengths 1, 2 and 3, which do not fit the program. The new stream must
    // carry lengths that add up to its own content.
    EXPECT_EQ(*stream.dict.find("Length1")->if_integer() + *stream.dict.find("Length2")->if_integer() +
                  *stream.dict.find("Length3")->if_integer(),
              static_cast<std::int64_t>(stream.content.size()));
    const auto [base, differences] = get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3));
    // Code 32 was /.notdef and now names the new glyph, while the entry for 65 in the same array
    // is carried over.
    EXPECT_EQ(differences.at(32), "space");
    EXPECT_EQ(differences.at(65), "A");
    // The other font keeps the old program.
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 8).find("FontFile")->if_reference(), (ObjectId{5, 0}));
}

TEST(NotdefBlankSpace, NoEncodingKeepsTheProgramsOwnAsBase) {
    const auto program = latin1(build_type1(spec_without_space(true)));
    auto d = doc_with_pages({}, {
                                    {3, "<< /Type /Font /Subtype /Type1 /BaseFont /T /FontDescriptor 4 0 R >>"},
                                    {4, "<< /Type /FontDescriptor /FontName /T /FontFile 5 0 R >>"},
                                    {5, "stream:|" + program},
                                });
    ASSERT_TRUE(add_blank_space_glyph(d, {3, 0}));
    // The font had no /Encoding, so a dictionary is created to hold the entry for code 32. It must
    // not name a base: a /BaseEncoding would take the place of the encoding built into the program
    // and change what the other codes draw.
    const auto& encoding = *pdfa_fonts_test::dict(d, 3).find("Encoding")->if_dict();
    EXPECT_FALSE(encoding.has("BaseEncoding"));
    // No /Widths: 250 text units.
    EXPECT_EQ(parse_type1_program(*read_embedded_font_data(d, {4, 0}))->widths.at("space"), 250);
}

TEST(NotdefBlankSpace, BareCffProgram) {
    folivane_font_test::CffSpec s;
    // The bytes 248 and 136 together are one number in charstring notation: (248 - 247) * 256 +
    // 136 + 108 = 500. Standing before endchar (14), it is the width of glyph 1. Glyph 0 is a bare
    // endchar.
    s.charstrings = {folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().op(248).op(136).op(14)};
    // The first byte is charset format 0, followed by a two-byte string id for each glyph after
    // .notdef. One id, 34, therefore names glyph 1 as A.
    s.charset = std::vector<std::uint8_t>{0, 0, 34};
    const auto cff = folivane_font_test::build_cff(s);
    auto d =
        doc_with_pages({}, {
                               {3,
                                "<< /Type /Font /Subtype /Type1 /BaseFont /C /FirstChar 32 /LastChar 32 /Widths [333] "
                                "/FontDescriptor 4 0 R /Encoding /WinAnsiEncoding >>"},
                               {4, "<< /Type /FontDescriptor /FontName /C /FontFile3 5 0 R >>"},
                               {5, "stream:/Subtype /Type1C|" + latin1(cff)},
                           });
    const auto out = add_blank_space_glyph(d, {3, 0});
    ASSERT_TRUE(out);
    // The table reads from the program's bytes: they must outlive it.
    const auto program_bytes = read_embedded_font_data(d, {4, 0});
    ASSERT_TRUE(program_bytes);
    const auto table = cff_parser::cff::Table::parse(*program_bytes);
    ASSERT_TRUE(table);
    const auto space = table->glyph_index_by_name("space");
    ASSERT_TRUE(space);
    // The width is taken from /Widths, where code 32 is the first and only entry, 333.
    EXPECT_EQ(table->glyph_width_f64(*space), 333);
    const auto& encoding = *pdfa_fonts_test::dict(d, 3).find("Encoding")->if_dict();
    // The encoding was a plain name and had to become a dictionary to hold a difference. The old
    // name moves to /BaseEncoding, so the codes other than 32 keep their meaning.
    EXPECT_EQ(*encoding.find("BaseEncoding")->if_name(), "WinAnsiEncoding");
    // Once it has a space, nothing more is done.
    EXPECT_FALSE(add_blank_space_glyph(d, {3, 0}));
}

// ---- the notdef_refs step -------------------------------------------------------

std::string shown_bytes(const Document& d, std::uint32_t stream) {
    // The text is compared after decoding, so it does not matter to a test whether a rewritten
    // stream was stored compressed. The number must be that of a stream which decodes, as neither
    // is checked here.
    const auto& s = *d.objects.at(ObjectId{stream, 0}).if_stream();
    const auto decoded = d.decode_stream(s, std::nullopt, false);
    return {decoded->begin(), decoded->end()};
}

// A page (10) showing `text` with F1 (font 3, descriptor 4, program 5) and
// `other` with F2 (font 7, no program), resources on the /Pages node.
Document type1_doc(const std::string& program, const std::string& font_extra, const std::string& content,
                   const std::string& descriptor_extra = "") {
    // `font_extra` and `descriptor_extra` are pasted as raw PDF syntax into objects 3 and 4. The
    // tests use them to add the code range, widths, encoding and /CharSet; whatever they do not
    // pass is missing from the font. The program is referred to by the descriptor as /FontFile,
    // without any /Length keys.
    return doc_with_pages(
        {10},
        {
            {3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+T /FontDescriptor 4 0 R " + font_extra + " >>"},
            {4, "<< /Type /FontDescriptor /FontName /ABCDEF+T /FontFile 5 0 R " + descriptor_extra + " >>"},
            {5, "stream:|" + program},
            {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            {10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 11 0 R >>"},
            {11, "stream:|" + content},
        },
        "/Resources << /Font << /F1 3 0 R /F2 7 0 R >> >>");
}

// The named glyphs are blank and 600 wide, whereas .notdef is 500. A width of 500 read later
// therefore points to .notdef or to a copy of it. The encoding goes in as clear text, so a test
// decides which codes the program itself maps.
Type1Spec spec_with(std::vector<std::string> names, const std::string& encoding) {
    Type1Spec spec;
    spec.clear = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n" + encoding;
    spec.charstrings = {{".notdef", Charstring().ns({0, 500}).op(ops::HSBW).op(ops::ENDCHAR)}};
    for (const auto& name : names)
        spec.charstrings.emplace_back(name, Charstring().ns({0, 600}).op(ops::HSBW).op(ops::ENDCHAR));
    return spec;
}

// The loop fills all 256 codes with .notdef, and then only 65 and 48 get a glyph. Code 32 stays at
// .notdef even if the program holds a glyph called space.
const std::string CUSTOM_ENCODING =
    "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 48 /zero put\nreadonly def\n";

// The page shows a blank and the program has no glyph for it, but the range passed in runs from 65
// to 65. Code 32 lies outside it, so the repair declines and changes nothing.
TEST(NotdefRefsType1, RangeWithoutSpaceIsLeftAlone) {
    const auto program = latin1(build_type1(spec_with({"A"}, CUSTOM_ENCODING)));
    auto d = type1_doc(program, "/FirstChar 65 /LastChar 65 /Widths [600]", "BT /F1 1 Tf (A A) Tj ET");
    const auto info = extract_encoding_info(d, pdfa_fonts_test::dict(d, 3));
    EXPECT_FALSE(fix_notdef_in_type1_fontfile(d, {3, 0}, std::vector<std::uint8_t>(program.begin(), program.end()),
                                              info, 65, 65, true));
}

TEST(NotdefRefsType1, NotdefDifferenceForSpaceNamesTheProgramsSpace) {
    const auto program = latin1(build_type1(spec_with({"A", "space"}, "/Encoding StandardEncoding def\n")));
    // StandardEncoding would send code 32 to space, but the difference overrides it with .notdef.
    // Since the program has a space, correcting the entry is enough: no glyph is added, no text is
    // redirected and no warning is raised.
    auto d = type1_doc(program, "/Encoding << /Differences [32 /.notdef] >>", "BT /F1 1 Tf (A A) Tj ET");
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_notdef_glyph_refs(d, &warnings), 1u);
    EXPECT_EQ(get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second.at(32), "space");
    EXPECT_TRUE(warnings.empty());
}

TEST(NotdefRefsType1, GHexSpaceNameListedInCharSetWins) {
    const std::string encoding =
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 32 /G20 put\n"
        "readonly def\n";
    const auto program = latin1(build_type1(spec_with({"G20", "space", "A"}, encoding)));
    // The program has both names and its own encoding sends code 32 to G20, the number being 32 in
    // hexadecimal. Both names are in the /CharSet as well, so an existing and drawable /space is
    // still changed to G20.
    auto d = type1_doc(program, "/Encoding << /Differences [32 /space] >>", "BT /F1 1 Tf (A A) Tj ET",
                       "/CharSet (/A/G20/space)");
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    EXPECT_EQ(get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second.at(32), "G20");
}

TEST(NotdefRefsType1, MissingSpaceGetsABlankGlyphAndTheTextStays) {
    const auto program = latin1(build_type1(spec_with({"A", "zero"}, CUSTOM_ENCODING)));
    // The program does have a zero to which blanks could be redirected, but adding a blank glyph
    // comes first, as it leaves the text as written. The same string is shown with F2 too, a font
    // without a program. The count of 1 is for F1 alone.
    auto d = type1_doc(program, "/FirstChar 32 /LastChar 65", "BT /F1 1 Tf (A A) Tj /F2 1 Tf (A A) Tj ET");
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_notdef_glyph_refs(d, &warnings), 1u);
    EXPECT_TRUE(warnings.empty());
    EXPECT_NE(shown_bytes(d, 11).find("(A A)"), std::string::npos);
    EXPECT_EQ(parse_type1_program(*read_embedded_font_data(d, {4, 0}))->widths.count("space"), 1u);
    const auto& font = pdfa_fonts_test::dict(d, 3);
    EXPECT_EQ(get_simple_encoding_info(d, font).second.at(32), "space");
    // The program's own encoding stays the base.
    EXPECT_FALSE(font.find("Encoding")->if_dict()->has("BaseEncoding"));
}

// Beyond code 32: an entry naming a glyph the program lacks gets one of the
// same character, or the fallback; names the /CharSet lists stay.
TEST(NotdefRefsType1, OtherCodesNamingMissingGlyphs) {
    const auto program = latin1(build_type1(spec_with({"A", "space", "hyphen"}, CUSTOM_ENCODING)));
    // A number in /Differences sets the code for the names after it, so /NoSuchGlyph is 65 and
    // /Bee, without a number of its own, is 66.
    auto d = type1_doc(program, "/Encoding << /Differences [45 /sfthyphen 65 /NoSuchGlyph /Bee 67 /Listed] >>",
                       "BT /F1 1 Tf (A-) Tj ET", "/CharSet (/A/Listed/hyphen/space)");
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    const auto map = get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second;
    // The soft hyphen has no glyph of its own here, and the program's hyphen serves for the same
    // character.
    EXPECT_EQ(map.at(45), "hyphen");
    EXPECT_EQ(map.at(65), "A");      // no character: the code's own under StandardEncoding
    EXPECT_EQ(map.at(66), "space");  // "Bee" stands for no character, and B is missing
    EXPECT_EQ(map.at(67), "Listed");
}

// A code naming a glyph the program lacks, drawn as the .notdef (500), and
// sent to another glyph (600) declares that glyph's width, and the text
// after it stays where it was.
TEST(NotdefRefsType1, RecodedCodeTakesItsGlyphsWidth) {
    const auto program = latin1(build_type1(spec_with({"A", "space", "hyphen"}, CUSTOM_ENCODING)));
    // Code 66 starts out at B, which the program lacks, so it draws .notdef at the declared 500.
    // The glyphs it can be sent to are all 600 wide.
    auto d = type1_doc(program, "/FirstChar 65 /LastChar 66 /Widths [600 500] /Encoding << /Differences [66 /B] >>",
                       "BT /F1 1 Tf (ABA) Tj ET");
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    const auto& font = pdfa_fonts_test::dict(d, 3);
    const auto map = get_simple_encoding_info(d, font).second;
    ASSERT_NE(map.at(66), ".notdef");
    const auto& widths = **font.find("Widths")->as_array();
    EXPECT_EQ(*widths[1].as_i64(), 600);
    // With the new width the pen stands 100 units further right after B. A positive number in a TJ
    // array moves it back left by that many thousandths of the text size, so the last A is drawn
    // where it was: 600 - 100 = 500.
    EXPECT_EQ(shown_bytes(d, 11), "BT\n/F1 1 Tf\n[(AB) 100(A)] TJ\nET");
}

// A .notdef that draws a box, beside A and space.
Type1Spec spec_with_notdef_box(bool hex) {
    // The box starts at (50, 0), is 400 wide and 700 high. `spec_with` puts .notdef first in the
    // list, and the replacement of entry 0 below relies on that.
    Type1Spec spec = spec_with({"A", "space"}, CUSTOM_ENCODING);
    spec.hex = hex;
    spec.charstrings[0].second = Charstring()
                                     .ns({0, 500})
                                     .op(ops::HSBW)
                                     .ns({50, 0})
                                     .op(ops::RMOVETO)
                                     .ns({400, 0})
                                     .op(ops::RLINETO)
                                     .ns({0, 700})
                                     .op(ops::RLINETO)
                                     .ns({-400, 0})
                                     .op(ops::RLINETO)
                                     .op(ops::CLOSEPATH)
                                     .op(ops::ENDCHAR);
    return spec;
}

// The stored bytes of glyph `name` in the binary eexec section of `program`.
std::string stored_glyph(const Type1Rewrite& program, const std::string& name) {
    // The encrypted part begins where the clear text ends, at `length1`, and is `length2` bytes
    // long.
    const std::span<const std::uint8_t> section(program.program.data() + program.length1,
                                                static_cast<std::size_t>(program.length2));
    const auto plain = type1_binary_eexec_decrypt(section);
    const std::string text(plain.begin(), plain.end());
    // The blank after the name keeps a longer name with the same beginning from matching: "/A "
    // does not find "/Aacute ".
    const std::size_t at = text.find("/" + name + " ");
    if (at == std::string::npos) return {};
    const std::size_t length_at = at + name.size() + 2;
    // A glyph is stored as its name, a byte count, RD and then that many bytes. The count has to
    // be used to find the end, because the data is binary and may contain any byte, a blank or a
    // slash included.
    const std::size_t length = std::stoul(text.substr(length_at));
    const std::size_t data = text.find(" RD ", length_at) + 4;
    return text.substr(data, length);
}

TEST(NotdefCopy, Type1ProgramGainsACopyOfAGlyph) {
    for (const bool hex : {false, true}) {
        const auto program = build_type1(spec_with_notdef_box(hex));
        const auto out = type1_append_glyph_copy(program, ".notdef", "notdef.copy");
        ASSERT_TRUE(out) << hex;
        const auto parsed = parse_type1_program(out->program);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->widths.at("notdef.copy"), 500);
        EXPECT_EQ(parsed->widths.at(".notdef"), 500);
        EXPECT_EQ(parsed->widths.at("A"), 600);
        EXPECT_EQ(out->length1 + out->length2 + out->length3, static_cast<std::int64_t>(out->program.size()));
        // `stored_glyph` decrypts the binary form, so the comparison of stored bytes is left out
        // for the hexadecimal one. There the widths and lengths above are the check.
        if (!hex) {
            // The same charstring: it draws what the .notdef draws.
            const std::string copy = stored_glyph(*out, "notdef.copy");
            // A glyph that is not found comes back as an empty string. Without this check two
            // missing glyphs would count as equal.
            EXPECT_FALSE(copy.empty());
            EXPECT_EQ(copy, stored_glyph(*out, ".notdef"));
        }
        // Refused: the name is there already, no such source, the source
        // itself, PFB segments.
        EXPECT_FALSE(type1_append_glyph_copy(out->program, ".notdef", "notdef.copy"));
        EXPECT_FALSE(type1_append_glyph_copy(program, "Z", "notdef.copy"));
        EXPECT_FALSE(type1_append_glyph_copy(program, "A", "A"));
        std::vector<std::uint8_t> pfb = {0x80, 1};
        pfb.insert(pfb.end(), program.begin(), program.end());
        EXPECT_FALSE(type1_append_glyph_copy(pfb, ".notdef", "notdef.copy"));
    }
}

// A shown code whose Differences entry names .notdef draws the program's
// .notdef in the input: it is sent to a copy of that glyph, at its width,
// so the page draws what it drew and the text stays in place. The program
// shared with another descriptor changes in place, both /CharSets list the
// copy. A code that is not shown is repaired as before.
TEST(NotdefRefsType1, ShownNotdefDrawsACopyOfTheProgramsNotdef) {
    const auto program = latin1(build_type1(spec_with_notdef_box(false)));
    // The two names after 66 cover codes 66 and 67. The page shows ABA, so 66 is on the page and
    // 67 is not, and the two must be treated differently.
    auto d = type1_doc(program,
                       "/FirstChar 65 /LastChar 67 /Widths [600 500 500] /Encoding << /Differences [66 /.notdef "
                       "/.notdef] >>",
                       "BT /F1 1 Tf (ABA) Tj ET", "/CharSet (/A/space)");
    // `type1_doc` builds a fixed set of objects, so the second descriptor is parsed in a small
    // document of its own and its object is put into this one. It refers to the same program,
    // object 5.
    d.objects.insert_or_assign(
        ObjectId{8, 0},
        pdfa_fonts_test::doc_with({{8, "<< /Type /FontDescriptor /CharSet (/A/space) /FontFile 5 0 R >>"}})
            .objects.at(ObjectId{8, 0}));
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_notdef_glyph_refs(d, &warnings), 1u);
    EXPECT_TRUE(warnings.empty());
    const auto& font = pdfa_fonts_test::dict(d, 3);
    const auto map = get_simple_encoding_info(d, font).second;
    EXPECT_EQ(map.at(66), NOTDEF_COPY_NAME);
    // Nothing on the page depends on code 67, so it gets an ordinary glyph and neither .notdef nor
    // the copy.
    EXPECT_NE(map.at(67), ".notdef");
    EXPECT_NE(map.at(67), NOTDEF_COPY_NAME);
    // The copy is as wide as the .notdef was declared, 500. The width entry stays, and so the text
    // below needs no correcting number.
    EXPECT_EQ(*(**font.find("Widths")->as_array())[1].as_i64(), 500);
    EXPECT_EQ(shown_bytes(d, 11), "BT /F1 1 Tf (ABA) Tj ET");
    // Both descriptors still point to object 5. Adding a glyph takes nothing away from the other
    // reader, so no second stream is made, and the copy has to appear in both lists.
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 4).find("FontFile")->if_reference(), (ObjectId{5, 0}));
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 8).find("FontFile")->if_reference(), (ObjectId{5, 0}));
    EXPECT_EQ(pdfa_fonts_test::dict(d, 4).find("CharSet")->if_string()->bytes, "/A/space/uni0000");
    EXPECT_EQ(pdfa_fonts_test::dict(d, 8).find("CharSet")->if_string()->bytes, "/A/space/uni0000");
    const auto parsed = parse_type1_program(*read_embedded_font_data(d, {4, 0}));
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->widths.contains(NOTDEF_COPY_NAME));
    EXPECT_EQ(parsed->widths.find(NOTDEF_COPY_NAME)->second, 500);
    // Run again (an output converted again): nothing more is added.
    const auto stored = d.objects.at(ObjectId{5, 0}).if_stream()->content;
    fix_notdef_glyph_refs(d);
    EXPECT_EQ(d.objects.at(ObjectId{5, 0}).if_stream()->content, stored);

    // A glyph of that name that draws something else is no copy: the code
    // is repaired as before, the program left.
    auto spec = spec_with_notdef_box(false);
    // This glyph has the name and the width of the copy but draws nothing, while the real .notdef
    // draws the box. Comparing names or widths alone would take it for a copy.
    spec.charstrings.emplace_back(std::string(NOTDEF_COPY_NAME),
                                  Charstring().ns({0, 500}).op(ops::HSBW).op(ops::ENDCHAR));
    const auto taken = latin1(build_type1(spec));
    auto e = type1_doc(taken, "/FirstChar 65 /LastChar 66 /Widths [600 500] /Encoding << /Differences [66 /.notdef] >>",
                       "BT /F1 1 Tf (ABA) Tj ET");
    EXPECT_EQ(fix_notdef_glyph_refs(e), 1u);
    EXPECT_EQ(get_simple_encoding_info(e, pdfa_fonts_test::dict(e, 3)).second.at(66), "space");
    // The program is compared byte for byte, as an unchanged encoding result alone would not show
    // that a glyph had been added.
    EXPECT_EQ(latin1(*read_embedded_font_data(e, {4, 0})), taken);
}

// A composite (seac) glyph has no width in the reader's map but is a glyph
// of the program: its code keeps its name.
TEST(NotdefRefsType1, CompositeGlyphsAreGlyphs) {
    auto spec = spec_with({"A", "space", "acute"}, CUSTOM_ENCODING);
    // The last two operands of SEAC are the base and accent codes in StandardEncoding, 65 for A
    // and 194 for acute. Both parts are in the program, so the composite can be drawn.
    spec.charstrings.emplace_back(
        "Aacute", Charstring().ns({0, 600}).op(ops::HSBW).ns({0, 0, 0, 65, 194}).op2(ops::SEAC).op(ops::ENDCHAR));
    const auto program = latin1(build_type1(spec));
    // Makes sure the case is what it claims to be: if the reader did give Aacute a width, the test
    // below would pass without proving anything about composites.
    ASSERT_EQ(parse_type1_program(std::vector<std::uint8_t>(program.begin(), program.end()))->widths.count("Aacute"),
              0u);
    // The octal escape 301 in the text is 193, the code that the difference names.
    auto d = type1_doc(program, "/Encoding << /Differences [193 /Aacute] >>", "BT /F1 1 Tf (A\301) Tj ET");
    fix_notdef_glyph_refs(d);
    EXPECT_EQ(get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second.at(193), "Aacute");
}

// The encoding still names /space for code 32, the charstring is gone.
TEST(NotdefRefsType1, EncodingNamesASpaceTheCharStringsLack) {
    const std::string encoding =
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 32 /space put\n"
        "dup 65 /A put\nreadonly def\n";
    // The encoding gives an answer for code 32, but the charstrings decide whether a glyph is
    // there. A repair that trusted the encoding alone would find nothing to do here.
    const auto program = latin1(build_type1(spec_with({"A"}, encoding)));
    auto d = type1_doc(program, "/FirstChar 32 /LastChar 65", "BT /F1 1 Tf (A A) Tj ET");
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    EXPECT_EQ(parse_type1_program(*read_embedded_font_data(d, {4, 0}))->widths.count("space"), 1u);
    EXPECT_NE(shown_bytes(d, 11).find("(A A)"), std::string::npos);
}

// A program still in PFB segments cannot take the glyph: the text is
// redirected, with the warning, and only where F1 is the current font.
TEST(NotdefRefsType1, RedirectWhenNoBlankGlyphCanBeAdded) {
    // The program has zero and .notdef and nothing else, so zero is the only glyph to which the
    // blanks can be sent.
    const auto plain = build_type1(spec_with({"zero"}, "/Encoding 256 array\ndup 48 /zero put\nreadonly def\n"));
    std::vector<std::uint8_t> pfb = {0x80, 1};
    // The clear text ends after the word eexec, 5 letters, and the line end behind it, which makes
    // 6.
    const std::size_t clear = std::string(plain.begin(), plain.end()).find("eexec") + 6;
    // Writes a segment length as four bytes, lowest first: 256 becomes 00 01 00 00. The PFB form
    // has a marker byte 80, a type (1 text, 2 binary, 3 end) and, for the first two types, this
    // length.
    const auto put = [&](std::size_t n) {
        for (int i = 0; i < 4; ++i) pfb.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    };
    put(clear);
    pfb.insert(pfb.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(clear));
    pfb.insert(pfb.end(), {0x80, 2});
    put(plain.size() - clear);
    pfb.insert(pfb.end(), plain.begin() + static_cast<std::ptrdiff_t>(clear), plain.end());
    pfb.insert(pfb.end(), {0x80, 3});
    auto d = type1_doc(latin1(pfb), "/FirstChar 32 /LastChar 65",
                       "BT /F1 1 Tf (0 0) Tj q /F2 1 Tf Q (1 1) Tj ET BT /F2 1 Tf (2 2) Tj ET");
    std::vector<std::string> warnings;
    EXPECT_EQ(fix_notdef_glyph_refs(d, &warnings), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "font ABCDEF+T: spaces were redirected to glyph zero");
    const std::string text = shown_bytes(d, 11);
    // The blank between the zeros, code 32, was replaced by code 48, the digit that draws glyph
    // zero.
    EXPECT_NE(text.find("(000)"), std::string::npos) << text;
    EXPECT_NE(text.find("(1 1)"), std::string::npos) << text;  // shown with F2 after Q
    EXPECT_NE(text.find("(2 2)"), std::string::npos) << text;
    // The encoding is corrected as well, so code 32 no longer leads to .notdef even where no text
    // uses it.
    EXPECT_EQ(get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second.at(32), "zero");
}

TEST(NotdefRefsType1, ReplaceCollapsesTwoByteStringsOnlyWithEvidence) {
    const auto program = latin1(build_type1(spec_with({"A"}, CUSTOM_ENCODING)));
    // Range 0..255: the filler 00 can be a code, the string stays.
    auto d = type1_doc(program, "", "BT /F1 1 Tf <0041> Tj ET");
    EXPECT_EQ(replace_simple_font_code_refs(d, {3, 0}, 65), 0u);
    // Range 32..126: two bytes per code.
    auto e = type1_doc(program, "/FirstChar 32 /LastChar 126", "BT /F1 1 Tf <00410020> Tj ET");
    EXPECT_EQ(replace_simple_font_code_refs(e, {3, 0}, 65), 1u);
    EXPECT_NE(shown_bytes(e, 11).find("<4141>"), std::string::npos) << shown_bytes(e, 11);
}

// ---- CFF branch -----------------------------------------------------------------------

// Glyphs .notdef, A (sid 34) and space (sid 1), each with a width.
std::string cff_with_space(bool space) {
    // The A is 500 wide, written as in the bare CFF test above. The blank glyph is a lone endchar,
    // which draws nothing and states no width of its own.
    folivane_font_test::CffSpec s;
    s.charstrings = {folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().op(248).op(136).op(14)};
    s.charset = std::vector<std::uint8_t>{0, 0, 34};
    if (space) {
        s.charstrings.push_back(folivane_font_test::Charstring().op(14));
        // The charset grows along with the charstrings: one two-byte id per glyph, in the same
        // order. If one were added without the other, names and glyphs would no longer match.
        s.charset->insert(s.charset->end(), {0, 1});
    }
    return latin1(folivane_font_test::build_cff(s));
}

Document cff_doc(const std::string& font_extra, bool space = true, const std::string& descriptor_extra = "") {
    // There is no page, hence no shown text. What a repair does to these fonts follows from the
    // code range, the encoding and the /CharSet alone.
    return doc_with_pages(
        {}, {
                {3, "<< /Type /Font /Subtype /Type1 /BaseFont /C /FontDescriptor 4 0 R " + font_extra + " >>"},
                {4, "<< /Type /FontDescriptor /FontName /C /FontFile3 5 0 R " + descriptor_extra + " >>"},
                {5, "stream:/Subtype /Type1C|" + cff_with_space(space)},
            });
}

TEST(CffMissingSpace, SubsetWithoutSpaceGetsABlankOne) {
    // Code 32 is the first in the range, so 250 and not 500 is the width the new glyph must have.
    auto d = cff_doc("/FirstChar 32 /LastChar 33 /Widths [250 500] /Encoding /WinAnsiEncoding", false, "/CharSet (/A)");
    EXPECT_EQ(fix_cff_subset_missing_space(d), 1u);
    const auto& font = pdfa_fonts_test::dict(d, 3);
    const auto& encoding = *font.find("Encoding")->if_dict();
    EXPECT_EQ(*encoding.find("BaseEncoding")->if_name(), "WinAnsiEncoding");
    EXPECT_EQ(get_simple_encoding_info(d, font).second.at(32), "space");
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 4).find("CharSet")->as_str(), "/A/space");
    const auto& stream = *d.objects.at(ObjectId{5, 0}).if_stream();
    // The new program is stored with a filter, so it has to be decoded before it can be parsed.
    EXPECT_TRUE(stream.dict.has("Filter"));
    const auto program = d.decode_stream(stream, std::nullopt, false);
    const auto table = cff_parser::cff::Table::parse(*program);
    ASSERT_TRUE(table);
    const auto space = table->glyph_index_by_name("space");
    ASSERT_TRUE(space);
    EXPECT_EQ(table->glyph_width(*space), std::optional<std::uint16_t>(250));
    // Once it has a space, nothing more.
    EXPECT_EQ(fix_cff_subset_missing_space(d), 0u);
}

TEST(CffMissingSpace, WidthsAndSharedPrograms) {
    // /FirstChar 40: the width is /MissingWidth.
    auto missing = cff_doc("/FirstChar 40 /LastChar 40 /Widths [500]", false, "/MissingWidth 300");
    EXPECT_EQ(fix_cff_subset_missing_space(missing), 1u);
    const auto program = missing.decode_stream(*missing.objects.at(ObjectId{5, 0}).if_stream(), std::nullopt, false);
    const auto table = cff_parser::cff::Table::parse(*program);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_width(*table->glyph_index_by_name("space")), std::optional<std::uint16_t>(300));
    // A program with a space is left; so is one two fonts read with two widths.
    auto with_space = cff_doc("/FirstChar 32 /LastChar 32 /Widths [250]", true);
    EXPECT_EQ(fix_cff_subset_missing_space(with_space), 0u);
    auto shared = cff_doc("/FirstChar 32 /LastChar 32 /Widths [250]", false);
    // The second font uses the same descriptor and program but declares 278 for code 32 where the
    // first says 250. One glyph has one width and cannot agree with both, so the repair leaves the
    // program alone.
    shared.objects.insert_or_assign(
        ObjectId{6, 0}, pdfa_fonts_test::doc_with_pages(
                            {}, {{6,
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /C /FontDescriptor 4 0 R /FirstChar 32 "
                                  "/LastChar 32 /Widths [278] >>"}})
                            .objects.at(ObjectId{6, 0}));
    const auto before = shared.objects.at(ObjectId{5, 0}).if_stream()->content;
    EXPECT_EQ(fix_cff_subset_missing_space(shared), 0u);
    // The stored bytes are compared too, since a count of 0 by itself would not show that the
    // program is untouched.
    EXPECT_EQ(shared.objects.at(ObjectId{5, 0}).if_stream()->content, before);
}

TEST(NotdefRefsCff, BadDifferencesGetProgramNames) {
    auto d = cff_doc(
        "/FirstChar 65 /LastChar 66 /Widths [0 0] /Encoding << /BaseEncoding /WinAnsiEncoding "
        "/Differences [65 /.notdef /Bee] >>",
        true, "/CharSet (/A/Bee)");
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    const auto& font = pdfa_fonts_test::dict(d, 3);
    const auto map = get_simple_encoding_info(d, font).second;
    // Code 65 was .notdef. WinAnsiEncoding makes it the letter A, which the program has.
    EXPECT_EQ(map.at(65), "A");
    EXPECT_EQ(map.at(66), "Bee");  // listed in /CharSet: kept
    // The replaced code's width follows the program.
    EXPECT_EQ(*(*font.find("Widths")->if_array())[0].if_integer(), 500);
}

// A bare CFF program whose .notdef draws a box 700 wide, beside A (500) and
// space; `taken`: with a glyph uni0000 as well, blank and 700 wide.
std::string cff_with_drawn_notdef(bool taken = false) {
    using folivane_font_test::Charstring;
    // A move takes two operands, so the extra first one, 700, is the glyph's width. The pen goes
    // to (50, 0), then 500 right, 600 up and 500 left, which leaves a box 500 by 600.
    const auto box = [] {
        return Charstring().ns({700, 50, 0}).op(21).ns({500, 0}).op(6).ns({600}).op(7).ns({-500}).op(6).op(14);
    };
    folivane_font_test::CffSpec s;
    s.charstrings = {box(), Charstring().op(248).op(136).op(14), Charstring().op(14)};
    s.charset = std::vector<std::uint8_t>{0, 0, 34, 0, 1};
    if (taken) {
        // The string is the first one the font adds. CFF numbers the built-in strings 0 to 390, so
        // it gets 391, which is 1 * 256 + 135, or the bytes 01 87.
        s.strings = {std::string(NOTDEF_COPY_NAME)};
        s.charstrings.push_back(Charstring().ns({700}).op(14));
        s.charset->insert(s.charset->end(), {0x01, 0x87});  // string 391, the first of its own
    }
    return latin1(folivane_font_test::build_cff(s));
}

// A shown code whose /Differences name .notdef draws the program's .notdef:
// it gets a copy of that glyph under a second name (a new string and glyph
// of the CFF program), so the page draws what it drew at the width it had;
// an unshown one still takes a glyph the program has. The name follows how
// poppler reads the .notdef: no text while every name is in the glyph list.
TEST(NotdefRefsCff, ShownNotdefDrawsACopyOfTheProgramsNotdef) {
    // A case with a name in `code_65` expects a copy of the box under that name. A case without
    // one expects the ordinary repair, with code 65 sent to A and the program unchanged.
    struct Case {
        const char* what;
        const char* differences;
        const char* content;
        std::string program;
        std::optional<std::string> code_65;  // none: the old repair (A)
    };
    // The first two cases differ by one more entry, /uni021A at 67, and that alone changes the
    // name chosen for the copy. The third shows only B, so code 65 is not on the page. In the last
    // the name is taken by a blank glyph.
    const std::vector<Case> cases{
        {"listed names", "[65 /.notdef /A]", "BT /F1 1 Tf (AB) Tj ET", cff_with_drawn_notdef(),
         std::string(NOTDEF_COPY_NAME)},
        {"a name outside the list", "[65 /.notdef /A 67 /uni021A]", "BT /F1 1 Tf (AB) Tj ET", cff_with_drawn_notdef(),
         std::string(NOTDEF_COPY_NAME_UNLISTED)},
        {"not shown", "[65 /.notdef /A]", "BT /F1 1 Tf (B) Tj ET", cff_with_drawn_notdef(), std::nullopt},
        {"a glyph of that name draws otherwise", "[65 /.notdef /A]", "BT /F1 1 Tf (AB) Tj ET",
         cff_with_drawn_notdef(true), std::nullopt},
    };
    // Code 65 has the declared width 700, that of the box, and 66 draws A at 500. After a copy is
    // made both entries must still be right.
    for (const Case& c : cases) {
        auto d = doc_with_pages(
            {10},
            {
                {3, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /C /FontDescriptor 4 0 R /FirstChar 65 "
                                "/LastChar 66 /Widths [700 500] /Encoding << /BaseEncoding /WinAnsiEncoding "
                                "/Differences ") +
                        c.differences + " >> >>"},
                {4, "<< /Type /FontDescriptor /FontName /C /FontFile3 5 0 R /CharSet (/A/space) >>"},
                {5, "stream:/Subtype /Type1C|" + c.program},
                {10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 11 0 R >>"},
                {11, std::string("stream:|") + c.content},
            },
            "/Resources << /Font << /F1 3 0 R >> >>");
        EXPECT_EQ(fix_notdef_glyph_refs(d), 1u) << c.what;
        const auto& font = pdfa_fonts_test::dict(d, 3);
        const auto map = get_simple_encoding_info(d, font).second;
        const auto program = read_embedded_font_data(d, {4, 0});
        ASSERT_TRUE(program) << c.what;
        const auto table = cff_parser::cff::Table::parse(*program);
        ASSERT_TRUE(table) << c.what;
        if (!c.code_65) {
            EXPECT_EQ(map.at(65), "A") << c.what;
            EXPECT_EQ(latin1(*program), c.program) << c.what;
            continue;
        }
        EXPECT_EQ(map.at(65), *c.code_65) << c.what;
        EXPECT_EQ(shown_bytes(d, 11), c.content) << c.what;
        EXPECT_EQ(*(**font.find("Widths")->as_array())[0].as_i64(), 700) << c.what;
        EXPECT_EQ(pdfa_fonts_test::dict(d, 4).find("CharSet")->if_string()->bytes, "/A/space/" + *c.code_65) << c.what;
        const auto copy = table->glyph_index_by_name(*c.code_65);
        ASSERT_TRUE(copy) << c.what;
        // Collects the drawing operations of a glyph as a list, so two glyphs can be compared by
        // what they draw whatever their names are.
        const auto outline = [&](std::uint16_t g) {
            pdf_manip::cff_append::retain_charstrings_detail::Outline o;
            table->outline(cff_parser::GlyphId{g}, o);
            return o.words;
        };
        // Three glyphs and one copy. It was added at the end, so the glyphs before it keep their
        // numbers and glyph 1 is still A, as checked below.
        EXPECT_EQ(table->glyph_count, 4u) << c.what;
        // The box must have been recorded at all, or two empty outlines would pass as equal on the
        // next line.
        EXPECT_FALSE(outline(0).empty()) << c.what;
        EXPECT_EQ(outline(copy->value), outline(0)) << c.what;
        EXPECT_EQ(table->glyph_width_f64(*copy), table->glyph_width_f64(cff_parser::GlyphId{0})) << c.what;
        EXPECT_EQ(table->glyph_name(cff_parser::GlyphId{1}), "A") << c.what;
        // Run again (an output converted again): the program stays.
        fix_notdef_glyph_refs(d);
        EXPECT_EQ(*read_embedded_font_data(d, {4, 0}), *program) << c.what;
    }
}

TEST(NotdefRefsCff, RangeCodesWithoutGlyphsBecomeSpaces) {
    auto d = cff_doc("/FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding");
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    const auto map = get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second;
    // Codes 32 and 65 reach their glyphs through the base encoding and need no entry. The range 32
    // to 126 has 95 codes, and the other 93 each get one.
    EXPECT_FALSE(map.contains(32));
    EXPECT_FALSE(map.contains(65));
    EXPECT_EQ(map.size(), 126u - 32u - 1u);
    EXPECT_EQ(map.at(66), "space");
}

// A font naming no base encoding reads codes below 32 through the
// program's own encoding (TeX's ligatures): they stay. A name standing for
// a character the program lacks gets a space, not the base encoding's glyph
// of its code (StandardEncoding's 173 is guilsinglright).
TEST(NotdefRefsCff, OwnEncodingBelow32AndNamesOfCharacters) {
    folivane_font_test::CffSpec s;
    s.charstrings = {folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().op(248).op(136).op(14),
                     folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().op(14)};
    // Glyphs A (34), space (1), guilsinglright (sid 112); code 12 draws A.
    s.charset = std::vector<std::uint8_t>{0, 0, 34, 0, 1, 0, 112};
    // Encoding format 0 with one entry: glyph 1, which is A, is drawn by code 12.
    s.encoding = std::vector<std::uint8_t>{0, 1, 12};
    auto d = doc_with_pages(
        {}, {
                {3,
                 "<< /Type /Font /Subtype /Type1 /BaseFont /C /FirstChar 10 /LastChar 173 /FontDescriptor 4 0 R "
                 "/Encoding << /Differences [173 /sfthyphen] >> >>"},
                {4, "<< /Type /FontDescriptor /FontName /C /FontFile3 5 0 R >>"},
                {5, "stream:/Subtype /Type1C|" + latin1(folivane_font_test::build_cff(s))},
            });
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    const auto map = get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second;
    // Code 12 keeps its glyph, now named in the Differences as well, so that
    // no reader's idea of the implicit base changes it.
    EXPECT_EQ(map.at(12), "A");
    // Code 11 is inside the range, but neither the program's encoding nor a difference gives it a
    // glyph.
    EXPECT_EQ(map.at(11), "space");
    EXPECT_EQ(map.at(173), "space");
    // A base encoding written here would replace the program's own one, on which code 12 depends.
    EXPECT_FALSE(pdfa_fonts_test::dict(d, 3).find("Encoding")->if_dict()->has("BaseEncoding"));
}

TEST(NotdefRefsCff, MissingSpaceGetsABlankGlyphFirst) {
    // The order of the two repairs matters. The blank glyph has to be in the program before the
    // other codes are looked at, so that code 33 can be sent to it.
    auto d = cff_doc("/FirstChar 32 /LastChar 65 /Widths [250] /Encoding /WinAnsiEncoding", false);
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    // The table reads from the program's bytes: they must outlive it.
    const auto program_bytes = read_embedded_font_data(d, {4, 0});
    ASSERT_TRUE(program_bytes);
    const auto table = cff_parser::cff::Table::parse(*program_bytes);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->glyph_index_by_name("space"));
    const auto map = get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second;
    EXPECT_EQ(map.at(32), "space");
    EXPECT_EQ(map.at(33), "space");  // not the smallest name of the set ("A")
}

TEST(NotdefRefsSelection, SymbolicAndUnembeddedFontsAreNotTouched) {
    // Font 3 has /Flags 4, which marks it symbolic, and its file is no font at all. Font 6 has a
    // range but no embedded program. Font 7 has a program, but an inline descriptor and neither
    // range nor encoding. The count of 0 covers all three.
    auto d = doc_with_pages(
        {}, {
                {3, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Symbol /FontDescriptor 4 0 R >>"},
                {4, "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >>"},
                {5, "stream:|not a face"},
                {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 33 >>"},
                {7, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /FontFile3 8 0 R >> >>"},
                {8, "stream:/Subtype /Type1C|" + cff_with_space(true)},
            });
    EXPECT_EQ(fix_notdef_glyph_refs(d), 0u);
}

TEST(NotdefRefsTrueType, CodesAndDifferencesReachGlyphs) {
    const char* path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    std::ifstream in(path, std::ios::binary);
    // The test needs a real TrueType file and is skipped, not failed, on a system without it.
    if (!in) GTEST_SKIP() << path << " is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), {});
    // The string 1e 41 ad shows the codes 30, 65 and 173. The range runs from 30 to 174, so 31
    // lies inside it without being shown, which the last check relies on.
    auto d = doc_with_pages(
        {10},
        {
            {3,
             "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 30 /LastChar 174 "
             "/FontDescriptor 4 0 R /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /g17 173 /uni00AD] "
             ">> >>"},
            {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
            {5, "stream:|" + program},
            {10,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources << /Font << /F 3 0 R >> >> "
             "/Contents 11 0 R >>"},
            {11, std::string("stream:|BT /F 1 Tf <1e41ad> Tj ET")},
        });
    EXPECT_EQ(fix_notdef_glyph_refs(d), 1u);
    const auto map = get_simple_encoding_info(d, pdfa_fonts_test::dict(d, 3)).second;
    EXPECT_EQ(map.at(65), "A");         // g17 names no glyph: the code's own
    EXPECT_EQ(map.at(173), "uni00AD");  // the hyphen draws it
    EXPECT_EQ(map.at(30), "space");     // a used control code
    EXPECT_FALSE(map.contains(31));     // not used
}

}  // namespace notdef_test
}  // namespace
