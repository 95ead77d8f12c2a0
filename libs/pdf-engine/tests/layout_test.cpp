// Page statistics, bands, column gaps, list markers and the guards of the
// vertical cut.
#include "pdf_engine/text/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout_fixtures.hpp"
#include "pdf_engine/text/bands.hpp"
#include "pdf_engine/text/cut_guards.hpp"
#include "pdf_engine/text/markers.hpp"

namespace layout_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

// Lays out small pages from spans with hand-picked positions and compares the results of the
// layout functions with values that can be worked out from x, width and baseline. Some tests build
// their bands directly through band_of, which keeps the spans in the order given and so fixes
// which span has which index. The Bands tests instead send loose spans through the grouping step,
// where sorting, splitting and merging take place. The column and cut tests pass the x of a
// proposed cut and expect a yes or no for the text on both sides of it. Tests share helpers but no
// state, so they can run in any order.
TextBand band_of(std::vector<TextSpan> spans, double y) {
    TextBand b;
    b.spans = std::move(spans);
    b.y = y;
    return b;
}

TEST(PageStats, EmptyPageAndZeroWidths) {
    // With nothing to measure, the defaults are a font size of 12, half of that as character
    // width, and a line pitch of 0.
    EXPECT_EQ(PageStats::from_spans({}), (PageStats{12.0, 6.0, 0.0}));
    // An explicit width of 0 is kept by the fixture, since a negative one asks for the default.
    // The spans then give no usable character width, and the 7.0 expected below is half the median
    // font size of 14.
    std::vector<TextSpan> spans{span("ab", 0, 100, 10, 0), span("cd", 0, 80, 14, 0)};
    const auto st = PageStats::from_spans(spans);
    // The two sizes are 10 and 14: the larger is taken, not their mean of 12.
    EXPECT_EQ(st.median_font_size, 14.0);  // upper median of 10, 12 style pairs
    EXPECT_EQ(st.median_char_width, 7.0);
    EXPECT_EQ(st.line_pitch, 20.0);
}

TEST(PageStats, BaselinesWithinToleranceAreOneLine) {
    // Baselines 5 apart at size 10 count as one line, which leaves no gap between lines to
    // measure, hence a pitch of 0.
    std::vector<TextSpan> spans{span("a", 0, 100), span("b", 0, 95)};
    EXPECT_EQ(PageStats::from_spans(spans).line_pitch, 0.0);
    // Lower quartile of the baseline gaps 10, 12, 30.
    std::vector<TextSpan> four{span("a", 0, 100), span("b", 0, 90), span("c", 0, 78), span("d", 0, 48)};
    EXPECT_EQ(PageStats::from_spans(four).line_pitch, 10.0);
}

TEST(TextBand, GapMidpointsUseTheRunningRightEdge) {
    // The spans cover 0 to 10, 5 to 30 and 31 to 40. The one gap runs from 30 to 31, with its
    // middle at 30.5, and being exactly the minimum of 1.0 it still counts.
    auto b = band_of({span("a", 0, 0, 10, 10), span("b", 5, 0, 10, 25), span("c", 31, 0, 10, 9)}, 0);
    EXPECT_EQ(b.gap_midpoints(1.0), std::vector<double>{30.5});
    // Between the second span's end at 10 and the third's start at 12 there seems to be a gap of
    // 2, but the first span reaches 30 and covers it. Comparing neighbours alone would report it.
    auto hidden = band_of({span("a", 0, 0, 10, 30), span("b", 5, 0, 10, 5), span("c", 12, 0, 10, 8)}, 0);
    EXPECT_TRUE(hidden.gap_midpoints(1.0).empty());
}

