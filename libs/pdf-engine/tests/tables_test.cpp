#include "pdf_engine/tables/tables.hpp"

#include <gtest/gtest.h>

#include "pdf_engine/tables/header_rows.hpp"
#include "table_fixtures.hpp"

namespace tables_test {

namespace {

using folivane_test::tables::Group;
using pdf_engine::tables::Cell;
using pdf_engine::tables::Row;
using pdf_engine::tables::Table;
using pdf_engine::text::HorizontalRule;

// (row, col, col_span) of every cell.
std::vector<std::tuple<int, int, int>> layout(const Table& t) {
    std::vector<std::tuple<int, int, int>> out;
    for (const Cell& c : t.cells) out.emplace_back(c.row, c.col, c.col_span);
    return out;
}

TEST(TableSegments, SplitAtGapsOfOneTypeSizeInXOrder) {
    Group g;
    // Out of x order; a blank span; a gap of exactly one type size (10)
    // splits, 9.9 does not; an unmeasured width is estimated.
    g.row({{200, "c"}, {100, "ab"}, {150, "  "}, {120, "d"}, {134.9, "e"}});
    auto line = const_cast<pdf_engine::text::TextBlock*>(g.lines()[0]);
    line->spans[0].width = 0.0;
    const auto segs = pdf_engine::tables::segments(g.lines(), g.rows()[0]);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].spans, (std::vector<pdf_engine::tables::SpanRef>{{0, 1}}));
    EXPECT_DOUBLE_EQ(segs[0].x1, 110.0);
    EXPECT_EQ(segs[1].spans, (std::vector<pdf_engine::tables::SpanRef>{{0, 3}, {0, 4}}));
    EXPECT_DOUBLE_EQ(segs[1].x0, 120.0);
    EXPECT_DOUBLE_EQ(segs[1].x1, 139.9);
    EXPECT_DOUBLE_EQ(segs[2].x0, 200.0);
    EXPECT_DOUBLE_EQ(segs[2].x1, 205.0);
}

TEST(TableSegments, EmptyRowAndSpanlessLinesGiveNone) {
    Group g;
    g.row({});
    EXPECT_TRUE(pdf_engine::tables::segments(g.lines(), g.rows()[0]).empty());
    Row empty{3, 3, 0, 0, 0, 0, 10, false};
    EXPECT_TRUE(pdf_engine::tables::segments(g.lines(), empty).empty());
}

TEST(TableGrid, WideAgreeingGuttersMakeAGridWithoutRules) {
    Group g;
    g.body().body().body();
    const auto t = pdf_engine::tables::grid(g.rows(), g.segments(), 4, {});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->columns, 3u);
    EXPECT_EQ(t->first_row, 4u);
    EXPECT_EQ(t->end_row, 7u);
    EXPECT_EQ(t->full_rows, 3u);
    EXPECT_DOUBLE_EQ(t->fill, 1.0);
    EXPECT_EQ(t->source, 0);
    EXPECT_EQ(layout(*t),
              (std::vector<std::tuple<int, int, int>>{
                  {0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 1, 1}, {2, 2, 1}}));
    for (const Cell& c : t->cells) EXPECT_FALSE(c.header);
    EXPECT_EQ(pdf_engine::tables::cell_text(g.lines(), t->cells[4].spans), "Beta");
}

TEST(TableGrid, NarrowGapsNeedARuleBetweenRows) {
    // Gaps of 20: wide enough for columns (1.5 type sizes), too narrow for
    // the gutter evidence (3 type sizes).
    Group g;
    g.row({{100, "aaaa"}, {140, "bbbb"}, {180, "cccc"}}).row({{100, "dddd"}, {140, "eeee"}, {180, "ffff"}});
    EXPECT_FALSE(pdf_engine::tables::grid(g.rows(), g.segments(), 0, {}));
    const std::vector<HorizontalRule> rules{{100, 200, g.gap_y(1)}};
    const auto t = pdf_engine::tables::grid(g.rows(), g.segments(), 0, rules);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->columns, 3u);
    // A rule covering less than half of the rows' width is no evidence.
    const std::vector<HorizontalRule> short_rule{{100, 140, g.gap_y(1)}};
    EXPECT_FALSE(pdf_engine::tables::grid(g.rows(), g.segments(), 0, short_rule));
}

TEST(TableGrid, Rejections) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<double, std::string>>> rows;
    };
    // Each case has a full rule under row 0, so the runs have evidence and
    // fail on their columns or cells.
    const std::vector<Case> cases = {
        // Rows of one segment across the width leave no white interval.
        {"full-width rows",
         {{{100, "Alpha"}, {200, "Beta"}},
          {{100, "Wide text across both columns here"}},
          {{100, "Another wide line of plain text"}}}},
        // Gaps of 12: below 1.5 type sizes, ignored even when every row
        // leaves them empty, so there is one column.
        {"narrow gaps", {{{100, "aaaa"}, {132, "bbbb"}}, {{100, "cccc"}, {132, "dddd"}}}},
        // The second segment of row 0 sits inside column 0 and claims nothing.
        {"segment without column", {{{100, "A"}, {115, "B"}, {200, "Beta"}}, {{100, "Alpha"}, {200, "Beta"}}}},
        // Cells cover less than half of the grid.
        {"sparse",
         {{{100, "Alpha"}, {200, "Bravo"}, {300, "Cobra"}, {400, "Delta"}, {500, "Eagle"}},
          {{100, "a"}},
          {{100, "b"}}}},
    };
    for (const Case& c : cases) {
        Group g;
        for (const auto& r : c.rows) g.row(r);
        const std::vector<HorizontalRule> rules{{90, 600, g.gap_y(1)}};
        EXPECT_TRUE(pdf_engine::tables::row_rule(g.rows()[0], g.rows()[1], rules)) << c.name;
        EXPECT_FALSE(pdf_engine::tables::grid(g.rows(), g.segments(), 0, rules)) << c.name;
    }
    Group one;
    one.body();
    EXPECT_FALSE(pdf_engine::tables::grid(one.rows(), one.segments(), 0, {}));
}

