// The strict Type 2 interpreter of the PDF/A reader.

#include <gtest/gtest.h>

#include "cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "folivane_support/log.hpp"
#include "recording_sink.hpp"

namespace charstring_test {

namespace {

using namespace cff_parser;
using cff::CharstringError;
using cff::Rect;
using cff::Table;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using Sink = folivane_font_test::RecordingSink<OutlineBuilder>;

struct Font {
    Bytes bytes;
    Table table;
};

// A font whose glyph 1 is `glyph`, with the given subroutines; glyph 0 is empty.
std::unique_ptr<Font> font_with(const Bytes& glyph, std::vector<Bytes> local = {}, std::vector<Bytes> global = {}) {
    CffSpec spec;
    spec.charstrings = {Charstring().op(14), glyph};
    spec.local_subrs = std::move(local);
    spec.global_subrs = std::move(global);
    auto font = std::make_unique<Font>();
    font->bytes = folivane_font_test::build_cff(spec);
    auto table = Table::parse(font->bytes);
    EXPECT_TRUE(table);
    font->table = *table;
    return font;
}

std::expected<Rect, CharstringError> outline(const Bytes& glyph, Sink& sink, std::vector<Bytes> local = {},
                                             std::vector<Bytes> global = {}) {
    auto font = font_with(glyph, std::move(local), std::move(global));
    return font->table.outline(GlyphId{1}, sink);
}

CharstringError error_of(const Bytes& glyph, std::vector<Bytes> local = {}) {
    Sink sink;
    const auto r = outline(glyph, sink, std::move(local));
    EXPECT_FALSE(r.has_value());
    return r.has_value() ? CharstringError::NoCharstring : r.error();
}

TEST(CffCharstring, DrawsAndReportsTheBox) {
    Sink sink;
    const auto r =
        outline(Charstring().ns({10, 20}).op(21).ns({30, 0}).op(5).ns({0, 40, 50, 60, 70, 80}).op(8).op(14), sink);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 10 20 | L 40 20 | C 40 60 90 120 160 200 | Z");
    EXPECT_EQ(*r, (Rect{10, 20, 160, 200}));
}

TEST(CffCharstring, NumberEncodings) {
    Sink sink;
    // 32..246, 247..250, 251..254, 28 and 255 (16.16 fixed).
    const auto r = outline(Charstring()
                               .raw({139, 247, 0})
                               .op(21)
                               .raw({251, 0, 28, 0x01, 0x00})
                               .op(5)
                               .raw({255, 0, 1, 0x80, 0, 139})
                               .op(5)
                               .op(14),
                           sink);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 0 108 | L -108 364 | L -106.5 364 | Z");
}

TEST(CffCharstring, EmptyGlyphHasNoOutline) {
    auto font = font_with(Charstring().op(14));
    Sink sink;
    EXPECT_EQ(font->table.outline(GlyphId{0}, sink).error(), CharstringError::EmptyOutline);
    EXPECT_EQ(font->table.outline(GlyphId{7}, sink).error(), CharstringError::NoCharstring);
    EXPECT_EQ(error_of(Charstring().ns({1, 1}).op(21)), CharstringError::NoEndchar);
}

TEST(CffCharstring, StrictErrors) {
    struct Case {
        const char* what;
        Bytes glyph;
        CharstringError error;
    };
    Charstring full;
    for (int i = 0; i < 49; ++i) full.n(1);
    const Case cases[] = {
        {"reserved byte", Charstring().ns({1, 1}).op(21).op(9).op(14), CharstringError::ReservedOperator},
        {"dotsection", Charstring().op2(0).op(14), CharstringError::UnsupportedOperator},
        {"div", Charstring().ns({6, 3}).op2(12).op(14), CharstringError::UnsupportedOperator},
        {"and", Charstring().ns({6, 3}).op2(3).op(14), CharstringError::UnsupportedOperator},
        {"cut escape", Charstring().op(12), CharstringError::OutOfData},
        {"cut number", Charstring().raw({28, 1}), CharstringError::OutOfData},
        {"hlineto without arguments", Charstring().ns({1, 1}).op(21).op(6).op(14), CharstringError::BadArgumentCount},
        {"rlineto before moveto", Charstring().ns({0, 0}).op(5).op(14), CharstringError::NoMoveTo},
        {"empty rmoveto", Charstring().op(21).op(14), CharstringError::BadArgumentCount},
        {"odd rlineto", Charstring().ns({1, 1}).op(21).ns({1, 2, 3}).op(5).op(14), CharstringError::BadArgumentCount},
        {"rrcurveto of 5", Charstring().ns({1, 1}).op(21).ns({1, 2, 3, 4, 5}).op(8).op(14),
         CharstringError::BadArgumentCount},
        {"flex of 12", Charstring().ns({1, 1}).op(21).ns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).op2(35).op(14),
         CharstringError::BadArgumentCount},
        {"49 numbers", full, CharstringError::StackFull},
        {"bad accent code", Charstring().ns({0, 0, 300, 65}).op(14), CharstringError::BadSeacCode},
        {"callsubr without subroutines", Charstring().n(0).op(10).op(14), CharstringError::NoLocalSubroutines},
        {"callsubr on an empty stack", Charstring().op(10), CharstringError::BadArgumentCount},
        {"callgsubr of a missing subroutine", Charstring().n(0).op(29), CharstringError::BadSubroutine},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.glyph), c.error) << c.what;
}