TEST(TextBand, SplitByBoundaries) {
    // Given out of order on purpose: the cells are expected from left to right, even when no
    // boundary is passed and the band comes back as one cell.
    auto b = band_of({span("right", 100, 0, 10, 20), span("left", 0, 0, 10, 20), span("edge", 40, 0, 10, 20)}, 0);
    const auto none = b.split_by_boundaries({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0][0].text, "left");
    const double bounds[] = {50.0};  // "edge" has its centre exactly on the boundary
    const auto cells = b.split_by_boundaries(bounds);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(cells[0].size(), 1u);
    // The edge span runs from 40 to 60, so its centre is 50. A centre on the boundary belongs to
    // the cell on the right.
    EXPECT_EQ(cells[1][0].text, "edge");
    EXPECT_EQ(cells[1][1].text, "right");
}

TEST(InkRuns, SkipLeadersAndBlanksAndFlagBullets) {
    // The bullet item ends at 30 and the next counted ink starts at 120, because the dots and the
    // blanks between them add nothing. The last two spans are 1 apart, from 140 to 141, which is
    // under the gap of 5, so they form one run.
    auto b = band_of({span("\u2022 Item", 0, 0), span(" . . . ", 40, 0), span("   ", 80, 0), span("next", 120, 0),
                      span("more", 141, 0)},
                     0);
    const auto runs = ink_runs(b, 5.0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].bullet);
    EXPECT_EQ(runs[0].text, "\u2022 Item");
    EXPECT_EQ(runs[1].text, "next more");
    // Ink counts the eight letters and leaves out the space put in when the two spans were joined.
    EXPECT_EQ(runs[1].ink, 8u);
    EXPECT_EQ(runs[1].right, 161.0);
}

TEST(RulesInFrame, ByTurn) {
    const HorizontalRule r{10, 30, 5};
    const HorizontalRule rules[] = {r};
    EXPECT_EQ(rules_in_frame(PageTurn::Upright, rules), std::vector<HorizontalRule>{r});
    // A half turn negates the coordinates and swaps the two ends, so 10 to 30 becomes -30 to -10
    // and the left end stays the smaller one.
    EXPECT_EQ(rules_in_frame(PageTurn::Turned180, rules), (std::vector<HorizontalRule>{{-30, -10, -5}}));
    // After a quarter turn a horizontal rule stands upright in the text's frame, so none is left
    // to report.
    EXPECT_TRUE(rules_in_frame(PageTurn::Turned90, rules).empty());
    EXPECT_TRUE(rules_in_frame(PageTurn::Turned270, rules).empty());
}

TEST(Bands, ToleranceAndFirstMatchingBand) {
    // Spans 4 high and 4 apart share a band, while those below, 10 high and 6 apart, do not. The
    // tolerance is therefore no fixed share of the height: small text gets relatively more.
    auto near = group_spans_into_bands_with_stats({span("a", 0, 100, 4), span("b", 50, 96, 4)}, 4);
    EXPECT_EQ(near.size(), 1u);
    auto apart = group_spans_into_bands_with_stats({span("a", 0, 100), span("b", 50, 94)}, 10);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].spans[0].text, "a");
    // The band made first wins even when a later one is closer.
    auto tall = span("c", 50, 93);
    tall.height = 30;  // its own tolerance is 9
    // The tall span at 93 is 7 away from the band at 100 and 1 away from the band at 94. Both lie
    // within its tolerance of 9, so the order of the bands decides.
    auto first = group_spans_into_bands_with_stats({span("a", 0, 100), span("b", 0, 94), tall}, 10);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].spans.size(), 2u);
    EXPECT_EQ(first[0].spans[1].text, "c");
}

