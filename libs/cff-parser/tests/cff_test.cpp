/*
 * Checks the CFF reader against small fonts assembled in memory, plus one subset produced by
 * fontTools. A test usually starts from a spec, changes one part, turns it into bytes and parses
 * them, then compares the table's fields, glyph lookups, widths, matrices or drawn outlines with
 * values worked out by hand. Broken input is expected either to fail the whole parse or to fall
 * back to a default, and the tests pin down which of the two applies. The parsed table borrows the
 * font bytes, so both travel together in one holder, which must be checked for success before it
 * is dereferenced.
 */
#include "cff_parser/cff.hpp"

#include <gtest/gtest.h>

#include "cff_builder.hpp"
#include "fonttools_cff.hpp"
#include "recording_sink.hpp"

namespace cff_test {

namespace {

using namespace cff_parser;
using cff::CharstringError;
using cff::Table;
using folivane_font_test::append;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_font_test::dict_int;
using folivane_font_test::dict_op;
using folivane_font_test::dict_real;
using folivane_font_test::FontDictSpec;
using Sink = folivane_font_test::RecordingSink<OutlineBuilder>;

// Moves to (0, 0), then draws lines by (100, 0), (0, 100) and (-100, 0); the last side is left to
// the closing of the path. The move has exactly its two operands, so no width is given.
Bytes square() { return Charstring().ns({0, 0}).op(21).ns({100, 0, 0, 100, -100, 0}).op(5).op(14); }

// The smallest font most tests start from: an empty glyph 0 and a square as glyph 1, with no
// charset, encoding or matrix, so the reader's defaults show.
CffSpec simple_font() {
    CffSpec spec;
    spec.charstrings = {Charstring().op(14), square()};
    return spec;
}

// The font bytes with the table that borrows them.
struct Parsed {
    Bytes bytes;
    std::optional<Table> table;

    // Lets a Parsed stand directly in ASSERT_TRUE and EXPECT_FALSE.
    explicit operator bool() const { return table.has_value(); }
    // Requires a successful parse: dereferencing an empty optional is undefined, hence the
    // ASSERT_TRUE before most uses.
    const Table* operator->() const { return &*table; }
};

Parsed parse(Bytes bytes) {
    // The bytes move into the result before parsing, so the table borrows the buffer that is
    // returned and not the parameter, which dies with the call.
    Parsed p{std::move(bytes), std::nullopt};
    p.table = Table::parse(p.bytes);  // moving `p` later keeps the vector's buffer
    return p;
}

TEST(CffTable, HeaderSizePlacesTheNameIndex) {
    // Size 0 must still parse although it is below the four bytes present, and size 7 makes the
    // reader skip three bytes of padding to find the Name INDEX.
    for (std::uint8_t size : {0, 4, 7}) {
        CffSpec spec = simple_font();
        spec.header_size = size;
        Bytes bytes = folivane_font_test::build_cff(spec);
        bytes[2] = size;
        // The cast prints the size as a number; a uint8_t would be streamed as a character.
        EXPECT_TRUE(parse(bytes)) << int(size);
    }
    Bytes bytes = folivane_font_test::build_cff(simple_font());
    // A major version of 2 is refused, and so is input too short to hold a header.
    bytes[0] = 2;
    EXPECT_FALSE(parse(bytes));
    EXPECT_FALSE(parse(Bytes{1, 0}));
}

TEST(CffTable, RequiredPartsAndDefaults) {
    const auto table = parse(folivane_font_test::build_cff(simple_font()));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 2);
    EXPECT_EQ(table->charset.kind, charset::Charset::Kind::IsoAdobe);
    EXPECT_EQ(table->sid_metadata()->encoding.kind, encoding::Encoding::Kind::Standard);
    EXPECT_EQ(table->font_matrix, (std::array<double, 6>{0.001, 0, 0, 0.001, 0, 0}));

    // A font without glyphs fails as a whole, unlike the absent charset, encoding and matrix
    // above, which have defaults.
    CffSpec no_glyphs = simple_font();
    no_glyphs.charstrings.clear();
    EXPECT_FALSE(parse(folivane_font_test::build_cff(no_glyphs)));

