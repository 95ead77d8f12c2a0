// Table regions seen on a page: alignment scan, precedence and the seen
// record; the table proposals built from that record.
#include "pdf_engine/text/table_regions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixtures.hpp"
#include "pdf_engine/text/table_proposals.hpp"

namespace table_regions_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

// Type size and baseline step that the scan gets by default. Rows placed with them sit at 500,
// 485, 470 and so on, and the expected tops and bottoms below are worked out from those baselines.
constexpr double SIZE = 10.0;
constexpr double PITCH = 15.0;

// One row of short cells at x 50, 150, 250.
void row(std::vector<TextSpan>& spans, double y, const char* a, const char* b, const char* c) {
    spans.push_back(span(a, 50, y));
    spans.push_back(span(b, 150, y));
    spans.push_back(span(c, 250, y));
}

// The number in the first cell keeps the rows' texts distinct, so no row repeats the first one and
// reads as a second head.
std::vector<TextSpan> aligned_table(int rows, double top = 500) {
    std::vector<TextSpan> spans;
    for (int r = 0; r < rows; ++r) row(spans, top - PITCH * r, ("Item" + std::to_string(r)).c_str(), "42", "17");
    return spans;
}

// Fixes the row pitch and defaults the rest, so a test names only what it varies. With `seen` left
// null the scan keeps no record and only the accepted regions come back.
std::vector<TableRegion> regions(const std::vector<TextSpan>& spans, std::vector<SeenRegion>* seen = nullptr,
                                 const std::vector<HorizontalRule>& rules = {}, double body = SIZE) {
    return table_regions_seen(spans, rules, seen, body, PITCH);
}

TEST(TableRegionsSeen, FewerThanSixSpansSeeNothing) {
    auto spans = aligned_table(3);
    // Five of the nine spans remain: the whole first row and two cells of the second. Even the
    // seen record stays empty, so the scan gives up before any detector reports.
    spans.resize(5);
    std::vector<SeenRegion> seen;
    EXPECT_TRUE(regions(spans, &seen).empty());
    EXPECT_TRUE(seen.empty());
}

TEST(TableRegionsSeen, ThreeAlignedRowsFormARegionTwoAreOnlySeen) {
    const auto three = regions(aligned_table(3));
    ASSERT_EQ(three.size(), 1u);
    // The right edge is 250 plus the 10 units of "17", and the bottom is the last baseline, 500 -
    // 2 * 15 = 470. The edges come from baselines, not from glyph boxes.
    EXPECT_EQ(three[0], (TableRegion{50, 260, 500, 470, 3, false}));

    std::vector<SeenRegion> seen;
    // Two rows give six spans, just enough for the scan to run, but a region needs a third row.
    // The candidate is therefore recorded in `seen` and not returned.
    EXPECT_TRUE(regions(aligned_table(2), &seen).empty());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, "aligned");
    EXPECT_EQ(seen[0].first.rows, 2u);
}

TEST(TableRegionsSeen, RowsThatEndARegion) {
    struct Case {
        const char* name;
        std::vector<TextSpan> spans;
        std::vector<std::size_t> rows;
    };
    std::vector<Case> cases;
    {
        // A second table under the same head.
        std::vector<TextSpan> s;
        // The baselines run from 500 to 395 in even steps of 15, so no gap separates the tables.
        // Only the repeated head at 440 can split them into four rows each.
        row(s, 500, "Name", "Mass", "Size");
        for (int r = 1; r <= 3; ++r) row(s, 500 - PITCH * r, "Item", "42", "17");
        row(s, 440, "Name", "Mass", "Size");
        for (int r = 1; r <= 3; ++r) row(s, 440 - PITCH * r, "Item", "42", "17");
        cases.push_back({"repeated header", s, {4, 4}});
    }
    {
        auto s = aligned_table(3);
        // The caption takes the free baseline at 455, between rows at 470 and 440, so again the
        // line's text and not a wider gap ends the first region.
        s.push_back(span("Table 2: Results of the second run", 50, 455));
        auto below = aligned_table(3, 440);
        s.insert(s.end(), below.begin(), below.end());
        cases.push_back({"caption line", s, {3, 3}});
    }
    // Stub lines fill the first column only. After five of them the full row at 380 still joins,
    // and as the stubs are not counted the region has 3 + 1 = 4 rows. A sixth ends the region at
    // three, and the lone row after it is too little for a region of its own.
    for (const int loose : {5, 6}) {
        auto s = aligned_table(3);
        double y = 455;
        for (int k = 0; k < loose; ++k, y -= PITCH) s.push_back(span("stub", 50, y));
        row(s, y, "Item", "42", "17");
        cases.push_back({loose == 5 ? "five single-run rows" : "six single-run rows", s,
                         loose == 5 ? std::vector<std::size_t>{4} : std::vector<std::size_t>{3}});
    }
    for (const auto& c : cases) {
        const auto found = regions(c.spans);
        std::vector<std::size_t> rows;
        for (const auto& r : found) rows.push_back(r.rows);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// The head has no cell over the first column. It raises the top from 500 to 515 but is not
// counted, so a caller cannot derive the height from `rows`.
TEST(TableRegionsSeen, HeaderLineAboveIsTakenIntoTheRegion) {
    std::vector<TextSpan> spans;
    spans.push_back(span("Mass", 150, 515));
    spans.push_back(span("Size", 250, 515));
    const auto table = aligned_table(3);
    spans.insert(spans.end(), table.begin(), table.end());
    const auto found = regions(spans);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].top, 515);
    EXPECT_EQ(found[0].rows, 3u);
}