TEST(Bands, InterposedGlyphSplitsTheWideSpan) {
    // "cost  total" with a currency sign drawn into the double space.
    auto wide = span("cost  total", 0, 100, 10, 55);
    // At 5 per character the two spaces cover 20 to 25 and 25 to 30. The sign spans 22 to 26 with
    // its centre at 24, and the cut falls between the spaces at 25, so each half keeps one of
    // them.
    auto sign = span("$", 22, 100, 10, 4);
    const auto bands = group_spans_into_bands_with_stats({wide, sign}, 10);
    ASSERT_EQ(bands.size(), 1u);
    ASSERT_EQ(bands[0].spans.size(), 3u);
    EXPECT_EQ(bands[0].spans[0].text, "cost ");
    EXPECT_EQ(bands[0].spans[1].text, "$");
    EXPECT_EQ(bands[0].spans[2].text, " total");
    EXPECT_EQ(bands[0].spans[2].char_bounds.size(), 6u);
    EXPECT_DOUBLE_EQ(bands[0].spans[2].x, 25.0);
    // A short span is never split.
    const auto short_one =
        group_spans_into_bands_with_stats({span("ab", 0, 100, 10, 15), span("$", 5, 100, 10, 4)}, 10);
    EXPECT_EQ(short_one[0].spans.size(), 2u);
}

TEST(Bands, DoubledTextMerges) {
    auto a = span("Title", 100, 100);
    // An offset of 0.3 both ways is still the same text drawn twice.
    auto b = span("Title", 100.3, 100.3);
    auto merged = group_spans_into_bands_with_stats({a, b}, 10);
    ASSERT_EQ(merged[0].spans.size(), 1u);
    // One text is the start of the other and the extents nearly agree. The longer text must
    // survive although it comes second, or the final letter would be lost.
    auto prefix = span("Titl", 100, 100, 10, 22.5);
    auto whole = span("Title", 100, 100, 10, 25);
    merged = group_spans_into_bands_with_stats({prefix, whole}, 10);
    ASSERT_EQ(merged[0].spans.size(), 1u);
    EXPECT_EQ(merged[0].spans[0].text, "Title");
}

TEST(ColumnGap, AdaptsToTheGaps) {
    struct Case {
        std::vector<double> gaps;
        double expected;
    };
    // A single gap of 8 gives 24 and the pair 4 and 5 gives 13.5, three times the middle value. A
    // gap of 60 would give 180 that way but stops at 40, and with no gaps at all the result is 20.
    const Case cases[] = {{{}, 20.0},     {{12, 30}, 10.0}, {{2, 3, 15, 16}, 10.0},
                          {{4, 5}, 13.5}, {{8}, 24.0},      {{60}, 40.0}};
    for (const auto& c : cases) {
        // Each gap gets a band of its own, so that it is the one gap measured there.
        std::vector<TextBand> bands;
        for (const double g : c.gaps)
            bands.push_back(band_of({span("ab", 0, 0, 10, 10), span("cd", 10 + g, 0, 10, 10)}, 0));
        EXPECT_DOUBLE_EQ(compute_adaptive_column_gap(bands), c.expected) << c.gaps.size();
    }
}