    // A negative charset offset counts as absent.
    CffSpec negative = simple_font();
    negative.charset_predefined = -3;
    ASSERT_TRUE(parse(folivane_font_test::build_cff(negative)));
    EXPECT_EQ(parse(folivane_font_test::build_cff(negative))->charset.kind, charset::Charset::Kind::IsoAdobe);
}

TEST(CffTable, FontMatrixAndTopDictStrings) {
    CffSpec spec = simple_font();
    // These become string numbers 391 and 392, the first two after the standard strings, which the
    // operators below refer to.
    spec.strings = {"1.0", "Test Font"};
    for (const char* v : {"0.002", "0", "0", "0.002", "0", "0"}) append(spec.top_extra, dict_real(v));
    append(spec.top_extra, dict_op(1207));
    append(spec.top_extra, dict_int(391));
    append(spec.top_extra, dict_op(0));
    append(spec.top_extra, dict_int(392));
    append(spec.top_extra, dict_op(2));
    // 70000 does not fit 16 bits, so the family name stays empty while the rest of the font is
    // still read.
    append(spec.top_extra, dict_int(70000));  // not a SID
    append(spec.top_extra, dict_op(3));
    const auto table = parse(folivane_font_test::build_cff(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->font_matrix, (std::array<double, 6>{0.002, 0, 0, 0.002, 0, 0}));
    EXPECT_EQ(table->version, 391);
    EXPECT_EQ(table->full_name, 392);
    EXPECT_EQ(table->family_name, std::nullopt);

    // A matrix with five operands instead of six is ignored: the parse succeeds and the default
    // 0.001 remains.
    CffSpec five = simple_font();
    for (int i = 0; i < 5; ++i) append(five.top_extra, dict_int(1));
    append(five.top_extra, dict_op(1207));
    EXPECT_EQ(parse(folivane_font_test::build_cff(five))->font_matrix[0], 0.001);

    CffSpec empty_real = simple_font();
    // A real number made up of end marks alone has no digits. Unlike the wrong operand count
    // above, an unreadable number fails the parse.
    empty_real.top_extra = {30, 0xFF};
    append(empty_real.top_extra, dict_op(1207));
    EXPECT_FALSE(parse(folivane_font_test::build_cff(empty_real)));
}

TEST(CffTable, DefaultCharsetMapsCodesAndNames) {
    // 35 glyphs under ISOAdobe: glyph 34 is "A".
    CffSpec spec;
    // In the default charset a glyph's index equals its string number, so 35 glyphs, 0 to 34, are
    // just enough to reach "A".
    for (int i = 0; i < 35; ++i) spec.charstrings.push_back(square());
    const auto table = parse(folivane_font_test::build_cff(spec));
    ASSERT_TRUE(table);
    // Code 65 goes through the standard encoding to string number 34, and from there through the
    // charset to glyph 34.
    EXPECT_EQ(table->glyph_index('A'), GlyphId{34});
    EXPECT_EQ(table->glyph_index(0), GlyphId{0});
    EXPECT_EQ(table->glyph_index_by_name("A"), GlyphId{34});
    EXPECT_EQ(table->glyph_name(GlyphId{34}), "A");
    EXPECT_EQ(table->glyph_name(GlyphId{35}), "B");  // the charset does not know the glyph count
}

TEST(CffTable, NamesResolveThroughStandardStringsFirst) {
    CffSpec spec;
    // The custom "space" gets number 391, which the charset does not use, while the standard
    // "space" is number 1. Searching the custom strings first would therefore find no glyph for
    // the name.
    spec.strings = {"space", "custom", std::string("\xff\xfe")};
    spec.charstrings = {square(), square(), square(), square()};
    // Format 0 lists one 16-bit number per glyph from glyph 1 on: 0x0188 is 392 and 0x0189 is 393.
    spec.charset = Bytes{0, 0, 1, 1, 0x88, 1, 0x89};  // space, SID 392 "custom", SID 393 (bad UTF-8)
    const auto table = parse(folivane_font_test::build_cff(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_index_by_name("space"), GlyphId{1});
    EXPECT_EQ(table->glyph_index_by_name("custom"), GlyphId{2});
    EXPECT_EQ(table->glyph_index_by_name("missing"), std::nullopt);
    EXPECT_EQ(table->glyph_name(GlyphId{2}), "custom");
    // A name that is not valid UTF-8 is reported as absent and does not fail the parse.
    EXPECT_EQ(table->glyph_name(GlyphId{3}), std::nullopt);
}

TEST(CffTable, StrictCharsetRangesFailTheParse) {
    CffSpec spec = simple_font();
    // A format 2 range starting at 10 with 5 more covers six glyphs, but the font has just one
    // after glyph 0. The overrun is refused, not clipped.
    spec.charset = Bytes{2, 0, 10, 0, 5};
    EXPECT_FALSE(parse(folivane_font_test::build_cff(spec)));
}

// What WeasyPrint embeds: fontTools' subset of an OpenType font, name-keyed
// under a CIDFontType0, with its emptied glyphs still in place.
TEST(CffTable, FontToolsSubsetReadsAsFontToolsReadsIt) {
    const auto table = parse(folivane_font_test::fonttools_subset_cff());
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->is_cid());
    EXPECT_EQ(table->glyph_count, 6);
    const char* names[] = {".notdef", "space", "A", "B", "uni2192", "one"};
    const double widths[] = {500, 0, 600, 0, 800, 556};
    for (std::uint16_t gid = 0; gid < 6; ++gid) {
        EXPECT_EQ(table->glyph_name(GlyphId{gid}), names[gid]) << gid;
        EXPECT_EQ(table->glyph_width_f64(GlyphId{gid}), widths[gid]) << gid;
    }
    EXPECT_EQ(table->glyph_index_by_name("one"), GlyphId{5});
    Sink drawn;
    ASSERT_TRUE(table->outline(GlyphId{2}, drawn));
    EXPECT_EQ(drawn.joined(), "M 50 0 | L 550 0 | L 550 700 | L 50 700 | Z");
    Sink emptied;
    // An emptied glyph reports EmptyOutline as an error and leaves the sink untouched, though its
    // name and its width of 0 can still be read.
    const auto empty = table->outline(GlyphId{3}, emptied);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), CharstringError::EmptyOutline);
    EXPECT_TRUE(emptied.calls.empty());
}

