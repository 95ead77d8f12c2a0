// The Type 2 charstring interpreter in both of its readings: the strict one of
// the PDF/A reader (64-bit operands) and the lenient one of the rendering path
// (32-bit operands). What both readings must agree on runs under each; where
// they differ on purpose one table gives each reading's outcome.

#include <gtest/gtest.h>

#include "cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "folivane_support/log.hpp"
#include "recording_sink.hpp"

namespace charstring_test {

namespace {

using namespace cff_parser;
using cff::Table;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using type2::CharstringError;
using type2::Rect;
using type2::Strictness;
using Sink = folivane_font_test::RecordingSink<OutlineBuilder>;
using StrictReading = type2::Interpreter<double, Strictness::Strict>;
using LenientReading = type2::Interpreter<float, Strictness::Lenient>;

using Font = folivane_font_test::ParsedFont<Table>;

// A parse failure is recorded with EXPECT, so it doesn't stop here: the font is still returned and
// the calling test goes on with it. The later failures of that test then stem from this one.
std::unique_ptr<Font> build(const CffSpec& spec) {
    auto font = folivane_font_test::parse_built<Table>(spec);
    EXPECT_TRUE(font->parsed);
    return font;
}

// A font whose glyph 1 is `glyph`, with the given subroutines; glyph 0 is empty.
std::unique_ptr<Font> font_with(const Bytes& glyph, std::vector<Bytes> local = {}, std::vector<Bytes> global = {}) {
    // The glyph under test sits at index 1, which is why the tests that use this font ask for
    // glyph 1. Index 0 holds a lone endchar, so glyph 0 exists but has no outline.
    CffSpec spec;
    spec.charstrings = {Charstring().op(14), glyph};
    spec.local_subrs = std::move(local);
    spec.global_subrs = std::move(global);
    return build(spec);
}

// A font with the default ISOAdobe charset holding every glyph up to "zcaron".
std::unique_ptr<Font> accent_font(const Bytes& composite) {
    CffSpec spec;
    // The loop must come first, as it makes the 229 slots (0 to 228) that the lines below
    // overwrite. Under ISOAdobe a glyph's index equals its string id, so slot 34 is found as "A"
    // and slot 125 as "acute".
    for (int i = 0; i <= 228; ++i) spec.charstrings.push_back(Charstring().op(14));
    // Three operands before rmoveto (21) are a width and then dx, dy. The three parts get
    // different widths (600, 300, 250) and different lines, so a test can tell from the result
    // which part was used.
    spec.charstrings[34] = Charstring().n(600).ns({0, 0}).op(21).ns({10, 10}).op(5).op(14);  // A
    spec.charstrings[125] = Charstring().n(300).ns({0, 0}).op(21).ns({1, 2}).op(5).op(14);   // acute
    spec.charstrings[145] = Charstring().n(250).ns({0, 0}).op(21).ns({3, 3}).op(5).op(14);   // dotlessi
    // Slot 200 is within the 229 glyphs but is none of the three parts, so the composite can refer
    // to them without calling itself.
    spec.charstrings[200] = composite;
    return build(spec);
}

// Subroutine i calls subroutine i + 1; the last one draws.
std::vector<Bytes> chain(int levels) {
    std::vector<Bytes> subrs;
    // Subroutine numbers are stored minus a bias, which is 107 for fonts with fewer than 1240
    // subroutines. For i = 0 the operand is -106, and -106 + 107 picks subroutine 1. Operator 10
    // is callsubr and 11 is return.
    for (int i = 0; i < levels - 1; ++i) subrs.push_back(Charstring().n(i + 1 - 107).op(10).op(11));
    subrs.push_back(Charstring().ns({1, 1}).op(5).op(11));
    return subrs;
}

// Typed fixture: each TYPED_TEST below is instantiated once per reading, with Reading as the
// interpreter it runs. The helpers are static and keep no state. Tests reach them through this->
// because the base class depends on the type parameter.
template <class Reading>
class Type2 : public ::testing::Test {
protected:
    static std::expected<Rect, CharstringError> outline_of(const Font& font, std::uint16_t glyph, Sink& sink,
                                                           type2::OutlineNotes* notes = nullptr) {
        // Stands in when the caller passes no notes, since the interpreter takes them by
        // reference.
        type2::OutlineNotes ignored;
        return Reading::outline(font.table.charstring_font(), glyph, sink, notes ? *notes : ignored);
    }
    static std::expected<Rect, CharstringError> outline(const Bytes& glyph, Sink& sink, std::vector<Bytes> local = {},
                                                        std::vector<Bytes> global = {}) {
        // The font is a temporary that lives to the end of this full expression, so it outlasts
        // the run. The box or error comes back by value, and what was drawn stays in the caller's
        // sink.
        return outline_of(*font_with(glyph, std::move(local), std::move(global)), 1, sink);
    }
    // Runs the glyph for its error alone and drops the drawing. If the glyph unexpectedly
    // succeeds, EXPECT_FALSE records it and NoCharstring is returned as a filler, because calling
    // error() on a result that holds a value is undefined.
    static CharstringError error_of(const Bytes& glyph, std::vector<Bytes> local = {}) {
        Sink sink;
        const auto r = outline(glyph, sink, std::move(local));
        EXPECT_FALSE(r.has_value());
        return r.has_value() ? CharstringError::NoCharstring : r.error();
    }
    // The result is nested: the outer level is empty when the run failed, the inner one when the
    // glyph gives no width. Both come out as nullopt here, so a test that expects nullopt can't
    // tell the two apart. The cast lets the float and double readings be compared with the same
    // numbers.
    static std::optional<double> width_of(const Font& font, std::uint16_t glyph) {
        const auto w = Reading::width_operand(font.table.charstring_font(), glyph);
        if (!w || !*w) return std::nullopt;
        return static_cast<double>(**w);
    }
};

using Readings = ::testing::Types<StrictReading, LenientReading>;
// GoogleTest calls GetName to label each instantiation, so failures read Type2/Strict or
// Type2/Lenient in place of a bare index.
class ReadingName {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, StrictReading> ? "Strict" : "Lenient";
    }
};
// Must stand before the first TYPED_TEST of this fixture, as the macro defines the type list and
// the names those tests use.
TYPED_TEST_SUITE(Type2, Readings, ReadingName);

// Operands are relative to the current point. From (10, 20), the line adds (30, 0) to reach (40,
// 20); the curve then adds (0, 40), (50, 60) and (70, 80) in turn, giving (40, 60), (90, 120) and
// (160, 200). The endchar (14) closes the open path, hence the final Z.
TYPED_TEST(Type2, DrawsAndReportsTheBox) {
    Sink sink;
    const auto r = this->outline(
        Charstring().ns({10, 20}).op(21).ns({30, 0}).op(5).ns({0, 40, 50, 60, 70, 80}).op(8).op(14), sink);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 10 20 | L 40 20 | C 40 60 90 120 160 200 | Z");
    EXPECT_EQ(*r, (Rect{10, 20, 160, 200}));
}

// One byte v gives v - 139, so 139 is 0. The pair 247, 0 gives 108 and 251, 0 gives -108. Byte 28
// takes two more bytes, here 256, so y goes from 108 to 364. Byte 255 takes four: 0, 1, 0x80, 0 is
// 1.5, which moves x from -108 to -106.5.
TYPED_TEST(Type2, NumberEncodings) {
    Sink sink;
    // 32..246, 247..250, 251..254, 28 and 255 (16.16 fixed).
    const auto r = this->outline(Charstring()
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

TYPED_TEST(Type2, EmptyGlyphHasNoOutline) {
    auto font = font_with(Charstring().op(14));
    Sink sink;
    // Three ways to get no outline are kept apart: glyph 0 runs to its endchar without drawing,
    // glyph 7 lies past the two glyphs of this font, and the last charstring has a moveto but runs
    // out of bytes before any endchar.
    EXPECT_EQ(this->outline_of(*font, 0, sink).error(), CharstringError::EmptyOutline);
    EXPECT_EQ(this->outline_of(*font, 7, sink).error(), CharstringError::NoCharstring);
    EXPECT_EQ(this->error_of(Charstring().ns({1, 1}).op(21)), CharstringError::NoEndchar);
}

TYPED_TEST(Type2, ErrorsBothReadingsGive) {
    struct Case {
        const char* what;
        Bytes glyph;
        CharstringError error;
    };
    Charstring full;
    // One number more than the 48 the operand stack holds. No operator follows, so the error has
    // to come from pushing the 49th number.
    for (int i = 0; i < 49; ++i) full.n(1);
    // Some rows also pin the order of checks. The font has no local subroutines, yet callsubr on
    // an empty stack reports the missing operand, so the stack is looked at before the
    // subroutines. In the accent row 300 doesn't fit a one-byte character code. In the last row x
    // reaches 30000 and then 40000, which is more than a signed 16-bit coordinate can hold.
    const Case cases[] = {
        {"and", Charstring().ns({6, 3}).op2(3).op(14), CharstringError::UnsupportedOperator},
        {"cut escape", Charstring().op(12), CharstringError::OutOfData},
        {"cut number", Charstring().raw({28, 1}), CharstringError::OutOfData},
        {"rlineto of two before moveto", Charstring().ns({0, 0}).op(5).op(14), CharstringError::NoMoveTo},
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
        {"box overflow", Charstring().ns({0, 0}).op(21).ns({30000, 0, 10000, 0}).op(5).op(14),
         CharstringError::BoundsOverflow},
    };
    // EXPECT keeps the loop going after a mismatch, so one run reports every failing row by its
    // name.
    for (const auto& c : cases) EXPECT_EQ(this->error_of(c.glyph), c.error) << c.what;
}

TYPED_TEST(Type2, FortyEightOperandsFit) {
    Charstring cs;
    cs.ns({0, 0}).op(21);
    // The largest stack that is accepted. The 48 numbers are 24 pairs for a single rlineto, so the
    // sink sees 24 lines plus the moveto and the close: 26 calls.
    for (int i = 0; i < 48; ++i) cs.n(1);
    cs.op(5).op(14);
    Sink sink;
    EXPECT_TRUE(this->outline(cs, sink));
    EXPECT_EQ(sink.calls.size(), 26u);
}

TYPED_TEST(Type2, SubroutineBias) {
    // Ten subroutines mean a bias of 107. Operand 0 therefore asks for subroutine 107, which
    // doesn't exist, while -107 asks for subroutine 0.
    std::vector<Bytes> ten(10, Charstring().ns({5, 5}).op(5).op(11));
    EXPECT_EQ(this->error_of(Charstring().ns({0, 0}).op(21).n(0).op(10).op(14), ten), CharstringError::BadSubroutine);
    Sink sink;
    EXPECT_TRUE(this->outline(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), sink, ten));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 5 5 | Z");

    // With 1240 subroutines the bias is 1131.
    std::vector<Bytes> many(1240, Charstring().op(11));
    // Subroutine 0 is the one that draws; the other 1239 just return. The line to (7, 7) thus
    // shows that -1131 + 1131 landed on index 0.
    many[0] = Charstring().ns({7, 7}).op(5).op(11);
    Sink sink2;
    EXPECT_TRUE(this->outline(Charstring().ns({0, 0}).op(21).n(-1131).op(10).op(14), sink2, many));
    EXPECT_EQ(sink2.joined(), "M 0 0 | L 7 7 | Z");
    // Both sides of the upper threshold: 33899 subroutines still use the middle bias and 33900 use
    // the large one.
    EXPECT_EQ(cff::calc_subroutine_bias(33899), 1131);
    EXPECT_EQ(cff::calc_subroutine_bias(33900), 32768);
}

TYPED_TEST(Type2, TenNestedSubroutinesAndNoMore) {
    Sink sink;
    // The glyph calls subroutine 0 and each one calls the next, so chain(n) nests n calls deep.
    // Ten is the last depth that works. The eleventh fails even though the whole chain is well
    // formed.
    EXPECT_TRUE(this->outline(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), sink, chain(10)));
    EXPECT_EQ(this->error_of(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), chain(11)),
              CharstringError::NestingLimit);
}