TEST(ColumnsAreBandAligned, StraddleAndWideOneSidedBand) {
    std::vector<TextSpan> spans{span("left", 0, 100, 10, 40), span("right", 60, 100, 10, 40)};
    EXPECT_TRUE(columns_are_band_aligned(spans, 50, 0, 10));
    // This span runs from 30 to 70 and so crosses the cut at 50; one such line is enough to refuse
    // the cut.
    spans.push_back(span("across", 30, 80, 10, 40));
    EXPECT_FALSE(columns_are_band_aligned(spans, 50, 0, 10));
    // A one-sided band much wider than its side's usual lines.
    std::vector<TextSpan> wide{span("l", 0, 100, 10, 20), span("r", 60, 100, 10, 40), span("l", 0, 80, 10, 20),
                               span("r", 60, 80, 10, 40), span("long line", 0, 60, 10, 45)};
    // The long line ends at 45 and does not touch the cut. It is refused for its width of 45 where
    // the other lines on its side are 20 wide.
    EXPECT_FALSE(columns_are_band_aligned(wide, 50, 0, 10));
    // Three columns whose lines do not share baselines, cut at the first
    // gutter: on the right side the second and third columns meet on one
    // band with the left column empty. By extent that band is two columns
    // wide; by the side's inner columns it is one.
    std::vector<TextSpan> three{span("l", 0, 100, 10, 40), span("m", 60, 100, 10, 40), span("r", 120, 90, 10, 40),
                                span("l", 0, 80, 10, 40),  span("m", 60, 80, 10, 40),  span("r", 120, 70, 10, 40),
                                span("l", 0, 60, 10, 40),  span("m", 60, 50, 10, 40),  span("r", 120, 50, 10, 40)};
    EXPECT_FALSE(columns_are_band_aligned(three, 50, 0, 10));
    EXPECT_TRUE(columns_are_band_aligned_by_inner_columns(three, 50, 0, 10));
    // White inside a side narrower than the gutter cut does not part it:
    // with the first gutter three times as wide as the second, the second
    // and third columns are one piece of the right side.
    std::vector<TextSpan> wide_gutter = three;
    // Moves the second and third columns by 40. The first gutter now runs from 40 to 100 with its
    // middle at 70, the new cut, while the second keeps its width of 20.
    for (TextSpan& s : wide_gutter)
        if (s.x > 50) s.x += 40;
    EXPECT_FALSE(columns_are_band_aligned_by_inner_columns(wide_gutter, 70, 0, 10));
    // The same band with the two right-hand lines run together is one wide line.
    three.back() = span("r", 102, 50, 10, 58);
    // The replaced line starts at 102, just 2 after the middle column ends at 100, so no gutter is
    // left to part them.
    EXPECT_FALSE(columns_are_band_aligned_by_inner_columns(three, 50, 0, 10));
}

TEST(MarkerPrefix, FindsAndRefuses) {
    struct Case {
        const char* text;
        bool found;
        std::size_t chars;
    };
    // A marker needs text after it, so a lone bullet or number is refused. Numbers and letters
    // with a full stop or bracket also need a space, while a dash does not. Three characters or
    // fewer of digits pass as shown by 12 and 3, four digits do not, and several letters pass as
    // roman numerals such as iv and xii but not as ab or abc.
    const Case cases[] = {
        {"\u2022 Item", true, 1}, {"(12) word", true, 4},   {"[3] word", true, 3},   {"(iv) word", true, 4},
        {"b) word", true, 2},     {"xii. word", true, 4},   {"12. word", true, 3},   {"- word", true, 1},
        {"\u2013word", true, 1},  {"  * starred", true, 1}, {"\u2022", false, 0},    {"12.", false, 0},
        {"1234. word", false, 0}, {"(ab) word", false, 0},  {"abc. word", false, 0}, {"12.word", false, 0},
        {"[a] word", false, 0},   {"", false, 0},
    };
    for (const auto& c : cases) {
        const auto m = marker_prefix(c.text);
        EXPECT_EQ(m.has_value(), c.found) << c.text;
        // The length is compared just for markers that were found; the refused cases list 0 as a
        // filler.
        if (m) {
            EXPECT_EQ(m->chars, c.chars) << c.text;
        }
    }
    // The dash is one character but three bytes in UTF-8, so the two lengths of a marker must not
    // be interchanged.
    EXPECT_EQ(marker_prefix("\u2013word")->bytes, 3u);
    // The two leading spaces are not part of the length: 3 covers the digits and the full stop.
    EXPECT_EQ(marker_prefix("  12. x")->bytes, 3u);
}

