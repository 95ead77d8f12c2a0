// The Type 1 charstring interpreter, run directly over hand-made Parameters.

#include <gtest/gtest.h>

#include <cmath>

#include "../../cff-parser/tests/recording_sink.hpp"
#include "folivane_support/log.hpp"
#include "pdf_font/font/type1/charstring.hpp"
#include "type1_builder.hpp"

namespace font_type1_charstring_test {

namespace {

using namespace pdf_font::font;
using folivane_font_test::type1::Bytes;
using folivane_font_test::type1::Charstring;
using type1::Parameters;
using type1::charstring::CharStringRun;
using type1::charstring_parser::CharStringParser;
using Sink = folivane_font_test::RecordingSink<OutlineBuilder>;
namespace ops = folivane_font_test::type1::ops;

// Result and drawing are kept side by side because a failing glyph can still have drawn something:
// six operands to vhcurveto give both an error and one finished curve.
struct Outcome {
    std::expected<void, CharstringError> result;
    CharStringRun run;
    std::string drawn;
    float x, y;
};

// Sink, parser and run are new for each call, so the pen starts afresh and nothing carries over
// between two glyphs of one test.
Outcome run_glyph(const Parameters& params, const Bytes& glyph, bool width_mode = false) {
    Sink sink;
    CharStringParser parser(sink);
    CharStringRun run{.params = params, .width_mode = width_mode};
    auto result = type1::charstring::_parse_char_string(run, glyph, 0, parser);
    // The sink and the parser die with this function, so the drawn text and the pen position are
    // read out here, after the interpreter has finished.
    return {result, run, sink.joined(), parser.x, parser.y};
}

// The standard flex, hint-replacement and empty Subrs 0 to 3.
Parameters standard_subrs() {
    Parameters p;
    // Ends a flex. The caller pushes the flex height, x and y first; `3 0 callothersubr` hands
    // those three over, the two pops bring x and y back, and setcurrentpoint makes them the
    // current point.
    p.subrs[0] = Charstring()
                     .ns({3, 0})
                     .op2(ops::CALLOTHERSUBR)
                     .op2(ops::POP)
                     .op2(ops::POP)
                     .op2(ops::SETCURRENTPOINT)
                     .op(ops::RETURN);
    // The numbers before callothersubr are the operand count and the routine: `0 1` starts a flex
    // without operands, and `0 2` below records the current point as a flex point.
    p.subrs[1] = Charstring().ns({0, 1}).op2(ops::CALLOTHERSUBR).op(ops::RETURN);
    p.subrs[2] = Charstring().ns({0, 2}).op2(ops::CALLOTHERSUBR).op(ops::RETURN);
    p.subrs[3] = Charstring().op(ops::RETURN);
    return p;
}

// hsbw takes the side bearing and then the width. The width is stored in width mode and left unset
// otherwise, and a charstring that runs out without endchar is no error: it just leaves
// `endchar_seen` false.
TEST(FontType1Charstring, WidthAndEndchar) {
    const Parameters p;
    const auto width = run_glyph(p, Charstring().ns({0, 500}).op(ops::HSBW).op(ops::ENDCHAR), true);
    ASSERT_TRUE(width.result);
    EXPECT_EQ(width.run.width, 500.0f);
    EXPECT_TRUE(width.run.endchar_seen);
    const auto outline = run_glyph(p, Charstring().ns({0, 500}).op(ops::HSBW).op(ops::ENDCHAR));
    EXPECT_TRUE(outline.result);
    EXPECT_EQ(outline.run.width, std::nullopt);
    EXPECT_EQ(outline.drawn, "");
    const auto open = run_glyph(p, Charstring().ns({0, 500}).op(ops::HSBW), true);
    EXPECT_TRUE(open.result);
    EXPECT_FALSE(open.run.endchar_seen);

    // sbw sets the point and takes wx.
    const auto sbw = run_glyph(
        p, Charstring().ns({10, 20, 300, 0}).op2(ops::SBW).ns({1, 1}).op(ops::RLINETO).op(ops::ENDCHAR), true);
    EXPECT_EQ(sbw.run.width, 300.0f);
    // From (10, 20) the line by (1, 1) ends at (11, 21), which also shows that width mode doesn't
    // turn drawing off.
    EXPECT_EQ(sbw.drawn, "L 11 21");
}

TEST(FontType1Charstring, NumbersDivisionAndUnknownOperators) {
    folivane_support::log::ScopedCapture cap;
    const Parameters p;
    // 255 pushes a plain 32-bit integer; byte 15 is unknown and leaves the stack alone.
    const auto r = run_glyph(p, Charstring()
                                    .raw({255, 0, 1, 0, 0})
                                    .n(0)
                                    .op(ops::RLINETO)
                                    .ns({1, 2})
                                    .op(15)
                                    .op(ops::RLINETO)
                                    .ns({10, 4})
                                    .op2(ops::DIV)
                                    .n(0)
                                    .op(ops::RLINETO)
                                    .op2(99)
                                    .op(ops::ENDCHAR));
    ASSERT_TRUE(r.result);
    // The bytes 0 1 0 0 after 255 are 0x00010000, or 65536; read as 16.16 fixed point they would
    // be 1. Next, 1 and 2 outlive operator 15 and move the point to (65537, 2), and 10 / 4 adds
    // 2.5 for 65539.5.
    EXPECT_EQ(r.drawn, "L 65536 0 | L 65537 2 | L 65539.5 2");
    EXPECT_TRUE(cap->contains("unrecognized charstring op: 15"));
    EXPECT_TRUE(cap->contains("unknown two-byte operator 99"));
    EXPECT_TRUE(cap->contains("LINE_TO([1, 2])"));
    // 255 needs four more bytes and gets two; the 12 below announces a second operator byte that
    // isn't there.
    EXPECT_EQ(run_glyph(p, Charstring().raw({255, 0, 1})).result.error(), CharstringError::OutOfData);
    EXPECT_EQ(run_glyph(p, Charstring().raw({12})).result.error(), CharstringError::OutOfData);
}

TEST(FontType1Charstring, EndcharInsideASubroutineEndsTheGlyph) {
    Parameters p;
    p.subrs[5] = Charstring().ns({1, 1}).op(ops::RLINETO).op(ops::ENDCHAR);
    // If endchar ended just the subroutine, the glyph's own line would follow as `L 51 51`.
    const auto r = run_glyph(p, Charstring().n(5).op(ops::CALLSUBR).ns({50, 50}).op(ops::RLINETO).op(ops::ENDCHAR));
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.run.endchar_seen);
    EXPECT_EQ(r.drawn, "L 1 1");
}

TEST(FontType1Charstring, SubroutineCallsAndTheirLimits) {
    Parameters p;
    // Subroutine i calls i + 1; subroutine 10 draws.
    for (int i = 0; i < 10; ++i)
        p.subrs[static_cast<std::uint32_t>(i)] = Charstring().n(i + 1).op(ops::CALLSUBR).op(ops::RETURN);
    p.subrs[10] = Charstring().ns({1, 1}).op(ops::RLINETO).op(ops::RETURN);
    // Started at 1, the chain 1 to 10 is ten calls deep and passes; started at 0 it needs an
    // eleventh call and fails.
    EXPECT_TRUE(run_glyph(p, Charstring().n(1).op(ops::CALLSUBR).op(ops::ENDCHAR)).result);
    EXPECT_EQ(run_glyph(p, Charstring().n(0).op(ops::CALLSUBR).op(ops::ENDCHAR)).result.error(),
              CharstringError::NestingLimit);
    EXPECT_EQ(run_glyph(p, Charstring().op(ops::CALLSUBR)).result.error(), CharstringError::BadArgumentCount);
    EXPECT_EQ(run_glyph(p, Charstring().n(11).op(ops::CALLSUBR)).result.error(), CharstringError::NoLocalSubroutines);
    EXPECT_EQ(run_glyph(Parameters{}, Charstring().n(0).op(ops::CALLSUBR)).result.error(),
              CharstringError::NoLocalSubroutines);

    // An empty stack fails as a bad count even at the deepest level.
    Parameters deep;
    for (int i = 0; i < 10; ++i)
        deep.subrs[static_cast<std::uint32_t>(i)] = Charstring().n(i + 1).op(ops::CALLSUBR).op(ops::RETURN);
    deep.subrs[10] = Charstring().op(ops::CALLSUBR).op(ops::RETURN);
    // Subroutine 10 is already ten calls deep here. If the depth were checked before the stack,
    // the error would be NestingLimit.
    EXPECT_EQ(run_glyph(deep, Charstring().n(1).op(ops::CALLSUBR)).result.error(), CharstringError::BadArgumentCount);

    // Negative and NaN indices call subroutine 0.
    Parameters zero;
    zero.subrs[0] = Charstring().ns({7, 7}).op(ops::RLINETO).op(ops::RETURN);
    EXPECT_EQ(run_glyph(zero, Charstring().n(-3).op(ops::CALLSUBR).op(ops::ENDCHAR)).drawn, "L 7 7");
    // 0 / 0 gives the NaN. Converting a NaN to an integer is undefined in C++, so the index has to
    // be settled before the cast.
    EXPECT_EQ(run_glyph(zero, Charstring().ns({0, 0}).op2(ops::DIV).op(ops::CALLSUBR).op(ops::ENDCHAR)).drawn, "L 7 7");
}

TEST(FontType1Charstring, ExponentialSubroutineCallsStopEarly) {
    Parameters p;
    // Subroutines 0 to 8 each call the next one 20 times, which would run subroutine 9 20^9 =
    // 512,000,000,000 times. The chain is just ten calls deep, no deeper than the one that passes
    // above, so a depth check alone would let it run; the total number of calls needs a bound too.
    for (int i = 0; i < 9; ++i) {
        Charstring cs;
        for (int k = 0; k < 20; ++k) cs.n(i + 1).op(ops::CALLSUBR);
        p.subrs[static_cast<std::uint32_t>(i)] = cs.op(ops::RETURN);
    }
    p.subrs[9] = Charstring().ns({1, 1}).op(ops::RLINETO).op(ops::RETURN);
    DummyOutline sink;
    CharStringParser parser(sink);
    CharStringRun run{.params = p};
    const Bytes glyph = Charstring().n(0).op(ops::CALLSUBR).op(ops::ENDCHAR);
    EXPECT_EQ(type1::charstring::_parse_char_string(run, glyph, 0, parser).error(), CharstringError::NestingLimit);
}

TEST(FontType1Charstring, SeacUsesStandardEncodingAndTheBaseSideBearing) {
    Parameters p;
    // The font's own encoding is empty, so 65 and 194 can be resolved as A and acute through
    // StandardEncoding alone.
    p.encoding = type1::EncodingType::custom(std::make_shared<type1::EncodingType::CustomMap>());
    p.charstrings["A"] = Charstring()
                             .ns({30, 600})
                             .op(ops::HSBW)
                             .ns({0, 0})
                             .op(ops::RMOVETO)
                             .ns({10, 0})
                             .op(ops::RLINETO)
                             .op(ops::ENDCHAR);
    p.charstrings["acute"] = Charstring()
                                 .ns({5, 300})
                                 .op(ops::HSBW)
                                 .ns({0, 0})
                                 .op(ops::RMOVETO)
                                 .ns({1, 2})
                                 .op(ops::RLINETO)
                                 .op(ops::ENDCHAR);
    // seac takes asb, adx, ady, the base code and the accent code. The accent's origin is x = 100
    // + 30 - 20 = 110 and y = 200; its own side bearing of 5 makes that (115, 200), and its line
    // by (1, 2) ends at (116, 202).
    const Bytes aacute = Charstring().ns({0, 600}).op(ops::HSBW).ns({20, 100, 200, 65, 194}).op2(ops::SEAC);
    const auto r = run_glyph(p, aacute);
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.run.seac_seen);
    // The accent starts at (adx + base side bearing - asb, ady) plus its own side bearing.
    EXPECT_EQ(r.drawn, "M 30 0 | L 40 0 | M 115 200 | L 116 202");
    const auto width = run_glyph(p, aacute, true);
    EXPECT_EQ(width.run.width, 600.0f);