TYPED_TEST(Type2, ExponentialSubroutineCallsStopEarly) {
    // Every level calls the next twenty times: far too much work to finish.
    std::vector<Bytes> subrs;
    // Nine levels of twenty calls would run the last subroutine 20^9 times, or 512 billion. The
    // nesting is just ten deep, which the test above shows to be allowed, so depth isn't what
    // stops it: NestingLimit also has to cover a bound on the total work. Without that bound this
    // test would hang.
    for (int i = 0; i < 9; ++i) {
        Charstring cs;
        for (int k = 0; k < 20; ++k) cs.n(i + 1 - 107).op(10);
        subrs.push_back(cs.op(11));
    }
    subrs.push_back(Charstring().ns({1, 1}).op(5).op(11));
    EXPECT_EQ(this->error_of(Charstring().ns({0, 0}).op(21).n(-107).op(10).op(14), subrs),
              CharstringError::NestingLimit);
}

TYPED_TEST(Type2, EndcharInsideASubroutineEndsTheGlyph) {
    // The subroutine has endchar where return would stand, and the glyph itself has no endchar
    // after the call. Success shows that the endchar ends the whole glyph and not just the
    // subroutine.
    const std::vector<Bytes> subrs{Charstring().ns({5, 5}).op(5).op(14)};
    Sink sink;
    EXPECT_TRUE(this->outline(Charstring().ns({0, 0}).op(21).n(-107).op(10), sink, subrs));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 5 5 | Z");
}