TEST(TableGrid, WhiteIntervalsNeedThreeOfFourRows) {
    // Row 3 fills the gap between the first two columns; with four rows three
    // empty rows still make it white.
    Group g;
    g.body().body().body().row({{100, "Alpha"}, {126, "Bridge-building"}, {300, "Gamma"}});
    const auto segs = g.segments();
    const auto cols = pdf_engine::tables::column_bounds(g.rows(), segs);
    EXPECT_EQ(cols.size(), 3u);
    // With two rows both must leave it empty.
    Group two;
    two.body().row({{100, "Alpha"}, {126, "Bridge-building"}, {300, "Gamma"}});
    EXPECT_EQ(pdf_engine::tables::column_bounds(two.rows(), two.segments()).size(), 2u);
}

TEST(TableGrid, ClaimsSpanningAndBroken) {
    Group g;
    g.body().body();
    const auto cols = pdf_engine::tables::column_bounds(g.rows(), g.segments());
    ASSERT_EQ(cols.size(), 3u);
    using pdf_engine::tables::Segment;
    // A segment that overlaps two columns more than the other segment does
    // takes both.
    const std::vector<Segment> wide{{{}, 100, 240}, {{}, 300, 325}};
    const auto claims = pdf_engine::tables::claim_columns(wide, cols);
    ASSERT_TRUE(claims);
    EXPECT_EQ(*claims, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 1}}));
    // A segment that every column prefers to another leaves that one with
    // no column: not a table.
    const std::vector<Segment> covered_over{{{}, 100, 325}, {{}, 190, 230}};
    EXPECT_FALSE(pdf_engine::tables::claim_columns(covered_over, cols));
    // On equal overlap the earlier segment keeps the column.
    const std::vector<Segment> tie{{{}, 100, 105}, {{}, 110, 115}, {{}, 200, 325}};
    EXPECT_FALSE(pdf_engine::tables::claim_columns(tie, cols));
    // A header centred in its column that reaches further into the next
    // one than that column's short text: each keeps the column its centre
    // lies in; not when it covers half of the next column.
    const std::vector<Segment> centred{{{}, 120, 190}, {{}, 230, 245}, {{}, 300, 325}};
    const auto kept = pdf_engine::tables::claim_columns(centred, cols);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}, {2, 1}}));
    const std::vector<Segment> holding{{{}, 100, 215}, {{}, 230, 245}, {{}, 300, 325}};
    EXPECT_FALSE(pdf_engine::tables::claim_columns(holding, cols));
}

TEST(TableGrid, HeaderMarking) {
    struct Case {
        const char* name;
        bool bold0;
        bool bold_rest;
        std::vector<std::size_t> ruled_gaps;  // rows with a rule above them
        bool header;
    };
    const std::vector<Case> cases = {
        {"sole rule under row 0", false, false, {1}, true},
        {"rule under every row", false, false, {1, 2}, false},
        {"every row ruled, bold row 0 alone", true, false, {1, 2}, true},
        {"every row ruled, all bold", true, true, {1, 2}, false},
        {"no rules, bold row 0", true, false, {}, true},
        {"no rules", false, false, {}, false},
    };
    for (const Case& c : cases) {
        Group g;
        g.row({{100, "Name"}, {200, "Size"}, {300, "Kind"}}, 10.0, c.bold0);
        g.row({{100, "Alpha"}, {200, "Beta"}, {300, "Gamma"}}, 10.0, c.bold_rest);
        g.row({{100, "Alpha"}, {200, "Beta"}, {300, "Gamma"}}, 10.0, c.bold_rest);
        std::vector<HorizontalRule> rules;
        for (const std::size_t r : c.ruled_gaps) rules.push_back({95, 330, g.gap_y(r)});
        const auto t = pdf_engine::tables::grid(g.rows(), g.segments(), 0, rules);
        ASSERT_TRUE(t) << c.name;
        for (const Cell& cell : t->cells) EXPECT_EQ(cell.header, c.header && cell.row == 0) << c.name;
    }
}

TEST(TableGrid, RuleThatLeavesFirstColumnOpenMergesHeaderCellDown) {
    Group g;
    g.row({{100, "Item"}, {200, "Low"}, {300, "High"}});
    g.row({{200, "Low"}, {300, "High"}});
    g.body();
    // Under the header the rule covers only the two right columns.
    const std::vector<HorizontalRule> rules{{165, 330, g.gap_y(1)}};
    const auto t = pdf_engine::tables::grid(g.rows(), g.segments(), 0, rules);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->cells.size(), 8u);
    EXPECT_EQ(t->cells[0].row_span, 2);
    EXPECT_TRUE(t->cells[0].header);
    for (std::size_t k = 1; k < t->cells.size(); ++k) EXPECT_EQ(t->cells[k].row_span, 1) << k;
    // Fill is measured before the merge, full rows after it.
    EXPECT_DOUBLE_EQ(t->fill, 8.0 / 9.0);
    EXPECT_EQ(t->full_rows, 2u);
}

