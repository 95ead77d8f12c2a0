// Ruled, label–value and dot-leader table regions, and the leader split.
#include "pdf_engine/text/leader_regions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixtures.hpp"
#include "pdf_engine/text/bands.hpp"

namespace leader_regions_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

// Sets rows of text at a fixed pitch and checks which stretches of the page the region finders
// report as tables. The region tests share one path: spans are grouped into bands, ink runs are
// cut from each band at two gap widths, and bands and runs go together to the finder. The ruled
// and leader finders take the runs cut at the wide gap, the pair finder those cut at the narrow
// one. The split tests need no bands and work on one span at a time, following its text, width and
// character boxes.
constexpr double SIZE = 10.0;
// Serves both as the distance between the rows and as the line pitch handed to the finders.
// Expected tops and bottoms are written out with 15 worked in, so changing it means changing them
// too.
constexpr double PITCH = 15.0;

// The three lists run in step: entry i of wide and of narrow holds the runs of band i. Reordering
// one of them alone would pair runs with the wrong line.
struct Banded {
    std::vector<TextBand> bands;
    std::vector<std::vector<InkRun>> wide;
    std::vector<std::vector<InkRun>> narrow;
};

Banded band(std::vector<TextSpan> spans) {
    Banded b;
    // Runs are cut from the grouped bands and not from the input, since grouping may sort, split
    // or merge spans.
    b.bands = group_spans_into_bands_with_stats(std::move(spans), SIZE);
    for (const auto& band : b.bands) {
        b.wide.push_back(ink_runs(band, 2 * SIZE));
        b.narrow.push_back(ink_runs(band, SIZE));
    }
    return b;
}

// Rows of three short cells at x 60, 150 and 220, one row every PITCH from y.
void add_rows(std::vector<TextSpan>& spans, double y, int rows) {
    for (int r = 0; r < rows; ++r) {
        const double at = y - PITCH * r;
        // The label ends at 90 and the numbers cover 150 to 160 and 220 to 230. Both gaps are 60,
        // well over the wide gap of 20, so a row gives three runs.
        spans.push_back(span("Alpha" + std::to_string(r), 60, at));
        spans.push_back(span("12", 150, at));
        spans.push_back(span("34", 220, at));
    }
}

std::vector<TableRegion> booktabs(const std::vector<TextSpan>& spans, const std::vector<HorizontalRule>& rules) {
    // The spans are copied here, so a test can go on changing its own list between calls.
    const auto b = band(spans);
    return booktabs_regions(b.bands, b.wide, rules, PITCH, SIZE);
}

TEST(BooktabsRegions, ThreeRowsBetweenTwoRulesMakeOneRegion) {
    std::vector<TextSpan> spans;
    add_rows(spans, 85, 3);
    const auto found = booktabs(spans, {{50, 300, 100}, {50, 300, 40}});
    ASSERT_EQ(found.size(), 1u);
    // Left and right come from the rules, 50 to 300, and not from the text, which ends at 230. Top
    // and bottom are the baselines of the first and last row, 85 and 55.
    EXPECT_EQ(found[0], (TableRegion{50, 300, 85, 55, 3, true}));

    spans.clear();
    add_rows(spans, 85, 2);
    // The same rules around two rows are not enough for a region.
    EXPECT_TRUE(booktabs(spans, {{50, 300, 100}, {50, 300, 40}}).empty());
}

TEST(BooktabsRegions, TopMiddleAndBottomRulesGiveOneRegion) {
    std::vector<TextSpan> spans;
    add_rows(spans, 110, 1);  // the header between the top and middle rules
    add_rows(spans, 90, 3);
    const auto found = booktabs(spans, {{50, 300, 120}, {50, 300, 104}, {50, 300, 50}});
    // The header stands alone between the rules at 120 and 104. It must join the three body rows
    // at 90, 75 and 60, giving four rows from 110 to 60, and neither be dropped nor become a
    // region of its own.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].top, 110);
    EXPECT_EQ(found[0].bottom, 60);
    EXPECT_EQ(found[0].rows, 4u);
}