// Subset fonts leave stray bytes after the endchar that ends a glyph; the
// outline is complete there and other readers draw it, so the bytes are
// skipped (never run), the glyph comes out as without them, and the caller is
// told through the notes.
TYPED_TEST(Type2, BytesAfterTheEndingEndcharAreSkipped) {
    const std::vector<Bytes> subrs{Charstring().ns({5, 5}).op(5).op(14)};
    const Charstring line = Charstring().ns({1, 1}).op(21).ns({2, 3}).op(5).op(14);
    const Charstring call = Charstring().ns({0, 0}).op(21).n(-107).op(10);
    struct Case {
        const char* what;
        Bytes clean;
        Bytes trailing;
    };
    // Each trailing row copies the clean charstring before adding to it, because the builder
    // appends in place. In the third row the leftover bytes sit in the calling glyph, after the
    // call, while the endchar that ended the glyph was in the subroutine.
    const Case cases[] = {
        {"a number after endchar", line, Charstring(line).n(1)},
        {"a drawing after endchar", line, Charstring(line).ns({9, 9}).op(5).ns({7, 7}).op(21)},
        {"a drawing after a subroutine that ended the glyph", call, Charstring(call).ns({1, 1}).op(5)},
    };
    for (const auto& c : cases) {
        // Separate notes and sinks for the two runs: the clean glyph must leave the flag unset and
        // the trailing one must set it, so a shared object would hide which run did so.
        type2::OutlineNotes clean_notes, notes;
        Sink clean_sink, sink;
        const auto clean = this->outline_of(*font_with(c.clean, subrs), 1, clean_sink, &clean_notes);
        ASSERT_TRUE(clean) << c.what;
        EXPECT_FALSE(clean_notes.data_after_endchar) << c.what;
        const auto r = this->outline_of(*font_with(c.trailing, subrs), 1, sink, &notes);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(*r, *clean) << c.what;
        EXPECT_EQ(sink.joined(), clean_sink.joined()) << c.what;
        EXPECT_TRUE(notes.data_after_endchar) << c.what;
    }
}