TEST(TableRowRule, BestClusterMustCoverHalfTheJointWidth) {
    const Row upper{0, 1, 100, 300, 708, 698, 10, false};
    const Row lower{1, 2, 100, 300, 688, 678, 10, false};
    struct Case {
        const char* name;
        std::vector<HorizontalRule> rules;
        std::optional<std::vector<pdf_engine::tables::Interval>> want;
    };
    const std::vector<Case> cases = {
        {"none between", {{100, 300, 720}, {100, 300, 670}}, std::nullopt},
        {"pieces of one line merge",
         {{180, 300, 693}, {100, 200, 693.5}},
         std::vector<pdf_engine::tables::Interval>{{100, 300}}},
        {"too short", {{100, 190, 693}}, std::nullopt},
        // Two clusters 4 apart (tolerance 2.5): the wider one wins.
        {"best cluster", {{100, 150, 690}, {100, 280, 694}}, std::vector<pdf_engine::tables::Interval>{{100, 280}}},
        {"inverted rule ignored", {{300, 100, 693}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_engine::tables::row_rule(upper, lower, c.rules), c.want) << c.name;
}

TEST(TableFind, SingleRowAndNoRowsGiveNothing) {
    Group g;
    g.body();
    EXPECT_TRUE(pdf_engine::tables::find(g.lines(), g.rows(), {}).empty());
    EXPECT_TRUE(pdf_engine::tables::find({}, {}, {}).empty());
    EXPECT_TRUE(pdf_engine::tables::find_whole({}, {}, {}).empty());
}

TEST(TableFind, StartOffsetsSkipBrokenLeadingRows) {
    struct Case {
        std::size_t broken;  // leading rows whose segments do not grid
        std::size_t good;
        std::optional<std::size_t> first_row;
        std::size_t skipped;
    };
    const std::vector<Case> cases = {
        {0, 2, 0, 0}, {1, 1, std::nullopt, 0},  // a run of two is tried at its start only
        {1, 2, 1, 1}, {2, 2, 2, 2},
        {3, 2, 3, 2},  // the first run fails at all three starts; the scan goes on
    };
    for (const Case& c : cases) {
        Group g;
        for (std::size_t k = 0; k < c.broken; ++k) g.row({{100, "A"}, {115, "B"}, {200, "Beta"}, {300, "Gamma"}});
        for (std::size_t k = 0; k < c.good; ++k) g.body();
        const auto tables = pdf_engine::tables::find(g.lines(), g.rows(), {});
        const std::string name = std::to_string(c.broken) + "+" + std::to_string(c.good);
        if (!c.first_row) {
            EXPECT_TRUE(tables.empty()) << name;
            continue;
        }
        ASSERT_EQ(tables.size(), 1u) << name;
        EXPECT_EQ(tables[0].first_row, *c.first_row) << name;
        EXPECT_EQ(tables[0].end_row, c.broken + c.good) << name;
        EXPECT_EQ(tables[0].skipped_rows, c.skipped) << name;
        EXPECT_EQ(tables[0].source, 1) << name;
    }
}

// Row kinds for run tests: T a body row, S a narrow single segment, W a
// single segment across the table (not prose), P wide running prose, A a
// narrow single segment announcing another table.
void add(Group& g, char kind, double gap = 10.0) {
    switch (kind) {
        case 'T':
            g.body(gap);
            break;
        case 'S':
            g.row({{100, "note"}}, gap);
            break;
        case 'W':
            g.row({{100, "x1 y2 z3 and w4 v5 u6 reaching right over"}}, gap);
            break;
        case 'P':
            g.row({{100, "This line of running text reads as prose to anyone"}}, gap);
            break;
        case 'A':
            g.row({{100, "Table 2: Sums"}}, gap);
            break;
        default:
            break;
    }
}

struct RunCase {
    const char* rows;
    double gap_around;                                        // the white space above and below the one non-T row
    std::vector<std::pair<std::size_t, std::size_t>> tables;  // row ranges
    std::vector<std::size_t> lone;
};

std::vector<Table> run_find(const RunCase& c, bool whole) {
    Group g;
    const std::string kinds = c.rows;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const bool near_odd = (kinds[k] != 'T') || (k > 0 && kinds[k - 1] != 'T');
        add(g, kinds[k], near_odd && k > 0 ? c.gap_around : 10.0);
    }
    return whole ? pdf_engine::tables::find_whole(g.lines(), g.rows(), {})
                 : pdf_engine::tables::find(g.lines(), g.rows(), {});
}

void check(const RunCase& c, const std::vector<Table>& got, const char* finder) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::vector<std::size_t> lone;
    for (const Table& t : got) {
        ranges.emplace_back(t.first_row, t.end_row);
        lone.push_back(t.lone_rows);
    }
    EXPECT_EQ(ranges, c.tables) << finder << " " << c.rows << " gap " << c.gap_around;
    EXPECT_EQ(lone, c.lone) << finder << " " << c.rows << " gap " << c.gap_around;
}

TEST(TableFind, RunsLoneRowsAnnouncementsAndJoins) {
    const std::vector<RunCase> cases = {
        // A lone row between two body rows is taken in.
        {"TTWTT", 10, {{0, 5}}, {1}},
        {"TTSTT", 10, {{0, 5}}, {1}},
        // Unless its gaps exceed 1.75 × the median row gap; the two
        // candidates then re-grid as one table across it.
        {"TTSTT", 30, {{0, 5}}, {1}},
        // Two lone rows end the run; the joint grid of narrow singles works...
        {"TTSSTT", 10, {{0, 6}}, {2}},
        // ...that of rows across the whole width does not.
        {"TTWWTT", 10, {{0, 2}, {4, 6}}, {0, 0}},
        // An announcement inside a run: tight, it is a lone row of the table;
        // loose, it ends the run and keeps the tables apart.
        {"TTATT", 10, {{0, 5}}, {1}},
        {"TTATT", 30, {{0, 2}, {3, 5}}, {0, 0}},
    };
    for (const RunCase& c : cases) check(c, run_find(c, false), "find");
}

TEST(TableFindWhole, BreakersTrailingRowsAndFallback) {
    const std::vector<RunCase> cases = {
        // Wide prose and announcements break a region into runs.
        {"TTPTT", 10, {{0, 2}, {3, 5}}, {0, 0}},
        {"TTWTT", 10, {{0, 5}}, {1}},
        {"TTATT", 10, {{0, 2}, {3, 5}}, {0, 0}},
        // Trailing single rows leave the run, leading ones stay.
        {"TTTS", 10, {{0, 3}}, {0}},
        {"STTT", 10, {{0, 4}}, {1}},
    };
    for (const RunCase& c : cases) {
        const auto got = run_find(c, true);
        check(c, got, "find_whole");
        for (const Table& t : got) EXPECT_EQ(t.source, 2) << c.rows;
    }
}

TEST(TableFindWhole, NothingFoundFallsBackToFind) {
    Group g;
    // The whole region does not grid (broken leading rows); `find` still
    // finds the table below them.
    g.row({{100, "A"}, {115, "B"}, {200, "Beta"}, {300, "Gamma"}});
    g.row({{100, "A"}, {115, "B"}, {200, "Beta"}, {300, "Gamma"}});
    g.body().body();
    const auto whole = pdf_engine::tables::find_whole(g.lines(), g.rows(), {});
    const auto plain = pdf_engine::tables::find(g.lines(), g.rows(), {});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(whole, plain);
    EXPECT_EQ(whole[0].source, 1);
    EXPECT_EQ(whole[0].skipped_rows, 2u);
}