TEST(BooktabsRegions, RuleWidthPiecesAndOverflowingText) {
    struct Case {
        const char* name;
        std::vector<HorizontalRule> rules;
        bool overflow;
        std::size_t regions;
    };
    // The narrow rules are 89 long and do not count, even as a matching pair. The two pieces leave
    // 1.5 between 170 and 171.5 and together reach from 50 to 300 like the bottom rule.
    const Case cases[] = {
        {"narrow rules are ignored", {{50, 139, 100}, {50, 139, 40}}, false, 0},
        {"two pieces 1.5 apart are one rule", {{50, 170, 100}, {171.5, 300, 100}, {50, 300, 40}}, false, 1},
        {"text beyond the rule ends", {{50, 300, 100}, {50, 300, 40}}, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<TextSpan> spans;
        add_rows(spans, 85, 3);
        // Lies on the baseline of the second row and starts at 305, past the rule's end at 300, so
        // the rules do not enclose all the text between them.
        if (c.overflow) spans.push_back(span("Overflowing", 305, 70));
        EXPECT_EQ(booktabs(spans, c.rules).size(), c.regions) << c.name;
    }
}

std::vector<TableRegion> pairs(const std::vector<TextSpan>& spans, std::size_t minimum = 2) {
    const auto b = band(spans);
    // Passes no excluded stretches. The minimum is the number of label and value rows a region
    // needs, so lowering the default changes what the tests expecting no region prove.
    return pair_regions(b.bands, b.narrow, {}, PITCH, 1.5 * SIZE, minimum);
}

TEST(PairRegions, WrappedValueLineStaysInTheRegion) {
    std::vector<TextSpan> spans = {
        span("Name", 50, 100),         span("Alice Example", 150, 100), span("of the Example family", 150, 85),
        span("Town", 50, 70),          span("Springfield", 150, 70),    span("Country", 50, 55),
        span("Nowhere Land", 150, 55),
    };
    const auto found = pairs(spans, 3);
    ASSERT_EQ(found.size(), 1u);
    // Four lines make three rows. The line at 85 has no label and starts at 150, where the values
    // start, so it continues the value above and is not counted, though the region runs on through
    // it.
    EXPECT_EQ(found[0].rows, 3u);
    EXPECT_EQ(found[0].top, 100);
    EXPECT_EQ(found[0].bottom, 55);
    EXPECT_EQ(found[0].left, 50);
    EXPECT_TRUE(found[0].explicit_cue);
}

TEST(PairRegions, SixthWrappedLineEndsTheRegion) {
    for (const int wrapped : {5, 6}) {
        std::vector<TextSpan> spans = {span("Name", 50, 200), span("Alice", 150, 200)};
        double y = 185;
        // The loop moves y along with the lines, so it ends on the next free baseline: 110 after
        // five wrapped lines, 95 after six.
        for (int k = 0; k < wrapped; ++k, y -= PITCH) spans.push_back(span("more words", 150, y));
        spans.push_back(span("Town", 50, y));
        spans.push_back(span("Springfield", 150, y));
        const auto found = pairs(spans);
        if (wrapped == 5) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].rows, 2u);
        } else {
            // With the region broken, one row is left on each side, and neither reaches the
            // minimum of two.
            EXPECT_TRUE(found.empty());
        }
    }
}

TEST(PairRegions, ListMarkerLabelsNeverFormPairs) {
    // Four evenly spaced rows would be enough by number; what rules them out is that the label
    // reads as a list marker.
    for (const char* label : {"1.", "(a)", "b)"}) {
        std::vector<TextSpan> spans;
        for (int r = 0; r < 4; ++r) {
            spans.push_back(span(label, 50, 100 - PITCH * r));
            spans.push_back(span("an item of the list", 150, 100 - PITCH * r));
        }
        EXPECT_TRUE(pairs(spans).empty()) << label;
    }
    std::vector<TextSpan> words;
    for (int r = 0; r < 3; ++r) {
        // The counterpart with a label of words, 16 characters long: it ends at 130, leaves a gap
        // of 20 before the value, and three such rows do form a region.
        words.push_back(span("Sixteen letters!", 50, 100 - PITCH * r));
        words.push_back(span("value", 150, 100 - PITCH * r));
    }
    EXPECT_EQ(pairs(words).size(), 1u);
}

TEST(PairRegions, ExcludedBandsStartNoRegion) {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 3; ++r) {
        spans.push_back(span("Label", 50, 100 - PITCH * r));
        spans.push_back(span("value", 150, 100 - PITCH * r));
    }
    const auto b = band(spans);
    // The stretch from 60 to 110 takes in all three rows, at 100, 85 and 70.
    const ExcludedSpan excluded[] = {{60, 110}};
    EXPECT_TRUE(pair_regions(b.bands, b.narrow, excluded, PITCH, 1.5 * SIZE, 2).empty());
}

void leader_row(std::vector<TextSpan>& spans, const std::string& title, double y) {
    // The title must end before the dots at 130. The longest one used here has 12 characters and
    // ends at 110.
    spans.push_back(span(title, 50, y));
    spans.push_back(span("........", 130, y));
    spans.push_back(span("7", 250, y));
}

TEST(LeaderRegions, TwoPlainLinesKeepTheRegionThreeEndIt) {
    for (const int plain : {2, 3}) {
        std::vector<TextSpan> spans;
        leader_row(spans, "Introduction", 200);
        leader_row(spans, "Background", 185);
        double y = 170;
        for (int k = 0; k < plain; ++k, y -= PITCH) spans.push_back(span("a plain line of text", 50, y));
        leader_row(spans, "Methods", y);
        leader_row(spans, "Results", y - PITCH);
        const auto b = band(spans);
        const auto found = leader_regions(b.bands, b.wide, {}, PITCH, 2);
        if (plain == 2) {
            ASSERT_EQ(found.size(), 1u);
            // The plain lines at 170 and 155 lie inside the region but are not counted, so the
            // rows stay at four.
            EXPECT_EQ(found[0].rows, 4u);
            EXPECT_EQ(found[0].top, 200);
            EXPECT_EQ(found[0].bottom, y - PITCH);
        } else {
            // Three plain lines part the leader rows into two pairs. Each still meets the minimum
            // of two, so both are reported, and the first ends on its own last row at 185.
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[0].rows, 2u);
            EXPECT_EQ(found[0].bottom, 185);
        }
    }
}