TYPED_TEST(Type2, CurveOperators) {
    struct Case {
        const char* what;
        Bytes ops;
        const char* drawn;
    };
    // Expected points are running sums from (0, 0). In "vvcurveto with dx1" the odd first operand
    // shifts the first control point sideways: (1, 2), then (4, 6), then straight up to (4, 11).
    // For flex1 the first five pairs decide the axis: sums of 50 and 5 make x dominant, so the
    // last operand takes x to 55 and y returns to its start, 0. In flex the thirteenth operand,
    // 50, is the flex depth and isn't drawn.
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
        // The row's operators are wrapped in a moveto to the origin and a final endchar, so each
        // row can list its own operator alone.
        Bytes glyph = Charstring().ns({0, 0}).op(21);
        folivane_font_test::append(glyph, c.ops);
        glyph.push_back(14);
        const auto r = this->outline(glyph, sink);
        // The streamed message is evaluated on failure alone, which is what makes r.error() valid
        // there.
        ASSERT_TRUE(r) << c.what << ": " << type2::to_string(r.error());
        EXPECT_EQ(sink.joined(), std::string("M 0 0 | ") + c.drawn + " | Z") << c.what;
    }
}

TYPED_TEST(Type2, AlternatingCurvesWithALeftoverPairFailAfterTheFirstCurve) {
    Sink sink;
    const auto r = this->outline(Charstring().ns({0, 0}).op(21).ns({1, 2, 3, 4, 5, 6}).op(30).op(14), sink);
    EXPECT_EQ(r.error(), CharstringError::BadArgumentCount);
    // Four of the six operands make the first curve and two are left, too few for another. The
    // curve has already gone to the sink by then, so a failed outline can leave a partial path,
    // without a close, that the caller must discard.
    EXPECT_EQ(sink.joined(), "M 0 0 | C 0 1 2 4 6 4");
}