TEST(TablesIn, SplitsWhereRowMajorOrderFallsBackOrThePageChanges) {
    using pdf_engine::blocks::Block;
    using pdf_engine::blocks::TableCell;
    const auto cell = [](std::size_t page, std::uint16_t row, std::uint16_t col) {
        Block b;
        b.kind = TableCell{false, row, col, 1, 1};
        b.page = page;
        return b;
    };
    std::vector<Block> blocks;
    blocks.push_back(Block{});        // 0 paragraph
    blocks.push_back(cell(0, 0, 0));  // 1
    blocks.push_back(cell(0, 0, 1));  // 2
    blocks.push_back(cell(0, 3, 2));  // 3
    blocks.push_back(cell(0, 0, 0));  // 4: falls back, a new table
    blocks.push_back(cell(0, 1, 0));  // 5
    blocks.push_back(cell(1, 2, 0));  // 6: next page, rising still
    blocks.push_back(cell(1, 2, 0));  // 7: equal, not rising
    blocks.push_back(Block{});        // 8
    blocks.push_back(cell(1, 0, 0));  // 9: open at the end
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(pdf_engine::header_rows::tables_in(blocks), (Ranges{{1, 4}, {4, 6}, {6, 7}, {7, 8}, {9, 10}}));
    EXPECT_TRUE(pdf_engine::header_rows::tables_in({}).empty());
}

}  // namespace

namespace bordered {

using pdf_engine::text::Ruling;

// Vertical borders at `xs` from y0 up to y1.
std::vector<Ruling> walls_at(std::initializer_list<double> xs, double y0, double y1) {
    std::vector<Ruling> out;
    for (const double x : xs) out.push_back(Ruling{x, y0, x, y1});
    return out;
}

// A rule between every two rows, so that the run has evidence.
std::vector<HorizontalRule> rules_between(const Group& g, double x0, double x1) {
    std::vector<HorizontalRule> out;
    for (std::size_t i = 1; i < g.rows().size(); ++i) out.push_back({x0, x1, g.gap_y(i)});
    return out;
}

// A label set left and figures set right in one bordered column: the white
// space between them looks like a column gap, the borders say otherwise.
// With `more`, the label of row 1 comes in two pieces far apart.
void mixed_column(Group& g, bool more) {
    g.row({{100, "Name"}, {280, "Value"}, {420, "Other"}});
    if (more) {
        g.row({{100, "Alpha"}, {200, "Text"}, {300, "more"}, {420, "1.0"}});
    } else {
        g.row({{100, "Alpha"}, {200, "Text"}, {420, "1.0"}});
    }
    g.row({{100, "Beta"}, {360, "12,345"}, {420, "2.0"}});
    g.row({{100, "Gamma"}, {360, "67,890"}, {420, "3.0"}});
    g.row({{100, "Delta"}, {360, "11,111"}, {420, "4.0"}});
}

TEST(TableBorders, ColumnsComeFromTheBordersNotTheWhiteSpace) {
    const auto borders = walls_at({95, 195, 395, 495}, 600, 720);
    {
        // Without borders the white space inside the middle column splits it.
        Group g;
        mixed_column(g, false);
        const auto rules = rules_between(g, 95, 495);
        const auto plain = pdf_engine::tables::find(g.lines(), g.rows(), rules);
        const auto found = pdf_engine::tables::find(g.lines(), g.rows(), rules, borders);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].columns, 3u);
        EXPECT_EQ(found[0].first_row, 0u);
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_NE(layout(plain[0]), layout(found[0]));
    }
    Group g;
    mixed_column(g, true);
    const auto rules = rules_between(g, 95, 495);
    const auto found = pdf_engine::tables::find(g.lines(), g.rows(), rules, borders);
    ASSERT_EQ(found.size(), 1u);
    const Table& t = found[0];
    EXPECT_EQ(t.columns, 3u);
    EXPECT_EQ(layout(t), (std::vector<std::tuple<int, int, int>>{{0, 0, 1},
                                                                 {0, 1, 1},
                                                                 {0, 2, 1},
                                                                 {1, 0, 1},
                                                                 {1, 1, 1},
                                                                 {1, 2, 1},
                                                                 {2, 0, 1},
                                                                 {2, 1, 1},
                                                                 {2, 2, 1},
                                                                 {3, 0, 1},
                                                                 {3, 1, 1},
                                                                 {3, 2, 1},
                                                                 {4, 0, 1},
                                                                 {4, 1, 1},
                                                                 {4, 2, 1}}));
    // The two pieces of text in one box make one cell.
    EXPECT_EQ(pdf_engine::tables::cell_text(g.lines(), t.cells[4].spans), "Text more");
}