    // StandardEncoding has a name for 200 and for 66, but this font has no charstring for either,
    // and that too counts as a bad code.
    EXPECT_EQ(run_glyph(p, Charstring().ns({0, 0, 0, 65, 200}).op2(ops::SEAC)).result.error(),
              CharstringError::BadSeacCode);
    EXPECT_EQ(run_glyph(p, Charstring().ns({0, 0, 0, 66, 194}).op2(ops::SEAC)).result.error(),
              CharstringError::BadSeacCode);
    EXPECT_EQ(run_glyph(p, Charstring().ns({0, 0, 65, 194}).op2(ops::SEAC)).result.error(),
              CharstringError::BadArgumentCount);
}

TEST(FontType1Charstring, AlternatingCurves) {
    const Parameters p;
    const auto five = run_glyph(p, Charstring().ns({1, 2, 3, 4, 5}).op(ops::VHCURVETO).op(ops::ENDCHAR));
    ASSERT_TRUE(five.result);
    // 1 is the vertical first step, 2 3 the second and 4 the horizontal last one. A fifth operand
    // at the very end adds a vertical part to the last step, so the curve ends at (2 + 4, 4 + 5) =
    // (6, 9).
    EXPECT_EQ(five.drawn, "C 0 1 2 4 6 9");
    const auto six = run_glyph(p, Charstring().ns({1, 2, 3, 4, 5, 6}).op(ops::VHCURVETO).op(ops::ENDCHAR));
    // The first four operands make a curve that ends flat at (6, 4); the 5 and 6 left over are too
    // few for another. The finished curve stays in the sink although the glyph fails.
    EXPECT_EQ(six.result.error(), CharstringError::BadArgumentCount);
    EXPECT_EQ(six.drawn, "C 0 1 2 4 6 4");
    EXPECT_EQ(run_glyph(p, Charstring().ns({1, 2, 3}).op(31)).result.error(), CharstringError::BadArgumentCount);
}