// Sets a default width of 500.9 and the given nominal width. The four glyphs have no width
// operand, a positive one, a negative one, and one placed ahead of a move: three operands where
// the move takes two make the first the width.
CffSpec width_font(const char* nominal) {
    CffSpec spec;
    append(spec.private_extra, dict_real("500.9"));
    append(spec.private_extra, dict_op(20));
    append(spec.private_extra, dict_real(nominal));
    append(spec.private_extra, dict_op(21));
    spec.charstrings = {
        Charstring().op(14),
        Charstring().n(10.5).op(14),
        Charstring().n(-200).op(14),
        Charstring().ns({10.5, 1, 2}).op(21).op(14),
    };
    return spec;
}

TEST(CffWidths, NominalDefaultAndTruncatedVariants) {
    const auto table = parse(folivane_font_test::build_cff(width_font("100.7")));
    ASSERT_TRUE(table);
    EXPECT_DOUBLE_EQ(*table->glyph_width_f64(GlyphId{0}), 500.9);
    // This variant drops the fractions of the two Private DICT widths before use but keeps the
    // glyph's own: 500.9 gives 500, and 100.7 + 10.5 gives 100 + 10.5 = 110.5 for glyph 1.
    EXPECT_EQ(table->glyph_width_f64_truncated_defaults(GlyphId{0}), 500.0);
    EXPECT_EQ(table->glyph_width(GlyphId{0}), 500);
    EXPECT_DOUBLE_EQ(*table->glyph_width_f64(GlyphId{1}), 111.2);
    EXPECT_EQ(table->glyph_width_f64_truncated_defaults(GlyphId{1}), 110.5);
    // The integer width truncates the full sum 111.2 to 111; starting from the truncated nominal
    // width would give 110.
    EXPECT_EQ(table->glyph_width(GlyphId{1}), 111);
    // 100.7 - 200 is -99.3, which has no unsigned result.
    EXPECT_EQ(table->glyph_width(GlyphId{2}), std::nullopt);  // negative
    EXPECT_DOUBLE_EQ(*table->glyph_width_f64(GlyphId{3}), 111.2);
    // Glyph 4 is one past the last of the four glyphs.
    EXPECT_EQ(table->glyph_width(GlyphId{4}), std::nullopt);
}

TEST(CffWidths, IntegerWidthTruncatesAndMustFitSixteenBits) {
    // A nominal width of 40000.5 (charstring operands stay within 16.16
    // fixed point): the integer width is the sum truncated toward zero,
    // and none from 65536 on.
    CffSpec spec = width_font("40000.5");
    // The sums sit just either side of 65536, far enough from it that the 1/65536 rounding of the
    // operands cannot change the outcome.
    spec.charstrings = {
        Charstring().n(25534.9).op(14),  // 65,535.4
        Charstring().n(25535.6).op(14),  // 65,536.1
        Charstring().n(-1.25).op(14),    // 39,999.25
    };
    const auto table = parse(folivane_font_test::build_cff(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_width(GlyphId{0}), 65535);
    EXPECT_EQ(table->glyph_width(GlyphId{1}), std::nullopt);
    EXPECT_EQ(table->glyph_width(GlyphId{2}), 39999);
}

// Three glyphs over two Font DICTs. The first has its own matrix, a default width of 700 and one
// subroutine; the second has none of these. The format 0 fd_select gives glyphs 0 and 1 to the
// first and glyph 2 to the second, and the charset maps glyphs 1 and 2 to CIDs 5 and 6.
CffSpec cid_font() {
    CffSpec spec;
    spec.cid = true;
    spec.charstrings = {Charstring().op(14), Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14),
                        Charstring().n(7).op(14)};
    spec.charset = Bytes{0, 0, 5, 0, 6};
    FontDictSpec fd0;
    for (const char* v : {"0.002", "0", "0", "0.002", "0", "0"}) append(fd0.extra, dict_real(v));
    append(fd0.extra, dict_op(1207));
    append(fd0.private_extra, dict_int(700));
    append(fd0.private_extra, dict_op(20));
    fd0.subrs = {Charstring().ns({10, 10}).op(5).op(11)};
    FontDictSpec fd1;
    fd1.has_private = false;
    spec.font_dicts = {fd0, fd1};
    spec.fd_select = Bytes{0, 0, 0, 1};
    return spec;
}