TEST(CffCharstring, FortyEightOperandsFit) {
    Charstring cs;
    cs.ns({0, 0}).op(21);
    for (int i = 0; i < 48; ++i) cs.n(1);
    cs.op(5).op(14);
    Sink sink;
    EXPECT_TRUE(outline(cs, sink));
    EXPECT_EQ(sink.calls.size(), 26u);
}

TEST(CffCharstring, SubroutineBias) {
    std::vector<Bytes> ten(10, Charstring().ns({5, 5}).op(5).op(11));
    EXPECT_EQ(error_of(Charstring().ns({0, 0}).op(21).n(0).op(10).op(14), ten), CharstringError::BadSubroutine);
    Sink sink;
    EXPECT_TRUE(outline(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), sink, ten));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 5 5 | Z");

    // With 1240 subroutines the bias is 1131.
    std::vector<Bytes> many(1240, Charstring().op(11));
    many[0] = Charstring().ns({7, 7}).op(5).op(11);
    Sink sink2;
    EXPECT_TRUE(outline(Charstring().ns({0, 0}).op(21).n(-1131).op(10).op(14), sink2, many));
    EXPECT_EQ(sink2.joined(), "M 0 0 | L 7 7 | Z");
    EXPECT_EQ(cff::calc_subroutine_bias(33899), 1131);
    EXPECT_EQ(cff::calc_subroutine_bias(33900), 32768);
}

// Subroutine i calls subroutine i + 1; the last one draws.
std::vector<Bytes> chain(int levels) {
    std::vector<Bytes> subrs;
    for (int i = 0; i < levels - 1; ++i) subrs.push_back(Charstring().n(i + 1 - 107).op(10).op(11));
    subrs.push_back(Charstring().ns({1, 1}).op(5).op(11));
    return subrs;
}

TEST(CffCharstring, TenNestedSubroutinesAndNoMore) {
    Sink sink;
    EXPECT_TRUE(outline(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), sink, chain(10)));
    EXPECT_EQ(error_of(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), chain(11)), CharstringError::NestingLimit);
}

TEST(CffCharstring, ExponentialSubroutineCallsStopEarly) {
    // Every level calls the next twenty times: far too much work to finish.
    std::vector<Bytes> subrs;
    for (int i = 0; i < 9; ++i) {
        Charstring cs;
        for (int k = 0; k < 20; ++k) cs.n(i + 1 - 107).op(10);
        subrs.push_back(cs.op(11));
    }
    subrs.push_back(Charstring().ns({1, 1}).op(5).op(11));
    EXPECT_EQ(error_of(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), subrs), CharstringError::NestingLimit);
}

