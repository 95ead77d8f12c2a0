// The CFF reader of the rendering path: where it differs from the PDF/A reader
// (32-bit widths, String INDEX first, glyph matrices). Its charstrings run
// through the shared interpreter in the lenient reading, tested with it.

#include <gtest/gtest.h>

#include <memory>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "../../cff-parser/tests/recording_sink.hpp"
#include "folivane_support/log.hpp"
#include "pdf_font/font/cff.hpp"

namespace font_cff_test {

namespace {

using namespace pdf_font::font;
using cff::Rect;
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

using Font = folivane_font_test::ParsedFont<Table>;

// Parses the font that the spec describes. A failed parse is recorded here without ending the
// test, since a function that returns a value cannot use ASSERT_TRUE.
std::unique_ptr<Font> build(const CffSpec& spec) {
    auto font = folivane_font_test::parse_built<Table>(spec);
    EXPECT_TRUE(font->parsed);
    return font;
}

// Puts the charstring under test at glyph 1, after a bare endchar as .notdef. In a DICT the
// operand comes before its operator: 500 with operator 20 is defaultWidthX, 100 with operator 21
// is nominalWidthX.
std::unique_ptr<Font> font_with(const Bytes& glyph, std::vector<Bytes> local = {}) {
    CffSpec spec;
    append(spec.private_extra, dict_int(500));
    append(spec.private_extra, dict_op(20));
    append(spec.private_extra, dict_int(100));
    append(spec.private_extra, dict_op(21));
    spec.charstrings = {Charstring().op(14), glyph};
    spec.local_subrs = std::move(local);
    return build(spec);
}

TEST(FontCff, Widths) {
    struct Case {
        Bytes glyph;
        std::optional<std::uint16_t> width;
    };
    // A width operand is one more operand than the first stack-clearing operator needs, and it is
    // added to nominalWidthX: 50 before the two of rmoveto gives 150, and 5 before the four of a
    // composing endchar gives 105. The sum -300 + 100 is negative and has no width. Dividing 0 by
    // 0 yields 0, while 30000 / 0.25 = 120000 exceeds 65535 and yields none.
    const Case cases[] = {
        {Charstring().op(14), 500},                                     // defaultWidthX
        {Charstring().n(100).op(14), 200},                              // 100 + nominalWidthX
        {Charstring().ns({100, 200}).op(21).op(14), 500},               // no width operand
        {Charstring().ns({50, 100, 200}).op(21).op2(3).op(14), 150},    // stops after the rmoveto
        {Charstring().n(-300).op(14), std::nullopt},                    // negative
        {Charstring().ns({0, 0}).op2(12).op(14), 0},                    // NaN
        {Charstring().ns({30000, 0.25}).op2(12).op(14), std::nullopt},  // beyond 16 bits
        {Charstring().ns({5, 0, 0, 0, 0}).op(14), 105},                 // composed of .notdef twice
    };
    for (const auto& c : cases) EXPECT_EQ(font_with(c.glyph)->table.glyph_width(1), c.width);
}

TEST(FontCff, OutlineWarnsOfSkippedBytes) {
    // The number after endchar is never run; it is there to trigger the warning.
    const auto font = font_with(Charstring().ns({1, 1}).op(21).ns({2, 3}).op(5).op(14).n(1));
    folivane_support::log::ScopedCapture cap;
    Sink sink;
    const auto r = font->table.outline(1, sink);
    ASSERT_TRUE(r) << to_string(r.error());
    // Charstring moves are relative, so the line from 1 1 by 2 3 ends at 3 4.
    EXPECT_EQ(sink.joined(), "M 1 1 | L 3 4 | Z");
    EXPECT_TRUE(cap->contains("glyph 1: bytes after endchar ignored"));
    // A second capture is needed because the first already holds the message. With a notes
    // argument, outline reports the skipped bytes to the caller and does not log them.
    folivane_support::log::ScopedCapture quiet;
    cff::OutlineNotes notes;
    ASSERT_TRUE(font->table.outline(1, sink, notes));
    EXPECT_TRUE(notes.data_after_endchar);
    EXPECT_FALSE(quiet->contains("glyph 1: bytes after endchar ignored"));
}

TEST(FontCff, NamesResolveThroughTheStringIndexFirst) {
    CffSpec spec;
    spec.strings = {"space"};
    spec.charstrings = {Charstring().op(14), Charstring().op(14), Charstring().op(14)};
    // Charset format 0 lists one two-byte SID per glyph after .notdef. Glyph 1 has SID 1, the
    // standard string "space", and glyph 2 has 0x0187 = 391, the font's own string of the same
    // name, which is found first.
    spec.charset = Bytes{0, 0, 1, 1, 0x87};  // space, then SID 391
    const auto font = build(spec);
    EXPECT_EQ(font->table.glyph_index_by_name("space"), 2);
    EXPECT_EQ(cff_parser::charset::Charset{}.sid_to_gid(229), std::nullopt);
}

TEST(FontCff, NamesResolveToTheFirstOfEqualStringIndexEntries) {
    CffSpec spec;
    spec.strings = {"zeta", "alpha", "zeta"};  // SIDs 391, 392, 393
    spec.charstrings = {Charstring().op(14), Charstring().op(14), Charstring().op(14), Charstring().op(14)};
    // Glyph 1 carries the second "zeta", so a search by glyph order would return 1. The name
    // resolves to the first equal string instead, SID 391, which belongs to glyph 2.
    spec.charset = Bytes{0, 0x01, 0x89, 0x01, 0x87, 0x01, 0x88};  // SIDs 393, 391, 392
    const auto font = build(spec);
    EXPECT_EQ(font->table.glyph_index_by_name("zeta"), 2);
    EXPECT_EQ(font->table.glyph_index_by_name("alpha"), 3);
    // "space" is a standard string with SID 1, but no glyph in this charset has that SID.
    EXPECT_EQ(font->table.glyph_index_by_name("space"), std::nullopt);
}

TEST(FontCff, BuiltInEncodingNamesCodesThroughTheCharset) {
    CffSpec spec;
    spec.strings = {"Aogonek"};  // SID 391
    spec.charstrings = {Charstring().op(14), Charstring().op(14), Charstring().op(14)};
    spec.charset = Bytes{0, 0, 109, 0x01, 0x87};  // fi (a standard string), Aogonek
    spec.encoding = Bytes{0, 2, 12, 65};          // code 12 to glyph 1, code 65 to glyph 2
    const auto font = build(spec);
    // The path is code to glyph to SID to string: code 12 selects glyph 1, whose SID 109 is the
    // standard string "fi". Code 66 is not in the encoding and has no name.
    EXPECT_EQ(font->table.builtin_glyph_name(12), "fi");
    EXPECT_EQ(font->table.builtin_glyph_name(65), "Aogonek");
    EXPECT_EQ(font->table.builtin_glyph_name(66), std::nullopt);
}

// The names read from the encoding and charset alone are those of the
// parsed table; a program cut off in its Private DICT, which the table
// refuses, still gives them, and one cut before its charset gives none.
TEST(FontCff, BuiltInNamesOfAProgramCutOffAfterItsCharset) {
    CffSpec spec;
    spec.strings = {"Aogonek"};  // SID 391
    spec.charstrings = {Charstring().op(14), Charstring().op(14), Charstring().op(14)};
    spec.charset = Bytes{0, 0, 109, 0x01, 0x87};  // fi, Aogonek
    spec.encoding = Bytes{0, 2, 12, 65};
    spec.private_extra = dict_int(500);
    append(spec.private_extra, dict_op(20));
    const Bytes whole = folivane_font_test::build_cff(spec);
    const auto table = Table::parse(whole);
    ASSERT_TRUE(table.has_value());
    const auto names = cff::builtin_glyph_names(whole);
    ASSERT_TRUE(names.has_value());
    // Compares all 256 codes, so codes without a glyph must agree too.
    for (int code = 0; code < 256; ++code) {
        const auto expected = table->builtin_glyph_name(static_cast<std::uint8_t>(code));
        EXPECT_EQ((*names)[code], expected ? std::optional<std::string>(*expected) : std::nullopt) << code;
    }
    // The Private DICT comes last in this layout, so dropping two bytes leaves the charset and the
    // encoding whole.
    const Bytes cut(whole.begin(), whole.end() - 2);
    EXPECT_FALSE(Table::parse(cut).has_value());
    const auto salvaged = cff::builtin_glyph_names(cut);
    ASSERT_TRUE(salvaged.has_value());
    EXPECT_EQ((*salvaged)[12], "fi");
    EXPECT_EQ((*salvaged)[65], "Aogonek");
    EXPECT_EQ((*salvaged)[66], std::nullopt);
    // The charset, the encoding and the Private DICT end this layout.
    const std::size_t tail = spec.charset->size() + spec.encoding->size() + spec.private_extra.size();
    // Removing the three closing parts together makes the data end where the charset would begin.
    const Bytes before_charset(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(tail));
    EXPECT_FALSE(cff::builtin_glyph_names(before_charset).has_value());
}

TEST(FontCff, CharsetRangesMayCoverMoreGlyphs) {
    CffSpec spec;
    spec.charstrings = {Charstring().op(14), Charstring().op(14)};
    // Format 1 gives a first SID and the number of SIDs that follow: 34 and 20 cover 21 glyphs,
    // while the font has one after .notdef. The surplus is ignored, and glyph 1 gets SID 34, the
    // letter A.
    spec.charset = Bytes{1, 0, 34, 20};
    const auto font = build(spec);
    EXPECT_EQ(font->table.glyph_index_by_name("A"), 1);
}

TEST(FontCff, AccentCompositionUsesStringIds) {
    CffSpec spec;
    // With no charset in the spec, glyph numbers equal SIDs, so the glyphs 145, 125 and 211 below
    // are addressed by the string ids of their names.
    for (int i = 0; i <= 228; ++i) spec.charstrings.push_back(Charstring().op(14));
    spec.charstrings[145] = Charstring().n(250).ns({0, 0}).op(21).ns({3, 3}).op(5).op(14);  // dotlessi, code 245
    spec.charstrings[125] = Charstring().n(300).ns({0, 0}).op(21).ns({1, 2}).op(5).op(14);  // acute, code 194
    // An endchar with four operands composes two glyphs: the accent's offset 10 20, then the
    // StandardEncoding codes of base and accent. The 400 in front is the width.
    spec.charstrings[211] = Charstring().ns({400, 10, 20, 245, 194}).op(14);                // iacute
    const auto font = build(spec);
    Sink sink;
    ASSERT_TRUE(font->table.outline(211, sink));
    // The base is drawn where it is, and the accent is moved by 10 20, so its line ends at 11 22.
    EXPECT_EQ(sink.joined(), "M 0 0 | L 3 3 | Z | M 10 20 | L 11 22 | Z");
    // Five operands without a width: the first is the width.
    EXPECT_EQ(font->table.glyph_width(211), 400);
}

// Builds a CID-keyed font with one font DICT, with a FontMatrix in the Top DICT, in the font DICT,
// in both or in neither.
CffSpec cid_spec(bool top_matrix, bool fd_matrix) {
    CffSpec spec;
    spec.cid = true;
    // Subroutine numbers are biased by 107 in a font with few subroutines, so -107 calls number 0,
    // which draws the line by 10 10.
    spec.charstrings = {Charstring().op(14), Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14)};
    spec.charset = Bytes{0, 0, 9};
    if (top_matrix) {
        for (const char* v : {"0.001", "0", "0", "0.001", "0", "0"}) append(spec.top_extra, dict_real(v));
        // 1207 stands for the two-byte operator 12 7, FontMatrix, and follows its six operands.
        append(spec.top_extra, dict_op(1207));
    }
    FontDictSpec fd;
    if (fd_matrix) {
        for (const char* v : {"0.002", "0", "0", "0.002", "0", "0"}) append(fd.extra, dict_real(v));
        append(fd.extra, dict_op(1207));
    }
    fd.subrs = {Charstring().ns({10, 10}).op(5).op(11)};
    spec.font_dicts = {fd};
    // FDSelect format 0 has one byte per glyph after the format byte; both glyphs use font DICT 0.
    spec.fd_select = Bytes{0, 0, 0};
    return spec;
}

TEST(FontCff, CidGlyphMatrices) {
    EXPECT_EQ(build(cid_spec(false, true))->table.glyph_matrix(1), (cff::Matrix{0.002f, 0, 0, 0.002f, 0, 0}));
    // With neither matrix present the default scale of 0.001 applies.
    EXPECT_EQ(build(cid_spec(false, false))->table.glyph_matrix(1), (cff::Matrix{0.001f, 0, 0, 0.001f, 0, 0}));
    // With a top matrix the two are multiplied.
    const auto both = build(cid_spec(true, true));
    // A product of floats is compared with a small tolerance rather than bit for bit.
    EXPECT_FLOAT_EQ(both->table.glyph_matrix(1)[0], 0.002f * 0.001f);
    EXPECT_TRUE(both->table.has_font_matrix);
    EXPECT_EQ(both->table.glyph_width(1), std::nullopt);  // CID-keyed fonts have no widths here
    Sink sink;
    ASSERT_TRUE(both->table.outline(1, sink));
    // The line comes from the subroutine of the font DICT, so the local subroutines are those of
    // the DICT chosen for the glyph.
    EXPECT_EQ(sink.joined(), "M 0 0 | L 10 10 | Z");
}

}  // namespace

}  // namespace font_cff_test