TEST(TableRegionsSeen, JustifiedProseLabelsMoveTheLeftEdge) {
    std::vector<TextSpan> spans;
    const std::string prose = "a long first cell of justified prose text ends here";  // 51 characters
    for (int r = 0; r < 4; ++r) {
        const double y = 500 - PITCH * r;
        // The explicit width of 250 makes the prose end at 300, which leaves a gap of 30 before
        // the numbers at 330.
        spans.push_back(span(prose, 50, y, SIZE, 250));
        spans.push_back(span("42", 330, y));
        spans.push_back(span("17", 400, y));
    }
    const auto found = regions(spans);
    ASSERT_EQ(found.size(), 1u);
    // The prose column is left out: the region starts half a type size before the first number
    // column, at 330 - 5 = 325.
    EXPECT_DOUBLE_EQ(found[0].left, 330 - 0.5 * SIZE);
}

TEST(TableRegionsSeen, BooktabsPrecedence) {
    // A ruled table around the aligned rows replaces the aligned region.
    const auto table = aligned_table(3);
    // The rules at 512 and 460 enclose the baselines 500 to 470. The left edge of 40 comes from
    // the rules, as the text starts at 50.
    const auto within = regions(table, nullptr, {{40, 300, 512}, {40, 300, 460}});
    ASSERT_EQ(within.size(), 1u);
    EXPECT_TRUE(within[0].explicit_cue);
    EXPECT_EQ(within[0].left, 40);

    // One that only overlaps the aligned region is dropped.
    auto longer = aligned_table(8);
    // Eight rows reach down to 395, well past the lower rule at 460, so the ruled region does not
    // contain the aligned one and the aligned one wins.
    const auto overlap = regions(longer, nullptr, {{40, 300, 512}, {40, 300, 460}});
    ASSERT_EQ(overlap.size(), 1u);
    EXPECT_FALSE(overlap[0].explicit_cue);
    EXPECT_EQ(overlap[0].rows, 8u);
}

TEST(TableRegionsSeen, SeenRecordListsEveryDetectorInOrder) {
    auto spans = aligned_table(3);
    // Two label and value rows, 70 units below the table: too few for a region, yet still entered
    // in the record after the aligned one.
    for (int r = 0; r < 2; ++r) {
        spans.push_back(span("Label", 50, 400 - PITCH * r));
        spans.push_back(span("value", 150, 400 - PITCH * r));
    }
    std::vector<SeenRegion> seen;
    const auto found = regions(spans, &seen);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, "aligned");
    EXPECT_EQ(seen[1].second, "pair");
    EXPECT_EQ(seen[1].first.rows, 2u);
}

TEST(TableRegionsSeen, BodySizeZeroBehavesAsOne) {
    const auto table = aligned_table(4);
    // A zero body size must not turn the limits scaled by it into zero, so it is compared with the
    // result for size 1.
    EXPECT_EQ(regions(table, nullptr, {}, 0.0), regions(table, nullptr, {}, 1.0));
}

TEST(TableRegionsSeen, PairAndLeaderRegionsSkipBandsOfEarlierRegions) {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 4; ++r) {
        spans.push_back(span("Label", 50, 500 - PITCH * r));
        spans.push_back(span("value", 150, 500 - PITCH * r));
    }
    const auto found = regions(spans, nullptr, {{40, 300, 512}, {40, 300, 430}});
    ASSERT_EQ(found.size(), 1u);  // the booktabs region, no pair region inside it
    EXPECT_EQ(found[0].left, 40);
}

}  // namespace

namespace {

TEST(TableProposals, EmptyAndTurnedPagesProposeNothing) {
    EXPECT_TRUE(table_proposals({}, {}).empty());
    auto spans = aligned_table(3);
    // The matrix maps the text's x axis onto the page's y axis, so each span runs upward. The same
    // rows unturned do yield a proposal in the next test.
    for (auto& s : spans) s.transform = Matrix{0, 10, -10, 0, s.x, s.y};
    EXPECT_TRUE(table_proposals(spans, {}).empty());
}

TEST(TableProposals, EveryCandidateWithItsHeightAndRowCount) {
    struct Case {
        int rows;
        bool enough;
    };
    // Unlike the region scan, the proposals keep the two-row candidate and only mark it with
    // `enough_rows` false. Its y0 is 500 - 15 = 485, against 470 for three rows.
    for (const Case c : {Case{2, false}, Case{3, true}}) {
        const auto found = table_proposals(aligned_table(c.rows), {});
        ASSERT_EQ(found.size(), 1u) << c.rows;
        EXPECT_EQ(found[0].kind, "aligned");
        EXPECT_EQ(found[0].enough_rows, c.enough);
        EXPECT_DOUBLE_EQ(found[0].x0, 50);
        EXPECT_DOUBLE_EQ(found[0].y1, 500 + 10);  // top baseline plus the tallest span
        EXPECT_DOUBLE_EQ(found[0].y0, 500 - PITCH * (c.rows - 1));
    }
}

TEST(TableProposals, ContentsNumbersInTheDotSpanAreSplitOff) {
    std::vector<TextSpan> spans;
    const char* titles[] = {"Introduction", "Background", "Methods", "Results"};
    // Title, dots and page number share one span 120 wide, so there is no separate number column
    // to align until the number is split off.
    for (int r = 0; r < 4; ++r)
        spans.push_back(
            span(std::string(titles[r]) + " ........ " + std::to_string(r + 3), 50, 600 - PITCH * r, SIZE, 120));
    spans.push_back(span("Some closing words", 50, 500));
    spans.push_back(span("that end the page", 50, 485));
    const auto found = table_proposals(spans, {});
    bool leader = false;
    // Other kinds may be proposed for the same lines, so the test asks only that a leader is among
    // them.
    for (const auto& p : found) leader = leader || p.kind == "leader";
    EXPECT_TRUE(leader);
}

}  // namespace

}  // namespace table_regions_test