TEST(TableBorders, ACellWithoutInnerBorderSpansTheColumnsItCloses) {
    Group g;
    g.row({{100, "Name"}, {220, "Value"}, {320, "Other"}});
    g.row({{100, "Alpha"}, {220, "Wide text"}});
    g.row({{100, "Beta"}, {220, "12"}, {320, "13"}});
    auto borders = walls_at({95, 210, 495}, 600, 720);
    // The border between the last two columns stops above the middle row.
    borders.push_back(Ruling{310, 600, 310, g.gap_y(2)});
    borders.push_back(Ruling{310, g.gap_y(1), 310, 720});
    const auto t = pdf_engine::tables::grid(
        g.rows(), g.segments(), 0, rules_between(g, 95, 495),
        std::vector<std::vector<double>>{{95, 210, 310, 495}, {95, 210, 495}, {95, 210, 310, 495}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->columns, 3u);
    EXPECT_EQ(layout(*t), (std::vector<std::tuple<int, int, int>>{
                              {0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 1, 2}, {2, 0, 1}, {2, 1, 1}, {2, 2, 1}}));
    // The same run through the finder, which reads the borders itself.
    const auto found = pdf_engine::tables::find(g.lines(), g.rows(), rules_between(g, 95, 495), borders);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(layout(found[0]), layout(*t));
}

TEST(TableBorders, ChangedBordersEndOneTableAndStartTheNext) {
    Group g;
    for (int i = 0; i < 3; ++i) g.row({{100, "Alpha"}, {250, "Beta"}, {420, "Gamma"}}, 4.0);
    for (int i = 0; i < 3; ++i) g.row({{100, "One"}, {330, "Two"}}, 4.0);
    const double cut = g.gap_y(3);
    auto borders = walls_at({95, 200, 400, 495}, cut, 720);
    for (const Ruling& r : walls_at({95, 300, 495}, 600, cut)) borders.push_back(r);
    const auto rules = rules_between(g, 95, 495);
    for (const bool whole : {false, true}) {
        const auto found = whole ? pdf_engine::tables::find_whole(g.lines(), g.rows(), rules, borders)
                                 : pdf_engine::tables::find(g.lines(), g.rows(), rules, borders);
        ASSERT_EQ(found.size(), 2u) << whole;
        EXPECT_EQ(found[0].first_row, 0u);
        EXPECT_EQ(found[0].end_row, 3u);
        EXPECT_EQ(found[0].columns, 3u);
        EXPECT_EQ(found[1].first_row, 3u);
        EXPECT_EQ(found[1].end_row, 6u);
        EXPECT_EQ(found[1].columns, 2u);
    }
}

TEST(TableBorders, BordersThatStopBetweenTwoRowsEndATable) {
    Group g;
    for (int i = 0; i < 3; ++i) g.row({{100, "Alpha"}, {250, "Beta"}, {420, "Gamma"}}, 4.0);
    for (int i = 0; i < 3; ++i) g.row({{100, "One"}, {420, "Two"}}, 12.0);
    // The lower table's borders are a subset of the upper one's, but none
    // runs on through the white space between the two.
    const double top_of_lower = g.rows()[3].top + 2.0;
    const double bottom_of_upper = g.rows()[2].bottom - 2.0;
    for (const bool lower_bordered : {true, false}) {
        auto borders = walls_at({95, 200, 400, 495}, bottom_of_upper, 720);
        if (lower_bordered) {
            for (const Ruling& r : walls_at({95, 400, 495}, 600, top_of_lower)) borders.push_back(r);
        }
        const auto found = pdf_engine::tables::find(g.lines(), g.rows(), rules_between(g, 95, 495), borders);
        ASSERT_EQ(found.size(), 2u) << lower_bordered;
        EXPECT_EQ(found[0].end_row, 3u) << lower_bordered;
        EXPECT_EQ(found[1].first_row, 3u) << lower_bordered;
        EXPECT_EQ(found[1].columns, 2u) << lower_bordered;
    }
}

TEST(TableBorders, RowsWithTextInSomeColumnsStayInTheirTable) {
    // Wrapped cells put lines with text in the left or the right columns
    // only into rows of their own; their nearest borders differ, the
    // borders where both reach do not.
    Group g;
    g.row({{100, "Key"}, {210, "Name"}, {310, "Material"}, {410, "Class"}}, 4.0);
    g.row({{100, "BK"}, {210, "Buckerfield"}}, 4.0);
    g.row({{310, "deposits"}, {410, "Gleysol"}}, 4.0);
    g.row({{100, "BT"}, {210, "Bates"}, {310, "Medium"}, {410, "Podzol"}}, 4.0);
    const auto borders = walls_at({95, 200, 300, 400, 495}, 600, 720);
    const auto found = pdf_engine::tables::find(g.lines(), g.rows(), rules_between(g, 95, 495), borders);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].end_row - found[0].first_row, 4u);
    EXPECT_EQ(found[0].columns, 4u);
}

TEST(TableBorders, AHeadingOutsideTheBordersSeparatesTwoTables) {
    Group g;
    for (int i = 0; i < 3; ++i) g.row({{100, "Alpha"}, {250, "Beta"}}, 4.0);
    g.row({{100, "Class Face"}}, 4.0);
    for (int i = 0; i < 3; ++i) g.row({{100, "Gamma"}, {250, "Delta"}}, 4.0);
    auto borders = walls_at({95, 200, 495}, g.gap_y(7 - 4), 720);
    for (const Ruling& r : walls_at({95, 200, 495}, 600, g.gap_y(4))) borders.push_back(r);
    const auto found = pdf_engine::tables::find(g.lines(), g.rows(), rules_between(g, 95, 495), borders);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].end_row, 3u);
    EXPECT_EQ(found[1].first_row, 4u);
    // Without the borders the heading stays inside one table.
    const auto plain = pdf_engine::tables::find(g.lines(), g.rows(), rules_between(g, 95, 495));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].end_row - plain[0].first_row, 7u);
}

TEST(TableBorders, SegmentsBreakAtABorderBetweenCloseSpans) {
    Group g;
    // 4 units apart: less than the type size, one segment without borders.
    g.row({{100, "12.5"}, {124, "Upon"}});
    EXPECT_EQ(pdf_engine::tables::segments(g.lines(), g.rows()[0]).size(), 1u);
    const std::vector<double> walls{95, 122, 200};
    EXPECT_EQ(pdf_engine::tables::segments(g.lines(), g.rows()[0], walls).size(), 2u);
    // Borders that do not close the row in are not walls.
    const auto segs = g.segments();
    EXPECT_TRUE(pdf_engine::tables::row_walls(g.rows()[0], segs[0], walls_at({110, 200}, 600, 720), 0, 600).empty());
    // Close pairs count once; borders beyond the nearest on each side (a
    // frame round the page) are left out.
    EXPECT_EQ(pdf_engine::tables::row_walls(g.rows()[0], segs[0],
                                            walls_at({20, 30, 95, 122, 122.5, 200, 560}, 600, 720), 0, 600),
              (std::vector<double>{95, 122, 200}));
    // A border that stops short of the row's middle does not cross it.
    EXPECT_TRUE(pdf_engine::tables::row_walls(g.rows()[0], segs[0], walls_at({95, 200}, 704, 720), 0, 600).empty());
}

}  // namespace bordered