TEST(SplitAtLeader, WordDotsAndNumberBecomeTwoSpans) {
    // "Preface" (7 chars) + " " + 8 dots + " " + "12": 19 characters, 5 each.
    const TextSpan whole = span("Preface ........ 12", 100, 500, 10, 95);
    const auto parts = split_at_leader(whole);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "Preface ........");
    EXPECT_DOUBLE_EQ(parts[0].x, 100);
    // The text keeps its dots, but the width covers just the 7 letters at 5 each, so the layout
    // sees white where the leader was.
    EXPECT_DOUBLE_EQ(parts[0].width, 35);  // ends at the last letter's box
    EXPECT_TRUE(parts[0].char_bounds.empty());
    EXPECT_EQ(parts[1].text, "12");
    // The number begins with character 17, counted from 0: 100 + 17 × 5 = 185.
    EXPECT_DOUBLE_EQ(parts[1].x, 185);
    EXPECT_DOUBLE_EQ(parts[1].width, 10);
    EXPECT_TRUE(parts[1].char_bounds.empty());
    // Each part keeps its own characters' boxes apart from the layout's.
    ASSERT_EQ(parts[0].leader_part_bounds.size(), 16u);
    EXPECT_DOUBLE_EQ(parts[0].leader_part_bounds.front()[0], 100);
    EXPECT_DOUBLE_EQ(parts[0].leader_part_bounds.back()[2], 180);
    ASSERT_EQ(parts[1].leader_part_bounds.size(), 2u);
    EXPECT_DOUBLE_EQ(parts[1].leader_part_bounds.front()[0], 185);
    EXPECT_DOUBLE_EQ(parts[1].leader_part_bounds.back()[2], 195);

    // Boxes for the characters outside white space only (the word spaces the
    // extraction inserted have none) go to those characters in order.
    TextSpan inked = whole;
    // The higher index is erased first; the other way round, the second space would have moved to
    // 15.
    inked.char_bounds.erase(inked.char_bounds.begin() + 16);
    inked.char_bounds.erase(inked.char_bounds.begin() + 7);
    const auto by_ink = split_at_leader(inked);
    ASSERT_EQ(by_ink.size(), 2u);
    // One box fewer than before, as the space has none: 7 letters and 8 dots. Box 7 is therefore
    // the first dot, character 8 of the text, at 100 + 8 × 5 = 140.
    ASSERT_EQ(by_ink[0].leader_part_bounds.size(), 15u);
    EXPECT_DOUBLE_EQ(by_ink[0].leader_part_bounds[7][0], 140);  // the first dot
    ASSERT_EQ(by_ink[1].leader_part_bounds.size(), 2u);
    EXPECT_DOUBLE_EQ(by_ink[1].leader_part_bounds[0][0], 185);
    // Cut again, a part keeps what it kept.
    const auto again = split_at_leader(by_ink[0]);
    // The part ends in dots with no number after them, so it stays whole. Its layout boxes are
    // already empty, and the kept ones must be carried over as they are.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].leader_part_bounds.size(), 15u);

    // Without one box per character the edges are estimated along the width.
    TextSpan estimated = whole;
    // The width of 95 over 19 characters gives 5 each, so the edges come out as before, but there
    // are no boxes for the parts to keep.
    estimated.char_bounds.clear();
    const auto est = split_at_leader(estimated);
    ASSERT_EQ(est.size(), 2u);
    EXPECT_DOUBLE_EQ(est[0].width, 35);
    EXPECT_DOUBLE_EQ(est[1].x, 185);
    EXPECT_TRUE(est[0].leader_part_bounds.empty());
    EXPECT_TRUE(est[1].leader_part_bounds.empty());
}

TEST(SplitAtLeader, WhenTheSpanStaysWhole) {
    struct Case {
        const char* text;
        std::size_t parts;
        const char* first;
    };
    // Three dots are too few for a leader, while four are enough even with spaces between them.
    // The text after the dots may have 16 characters but not 17. Dots with nothing before or after
    // them do not split, and an empty span comes back as one part, not as an empty list.
    const Case cases[] = {
        {"Chapter ... 4", 1, "Chapter ... 4"},
        {"Index . . . . 88", 2, "Index . . . ."},
        {"Total ..... 12345678901234567", 1, "Total ..... 12345678901234567"},
        {"Total ..... 1234567890123456", 2, "Total ....."},
        {"Summary ......", 1, "Summary ......"},
        {"........ 12", 1, "........ 12"},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        const auto parts = split_at_leader(span(c.text, 0, 0));
        // Ends the test on a wrong count, before the first part is read from a list that might be
        // empty.
        ASSERT_EQ(parts.size(), c.parts) << c.text;
        EXPECT_EQ(parts[0].text, c.first) << c.text;
    }
}

}  // namespace

}  // namespace leader_regions_test