TYPED_TEST(Type2, HintMasksSkipTheirBytes) {
    // Two stems, then hintmask with three operands (width + one implicit vstem):
    // three stems need one mask byte, which holds the rmoveto code and must be skipped.
    Sink sink;
    const auto r = this->outline(
        Charstring().ns({0, 10, 20, 10}).op(18).ns({50, 0, 5}).op(19).raw({21}).ns({1, 1}).op(21).op(14), sink);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 1 1 | Z");

    // Nine stems take two bytes.
    Charstring nine;
    // Mask bytes are the stem count divided by 8, rounded up, so nine stems need two. Both hold
    // 21, the rmoveto code, so a reader that skipped just one byte would run the other as an
    // operator.
    for (int i = 0; i < 9; ++i) nine.ns({0, 10});
    nine.op(18).op(20).raw({21, 21}).ns({2, 2}).op(21).op(14);
    Sink sink2;
    ASSERT_TRUE(this->outline(nine, sink2));
    EXPECT_EQ(sink2.joined(), "M 2 2 | Z");
}

TYPED_TEST(Type2, WidthOperand) {
    struct Case {
        Bytes glyph;
        std::optional<double> width;
    };
    // A width shows as one operand more than the first operator needs: endchar needs none, rmoveto
    // (21) two, hmoveto (22) one and hstem (1) pairs. So 50, 100, 200 before rmoveto gives width
    // 50, while 100, 200 gives none.
    const Case cases[] = {
        {Charstring().n(100).op(14), 100},
        {Charstring().ns({100, 200}).op(21).op(14), std::nullopt},
        {Charstring().ns({50, 100, 200}).op(21).op(14), 50},
        {Charstring().ns({30, 0, 10}).op(1).op(14), 30},
        {Charstring().ns({40, 10}).op(22).op(14), 40},
        // A width-only run stops after the operator that gave the width: the
        // unsupported operator is never reached.
        {Charstring().ns({50, 100, 200}).op(21).op2(3).op(14), 50},
    };
    for (const auto& c : cases) EXPECT_EQ(this->width_of(*font_with(c.glyph), 1), c.width);
}

TYPED_TEST(Type2, EndcharComposesBaseAndAccent) {
    // Base "A" (code 65) with "acute" (code 194) moved by (100, 200).
    auto font = accent_font(Charstring().ns({100, 200, 65, 194}).op(14));
    Sink sink;
    ASSERT_TRUE(this->outline_of(*font, 200, sink));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 10 10 | Z | M 100 200 | L 101 202 | Z");
    // The glyph's width is the base glyph's.
    EXPECT_EQ(this->width_of(*font, 200), 600);
}