TEST(FontType1Charstring, FlexDrawsTwoCurvesAndEndsAtItsPoint) {
    const Parameters p = standard_subrs();
    // From (100, 0): reference point (+10, 0), then six points of the two curves.
    Charstring cs;
    cs.ns({0, 0}).op(ops::HSBW).ns({100, 0}).op(ops::RMOVETO);
    // From here until Subrs 0 is called, rmoveto gathers flex points instead of starting a
    // contour, which is why the drawing holds a single M.
    cs.n(1).op(ops::CALLSUBR);
    cs.ns({10, 0}).op(ops::RMOVETO).n(2).op(ops::CALLSUBR);
    // The steps lead from the reference point (110, 0) to (115, 1), (120, 2), (125, -1), (130, 0),
    // (135, 1) and (140, -2), three points for each curve.
    for (int i = 0; i < 6; ++i) cs.ns({5, i % 3 == 2 ? -3 : 1}).op(ops::RMOVETO).n(2).op(ops::CALLSUBR);
    cs.ns({50, 140, 0}).n(0).op(ops::CALLSUBR);
    cs.ns({1, 1}).op(ops::RLINETO).op(ops::ENDCHAR);
    const auto r = run_glyph(p, cs);
    ASSERT_TRUE(r.result) << to_string(r.result.error());
    // The second curve ends at its own last point (140, -2), but the line starts from the (140, 0)
    // handed to Subrs 0 and so reaches (141, 1).
    EXPECT_EQ(r.drawn, "M 100 0 | C 115 1 120 2 125 -1 | C 130 0 135 1 140 -2 | L 141 1");
}