TEST(CffCharstring, EndcharInsideASubroutineEndsTheGlyph) {
    const std::vector<Bytes> subrs{Charstring().ns({5, 5}).op(5).op(14)};
    Sink sink;
    EXPECT_TRUE(outline(Charstring().ns({0, 0}).op(21).n(-107).op(10), sink, subrs));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 5 5 | Z");
}

// Subset fonts leave stray bytes after the endchar that ends a glyph; the
// outline is complete there and other readers draw it, so the bytes are
// skipped (never run) and the glyph comes out as without them, with a warning.
TEST(CffCharstring, BytesAfterTheEndingEndcharAreSkippedWithAWarning) {
    const std::vector<Bytes> subrs{Charstring().ns({5, 5}).op(5).op(14)};
    const Charstring line = Charstring().ns({1, 1}).op(21).ns({2, 3}).op(5).op(14);
    const Charstring call = Charstring().ns({0, 0}).op(21).n(-107).op(10);
    struct Case {
        const char* what;
        Bytes clean;
        Bytes trailing;
    };
    const Case cases[] = {
        {"a number after endchar", line, Charstring(line).n(1)},
        {"a drawing after endchar", line, Charstring(line).ns({9, 9}).op(5).ns({7, 7}).op(21)},
        {"a drawing after a subroutine that ended the glyph", call, Charstring(call).ns({1, 1}).op(5)},
    };
    for (const auto& c : cases) {
        Sink clean_sink;
        const auto clean = outline(c.clean, clean_sink, subrs);
        ASSERT_TRUE(clean) << c.what;

        folivane_support::log::ScopedCapture cap;
        Sink sink;
        const auto r = outline(c.trailing, sink, subrs);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(*r, *clean) << c.what;
        EXPECT_EQ(sink.joined(), clean_sink.joined()) << c.what;
        EXPECT_TRUE(cap->contains("glyph 1: bytes after endchar ignored")) << c.what;

        // The overload with notes reports it to the caller instead of the log.
        folivane_support::log::ScopedCapture quiet;
        auto font = font_with(c.trailing, subrs);
        cff::OutlineNotes notes;
        Sink noted;
        ASSERT_TRUE(font->table.outline(GlyphId{1}, noted, notes)) << c.what;
        EXPECT_TRUE(notes.data_after_endchar) << c.what;
        EXPECT_FALSE(quiet->contains("glyph 1: bytes after endchar ignored")) << c.what;
        cff::OutlineNotes clean_notes;
        Sink again;
        ASSERT_TRUE(font_with(c.clean, subrs)->table.outline(GlyphId{1}, again, clean_notes));
        EXPECT_FALSE(clean_notes.data_after_endchar) << c.what;
    }
}