TYPED_TEST(Type2, AnAccentCompositionFollowedByStrayBytesStillDraws) {
    // As in a real subset Type 1C font: "28 hmoveto endchar" after the composition.
    auto font = accent_font(Charstring().ns({100, 200, 65, 194}).op(14).n(28).op(22).op(14));
    type2::OutlineNotes notes;
    Sink sink;
    const auto r = this->outline_of(*font, 200, sink, &notes);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.joined(), "M 0 0 | L 10 10 | Z | M 100 200 | L 101 202 | Z");
    // The box joins both parts: its lower corner comes from the base and its upper corner from the
    // shifted accent. The bytes after the composition add nothing to it.
    EXPECT_EQ(*r, (Rect{0, 0, 101, 202}));
    EXPECT_TRUE(notes.data_after_endchar);
    EXPECT_EQ(this->width_of(*font, 200), 600);
}

TYPED_TEST(Type2, AccentCodesAboveTheIsoAdobeRangeStillFindTheirGlyphs) {
    // dotlessi has code 245 but string id 145: iacute is composed from it.
    auto font = accent_font(Charstring().ns({0, 0, 245, 194}).op(14));
    Sink sink;
    ASSERT_TRUE(this->outline_of(*font, 200, sink));
    EXPECT_EQ(sink.joined(), "M 0 0 | L 3 3 | Z | M 0 0 | L 1 2 | Z");
    // The fraction is cut off, not rounded: 245.7 is read as code 245, which is string id 145.
    // Codes outside 0 to 255 give no glyph.
    EXPECT_EQ(type2::seac_glyph(font->table.charset, 245.7), 145);
    EXPECT_EQ(type2::seac_glyph(font->table.charset, 256), std::nullopt);
    EXPECT_EQ(type2::seac_glyph(font->table.charset, -1), std::nullopt);
}