namespace parted {

using pdf_engine::text::Ruling;
using pdf_engine::text::TextBlock;

TextBlock one_line(std::vector<pdf_engine::text::TextSpan> spans) {
    TextBlock line;
    line.spans = std::move(spans);
    return line;
}

// "55,219" ends at 130, "Certain" starts at 136: one span, a border at 133.
pdf_engine::text::TextSpan fused(bool boxes) {
    auto s = folivane_test::tables::span_at(100, 700, "55,219 Certain", 10.0);
    s.width = 75.0;
    if (boxes) {
        // One box per glyph, none for the space glyph intake put in.
        for (int i = 0; i < 6; ++i) s.char_bounds.push_back({100.0 + 5 * i, 698, 105.0 + 5 * i, 708});
        for (int i = 0; i < 7; ++i) s.char_bounds.push_back({136.0 + 5.5 * i, 698, 141.5 + 5.5 * i, 708});
    }
    return s;
}

TEST(TableBorderSplit, ASpanRunningOverABorderIsCutAtTheWordSpace) {
    struct Case {
        const char* name;
        bool boxes;
        std::vector<double> walls;
        std::vector<std::string> want;  // empty: nothing cut
    };
    const std::vector<Case> cases = {
        {"measured glyphs", true, {95, 133, 180}, {"55,219", "Certain"}},
        {"even spread", false, {95, 133, 180}, {"55,219", "Certain"}},
        {"no border inside", true, {95, 180}, {}},
        {"border through a word", true, {95, 115, 180}, {}},
        {"not closed in on the right", true, {95, 133}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Ruling> borders;
        for (const double x : c.walls) borders.push_back(Ruling{x, 690, x, 715});
        const auto out = pdf_engine::tables::split_at_borders(one_line({fused(c.boxes)}), borders);
        if (c.want.empty()) {
            EXPECT_FALSE(out) << c.name;
            continue;
        }
        ASSERT_TRUE(out) << c.name;
        ASSERT_EQ(out->spans.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out->spans[i].text, c.want[i]) << c.name;
        EXPECT_LE(out->spans[0].x + out->spans[0].width, 133.5) << c.name;
        EXPECT_GE(out->spans[1].x, 132.5) << c.name;
        // The line still reads with a word space between the pieces.
        EXPECT_EQ(out->text(), "55,219 Certain") << c.name;
    }
}

}  // namespace parted

namespace {

// Three rows of a label, a figure set flush right against x = 250 and a
// last column; in the first row a word of the next column stands only a
// space after the figure, so glyph intake gave both one span.
Group flush_right_figures() {
    Group g;
    g.row({{100, "Alpha"}, {220, "12,345 Upon"}, {350, "Gamma"}});
    g.row({{100, "Beta"}, {220, "67,890"}, {350, "Delta"}});
    g.row({{100, "Gamma"}, {225, "9,876"}, {350, "Omega"}});
    return g;
}

}  // namespace

TEST(TableCuts, FlushRightFiguresPartTheWordAfterThem) {
    Group g = flush_right_figures();
    const auto cuts = pdf_engine::tables::aligned_cuts(g.lines(), g.rows());
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_DOUBLE_EQ(cuts[0], 252.5);
    const auto parted = pdf_engine::tables::split_at_cuts(*g.lines()[0], cuts);
    ASSERT_TRUE(parted);
    ASSERT_EQ(parted->spans.size(), 4u);
    EXPECT_EQ(parted->spans[1].text, "12,345");
    EXPECT_EQ(parted->spans[2].text, "Upon");
    EXPECT_DOUBLE_EQ(parted->spans[2].x, 255.0);
    // Lines the cuts do not cross stay as they are.
    EXPECT_FALSE(pdf_engine::tables::split_at_cuts(*g.lines()[1], cuts));

    // The parted rows make four columns, the boundary at the cut; without
    // the cut the narrow white does not count.
    Group p;
    p.row({{100, "Alpha"}, {220, "12,345"}, {255, "Upon"}, {350, "Gamma"}});
    p.row({{100, "Beta"}, {220, "67,890"}, {350, "Delta"}});
    p.row({{100, "Gamma"}, {225, "9,876"}, {350, "Omega"}});
    std::vector<std::vector<pdf_engine::tables::Segment>> segs;
    for (const Row& r : p.rows()) segs.push_back(pdf_engine::tables::segments(p.lines(), r, cuts));
    const auto cols = pdf_engine::tables::column_bounds(p.rows(), segs, cuts);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_DOUBLE_EQ(cols[1].second, 252.5);
    EXPECT_EQ(pdf_engine::tables::column_bounds(p.rows(), p.segments()).size(), 3u);
}

TEST(TableCuts, NoCutWithoutFiguresLinedUpOrWithTextAcross) {
    // Words, not figures, before the narrow space.
    Group words;
    words.row({{100, "Alpha"}, {220, "Abcdef Upon"}, {350, "Gamma"}});
    words.row({{100, "Beta"}, {220, "Ghijkl"}, {350, "Delta"}});
    words.row({{100, "Gamma"}, {225, "Mnopq"}, {350, "Omega"}});
    EXPECT_TRUE(pdf_engine::tables::aligned_cuts(words.lines(), words.rows()).empty());
    // Only one other figure ends there.
    Group lone;
    lone.row({{100, "Alpha"}, {220, "12,345 Upon"}, {350, "Gamma"}});
    lone.row({{100, "Beta"}, {220, "67,890"}, {350, "Delta"}});
    lone.row({{100, "Gamma"}, {210, "9,876"}, {350, "Omega"}});
    EXPECT_TRUE(pdf_engine::tables::aligned_cuts(lone.lines(), lone.rows()).empty());
    // Running text crosses the space in the other rows.
    Group prose;
    prose.row({{100, "Alpha"}, {220, "12,345 Upon"}, {350, "Gamma"}});
    prose.row({{100, "Beta"}, {220, "67,890"}, {350, "Delta"}});
    prose.row({{100, "Gamma"}, {225, "9,876"}, {350, "Omega"}});
    prose.row({{100, "A line of running text right across"}});
    prose.row({{100, "and another line of it across again"}});
    EXPECT_TRUE(pdf_engine::tables::aligned_cuts(prose.lines(), prose.rows()).empty());
}

TEST(TableFinder, ATableUnderAnotherOnTheSameColumnsIsTwoTables) {
    // Two tables one under the other, nothing between them: the second
    // opens with a bold header row of its own. A repeated header (the same
    // texts) or a bold row near the end (a total) keeps the table whole.
    using Cells = std::vector<std::pair<double, std::string>>;
    const Cells head = {{100, "Name"}, {200, "Count"}, {300, "Share"}};
    const Cells other = {{100, "Town"}, {200, "Roads"}, {300, "Bridges"}};
    const Cells body = {{100, "Alpha"}, {200, "Beta"}, {300, "Gamma"}};
    struct Case {
        const char* name;
        std::size_t bold_row;
        Cells second;
        std::size_t tables;
    };
    const Case cases[] = {
        {"another header", 4, other, 2},
        {"the header repeated", 4, head, 1},
        {"a bold row before the last", 6, other, 1},
    };
    for (const Case& c : cases) {
        Group g;
        g.row(head, 10.0, true);
        for (std::size_t r = 1; r < 8; ++r) g.row(r == c.bold_row ? c.second : body, 10.0, r == c.bold_row);
        const auto found = pdf_engine::tables::find(g.lines(), g.rows(), {});
        ASSERT_EQ(found.size(), c.tables) << c.name;
        if (c.tables == 2) {
            EXPECT_EQ(found[0].end_row, 4u) << c.name;
            EXPECT_EQ(found[1].first_row, 4u) << c.name;
        }
    }
}

TEST(TableCuts, FiguresRunIntoTheNextColumnsWordsInEveryRow) {
    // No row shows a figure ending its cell: each one runs, a space after
    // it, into a word of the next column, and both edges line up.
    using RowCells = std::vector<std::pair<double, std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string> middle;  // spans starting where they end at x = 250
        double first = 100.0;             // where the label column starts; 0: no labels
        std::size_t cuts;
    };
    const Case cases[] = {
        {"words after the figures", {"12,345 Upon", "9,876 Over", "45,678 Unto"}, 100, 1},
        {"units after the figures", {"12,345 kg", "9,876 kg", "45,678 kg"}, 100, 0},
        {"figures after the figures", {"12,345 678", "9,876 543", "45,678 210"}, 100, 0},
        {"figures opening their rows", {"12,345 Upon", "9,876 Over", "45,678 Unto"}, 0, 0},
    };
    for (const Case& c : cases) {
        Group g;
        for (const std::string& m : c.middle) {
            const double x = 250.0 - 5.0 * static_cast<double>(m.find(' '));
            RowCells row;
            if (c.first > 0) row.push_back({c.first, "Alpha"});
            row.push_back({x, m});
            row.push_back({350, "Gamma"});
            g.row(row);
        }
        const auto cuts = pdf_engine::tables::aligned_cuts(g.lines(), g.rows());
        EXPECT_EQ(cuts.size(), c.cuts) << c.name;
        if (c.cuts == 1 && cuts.size() == 1) {
            EXPECT_DOUBLE_EQ(cuts[0], 252.5) << c.name;
        }
    }
}