TEST(CffCharstring, CurveOperators) {
    struct Case {
        const char* what;
        Bytes ops;
        const char* drawn;
    };
    const Case cases[] = {
        {"hlineto", Charstring().ns({10, 20, 30}).op(6), "L 10 0 | L 10 20 | L 40 20"},
        {"vlineto", Charstring().ns({10, 20}).op(7), "L 0 10 | L 20 10"},
        {"rcurveline", Charstring().ns({1, 2, 3, 4, 5, 6, 7, 8}).op(24), "C 1 2 4 6 9 12 | L 16 20"},
        {"rlinecurve", Charstring().ns({1, 2, 1, 2, 3, 4, 5, 6}).op(25), "L 1 2 | C 2 4 5 8 10 14"},
        {"vvcurveto with dx1", Charstring().ns({1, 2, 3, 4, 5}).op(26), "C 1 2 4 6 4 11"},
        {"hhcurveto with dy1", Charstring().ns({1, 2, 3, 4, 5}).op(27), "C 2 1 5 5 10 5"},
        {"vhcurveto with 5", Charstring().ns({1, 2, 3, 4, 5}).op(30), "C 0 1 2 4 6 9"},
        {"hvcurveto with 8", Charstring().ns({1, 2, 3, 4, 5, 6, 7, 8}).op(31), "C 1 0 3 3 3 7 | C 3 12 9 19 17 19"},
        {"hflex", Charstring().ns({1, 2, 3, 4, 5, 6, 7}).op2(34), "C 1 0 3 3 7 3 | C 12 3 18 0 25 0"},
        {"flex", Charstring().ns({1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 50}).op2(35), "C 1 1 2 2 3 3 | C 4 2 5 1 6 0"},
        {"hflex1", Charstring().ns({1, 2, 3, 4, 5, 6, 7, 8, 9}).op2(36), "C 1 2 4 6 9 6 | C 15 6 22 14 31 0"},
        {"flex1 dominant x", Charstring().ns({10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 5}).op2(37),
         "C 10 1 20 2 30 3 | C 40 4 50 5 55 0"},
        {"flex1 dominant y", Charstring().ns({1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 5}).op2(37),
         "C 1 10 2 20 3 30 | C 4 40 5 50 0 55"},
    };
    for (const auto& c : cases) {
        Sink sink;
        Bytes glyph = Charstring().ns({0, 0}).op(21);
        folivane_font_test::append(glyph, c.ops);
        glyph.push_back(14);
        const auto r = outline(glyph, sink);
        ASSERT_TRUE(r) << c.what << ": " << cff::to_string(r.error());
        EXPECT_EQ(sink.joined(), std::string("M 0 0 | ") + c.drawn + " | Z") << c.what;
    }
}

TEST(CffCharstring, AlternatingCurvesWithALeftoverPairFailAfterTheFirstCurve) {
    Sink sink;
    const auto r = outline(Charstring().ns({0, 0}).op(21).ns({1, 2, 3, 4, 5, 6}).op(30).op(14), sink);
    EXPECT_EQ(r.error(), CharstringError::BadArgumentCount);
    EXPECT_EQ(sink.joined(), "M 0 0 | C 0 1 2 4 6 4");
}

TEST(CffCharstring, HintMasksSkipTheirBytes) {
    // Two stems, then hintmask with three operands (width + one implicit vstem):
    // three stems need one mask byte, which holds the rmoveto code and must be skipped.
    Sink sink;
    const auto r =
        outline(Charstring().ns({0, 10, 20, 10}).op(18).ns({50, 0, 5}).op(19).raw({21}).ns({1, 1}).op(21).op(14), sink);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 1 1 | Z");

    // Nine stems take two bytes.
    Charstring nine;
    for (int i = 0; i < 9; ++i) nine.ns({0, 10});
    nine.op(18).op(20).raw({21, 21}).ns({2, 2}).op(21).op(14);
    Sink sink2;
    ASSERT_TRUE(outline(nine, sink2));
    EXPECT_EQ(sink2.joined(), "M 2 2 | Z");
}

TEST(CffCharstring, BoxOverflow) {
    EXPECT_EQ(error_of(Charstring().ns({0, 0}).op(21).ns({30000, 0, 10000, 0}).op(5).op(14)),
              CharstringError::BoundsOverflow);
}