// Where the readings differ on purpose: the strict reading fails the glyph,
// the lenient one draws what a damaged font still describes.
TEST(Type2Readings, DifferWhereTheyMust) {
    // The drawn path is compared for failures too, so a row also fixes how far a reading gets
    // before its error.
    struct Outcome {
        std::optional<CharstringError> error;  // none: drawn as `drawn`
        const char* drawn;
    };
    struct Case {
        const char* what;
        Bytes glyph;
        Outcome strict;
        Outcome lenient;
    };
    // It has no return, and its hlineto (6) finds an empty stack. The font of each row carries it,
    // but just one row calls it.
    const std::vector<Bytes> subrs{Charstring().ns({4, 4}).op(5).op(6)};
    // Some rows give both readings the same outcome, to mark where leniency stops. Lenient skips
    // reserved bytes and dotsection with the stack intact, so 10 and 20 still pair up around byte
    // 2. It computes div, so 6 / 3 and 1 draw to (2, 1). A drawing operator such as hlineto on an
    // empty stack ends the glyph as an endchar would. If nothing has been drawn by then the result
    // is still an error, EmptyOutline.
    const Case cases[] = {
        {"reserved byte 2 between numbers",
         Charstring().ns({0, 0}).op(21).n(10).op(2).n(20).op(5).op(14),
         {CharstringError::ReservedOperator, "M 0 0"},
         {std::nullopt, "M 0 0 | L 10 20 | Z"}},
        {"reserved byte 9",
         Charstring().ns({1, 1}).op(21).op(9).op(14),
         {CharstringError::ReservedOperator, "M 1 1"},
         {std::nullopt, "M 1 1 | Z"}},
        {"div",
         Charstring().ns({0, 0}).op(21).ns({6, 3}).op2(12).n(1).op(5).op(14),
         {CharstringError::UnsupportedOperator, "M 0 0"},
         {std::nullopt, "M 0 0 | L 2 1 | Z"}},
        {"dotsection keeps the stack",
         Charstring().ns({0, 0}).op(21).ns({4, 5}).op2(0).op(5).op(14),
         {CharstringError::UnsupportedOperator, "M 0 0"},
         {std::nullopt, "M 0 0 | L 4 5 | Z"}},
        {"rlineto without operands",
         Charstring().ns({0, 0}).op(21).op(5).ns({1, 1}).op(5).op(14),
         {std::nullopt, "M 0 0 | L 1 1 | Z"},
         {std::nullopt, "M 0 0 | L 1 1 | Z"}},
        {"hlineto without operands ends the glyph",
         Charstring().ns({0, 0}).op(21).ns({3, 3}).op(5).op(6).n(99),
         {CharstringError::BadArgumentCount, "M 0 0 | L 3 3"},
         {std::nullopt, "M 0 0 | L 3 3 | Z"}},
        {"a subroutine that ends on an empty stack ends the glyph",
         Charstring().ns({0, 0}).op(21).n(-107).op(10).ns({1, 1}).op(5),
         {CharstringError::BadArgumentCount, "M 0 0 | L 4 4"},
         {std::nullopt, "M 0 0 | L 4 4 | Z"}},
        {"rmoveto without operands",
         Charstring().op(21).n(5),
         {CharstringError::BadArgumentCount, ""},
         {CharstringError::EmptyOutline, ""}},
        {"rlineto of one before any moveto",
         Charstring().n(0).op(5).op(14),
         {CharstringError::NoMoveTo, ""},
         {CharstringError::NoMoveTo, ""}},
    };
    for (const auto& c : cases) {
        const auto font = font_with(c.glyph, subrs);
        // The run parameter is auto because the two lambdas passed in have different types, one
        // for each interpreter. A failing ASSERT in here returns from this lambda alone, so the
        // other reading and the later rows are still checked.
        const auto check = [&](const char* reading, const Outcome& want, auto run) {
            Sink sink;
            type2::OutlineNotes notes;
            const auto r = run(font->table.charstring_font(), sink, notes);
            if (want.error) {
                ASSERT_FALSE(r.has_value()) << c.what << " (" << reading << ")";
                EXPECT_EQ(r.error(), *want.error) << c.what << " (" << reading << ")";
            } else {
                EXPECT_TRUE(r.has_value()) << c.what << " (" << reading << "): " << type2::to_string(r.error());
            }
            EXPECT_EQ(sink.joined(), want.drawn) << c.what << " (" << reading << ")";
        };
        check("strict", c.strict,
              [](const type2::Font& f, Sink& s, type2::OutlineNotes& n) { return StrictReading::outline(f, 1, s, n); });
        check("lenient", c.lenient, [](const type2::Font& f, Sink& s, type2::OutlineNotes& n) {
            return LenientReading::outline(f, 1, s, n);
        });
    }
}

TEST(Type2Readings, NumbersInTheirOwnPrecision) {
    // 16.16 fixed 0.1 is not exact in either precision; each pen adds in its own.
    const auto font = font_with(Charstring().ns({0, 0}).op(21).raw({255, 0, 0, 0x19, 0x9A, 139}).op(5).op(14));
    Sink strict, lenient;
    type2::OutlineNotes notes;
    ASSERT_TRUE(StrictReading::outline(font->table.charstring_font(), 1, strict, notes));
    ASSERT_TRUE(LenientReading::outline(font->table.charstring_font(), 1, lenient, notes));
    // Entry 0 is the moveto, so the line is entry 1. The expected text is built in the reading's
    // own arithmetic: the strict value is divided as double and narrowed to float at the end, the
    // lenient one is divided as float throughout.
    EXPECT_EQ(strict.calls[1], fmt::format("L {} 0", static_cast<float>(0x199A / 65536.0)));
    EXPECT_EQ(lenient.calls[1], fmt::format("L {} 0", 0x199A / 65536.0f));
}

TEST(Type2Readings, AFifthAccentOperandIsTheWidth) {
    // Both readings take the composite's own width; without one the base
    // glyph's stands.
    const auto font = accent_font(Charstring().ns({999, 100, 200, 65, 194}).op(14));
    // The first star unwraps the result of the run and the second the optional width inside it.
    EXPECT_EQ(**StrictReading::width_operand(font->table.charstring_font(), 200), 999);
    EXPECT_EQ(**LenientReading::width_operand(font->table.charstring_font(), 200), 999);
    const auto plain = accent_font(Charstring().ns({100, 200, 65, 194}).op(14));
    EXPECT_EQ(**StrictReading::width_operand(plain->table.charstring_font(), 200), 600);
}