TEST(TableCuts, FlushRightFiguresBesideFlushLeftWordsOfOtherRows) {
    using RowCells = std::vector<std::pair<double, std::string>>;
    // Figures end at x = 250 and a word of the next column starts at 255 in
    // another row: no row holds both, so only the edges show the boundary.
    struct Case {
        const char* name;
        std::vector<RowCells> rows;
        std::vector<double> cuts;
    };
    const RowCells top = {{100, "Alpha"}, {220, "12,345"}, {300, "Gamma"}};
    const RowCells second = {{100, "Beta"}, {225, "9,876"}, {300, "Delta"}};
    const RowCells word = {{100, "Gamma"}, {255, "Word"}, {300, "Omega"}};
    const Case cases[] = {
        {"figures and a word", {top, second, word}, {252.5}},
        {"one figure at the edge", {top, {{100, "Beta"}, {215, "9,876"}, {300, "Delta"}}, word}, {}},
        // "kg" stands a word space after each figure: a unit, not a cell.
        {"a unit after the figures",
         {{{100, "Alpha"}, {220, "12,345"}, {255, "kg"}, {300, "Gamma"}},
          {{100, "Beta"}, {225, "9,876"}, {255, "kg"}, {300, "Delta"}},
          {{100, "Gamma"}, {300, "Omega"}}},
         {}},
        {"nothing starts after the edge", {top, second, {{100, "Gamma"}, {300, "Omega"}}}, {}},
        {"running text across",
         {top,
          second,
          word,
          {{100, "A line of running text right across it"}},
          {{100, "and another line of text across again"}}},
         {}},
    };
    for (const Case& c : cases) {
        Group g;
        for (const auto& r : c.rows) g.row(r);
        EXPECT_EQ(pdf_engine::tables::aligned_cuts(g.lines(), g.rows()), c.cuts) << c.name;
    }
    // The cut bounds a column where the white alone is too narrow.
    Group g;
    for (const auto& r : cases[0].rows) g.row(r);
    const auto cuts = pdf_engine::tables::aligned_cuts(g.lines(), g.rows());
    const auto cols = pdf_engine::tables::column_bounds(g.rows(), g.segments(), cuts);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_DOUBLE_EQ(cols[1].second, 252.5);
    EXPECT_EQ(pdf_engine::tables::column_bounds(g.rows(), g.segments()).size(), 3u);
}

namespace {

// A sheet of three flush-left columns at x = 100, 165 and 230; in the second
// row the label runs up to 5 units (half a type size) before the next
// column, so glyph intake gave both one span.
using RowCells = std::vector<std::pair<double, std::string>>;
// Glyph boxes for every character of the group's spans, one per 5 units,
// as glyph intake measures them: word starts inside a span line up only
// then. Every other box is a unit narrower, as in a proportional face.
void measure(const Group& g) {
    for (const auto* line : g.lines()) {
        for (auto& s : const_cast<pdf_engine::text::TextBlock*>(line)->spans) {
            s.char_bounds.clear();
            for (std::size_t i = 0; i < s.text.size(); ++i) {
                const double x = s.x + 5.0 * static_cast<double>(i);
                s.char_bounds.push_back({x, s.y, x + (i % 2 == 0 ? 5.0 : 4.0), s.y + 10.0});
            }
        }
    }
}

std::vector<RowCells> sheet_cells() {
    return {
        {{100, "Item"}, {165, "Change"}, {230, "Total"}},   {{100, "Harbourmills $9,913"}, {230, "69.6"}},
        {{100, "Valley"}, {165, "$3,335"}, {230, "0.9"}},   {{100, "Forest"}, {165, "$57,394"}, {230, "55.3"}},
        {{100, "Bridge"}, {165, "$92.7"}, {230, "72,935"}},
    };
}

}  // namespace

