/*
 * Checks that the widths a PDF font declares (/Widths, /MissingWidth, /DW and /W) and the advances
 * in its font program are brought into agreement, in either direction. Tests build a small
 * document from object texts with doc_with, call a width function that edits it in place, and read
 * the entries back by object number; the fitting of a CFF program is instead checked on the
 * program it returns. Font data comes from build_cff, a TableFace filled by hand, a generated
 * TrueType file or the installed Liberation Sans, and a test whose outside tool or file is absent
 * is skipped. Several tests repeat a call on the same document to show that a second pass finds
 * nothing to change, so the order of those calls matters.
 */
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "../helpers.hpp"
#include "cff_parser/std_strings.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "table_face.hpp"

// Named, not anonymous: the test batches share one translation unit.
namespace widths_after_embedding_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::TableFace;

// Tests that read this file check that it exists first and skip otherwise, since the expected
// numbers hold for this typeface alone.
constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Reads the font in binary mode into a string that may hold zero bytes. A file that can't be
// opened gives an empty string and no error, so callers test for the file beforehand.
std::string liberation() {
    std::ifstream in(LIBERATION, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins the entries with single spaces so that a whole array compares as one string. An entry that
// isn't an integer, such as a Real or a nested array, becomes "?", and a null pointer or a value
// of another type gives "none", which an empty array does not: that gives an empty string.
std::string widths_text(const folivane_objkit::object::Object* value) {
    if (value == nullptr || !value->is_array()) return "none";
    std::string out;
    for (const Object& o : **value->as_array()) {
        if (!out.empty()) out += ' ';
        out += o.is_integer() ? std::to_string(*o.as_i64()) : "?";
    }
    return out;
}

// Looks at the entry as it stands in the font dictionary and follows no reference: /Widths given
// as "13 0 R" must be read through object 13 instead.
std::string widths_of(const folivane_objkit::document::Document& d, std::uint32_t font) {
    return widths_text(dict(d, font).find("Widths"));
}

// The result is dereferenced unchecked, so the name must be one of the CFF standard strings.
std::uint16_t sid(std::string_view name) { return *cff_parser::std_strings::standard_sid(name); }

// .notdef 250, A 600, B 700 under the standard encoding (codes 65, 66), FontMatrix `matrix`.
Bytes ab_program(const char* matrix = nullptr) {
    CffSpec s;
    // In each charstring the number before operator 14 (endchar) is the glyph's width. With no
    // nominal width set here, 600 is meant as the full advance of A. The order fixes the glyph
    // ids: 0 is .notdef, 1 is A, 2 is B.
    s.charstrings = {Charstring().n(250).op(14), Charstring().n(600).op(14), Charstring().n(700).op(14)};
    // Charset format 0: a zero byte, then one big-endian two-byte string id for each glyph after
    // .notdef, which is implied and must not be listed.
    s.charset = Bytes{0, static_cast<std::uint8_t>(sid("A") >> 8), static_cast<std::uint8_t>(sid("A")),
                      static_cast<std::uint8_t>(sid("B") >> 8), static_cast<std::uint8_t>(sid("B"))};
    if (matrix != nullptr) {
        // A CFF DICT puts operands before their operator, so the six matrix numbers go first and
        // FontMatrix (12 7) follows. Only the two scale entries carry the given value; without a
        // matrix the CFF default of 0.001 applies.
        for (const char* v : {matrix, "0", "0", matrix, "0", "0"}) {
            folivane_font_test::append(s.top_extra, folivane_font_test::dict_real(v));
        }
        folivane_font_test::append(s.top_extra, folivane_font_test::dict_op(1207));
    }
    return build_cff(s);
}

// Builds the object text for a /FontFile3 stream: extra dictionary entries up to the bar, the
// program's bytes after it. Copying by iterators keeps zero bytes, where a C string would end at
// the first one.
std::string stream_of(const Bytes& b) { return "stream:/Subtype /Type1C|" + std::string(b.begin(), b.end()); }

TEST(PdfaWidthsAfterEmbedding, UpdateSimpleWidthsFromAFace) {
    TableFace face;
    // Indexed by glyph id, so valid ids are 0 to 3. An id beyond that has no advance, and the
    // cases below expect width 0 for it.
    face.advances = {750, 278, 600, 0};
    face.own_unicode = {{U'A', 2}};
    face.post = {{"emptyglyph", 3}};
    face.post.emplace("noadvance", 9);  // past the advances: none
    // 0xF041 is 0xF000 plus code 65. It leads to glyph 1 (278) while the Unicode route for A leads
    // to glyph 2 (600), so the width shows which route was taken.
    face.add_cmap(3, 0, {{0xF041, 1}});
    struct Case {
        const char* what;
        std::string font;
        bool glyf;
        std::string widths;
    };
    // In the first case codes 64 and 66 have no mapped glyph and are taken as glyph ids 64 and 66.
    // Both lie past the four advances and give 0, while code 65 finds A at glyph 2 and gives 600.
    const std::vector<Case> cases = {
        {"by the base encoding; an unknown code is a glyph id with glyf", "/FirstChar 64 /LastChar 66", true,
         "0 600 0"},
        {"no glyf: an unknown code gives 0", "/FirstChar 65 /LastChar 66", false, "600 0"},
        {"a Differences name found in post but without advance gives 0, the base is not tried",
         "/FirstChar 65 /LastChar 65 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /noadvance] >>", true,
         "0"},
        {"a symbol font goes through (3,0)", "/FirstChar 65 /LastChar 65 /FontDescriptor 6 0 R", true, "278"},
        {"first above last writes nothing", "/FirstChar 66 /LastChar 65", true, "none"},
    };
    for (const auto& c : cases) {
        // The symbolic descriptor (Flags 4) is in every document, but it counts only for the case
        // whose font refers to object 6.
        auto doc = doc_with({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /F " + c.font + " >>"},
                             {6, "<< /Type /FontDescriptor /Flags 4 >>"}});
        update_simple_widths(doc, {5, 0}, face, c.glyf, 1.0);
        EXPECT_EQ(widths_of(doc, 5), c.widths) << c.what;
    }
    // Without /FirstChar and /LastChar: 256 widths for codes 0 to 255.
    auto full = doc_with({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /F >>"}});
    update_simple_widths(full, {5, 0}, face, true, 1.0);
    EXPECT_EQ((*dict(full, 5).find("Widths")->as_array())->size(), 256u);
    EXPECT_EQ(*dict(full, 5).find("LastChar")->as_i64(), 255);
}

TEST(PdfaWidthsAfterEmbedding, SymbolCffWidthsAndMissingWidth) {
    // An OpenType wrapper holding only a CFF table; the hmtx advances come from the face.
    const Bytes cff = ab_program();
    // The 12-byte header and the start of the single table record: tag and checksum, 20 bytes so
    // far. Offset and length are appended below.
    std::string otf = {'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 0, 'C', 'F', 'F', ' ', 0, 0, 0, 0};
    // Appends four bytes, most significant first, as OpenType requires. The cast to char keeps the
    // low eight bits of each shifted value.
    const auto u32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) otf.push_back(static_cast<char>(v >> s));
    };
    // The table starts right after the 12-byte header and the one 16-byte record: 12 + 16 = 28.
    u32(28);
    u32(static_cast<std::uint32_t>(cff.size()));
    otf.append(cff.begin(), cff.end());
    // The span only refers to the string's storage, so the string must be complete before this and
    // stay unchanged while the span is used.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(otf.data()), otf.size());
    TableFace face;
    // Chosen to differ from the charstring widths 250, 600 and 700, so that the result tells which
    // source was read. Code 64 has no glyph in the program and takes glyph 0 (500); A and B are
    // glyphs 1 and 2.
    face.advances = {500, 510, 520};
    auto doc = doc_with({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FirstChar 64 /LastChar 66 >>"},
                         {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FirstChar 40 /LastChar 30 >>"}});
    update_simple_widths_cff_symbolic(doc, "Symbol", {5, 0}, bytes, face, 1.0);
    EXPECT_EQ(widths_of(doc, 5), "500 510 520");  // hmtx advances, not the charstring widths
    update_simple_widths_cff_symbolic(doc, "Symbol", {6, 0}, bytes, face, 1.0);
    EXPECT_EQ(widths_of(doc, 6), "none");
    // No CFF table: every code takes glyph 0's advance.
    update_simple_widths_cff_symbolic(doc, "Symbol", {5, 0}, bytes.first(20), face, 1.0);
    EXPECT_EQ(widths_of(doc, 5), "500 500 500");

    struct Case {
        const char* old;
        const char* kept;
    };
    // Glyph 0 is 500 wide. 500.7 lies less than a unit above it and stays, 501 is a full unit off
    // and is replaced, and a missing entry is added.
    for (const Case c : {Case{"/MissingWidth 500.7", "500.7"}, Case{"/MissingWidth 501", "500"}, Case{"", "500"}}) {
        auto d = doc_with({{6, std::string("<< /Type /FontDescriptor ") + c.old + " >>"}});
        sync_simple_truetype_missing_width(d, {6, 0}, face, 1.0);
        const Object* mw = dict(d, 6).find("MissingWidth");
        ASSERT_NE(mw, nullptr);
        // Only the first case declares a Real, so a Real found here stands for the entry left in
        // place; a replaced or added value is an integer.
        EXPECT_EQ(mw->is_real() ? "500.7" : std::to_string(*mw->as_i64()), c.kept) << c.old;
    }
}

TEST(PdfaWidthsAfterEmbedding, SimpleFontsSyncedFromTheirPrograms) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // Liberation Sans: space and exclam 278, quotedbl 355, .notdef 750.
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 34 "
                          "/Widths [500 600] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"},
                         {6, "<< /Type /FontDescriptor /MissingWidth 750.2 /FontFile2 7 0 R >>"},
                         {7, "stream:|" + liberation()},
                         {8,
                          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 40 /LastChar 30 "
                          "/Widths [9] /FontDescriptor 9 0 R >>"},
                         {9, "<< /Type /FontDescriptor /MissingWidth 9 /FontFile2 7 0 R >>"},
                         // A bare CFF program with FontMatrix 0.0005: 2000 units per em, A 300 in text space.
                         {10,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /AB /FirstChar 65 /LastChar 256 /Widths 13 0 R "
                          "/FontDescriptor 11 0 R >>"},
                         {11, "<< /Type /FontDescriptor /FontFile3 12 0 R >>"},
                         {12, stream_of(ab_program("0.0005"))},
                         {13, "[1]"}});
    // Counts the changed fonts: 5 and 10. Font 8 has an embedded program too, but its empty code
    // range keeps it out.
    EXPECT_EQ(sync_widths_from_embedded_fonts(doc), 2u);
    // Three codes but only two declared widths: the array is replaced in value and also brought to
    // its full length.
    EXPECT_EQ(widths_of(doc, 5), "278 278 355");
    EXPECT_EQ(*dict(doc, 6).find("MissingWidth")->as_float(), 750.2);  // truncates to 750: kept
    // LastChar below FirstChar: the font is left as it was.
    EXPECT_EQ(widths_of(doc, 8), "9");
    EXPECT_EQ(*dict(doc, 9).find("MissingWidth")->as_i64(), 9);
    // The CFF route writes through the reference; code 256 keeps its (missing) declared value, 0.
    EXPECT_TRUE(dict(doc, 10).find("Widths")->is_reference());
    // The font dictionary must keep "13 0 R", so the new array is read from object 13, which began
    // as [1].
    const std::string cff_widths = widths_text(doc.get_object({13, 0}).value());
    // With FontMatrix 0.0005, A is 600 * 0.0005 * 1000 = 300 and B is 350. The space after 350 and
    // the one before the final 0 make sure whole entries match, not parts of longer numbers.
    EXPECT_TRUE(cff_widths.starts_with("300 350 ")) << cff_widths;
    EXPECT_TRUE(cff_widths.ends_with(" 0")) << cff_widths;
    // The descriptor had no /MissingWidth. The value added is that of .notdef, scaled by the same
    // matrix: 250 * 0.0005 * 1000 = 125.
    EXPECT_EQ(*dict(doc, 11).find("MissingWidth")->as_i64(), 125);
    EXPECT_EQ(sync_widths_from_embedded_fonts(doc), 0u);  // in agreement now
}

TEST(PdfaWidthsAfterEmbedding, DeclaredWidthsWithinAUnitOfTheProgramStay) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    // Liberation Sans at 2048 units: space and exclam 277.83, quotedbl 354.98.
    struct Case {
        const char* declared;
        const char* after;
        bool counted;
    };
    // Each entry is judged on its own. In the third row 277 is 0.83 below the program's 277.83 and
    // stays, while 276 is 1.83 below and becomes 278; 353 is 1.98 below 354.98 and becomes 355. A
    // font is counted as soon as one entry changes.
    for (const Case c : {Case{"[277 278 354]", "277 278 354", false},          // the fraction cut, or rounded
                         Case{"[277.9 277.5 355]", "277.9 277.5 355", false},  // Reals kept as written
                         Case{"[277 276 353]", "277 278 355", true},           // a unit or more off: the program's
                         Case{"[277 278]", "277 278 355", true}}) {            // a missing entry: the program's
        // /MissingWidth already equals the .notdef advance of 750, so whether the font is counted
        // depends on its /Widths alone.
        auto doc = doc_with({{5, std::string("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans "
                                             "/FirstChar 32 /LastChar 34 /Widths ") +
                                     c.declared + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"},
                             {6, "<< /Type /FontDescriptor /MissingWidth 750 /FontFile2 7 0 R >>"},
                             {7, "stream:|" + liberation()}});
        EXPECT_EQ(sync_widths_from_embedded_fonts(doc), c.counted ? 1u : 0u) << c.declared;
        std::string after;
        // widths_text would show each Real as "?", so the values are printed here. fmt writes the
        // shortest text that reads back as the same double, which turns 277.9 into "277.9" again.
        for (const Object& o : **dict(doc, 5).find("Widths")->as_array()) {
            if (!after.empty()) after += ' ';
            after += o.is_integer() ? std::to_string(*o.as_i64()) : fmt::format("{}", *o.as_float());
        }
        EXPECT_EQ(after, c.after) << c.declared;
    }
    // The CFF route keeps such an entry too: A is 600 exactly, B 700.
    auto doc = doc_with({{10,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /AB /FirstChar 65 /LastChar 66 /Widths [599.4 "
                          "698] /FontDescriptor 11 0 R >>"},
                         {11, "<< /Type /FontDescriptor /FontFile3 12 0 R >>"},
                         {12, stream_of(ab_program())}});
    // 599.4 is 0.6 from 600 and stays a Real; 698 is two units from 700 and is replaced by the
    // integer. The one replaced entry is enough to count the font.
    EXPECT_EQ(sync_widths_from_embedded_fonts(doc), 1u);
    const Array& cff = **dict(doc, 10).find("Widths")->as_array();
    ASSERT_EQ(cff.size(), 2u);
    EXPECT_EQ(*cff[0].as_float(), 599.4);
    EXPECT_EQ(*cff[1].as_i64(), 700);
}

// A symbolic font without an encoding draws through the program's (3,0)
// subtable and .notdef where it misses, as viewers and the later width steps
// read it; the sync measures the same glyphs, and keeps the producer's
// widths cut to whole units.
TEST(PdfaWidthsAfterEmbedding, SymbolicFontMeasuredThroughItsSymbolSubtable) {
    constexpr const char* PYTHON = "/usr/bin/python3";
    // Importing the module is the test for it: a missing interpreter and a missing library both
    // give a nonzero status, and both lead to a skip.
    if (manip_test::run_tool(fmt::format("{} -c 'import fontTools.fontBuilder'", PYTHON)).status != 0)
        GTEST_SKIP() << "no python3-fonttools";
    manip_test::TempDir dir("sync-symbol");
    const auto path = dir.path() / "symbol.ttf";
    // 2048 units: .notdef 364.26, A 634.77, B 683.59; B is in no subtable.
    const std::string script =
        "import sys\n"
        "from fontTools.fontBuilder import FontBuilder\n"
        "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
        "from fontTools.ttLib.tables._c_m_a_p import cmap_format_4\n"
        "names = ['.notdef', 'A', 'B']\n"
        "fb = FontBuilder(2048, isTTF=True)\n"
        "fb.setupGlyphOrder(names)\n"
        "fb.setupCharacterMap({})\n"
        "def box():\n"
        "    p = TTGlyphPen(None); p.moveTo((0, 0)); p.lineTo((0, 500)); p.lineTo((500, 0)); p.closePath()\n"
        "    return p.glyph()\n"
        "fb.setupGlyf({n: box() for n in names})\n"
        "fb.setupHorizontalMetrics({'.notdef': (746, 0), 'A': (1300, 0), 'B': (1400, 0)})\n"
        "fb.setupHorizontalHeader(ascent=1600, descent=-400)\n"
        "fb.setupNameTable({'familyName': 'Sym', 'styleName': 'Regular'})\n"
        "fb.setupOS2(); fb.setupPost()\n"
        "sub = cmap_format_4(4); sub.platformID = 3; sub.platEncID = 0; sub.language = 0\n"
        "sub.cmap = {0xF041: 'A'}\n"
        "fb.font['cmap'].tables = [sub]\n"
        "fb.save(sys.argv[1])\n";
    // The script replaces the builder's cmap with a single (3,0) subtable that maps only 0xF041 to
    // A, so codes 64 and 66 find no glyph.
    manip_test::write_file(dir.path() / "make.py", script);
    const auto made = manip_test::run_tool(
        fmt::format("{} {} {}", PYTHON, manip_test::quoted(dir.path() / "make.py"), manip_test::quoted(path)));
    // The import worked above, so a failure here is an error in making the font and fails the test
    // instead of skipping it.
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string program = manip_test::read_file(path);
    struct Case {
        const char* declared;
        const char* after;
        bool counted;
    };
    // In the second row 684 would suit B's own 683.59, yet code 66 isn't mapped and draws .notdef,
    // so 364.26 is measured and 364 written. The declared 635 is 0.23 from A's 634.77 and stays.
    for (const Case c : {Case{"[364 634 364]", "364 634 364", false},  // as drawn: kept
                         Case{"[0 635 684]", "364 635 364", true}}) {  // code 64 and B draw .notdef
        auto doc = doc_with({{5, std::string("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sym /FirstChar 64 "
                                             "/LastChar 66 /Widths ") +
                                     c.declared + " /FontDescriptor 6 0 R >>"},
                             {6, "<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>"},
                             {7, "stream:|" + program}});
        EXPECT_EQ(sync_widths_from_embedded_fonts(doc), c.counted ? 1u : 0u) << c.declared;
        EXPECT_EQ(widths_of(doc, 5), c.after) << c.declared;
    }
}

TEST(PdfaWidthsAfterEmbedding, CidFontsSyncedFromTheirPrograms) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string program = liberation();
    // Fonts 5, 8 and 9 share one descriptor and so one program; they differ in /CIDToGIDMap, which
    // decides whether glyphs can be found for their CIDs. A map stream holds two bytes per CID, so
    // the single byte in object 10 makes no entry.
    auto doc = doc_with({{4, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R] >>"},
                         {5,
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDToGIDMap /Identity "
                          "/FontDescriptor 6 0 R /DW 556 /W [36 [667]] >>"},
                         {6, "<< /Type /FontDescriptor /FontFile2 7 0 R >>"},
                         {7, "stream:|" + program},
                         {8, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Foo /FontDescriptor 6 0 R /DW 1 >>"},
                         {9, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap 10 0 R /FontDescriptor 6 0 R >>"},
                         {10, "stream:|x"}});
    // Font 5 is met through its parent and as itself: synchronised once.
    EXPECT_EQ(sync_widths_from_embedded_fonts(doc), 1u);
    // CID 3 had no entry in /W and so stood at the /DW of 556, against 278 in the program. CID 36
    // was right from the start and must still be 667 after the rewrite.
    EXPECT_TRUE(check_cid_widths_match(doc, {5, 0}, std::vector<CidWidth>{{3, 278}, {36, 667}}));
    EXPECT_FALSE(sync_cid_widths_from_truetype_embedded_font(doc, {5, 0}, {6, 0}, nullptr));  // right now
    EXPECT_EQ(*dict(doc, 8).find("DW")->as_i64(), 1);  // another name: nothing written
    EXPECT_EQ(dict(doc, 9).find("DW"), nullptr);       // a one-byte map lists nothing
}

TEST(PdfaWidthsAfterEmbedding, CidCffWidthsSynchronised) {
    // A CFF program: widths rebuilt (changed), then the same values again (not changed).
    CffSpec s;
    // Glyph 0 is 1000 wide and glyph 1 is 500. The declared /DW of 7 matches neither, so the first
    // call must change the font.
    s.charstrings = {Charstring().n(1000).op(14), Charstring().n(500).op(14)};
    const Bytes program = build_cff(s);
    auto cff = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 6 0 R /DW 7 >>"},
                         {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                         {7, "stream:/Subtype /CIDFontType0C|" + std::string(program.begin(), program.end())}});
    EXPECT_TRUE(sync_cid_widths_from_cff_embedded_font(cff, {5, 0}, {6, 0}));
    EXPECT_EQ(*dict(cff, 5).find("DW")->as_i64(), 1000);
    // The return value tells whether anything changed, not whether the program could be read: the
    // same rebuilt values give false.
    EXPECT_FALSE(sync_cid_widths_from_cff_embedded_font(cff, {5, 0}, {6, 0}));
}

TEST(PdfaWidthsAfterEmbedding, CidCffWidthsUnderAnIdentityFontDictMatrix) {
    // ghostscript's CID-keyed programs: Font DICT matrix identity, top 0.001. CIDs 5 and 6 are 700 and 500 wide.
    CffSpec s;
    s.cid = true;
    s.charstrings = {Charstring().n(1000).op(14), Charstring().n(700).op(14), Charstring().n(500).op(14)};
    // Charset format 0 again, but in a CID-keyed program the two-byte values are CIDs: glyph 1 is
    // CID 5 and glyph 2 is CID 6.
    s.charset = Bytes{0, 0, 5, 0, 6};
    folivane_font_test::FontDictSpec fd;
    // The Font DICT matrix works together with the top one: 700 * 1 * 0.001 * 1000 = 700. Taken
    // alone in place of the top matrix, the identity would give 700000.
    for (const char* v : {"1", "0", "0", "1", "0", "0"})
        folivane_font_test::append(fd.extra, folivane_font_test::dict_real(v));
    folivane_font_test::append(fd.extra, folivane_font_test::dict_op(1207));
    s.font_dicts = {fd};
    // FDSelect format 0: the format byte, then one Font DICT index for each of the three glyphs,
    // all pointing to the single entry.
    s.fd_select = Bytes{0, 0, 0, 0};
    const Bytes program = build_cff(s);
    auto doc = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 6 0 R >>"},
                         {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                         {7, "stream:/Subtype /CIDFontType0C|" + std::string(program.begin(), program.end())}});
    EXPECT_TRUE(sync_cid_widths_from_cff_embedded_font(doc, {5, 0}, {6, 0}));
    // 1000 is also what PDF assumes when /DW is absent, but the entry is expected to be written
    // out.
    EXPECT_EQ(*dict(doc, 5).find("DW")->as_i64(), 1000);
    // /W is keyed by CID, not by glyph id, so it starts at 5 and not at 1. The nested array of
    // widths shows as "?" and is read on its own in the next check.
    EXPECT_EQ(widths_text(dict(doc, 5).find("W")), "5 ?");  // 5 [700 500]
    EXPECT_EQ(widths_text(&(**dict(doc, 5).find("W")->as_array())[1]), "700 500");
}

// The opposite direction: the dictionary stays as it is and a new program takes over its widths.
// No result is returned when no glyph can be given a declared width.
TEST(PdfaWidthsAfterEmbedding, CffProgramFittedToDeclaredWidths) {
    const Bytes program = ab_program();
    struct Case {
        const char* what;
        std::string font;
        std::vector<std::pair<std::uint16_t, double>> expect;  // empty: no program
    };
    // Glyph 1 is A (600) and glyph 2 is B (700). Where Differences sends code 66 to A, codes 65
    // and 66 both set glyph 1: 480 and 480.04 agree closely enough, 480 and 520 do not. B then has
    // no code and keeps 700.
    const std::vector<Case> cases = {
        {"negative and string entries are skipped", "/FirstChar 64 /Widths [250 -1 (x) 500]", {}},
        {"by the standard encoding", "/FirstChar 65 /Widths [480 -1]", {{1, 480}, {2, 700}}},
        {"two codes within the tolerance: the later width",
         "/FirstChar 65 /Widths [480 480.04] /Encoding << /Differences [66 /A] >>",
         {{1, 480.04}, {2, 700}}},
        {"two codes in conflict: the glyph is left out, nothing remains",
         "/FirstChar 65 /Widths [480 520] /Encoding << /Differences [66 /A] >>",
         {}},
        // A declared 0 is a code never shown: its glyph keeps 600.
        {"WinAnsiEncoding by name", "/FirstChar 65 /Widths [0 710] /Encoding /WinAnsiEncoding", {{1, 600}, {2, 710}}},
        {"a symbol font without an encoding", "/FirstChar 65 /Widths [480 520] /FontDescriptor 6 0 R", {}},
        {"a symbol font with Differences",
         "/FirstChar 65 /Widths [480] /FontDescriptor 6 0 R /Encoding << /Differences [65 /B] >>",
         {{1, 600}, {2, 480}}},
    };
    for (const auto& c : cases) {
        auto doc = doc_with(
            {{5, "<< /Type /Font /Subtype /Type1 " + c.font + " >>"}, {6, "<< /Type /FontDescriptor /Flags 4 >>"}});
        const auto out = fit_cff_to_declared_widths(doc, {5, 0}, program);
        if (c.expect.empty()) {
            EXPECT_FALSE(out) << c.what;
            continue;
        }
        ASSERT_TRUE(out) << c.what;
        // The returned bytes are parsed again, so the widths are measured in the finished program.
        const auto fitted = cff_parser::cff::Table::parse(*out);
        ASSERT_TRUE(fitted) << c.what;
        for (const auto& [g, w] : c.expect) {
            EXPECT_NEAR(*fitted->glyph_width_f64(cff_parser::GlyphId{g}), w, 0.05) << c.what << " glyph " << g;
        }
    }
    // This dictionary would fit A to 480 with the intact program, so the refusals below come from
    // the program bytes alone.
    auto doc = doc_with({{5, "<< /Type /Font /Subtype /Type1 /FirstChar 65 /Widths [480] >>"}});
    Bytes wrong_version = program;
    // Byte 1 of the CFF header is the minor version. A single byte, as in the last check, is too
    // short to hold a header.
    wrong_version[1] = 1;
    EXPECT_FALSE(fit_cff_to_declared_widths(doc, {5, 0}, wrong_version));
    EXPECT_FALSE(fit_cff_to_declared_widths(doc, {5, 0}, Bytes{1}));
}

TEST(PdfaWidthsAfterEmbedding, UnicodeCmapMapReplacesIdentityOnlyWhenTextKeepsItsGlyphs) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    CMapFiles files;
    // Loaded first to see whether the CMap file is available, so that its absence skips the test
    // instead of failing it.
    const auto ranges = load_predefined_unicode_cmap_ranges("UniGB-UCS2-H", files);
    if (!ranges) GTEST_SKIP() << "no UniGB-UCS2-H CMap file";
    const std::string program = liberation();
    // Liberation Sans has "A" (U+0041) but no U+3001; under /Identity both CIDs name some glyph.
    const auto run = [&](const std::string& code) {
        auto doc = doc_with({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                             {3,
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 8 0 R "
                              "/Resources << /Font << /F1 4 0 R >> >> >>"},
                             {4, "<< /Type /Font /Subtype /Type0 /Encoding /UniGB-UCS2-H /DescendantFonts [5 0 R] >>"},
                             {5,
                              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans "
                              "/FontDescriptor 6 0 R /DW 1000 >>"},
                             {6, "<< /Type /FontDescriptor /FontFile2 7 0 R >>"},
                             {7, "stream:|" + program},
                             {8, "stream:|BT /F1 12 Tf <" + code + "> Tj ET"}});
        fix_truetype_cid_widths(doc);
        const Object* map = dict(doc, 5).find("CIDToGIDMap");
        // A new map is a stream and so must be held by reference. An absent entry or the name
        // /Identity counts as not replaced.
        return map != nullptr && map->is_reference();
    };
    EXPECT_TRUE(run("0041"));   // the new map still draws the text
    EXPECT_FALSE(run("3001"));  // it would send the shown CID to .notdef: /Identity stays
}

}  // namespace widths_after_embedding_test