TEST(CffCid, FontDictsGiveMatricesWidthsAndSubroutines) {
    const auto table = parse(folivane_font_test::build_cff(cid_font()));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->is_cid());
    EXPECT_EQ(table->glyph_fd_matrix(GlyphId{0}), (std::array<double, 6>{0.002, 0, 0, 0.002, 0, 0}));
    // A Font DICT without a matrix falls back to the font's own, here the default 0.001.
    EXPECT_EQ(table->glyph_fd_matrix(GlyphId{2}), table->font_matrix);
    EXPECT_EQ(table->glyph_width(GlyphId{0}), 700);
    EXPECT_EQ(table->glyph_width(GlyphId{2}), std::nullopt);  // its Font DICT has no Private DICT
    // The charset of a CID-keyed font holds CIDs, not string numbers, so neither names nor
    // character codes lead to a glyph.
    EXPECT_EQ(table->glyph_name(GlyphId{1}), std::nullopt);
    EXPECT_EQ(table->glyph_index(65), std::nullopt);
    EXPECT_EQ(table->charset.sid_to_gid(6), 2);  // CID to glyph

    // Local subroutine -107 + 107 = 0 of the Font DICT: a line to (10, 10).
    Sink sink;
    const auto rect = table->outline(GlyphId{1}, sink);
    ASSERT_TRUE(rect) << cff::to_string(rect.error());
    EXPECT_EQ(sink.joined(), "M 0 0 | L 10 10 | Z");
}

TEST(CffCid, GlyphMatrixConcatenatesTheFontDictMatrixWithTheTopOne) {
    // As ghostscript writes CID-keyed programs: identity Font DICT matrices under the top 0.001.
    CffSpec spec = cid_font();
    spec.font_dicts[0].extra.clear();
    for (const char* v : {"1", "0", "0", "1", "0", "0"}) append(spec.font_dicts[0].extra, dict_real(v));
    append(spec.font_dicts[0].extra, dict_op(1207));
    const auto table = parse(folivane_font_test::build_cff(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_fd_matrix(GlyphId{0})[0], 1.0);
    // The identity matrix times the top matrix gives 0.001, so the scale is applied once.
    EXPECT_EQ(table->glyph_matrix(GlyphId{0}), (std::array<double, 6>{0.001, 0, 0, 0.001, 0, 0}));
    // The fallback must not be multiplied in again, which would give 0.001 * 0.001 = 0.000001.
    EXPECT_EQ(table->glyph_matrix(GlyphId{2}), table->font_matrix);  // no matrix of its own
}

TEST(CffCid, PredefinedCharsetOrMissingPartsFail) {
    // Offset 0 selects a predefined charset, which holds string numbers and so cannot supply CIDs;
    // leaving the charset out fails in the same way.
    CffSpec predefined = cid_font();
    predefined.charset.reset();
    predefined.charset_predefined = 0;
    EXPECT_FALSE(parse(folivane_font_test::build_cff(predefined)));
    CffSpec missing = cid_font();
    missing.charset.reset();
    EXPECT_FALSE(parse(folivane_font_test::build_cff(missing)));
    CffSpec bad_select = cid_font();
    // Format 1 is neither of the two forms, 0 and 3, that these tests read successfully.
    bad_select.fd_select = Bytes{1, 0};
    EXPECT_FALSE(parse(folivane_font_test::build_cff(bad_select)));
    // A CID-keyed font naming an unreadable encoding fails here.
    CffSpec bad_encoding = cid_font();
    bad_encoding.encoding = Bytes{5};
    EXPECT_FALSE(parse(folivane_font_test::build_cff(bad_encoding)));
}

TEST(CffCid, FdSelectFormat3) {
    CffSpec spec = cid_font();
    // Two ranges: glyphs 0-1 use Font DICT 1, glyph 2 uses Font DICT 0; sentinel 3.
    spec.fd_select = Bytes{3, 0, 2, 0, 0, 1, 0, 2, 0, 0, 3};
    const auto table = parse(folivane_font_test::build_cff(spec));
    ASSERT_TRUE(table);
    // The assignment is the reverse of the one in cid_font: glyph 0 loses its width of 700, and
    // glyph 2 gains the 0.002 matrix.
    EXPECT_EQ(table->glyph_width(GlyphId{0}), std::nullopt);
    EXPECT_EQ(table->glyph_fd_matrix(GlyphId{2})[0], 0.002);
}

}  // namespace

}  // namespace cff_test