TEST(TableCuts, SharedWordStartsPartACellRunUpToTheNextColumn) {
    Group g;
    for (const auto& r : sheet_cells()) g.row(r);
    // Positions spread over a span's width are too rough to line up.
    EXPECT_TRUE(pdf_engine::tables::aligned_cuts(g.lines(), g.rows()).empty());
    measure(g);
    const auto cuts = pdf_engine::tables::aligned_cuts(g.lines(), g.rows());
    ASSERT_EQ(cuts, std::vector<double>{164.5});
    const auto parted = pdf_engine::tables::split_at_cuts(*g.lines()[1], cuts);
    ASSERT_TRUE(parted);
    ASSERT_EQ(parted->spans.size(), 3u);
    EXPECT_EQ(parted->spans[0].text, "Harbourmills");
    EXPECT_EQ(parted->spans[1].text, "$9,913");
    EXPECT_DOUBLE_EQ(parted->spans[1].x, 165.0);
}

TEST(TableCuts, NoStartCutForFewRowsWordSpacesFixedPitchOrLineNumbers) {
    struct Case {
        const char* name;
        std::vector<RowCells> rows;
        // 1: the face says it is fixed-pitch; 2: every glyph box is as wide
        // as the others.
        int fixed_pitch = 0;
        std::size_t cuts = 0;
    };
    const std::vector<RowCells> sheet = sheet_cells();
    auto spaced = sheet;
    // The label ends 4 units (under half a type size) before the column.
    spaced[1] = {{100, "Harbourmills"}, {163, "$9,913"}, {230, "69.6"}};
    const Case cases[] = {
        {"the sheet", sheet, 0, 1},
        {"three rows", {sheet[0], sheet[1], sheet[2]}, 0, 0},
        {"a word space before the start", spaced, 0, 0},
        {"fixed pitch", sheet, 1, 0},
        {"evenly pitched", sheet, 2, 0},
        {"line numbers",
         {{{100, "1"}, {115, "let a = 1;"}},
          {{100, "2"}, {115, "let b = a;"}},
          {{100, "3"}, {115, "if a then"}},
          {{100, "4"}, {115, "end;"}}},
         0,
         0},
        {"list items",
         {{{100, "1."}, {115, "Let a be one."}},
          {{100, "2."}, {115, "Let b be a."}},
          {{100, "3."}, {115, "If a then b."}},
          {{100, "4."}, {115, "Done."}}},
         0,
         0},
        {"numbers that do not count up",
         {{{100, "7"}, {115, "let a = 1;"}},
          {{100, "2"}, {115, "let b = a;"}},
          {{100, "9"}, {115, "if a then"}},
          {{100, "4"}, {115, "end;"}}},
         0,
         1},
    };
    for (const auto& c : cases) {
        Group g;
        for (const auto& r : c.rows) g.row(r);
        measure(g);
        for (const auto* line : g.lines()) {
            for (auto& s : const_cast<pdf_engine::text::TextBlock*>(line)->spans) {
                if (c.fixed_pitch == 1) s.is_monospace = true;
                if (c.fixed_pitch == 2)
                    for (auto& box : s.char_bounds) box[2] = box[0] + 5.0;
            }
        }
        EXPECT_EQ(pdf_engine::tables::aligned_cuts(g.lines(), g.rows()).size(), c.cuts) << c.name;
    }
}

TEST(TableGrid, ColumnOfLeftWordsAndRightFiguresStaysOneColumn) {
    // The middle column holds a flush-left word or a flush-right figure in
    // each row, never both: the white between them is no boundary.
    Group g;
    g.row({{100, "Alpha"}, {200, "Beta"}, {400, "Gamma"}});
    g.row({{100, "Alpha"}, {260, "12,345"}, {400, "Gamma"}});
    g.row({{100, "Alpha"}, {200, "Beta"}, {400, "Gamma"}});
    g.row({{100, "Alpha"}, {260, "67,890"}, {400, "Gamma"}});
    EXPECT_EQ(pdf_engine::tables::column_bounds(g.rows(), g.segments()).size(), 3u);
    // Side by side in most rows, they are two columns.
    Group two;
    two.row({{100, "Alpha"}, {200, "Beta"}, {260, "12,345"}, {400, "Gamma"}});
    two.row({{100, "Alpha"}, {200, "Beta"}, {260, "67,890"}, {400, "Gamma"}});
    two.row({{100, "Alpha"}, {200, "Beta"}, {400, "Gamma"}});
    two.row({{100, "Alpha"}, {260, "67,890"}, {400, "Gamma"}});
    EXPECT_EQ(pdf_engine::tables::column_bounds(two.rows(), two.segments()).size(), 4u);

    // The split closes however a stray text in it lies: one alone on the
    // right that ends past the figures' edge, a label of the column before
    // that runs a little way in, a centred header over the split.
    using Cells = std::vector<std::pair<double, std::string>>;
    const std::vector<Cells> column = {
        {{100, "Alpha"}, {202, "Beta"}, {400, "Omega"}},
        {{100, "Alpha"}, {268, "12,345"}, {400, "Omega"}},
        {{100, "Alpha"}, {202, "Beta"}, {400, "Omega"}},
        {{100, "Alpha"}, {268, "67,890"}, {400, "Omega"}},
    };
    const struct {
        const char* name;
        Cells extra;
    } cases[] = {
        {"a text past the figures' edge", {{100, "Alpha"}, {290, "Total"}, {400, "Omega"}}},
        {"a label running in", {{100, "Alphabetic words"}, {268, "13,579"}, {400, "Omega"}}},
        {"a header over the split", {{100, "Name"}, {224, "Amount"}, {400, "Omega"}}},
    };
    for (const auto& c : cases) {
        Group m;
        for (const auto& r : column) m.row(r);
        m.row(c.extra);
        EXPECT_EQ(pdf_engine::tables::column_bounds(m.rows(), m.segments()).size(), 3u) << c.name;
    }
}

}  // namespace tables_test