TEST(MarkerPrefix, TextLeftAfterMarkerAndBlankSpans) {
    std::vector<TextSpan> spans{span("1.", 50, 100), span(" ", 60, 100), span("Body", 70, 100)};
    const std::size_t line[] = {0, 1, 2};
    // The body text has a marker and a blank to its left, so its own x is returned. The blank and
    // the marker itself, asked about next, give no value.
    EXPECT_EQ(text_left_after_marker(spans, line, 2), 70.0);
    EXPECT_FALSE(text_left_after_marker(spans, line, 1).has_value());
    EXPECT_FALSE(text_left_after_marker(spans, line, 0).has_value());
    // At size 10 a blank 3 wide is ordinary spacing, but one 12 wide is too broad to be passed
    // over.
    EXPECT_TRUE(is_marker_or_space({}, 0, span(" ", 0, 0, 10, 3)));
    EXPECT_FALSE(is_marker_or_space({}, 0, span(" ", 0, 0, 10, 12)));
    // A word counts as well when its index is in the given set, whatever its text.
    EXPECT_TRUE(is_marker_or_space({7}, 7, span("word", 0, 0)));
    // Closing punctuation and spaces are passed over before the last character is judged.
    EXPECT_TRUE(ends_in_digit("page 12.) "));
    EXPECT_FALSE(ends_in_digit("12 pages"));
}

// Bands of a body with a line-number column at x 255 between two columns.
std::vector<TextBand> numbered_bands(std::vector<const char*> numbers) {
    std::vector<TextBand> bands;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const double y = 700 - 12.0 * static_cast<double>(i);
        // The number goes second, at index 1, and the margin tests below ask for that index. It
        // covers 255 to 265, clear of the columns that end at 240 and start at 300.
        bands.push_back(
            band_of({span("left column text of this line", 50, y, 10, 190), span(numbers[i], 255, y, 10, 10),
                     span("right column text of the line", 300, y, 10, 190)},
                    y));
    }
    return bands;
}

TEST(CutGuards, MarginColumnOfLineNumbers) {
    const auto bands = numbered_bands({"5", "10", "15", "20"});
    const auto m = a_margin_column(bands, 440, 40, 10);
    EXPECT_TRUE(m.line_numbers);
    for (const auto& set : m.sets) EXPECT_TRUE(set.contains(1));
    const auto words = numbered_bands({"a", "b", "c", "d"});
    const auto w = a_margin_column(words, 440, 40, 10);
    // Letters in the same place are still set apart as a margin column; what they lose is the
    // line-number flag.
    EXPECT_FALSE(w.line_numbers);
    EXPECT_TRUE(w.sets[0].contains(1));
    // Isolated spans in only two bands are no column.
    const auto two = numbered_bands({"5", "10"});
    const auto t = a_margin_column(two, 440, 40, 10);
    EXPECT_TRUE(t.sets[0].empty());
}

TEST(CutGuards, CountsTheLines) {
    // A sign in front of the digits does not break the count, but a sign without digits does, as
    // the last check shows.
    const auto bands = numbered_bands({"5", "10", "+15", "20"});
    std::vector<MarginCandidate> cluster;
    // Candidates name a band and a span index, with 260 as the centre of the number. They hold no
    // text, so the same cluster can be tried against other bands of the same shape.
    for (std::size_t b = 0; b < 4; ++b) cluster.push_back({b, 1, 260});
    EXPECT_TRUE(counts_the_lines(cluster, bands));
    // Steps of one are refused, although steps of five are accepted.
    EXPECT_FALSE(counts_the_lines(cluster, numbered_bands({"1", "2", "3", "4"})));
    EXPECT_FALSE(counts_the_lines(cluster, numbered_bands({"5", "10", "+", "20"})));
}

TEST(CutGuards, RegionIsRuled) {
    std::vector<TextBand> bands;
    for (int i = 0; i < 4; ++i)
        bands.push_back(band_of({span("cell text", 0, 100.0 - 20 * i, 10, 100)}, 100.0 - 20 * i));
    const std::size_t all[] = {0, 1, 2, 3};
    // The bands lie at 100, 80, 60 and 40, so the rules fall between them. The short one covers 89
    // of the 100 units of text width, which is too little, and that leaves one full rule where two
    // are needed.
    const HorizontalRule full1{0, 100, 90}, full2{0, 100, 70}, part{0, 89, 50};
    const HorizontalRule one[] = {full1};
    EXPECT_FALSE(region_is_ruled(bands, all, one));
    const HorizontalRule two[] = {full1, full2};
    EXPECT_TRUE(region_is_ruled(bands, all, two));
    const HorizontalRule short_rules[] = {full1, part};
    EXPECT_FALSE(region_is_ruled(bands, all, short_rules));
}