TEST(Type2Readings, ReservedOperatorsAreLoggedOnlyWhenLenient) {
    const auto font = font_with(Charstring().ns({0, 0}).op(21).n(10).op(2).n(20).op(5).op(14));
    Sink sink;
    type2::OutlineNotes notes;
    folivane_support::log::ScopedCapture cap;
    // Strict has to run first: both runs share one capture, and the lenient run puts the message
    // there that the check after this one must not find.
    ASSERT_FALSE(StrictReading::outline(font->table.charstring_font(), 1, sink, notes));
    EXPECT_FALSE(cap->contains("encountered reserved operator 2"));
    ASSERT_TRUE(LenientReading::outline(font->table.charstring_font(), 1, sink, notes));
    EXPECT_TRUE(cap->contains("encountered reserved operator 2"));
}

// The PDF/A reader's own queries over the strict reading.
TEST(CffCharstring, OutlineWarnsOfSkippedBytesOnce) {
    auto font = font_with(Charstring().ns({1, 1}).op(21).ns({2, 3}).op(5).op(14).n(1));
    folivane_support::log::ScopedCapture cap;
    Sink sink;
    // Called without notes, the table logs the warning itself. The overload that takes notes sets
    // the flag instead and logs nothing, leaving the report to its caller.
    ASSERT_TRUE(font->table.outline(GlyphId{1}, sink));
    EXPECT_TRUE(cap->contains("glyph 1: bytes after endchar ignored"));
    // A second capture is needed because the first already holds the warning from the run above.
    folivane_support::log::ScopedCapture quiet;
    cff::OutlineNotes notes;
    Sink noted;
    ASSERT_TRUE(font->table.outline(GlyphId{1}, noted, notes));
    EXPECT_TRUE(notes.data_after_endchar);
    EXPECT_FALSE(quiet->contains("glyph 1: bytes after endchar ignored"));
}

TEST(CffCharstring, Widths) {
    struct Case {
        Bytes glyph;
        double width;
    };
    // Unlike width_operand, which tells a missing width apart, glyph_width_f64 gives 0 when the
    // glyph states none, as the second row shows.
    const Case cases[] = {
        {Charstring().n(100).op(14), 100},
        {Charstring().ns({100, 200}).op(21).op(14), 0},
        {Charstring().ns({50, 100, 200}).op(21).op(14), 50},
    };
    for (const auto& c : cases) EXPECT_EQ(font_with(c.glyph)->table.glyph_width_f64(GlyphId{1}), c.width);
    // A width-only run stops after the operator that gave the width: the reserved byte is never reached.
    EXPECT_EQ(font_with(Charstring().ns({50, 100, 200}).op(21).op(9).op(14))->table.glyph_width_f64(GlyphId{1}), 50);
    // Here the reserved byte comes before any operator that could give a width, so the strict run
    // fails first and there is no width to return.
    EXPECT_EQ(font_with(Charstring().op(9).n(5).op(14))->table.glyph_width(GlyphId{1}), std::nullopt);
    // With five operands the first is the composite's width; with four the
    // base glyph's width stands.
    EXPECT_EQ(accent_font(Charstring().ns({999, 100, 200, 65, 194}).op(14))->table.glyph_width_f64(GlyphId{200}), 999);
    EXPECT_EQ(accent_font(Charstring().ns({100, 200, 65, 194}).op(14))->table.glyph_width_f64(GlyphId{200}), 600);
    // The composite plays no part here; the font is built for its charset. The fraction is cut off
    // as in seac_glyph, but the result is a GlyphId.
    EXPECT_EQ(cff::seac_code_to_glyph_id(accent_font(Charstring().op(14))->table.charset, 245.7), GlyphId{145});
}

}  // namespace

}  // namespace charstring_test