TEST(CffCharstring, WidthOperand) {
    struct Case {
        Bytes glyph;
        double width;
    };
    const Case cases[] = {
        {Charstring().n(100).op(14), 100},
        {Charstring().ns({100, 200}).op(21).op(14), 0},
        {Charstring().ns({50, 100, 200}).op(21).op(14), 50},
        {Charstring().ns({30, 0, 10}).op(1).op(14), 30},
        {Charstring().ns({40, 10}).op(22).op(14), 40},
    };
    for (const auto& c : cases) {
        auto font = font_with(c.glyph);
        EXPECT_EQ(font->table.glyph_width_f64(GlyphId{1}), c.width);
    }
    // A width-only run stops after the operator that gave the width: the reserved byte is never reached.
    auto font = font_with(Charstring().ns({50, 100, 200}).op(21).op(9).op(14));
    EXPECT_EQ(font->table.glyph_width_f64(GlyphId{1}), 50);
    auto reserved = font_with(Charstring().op(9).n(5).op(14));
    EXPECT_EQ(reserved->table.glyph_width(GlyphId{1}), std::nullopt);
}

// A font with the default ISOAdobe charset holding every glyph up to "zcaron".
std::unique_ptr<Font> accent_font(const Bytes& composite) {
    CffSpec spec;
    for (int i = 0; i <= 228; ++i) spec.charstrings.push_back(Charstring().op(14));
    spec.charstrings[34] = Charstring().n(600).ns({0, 0}).op(21).ns({10, 10}).op(5).op(14);  // A
    spec.charstrings[125] = Charstring().n(300).ns({0, 0}).op(21).ns({1, 2}).op(5).op(14);   // acute
    spec.charstrings[145] = Charstring().n(250).ns({0, 0}).op(21).ns({3, 3}).op(5).op(14);   // dotlessi
    spec.charstrings[200] = composite;
    auto font = std::make_unique<Font>();
    font->bytes = folivane_font_test::build_cff(spec);
    font->table = *Table::parse(font->bytes);
    return font;
}

TEST(CffCharstring, EndcharComposesBaseAndAccent) {
    // Base "A" (code 65) with "acute" (code 194) moved by (100, 200).
    auto font = accent_font(Charstring().ns({100, 200, 65, 194}).op(14));
    Sink sink;
    ASSERT_TRUE(font->table.outline(GlyphId{200}, sink));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 10 10 | Z | M 100 200 | L 101 202 | Z");
    // The glyph's width is the base glyph's.
    EXPECT_EQ(font->table.glyph_width_f64(GlyphId{200}), 600);

    // With five operands the fifth is not taken as the width.
    auto five = accent_font(Charstring().ns({999, 100, 200, 65, 194}).op(14));
    EXPECT_EQ(five->table.glyph_width_f64(GlyphId{200}), 600);
}

TEST(CffCharstring, AnAccentCompositionFollowedByStrayBytesStillDraws) {
    // As in a real subset Type 1C font: "28 hmoveto endchar" after the composition.
    auto font = accent_font(Charstring().ns({100, 200, 65, 194}).op(14).n(28).op(22).op(14));
    folivane_support::log::ScopedCapture cap;
    Sink sink;
    const auto r = font->table.outline(GlyphId{200}, sink);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 0 0 | L 10 10 | Z | M 100 200 | L 101 202 | Z");
    EXPECT_EQ(*r, (Rect{0, 0, 101, 202}));
    EXPECT_TRUE(cap->contains("glyph 200: bytes after endchar ignored"));
    EXPECT_EQ(font->table.glyph_width_f64(GlyphId{200}), 600);
}

TEST(CffCharstring, AccentCodesAboveTheIsoAdobeRangeStillFindTheirGlyphs) {
    // dotlessi has code 245 but string id 145: iacute is composed from it.
    auto font = accent_font(Charstring().ns({0, 0, 245, 194}).op(14));
    Sink sink;
    ASSERT_TRUE(font->table.outline(GlyphId{200}, sink));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 3 3 | Z | M 0 0 | L 1 2 | Z");
    EXPECT_EQ(cff::seac_code_to_glyph_id(font->table.charset, 245.7), GlyphId{145});
    EXPECT_EQ(cff::seac_code_to_glyph_id(font->table.charset, 256), std::nullopt);
    EXPECT_EQ(cff::seac_code_to_glyph_id(font->table.charset, -1), std::nullopt);
}

}  // namespace

}  // namespace charstring_test
