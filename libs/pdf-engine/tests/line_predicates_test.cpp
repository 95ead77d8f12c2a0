/*
 * Checks the layout rules that decide how lines of a page belong together: leading, column stacks,
 * table gaps, wrapped lines, sentence ends and the joining of two narrow lines. The fixtures at(),
 * box() and join_line() fill in just the fields a rule reads, so a case shows its geometry in
 * plain numbers. Page coordinates grow upwards: a lower line has the smaller baseline, and a step
 * is the upper baseline minus the lower one. Many values sit right beside a limit, so a small
 * change to a fixture can move a case to the other side.
 */
#include "pdf_engine/blocks/line_predicates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "layout_fixtures.hpp"

namespace pdf_engine::blocks::line_predicates_test {
namespace {

using layout_fixtures::span;
using pdf_engine::text::HorizontalRule;
using pdf_engine::text::TextSpan;

constexpr double INF = std::numeric_limits<double>::infinity();

// Edges, text and gaps keep their defaults, which is enough for the leading tests: they depend on
// baseline and size alone.
LineMetrics at(double baseline, double size = 10.0) {
    LineMetrics m;
    m.baseline = baseline;
    m.size = size;
    return m;
}

// The baseline lies a fixed 2 points above the bottom, which matches a descent of 0.2 × size only
// at the default size 10.
LineMetrics box(double left, double right, double top, double bottom, double size = 10.0) {
    LineMetrics m;
    m.left = m.start = left;
    m.right = right;
    m.top = top;
    m.bottom = bottom;
    m.baseline = bottom + 2.0;
    m.size = size;
    return m;
}

// The index list picks the lines of the paragraph, so steps run between listed lines and not
// between neighbours in metrics. A single line has no step, and the fallback comes back unchanged,
// even when it is negative.
TEST(Leading, OfAParagraphIsTheUpperMedianStep) {
    const std::vector<LineMetrics> metrics{at(700), at(688), at(676), at(660), at(500)};
    const std::vector<std::size_t> one{2};
    EXPECT_EQ(leading_of(metrics, one, -3.5), -3.5);
    const std::vector<std::size_t> para{0, 1, 2, 3};
    EXPECT_EQ(leading_of(metrics, para, 0), 12);  // steps 12, 12, 16
    // With two steps there is no middle one and the larger wins: 700 - 660 = 40 and 660 - 500 =
    // 160 give 160.
    const std::vector<std::size_t> wide{0, 3, 4};
    EXPECT_EQ(leading_of(metrics, wide, 0), 160);  // steps 40, 160
}

// Unlike leading_of, this filters the steps first: a step must go downwards and stay below four
// type sizes. The fallback counts only when no step is left, so the close lines give 12 despite
// the 14 passed in.
TEST(Leading, OfAColumnRunKeepsPlausibleSteps) {
    const std::vector<LineMetrics> close{at(700), at(688), at(676)};
    EXPECT_EQ(run_leading(close, 14), 12);
    // 45 is at least four sizes: no step remains.
    const std::vector<LineMetrics> far{at(700), at(655)};
    EXPECT_EQ(run_leading(far, 14), 14);
    // A fallback of zero or less is replaced by 1.16 × the type size, here 1.16 × 10. An empty run
    // has no size and is treated as size 1, so the result stays positive.
    EXPECT_DOUBLE_EQ(run_leading(far, 0), 11.6);
    EXPECT_DOUBLE_EQ(run_leading({}, -1), 1.16);
    // A line above the previous one gives no step.
    const std::vector<LineMetrics> up{at(600), at(612), at(600)};
    EXPECT_EQ(run_leading(up, 0), 12);
}

// Weight and size are both decided by character count, not by number of lines. First 12 of 20
// visible characters are bold and 14 wins; after the second text grows to 16, the bold share is 12
// of 28 and size 10 wins. The blank line weighs nothing, so its size 9 has no influence.
TEST(ColumnBody, WeightsByVisibleCharacters) {
    std::vector<LineMetrics> stack(3);
    stack[0].text = "A bold heading";  // 12 visible
    stack[0].bold = true;
    stack[0].size = 14;
    stack[1].text = "body text";  // 8 visible
    stack[1].size = 10;
    stack[2].text = "   ";
    stack[2].size = 9;
    EXPECT_EQ(column_body(stack), (ColumnBody{true, 14}));
    stack[1].text = "more body text here";  // 16 visible: 12 of 28 bold
    EXPECT_EQ(column_body(stack), (ColumnBody{false, 10}));
    EXPECT_EQ(column_body({}), (ColumnBody{false, 0}));
}

TEST(ColumnStacks, JoinsRangesOneUnderTheOther) {
    // Ranges 0..2 and 2..3 form one column; 3..4 lies far below; 4..5 sits
    // beside it; 5..6 overlaps 4..5 by less than half the narrower width.
    const std::vector<LineMetrics> metrics{
        box(72, 300, 710, 698), box(72, 290, 698, 686),  box(80, 310, 680, 668),
        box(72, 300, 620, 608), box(320, 500, 620, 608), box(150, 380, 596, 584),
    };
    // The empty range {3, 3} vanishes from the result. A range is compared with the one directly
    // before it: 5..6 lies 12 below 3..4 and overlaps it by 150 points, yet stays apart because
    // 4..5 comes between them. Against 4..5 the overlap is 380 - 320 = 60, less than half of 180.
    const std::vector<LineRange> ranges{{0, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 5}, {5, 6}};
    EXPECT_EQ(column_stacks(metrics, ranges), (std::vector<LineRange>{{0, 3}, {3, 4}, {4, 5}, {5, 6}}));
    // 668 - 620 = 48 is more than 3 × 10 below; within 30 it joins.
    const std::vector<LineMetrics> near{box(72, 300, 710, 698), box(72, 300, 670, 658)};
    const std::vector<LineRange> pair{{0, 1}, {1, 2}};
    EXPECT_EQ(column_stacks(near, pair), (std::vector<LineRange>{{0, 2}}));
    // Ranges that do not follow each other never join.
    const std::vector<LineRange> apart{{1, 2}, {0, 1}};
    EXPECT_EQ(column_stacks(near, apart), apart);
}

TEST(MarkTabular, OverlappingGapsOfNeighbours) {
    std::vector<LineMetrics> metrics(4);
    metrics[0].gaps = {{150, 200}};
    metrics[1].gaps = {{180, 250}};
    metrics[2].gaps = {};
    metrics[3].gaps = {{190, 240}};  // no gapped neighbour
    metrics[2].tabular = true;       // overwritten
    mark_tabular(metrics);
    EXPECT_TRUE(metrics[0].tabular);
    EXPECT_TRUE(metrics[1].tabular);
    EXPECT_FALSE(metrics[2].tabular);
    EXPECT_FALSE(metrics[3].tabular);
    // Gaps that only touch do not overlap.
    std::vector<LineMetrics> touching(2);
    touching[0].gaps = {{100, 150}};
    touching[1].gaps = {{150, 190}};
    mark_tabular(touching);
    EXPECT_FALSE(touching[0].tabular);
}

// The first word of the current line plus one space is measured with the previous line's average
// character width. "abc" needs 4 × 5 = 20 points and would have fitted exactly, so the break was
// deliberate; "abcd" needs 25 and wrapped. Leading blanks are not part of the word. A measure of
// 300 lies left of the previous right edge 322 and gives false, whatever the word's length.
TEST(WrappedBefore, NextWordAndASpaceDidNotFit) {
    // 50 characters over 250 points: 5 points per character, 20 points left.
    LineMetrics prev;
    prev.text = std::string(49, 'x') + ".";
    prev.start = 72;
    prev.right = 322;
    struct Case {
        const char* current;
        double measure;
        bool wrapped;
    };
    for (const Case c : {Case{"abc and more", 342, false}, Case{"abcd and more", 342, true}, Case{"  abcd", 342, true},
                         Case{"", 342, false}, Case{"abcd", 300, false}}) {
        LineMetrics cur;
        cur.text = c.current;
        EXPECT_EQ(wrapped_before(prev, cur, c.measure), c.wrapped) << c.current << " " << c.measure;
    }
    // A line without visible characters offers no usable character width, so nothing can be said
    // to have wrapped after it.
    LineMetrics blank = prev;
    blank.text = "   ";
    LineMetrics cur;
    cur.text = "abcdefgh";
    EXPECT_FALSE(wrapped_before(blank, cur, 342));
}

// Closing quotes, brackets and trailing blanks are looked through before the last mark is judged.
// A colon or semicolon is not terminal here, although LineMetrics::ends_sentence accepts both; it
// makes the line run on instead. The last word must match whole and in small letters, so "band"
// and "And" do not count as "and". Digits and punctuation before the first letter are skipped for
// the opening.
TEST(TextPredicates, SentenceEndsOpeningsAndRunOns) {
    struct Case {
        const char* text;
        bool terminal;
        bool lower;
        bool runs;
    };
    for (const Case c : {
             Case{"The end.", true, false, false},
             Case{"(she asked?)\u201D  ", true, true, false},
             Case{"as follows:", false, true, true},
             Case{"items; ", false, true, true},
             Case{"bread and", false, true, true},
             Case{"bread And", false, true, false},
             Case{"read the", false, true, true},
             Case{"the The", false, true, false},
             Case{"band", false, true, false},
             Case{"wait \u2014", false, true, true},
             Case{"12. \u00e9t\u00e9", false, true, false},
             Case{"3) \u00c9t\u00e9", false, false, false},
             Case{"", false, false, false},
             Case{"123 456", false, false, false},
         }) {
        EXPECT_EQ(ends_terminally(c.text), c.terminal) << c.text;
        EXPECT_EQ(opens_lowercase(c.text), c.lower) << c.text;
        EXPECT_EQ(runs_on(c.text), c.runs) << c.text;
    }
}

// Blank spans and blanks around the glyph are ignored, but a second glyph, any item text, a number
// or an asterisk gives no result.
TEST(LoneMarkerGlyph, OneListGlyphAndNothingElse) {
    EXPECT_EQ(lone_marker_glyph(std::vector<TextSpan>{span("\u2022", 72, 600), span(" ", 76, 600)}), U'\u2022');
    EXPECT_EQ(lone_marker_glyph(std::vector<TextSpan>{span(" - ", 72, 600)}), U'-');
    EXPECT_FALSE(lone_marker_glyph(std::vector<TextSpan>{span("\u2022 a", 72, 600)}));
    EXPECT_FALSE(lone_marker_glyph(std::vector<TextSpan>{span("1.", 72, 600)}));
    EXPECT_FALSE(lone_marker_glyph(std::vector<TextSpan>{span("\u2022", 72, 600), span("\u2022", 80, 600)}));
    EXPECT_FALSE(lone_marker_glyph(std::vector<TextSpan>{span("*", 72, 600)}));
    EXPECT_FALSE(lone_marker_glyph(std::vector<TextSpan>{}));
}

// Top and bottom follow from the baseline as 0.8 and 0.2 of the size, so moving a copy's baseline
// later leaves its box where it was.
JoinLine join_line(std::string text, double left, double right, double baseline, double size = 10.0) {
    JoinLine l;
    l.text = std::move(text);
    l.left = l.start = left;
    l.right = right;
    l.baseline = baseline;
    l.top = baseline + 0.8 * size;
    l.bottom = baseline - 0.2 * size;
    l.size = size;
    return l;
}

TEST(NarrowColumnPair, JoinsASingleLineUnderASingleLine) {
    const JoinLine p = join_line("Annual revenue of the", 72, 160, 600);
    const JoinLine c = join_line("northern division", 72, 150, 588);
    const std::vector<HorizontalRule> none;
    EXPECT_TRUE(narrow_column_pair_joins(p, false, c, none, 12, 300));

    struct Case {
        const char* what;
        JoinLine p;
        bool first_is_item;
        JoinLine c;
        std::vector<HorizontalRule> rules;
        double pitch;
        bool joins;
    };
    // Each variant below changes one property of a pair that joins, so a failing case points to
    // one rule. The size limit includes its end: 0.5 apart joins, 0.6 does not.
    JoinLine bigger = c;
    bigger.size = 10.6;
    JoinLine half = c;
    half.size = 10.5;
    JoinLine item = c;
    item.opens_item = true;
    JoinLine tab = c;
    tab.tabular = true;
    JoinLine bold = c;
    bold.bold = true;
    JoinLine face = c;
    face.face = "Times-Roman";
    JoinLine colon = p;
    colon.text = "Totals: ";
    JoinLine sentence = p;
    sentence.text = "The total.";
    JoinLine full = sentence;
    full.right = 290;
    JoinLine far = c;
    // The case passes a pitch of 20, so that the 19 point step is refused by the limit of 18 and
    // not by the pitch.
    far.baseline = 581;  // 19 below: more than 1.8 × 10
    JoinLine same = c;
    same.baseline = 598;  // 2 below: on the same line
    JoinLine indented = c;
    indented.left = indented.start = 80;  // 8 > 5 to the right, both short
    JoinLine beside = c;
    beside.left = beside.start = 200;
    beside.right = 250;
    JoinLine lower = c;
    lower.text = "and more";
    // The rule at 597 lies between the first line's bottom, 600 - 2 = 598, and the second line's
    // top, 588 + 8 = 596. It separates them only where it also covers their width; from x 200 on
    // it is beside both. The two sentence cases differ just in the right edge, 160 against 290 in
    // a column measured to 300.
    const std::vector<Case> cases{
        {"sizes 0.6 apart", p, false, bigger, {}, 12, false},
        {"sizes 0.5 apart", p, false, half, {}, 12, true},
        {"first line is an item", p, true, c, {}, 12, false},
        {"current opens an item", p, false, item, {}, 12, false},
        {"tabular", p, false, tab, {}, 12, false},
        {"weights differ", p, false, bold, {}, 12, false},
        {"one face absent", p, false, face, {}, 12, false},
        {"rule between", p, false, c, {{60, 200, 597}}, 12, false},
        {"rule beside", p, false, c, {{200, 260, 597}}, 12, true},
        {"too far", p, false, far, {}, 20, false},
        {"over the pitch", p, false, c, {}, 9.9, false},
        {"same line", p, false, same, {}, 12, false},
        {"ends with a colon", colon, false, c, {}, 12, false},
        {"indented, overlapping", p, false, indented, {}, 12, true},
        {"no horizontal overlap", p, false, beside, {}, 12, false},
        {"short sentence then lowercase", sentence, false, lower, {}, 12, true},
        {"full sentence then lowercase", full, false, lower, {}, 12, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(narrow_column_pair_joins(k.p, k.first_is_item, k.c, k.rules, k.pitch, 300), k.joins) << k.what;

    // Comparisons with NaN are false, so a limit written as "too far apart" would let such a pair
    // through; it has to be refused.
    JoinLine unsized_p = p, unsized_c = c;
    unsized_p.size = unsized_c.size = std::nan("");
    EXPECT_FALSE(narrow_column_pair_joins(unsized_p, false, unsized_c, none, 12, 300));
}

// The smallest start and largest right edge must not depend on where a NaN stands in the list. No
// lines give infinity, the neutral start of a minimum. The 305 is a floor for the right edge: it
// beats 300 but yields to 310.
TEST(Continues, FoldsSkipNaN) {
    std::vector<LineMetrics> metrics(3);
    metrics[0].start = 80;
    metrics[0].right = 300;
    metrics[1].start = std::nan("");
    metrics[1].right = std::nan("");
    metrics[2].start = 72;
    metrics[2].right = 310;
    const std::vector<std::size_t> all{0, 1, 2};
    EXPECT_EQ(continues_start(metrics, all), 72);
    EXPECT_EQ(continues_start(metrics, {}), INF);
    EXPECT_EQ(continues_right(metrics, all, 305), 310);
    EXPECT_EQ(continues_right(metrics, std::span<const std::size_t>(all).first(2), 305), 305);
}

// Each gap ends where the next cell begins, so two gaps give three cell starts.
TEST(CellStarts, LeftEdgeThenGapEnds) {
    LineMetrics m;
    m.left = 72;
    m.gaps = {{120, 200}, {260, 350}};
    EXPECT_EQ(cell_starts(m), (std::vector<double>{72, 200, 350}));
}

}  // namespace
}  // namespace pdf_engine::blocks::line_predicates_test