TEST(CutGuards, BothSidesRunOnNeedsMoreThanThirtyLetters) {
    const std::string thirty(30, 'a');
    const std::string more(31, 'a');
    // The left side has 31 letters and the right 30, so one long side alone does not suffice.
    auto bands = std::vector<TextBand>{band_of({span(more, 0, 100, 10, 150), span(thirty, 300, 100, 10, 150)}, 100)};
    EXPECT_FALSE(both_sides_run_on(bands, 200));
    bands = {band_of({span(more, 0, 100, 10, 150), span(more, 300, 100, 10, 150)}, 100)};
    EXPECT_TRUE(both_sides_run_on(bands, 200));
}

TEST(CutGuards, ColumnOfLabels) {
    // Short labels beside the first lines of three paragraphs.
    std::vector<TextBand> bands;
    for (int i = 0; i < 9; ++i) {
        const double y = 700 - 12.0 * i - 14.0 * (i / 3);
        std::vector<TextSpan> spans{span("text beside the labels goes on", 150, y, 10, 300)};
        // The label is put in front so that it is span 0, which the widening loop below relies on.
        if (i % 3 == 0) spans.insert(spans.begin(), span("Label", 50, y, 10, 25));
        bands.push_back(band_of(spans, y));
    }
    EXPECT_TRUE(a_column_of_labels(bands, 120, 50, 450, 10));
    // Labels that fill their side are no column of labels.
    for (auto& b : bands)
        if (b.spans.size() == 2) b.spans[0].width = 65;
    // The side from 50 to 120 is 70 wide. Labels of 25 leave most of it white, labels of 65 nearly
    // fill it.
    EXPECT_FALSE(a_column_of_labels(bands, 120, 50, 450, 10));
}

TEST(CutGuards, ColumnOfATable) {
    MarginSets none;
    std::vector<TextBand> bands;
    // An empty page has no rows and must give a plain no.
    EXPECT_FALSE(the_cut_is_a_column_of_a_table(bands, none, 100, 0));
    for (int i = 0; i < 4; ++i) {
        const double y = 700 - 12.0 * i;
        bands.push_back(band_of(
            {span("a", 0, y, 10, 10), span("b", 40, y, 10, 10), span("c", 120, y, 10, 10), span("d", 160, y, 10, 10)},
            y));
    }
    // Four rows with cells on both sides of the cut at 90, which lies in the white from 50 to 120,
    // make a table; after the cut to two rows the same layout does not.
    EXPECT_TRUE(the_cut_is_a_column_of_a_table(bands, none, 90, 20));
    bands.resize(2);
    EXPECT_FALSE(the_cut_is_a_column_of_a_table(bands, none, 90, 20));
}

// The margin sets hold their members as bits of 64-bit words: members on
// either side of a word's edge, inserted out of order and twice, are held
// once each, and nothing else is.
TEST(SpanIndexSet, MembersAcrossWordEdges) {
    SpanIndexSet set;
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(0));
    // Eight insertions with 64 and 130 repeated leave six members. The pairs 63 and 64, and 127
    // and 128, sit on either side of a word's edge.
    const std::size_t members[] = {130, 63, 64, 0, 127, 128, 64, 130};
    for (const std::size_t i : members) set.insert(i);
    EXPECT_EQ(set.size(), 6u);
    // Runs past 191, the last bit of the word that holds 130, so that indices beyond the stored
    // words are asked for too.
    for (std::size_t i = 0; i < 200; ++i) {
        const bool member = i == 0 || i == 63 || i == 64 || i == 127 || i == 128 || i == 130;
        EXPECT_EQ(set.contains(i), member) << i;
    }
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(64));
}

}  // namespace

}  // namespace layout_test