TEST(FontType1Charstring, HintReplacementCallsTheSubroutine) {
    Parameters p = standard_subrs();
    p.subrs[4] = Charstring().ns({0, 10}).op(1).ns({3, 3}).op(ops::RLINETO).op(ops::RETURN);
    // subr# 1 3 callothersubr pop callsubr
    const auto r = run_glyph(
        p, Charstring().ns({4, 1, 3}).op2(ops::CALLOTHERSUBR).op2(ops::POP).op(ops::CALLSUBR).op(ops::ENDCHAR));
    ASSERT_TRUE(r.result);
    // `1 3` hands one operand, the 4, to routine 3, and the pop gives it back for callsubr. Had
    // the pop given 3, the empty Subrs 3 would have run and drawn nothing.
    EXPECT_EQ(r.drawn, "L 3 3");
}

TEST(FontType1Charstring, MultipleMasterBlend) {
    Parameters p;
    // Two masters. The first weight doesn't enter the sum, because the second master's operand is
    // a delta from the first.
    p.weight_vector = std::vector<float>{0.25f, 0.75f};
    // base 100, delta 40: 100 + 40 * 0.75 = 130, popped back and drawn.
    const auto r = run_glyph(
        p,
        Charstring().ns({100, 40, 2, 14}).op2(ops::CALLOTHERSUBR).op2(ops::POP).n(0).op(ops::RLINETO).op(ops::ENDCHAR));
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.drawn, "L 130 0");
    // Two blended values come back first value first.
    const auto two = run_glyph(p, Charstring()
                                      .ns({100, 200, 40, 80, 4, 15})
                                      .op2(ops::CALLOTHERSUBR)
                                      .op2(ops::POP)
                                      .op2(ops::POP)
                                      .op(ops::RLINETO)
                                      .op(ops::ENDCHAR));
    // Both base values come first and then both deltas: 100 + 40 * 0.75 = 130 and 200 + 80 * 0.75
    // = 260.
    EXPECT_EQ(two.drawn, "L 130 260");
    // Without weights the operands come back as they were.
    folivane_support::log::ScopedCapture cap;
    const auto none = run_glyph(Parameters{}, Charstring()
                                                  .ns({7, 9, 2, 14})
                                                  .op2(ops::CALLOTHERSUBR)
                                                  .op2(ops::POP)
                                                  .op2(ops::POP)
                                                  .op(ops::RLINETO)
                                                  .op(ops::ENDCHAR));
    // The 7 and 9 are not merged into one value, so two pops are needed where the single blend
    // above took one.
    EXPECT_EQ(none.drawn, "L 7 9");
    EXPECT_TRUE(cap->contains("ignoring call_other_subr with 14, 2"));
}

TEST(FontType1Charstring, SetCurrentPointMovesWithoutDrawing) {
    const Parameters p;
    const auto r = run_glyph(p, Charstring()
                                    .ns({0, 0})
                                    .op(ops::HSBW)
                                    .ns({40, 50})
                                    .op2(ops::SETCURRENTPOINT)
                                    .ns({1, 0})
                                    .op(ops::RLINETO)
                                    .op(ops::ENDCHAR));
    // The operands are an absolute point, and the sink gets no M for it; the line by (1, 0) from
    // (40, 50) shows that the pen did move.
    EXPECT_EQ(r.drawn, "L 41 50");
}

}  // namespace

}  // namespace font_type1_charstring_test
