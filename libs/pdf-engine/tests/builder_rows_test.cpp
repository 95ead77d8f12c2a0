/*
 * Checks the table-row helpers from line metrics up to finished cell blocks. Line ranges are
 * half-open index pairs into the metrics: baselines and gaps reduce a range to its vertical steps,
 * unfold_whole_lines cuts it into rows, and row_record sums a row up. cell_blocks works from the
 * text lines themselves, turning a table's lists of span references into blocks with joined text,
 * a box and the table's measures. The y axis points up, so lines further down the page have
 * smaller baselines.
 */
#include "pdf_engine/blocks/builder_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "layout_fixtures.hpp"

namespace pdf_engine::blocks::table_rows::builder_rows_test {
namespace {

using layout_fixtures::span;
using pdf_engine::text::TextBlock;

constexpr double INF = std::numeric_limits<double>::infinity();

// The first start is the line's left edge and each later one closes a gap 40 wide, so {72, 200}
// gives one gap from 160 to 200. The list must not be empty, since front() is read from it.
LineMetrics line_at(double baseline, std::vector<double> starts, double size = 10.0) {
    LineMetrics m;
    m.baseline = baseline;
    m.size = size;
    m.left = m.start = starts.front();
    for (std::size_t k = 1; k < starts.size(); ++k) m.gaps.push_back({starts[k] - 40.0, starts[k]});
    return m;
}

TEST(TableRows, DistinctBaselinesAndTheirSteps) {
    std::vector<LineMetrics> metrics{line_at(688.0, {72, 200}), line_at(700.0, {72}), line_at(700.0000004, {72, 200}),
                                     line_at(650.0, {72})};
    const auto all = baselines(metrics, {0, 3}, false);
    // Baselines 0.0000004 apart count as one and the larger value stands for both. The order is
    // top down, and index 3 (650) lies outside the range.
    EXPECT_EQ(all, (std::vector<double>{700.0000004, 688.0}));
    const auto steps = gaps(all);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], 700.0000004 - 688.0);

    // With the flag set, lines that have no column gap are left out: 700 and 650 have a single
    // start, so 700.0000004 alone remains.
    EXPECT_EQ(baselines(metrics, {1, 4}, true), (std::vector<double>{700.0000004}));
    EXPECT_TRUE(baselines(metrics, {1, 1}, false).empty());
    EXPECT_TRUE(gaps(std::vector<double>{700}).empty());
    // Steps come out ascending.
    EXPECT_EQ(gaps(std::vector<double>{700, 650, 640, 610}), (std::vector<double>{10, 30, 50}));
}

TEST(TableRows, UnfoldWholeLines) {
    struct Case {
        const char* what;
        std::vector<LineMetrics> lines;
        std::vector<LineRange> rows;
    };
    // Starts need not match exactly: 73, 202 and 347 answer to 72, 200 and 350, and a label at 74
    // still counts as the first cell's edge. Baselines 0.0000005 apart make one line, so there is
    // nothing to cut.
    const std::vector<Case> cases{
        {"each line holds a whole row", {line_at(700, {72, 200, 350}), line_at(688, {73, 202, 347})}, {{0, 1}, {1, 2}}},
        {"the second line lacks a column", {line_at(700, {72, 200, 350}), line_at(688, {72, 200})}, {{0, 2}}},
        {"a label at the first cell's edge", {line_at(700, {72, 200, 350}), line_at(688, {74})}, {{0, 1}, {1, 2}}},
        {"a label elsewhere", {line_at(700, {72, 200, 350}), line_at(688, {200})}, {{0, 2}}},
        {"one baseline", {line_at(700, {72}), line_at(700.0000005, {200, 350})}, {{0, 2}}},
        {"sub-rows of several lines",
         {line_at(700, {72}), line_at(700, {200, 350}), line_at(688, {72, 200}), line_at(688, {350})},
         {{0, 2}, {2, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(unfold_whole_lines({0, c.lines.size()}, c.lines), c.rows) << c.what;
}

TEST(TableRows, RowRecord) {
    std::vector<LineMetrics> metrics(5);
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        metrics[i].left = 72.0 + static_cast<double>(i);
        metrics[i].right = 300.0 - static_cast<double>(i);
        metrics[i].top = 700.0 - 12.0 * static_cast<double>(i);
        metrics[i].bottom = metrics[i].top - 10.0;
        metrics[i].size = i == 0 ? 14.0 : 10.0;
    }
    // A missing edge must not spread into the row's minimum, which still comes out as 72.
    metrics[2].left = std::nan("");
    metrics[0].bold = metrics[1].bold = true;
    auto row = row_record({0, 4}, metrics);
    EXPECT_EQ(row.start, 0u);
    EXPECT_EQ(row.end, 4u);
    EXPECT_EQ(row.x0, 72);
    EXPECT_EQ(row.x1, 300);
    EXPECT_EQ(row.top, 700);
    // The fourth line has its top at 700 - 36 = 664 and its bottom 10 lower. Metrics 4 is outside
    // the range, or the bottom would be 642.
    EXPECT_EQ(row.bottom, 654);
    EXPECT_EQ(row.size, 10);
    EXPECT_FALSE(row.bold);  // two of four
    metrics[2].bold = true;
    EXPECT_TRUE(row_record({0, 4}, metrics).bold);  // three of four

    // An empty range keeps the starting values of the minimum and maximum searches, so a caller
    // must not use these edges as coordinates.
    const auto empty = row_record({3, 3}, metrics);
    EXPECT_EQ(empty.x0, INF);
    EXPECT_EQ(empty.x1, -INF);
    EXPECT_EQ(empty.top, -INF);
    EXPECT_EQ(empty.bottom, INF);
    EXPECT_EQ(empty.size, 0);
    EXPECT_FALSE(empty.bold);
}

TEST(CellBlocks, SpansSortedIntoVisualLinesAndJoined) {
    const std::vector<TextBlock> lines{
        TextBlock{{span("Gross", 72, 700), span("margin", 110, 700), span("2024", 300, 700)}},
        TextBlock{{span("infor-", 72, 688), span("41.5", 300, 688)}},
        TextBlock{{span("mation", 72, 676)}},
    };
    std::vector<const TextBlock*> refs;
    for (const TextBlock& l : lines) refs.push_back(&l);

    pdf_engine::tables::Table table;
    table.lone_rows = 0;
    table.fill = 0.75;
    table.skipped_rows = 1;
    table.full_rows = 3;
    table.columns = 2;
    table.source = 2;
    pdf_engine::tables::Cell label;
    label.spans = {{1, 0}, {0, 1}, {2, 0}, {0, 0}, {9, 0}, {0, 7}};  // the last two name nothing
    label.row = 1;
    label.col = 0;
    label.row_span = 2;
    label.header = true;
    pdf_engine::tables::Cell value;
    value.spans = {{1, 1}};
    value.row = 1;
    value.col = 1;
    table.cells = {label, value};

    const auto blocks = cell_blocks(table, refs, 4, false);
    ASSERT_EQ(blocks.size(), 2u);
    const Block& first = blocks[0];
    // The words of a line are joined by a space, while "infor-" and "mation" close up and lose the
    // hyphen.
    EXPECT_EQ(first.text, "Gross margin information");
    ASSERT_EQ(first.spans.size(), 4u);
    EXPECT_EQ(first.spans[0].text, "Gross");
    EXPECT_EQ(first.spans[3].text, "mation");
    EXPECT_EQ(first.kind, BlockKind(TableCell{true, 1, 0, 2, 1}));
    EXPECT_EQ(first.page, 4u);
    EXPECT_EQ(first.reading_index, 0u);
    EXPECT_EQ(first.table_origin, 2);
    EXPECT_EQ(first.table_measures, (TableMeasures{0, 0.75, 1, 3, 2}));
    // "margin" starts at 110 and its six characters reach 140; the lowest baseline 676 gives 674
    // and the highest, 700, gives 708.
    EXPECT_EQ(first.bbox, (Box{72, 674, 140, 708}));
    EXPECT_EQ(blocks[1].text, "41.5");
    EXPECT_EQ(blocks[1].kind, BlockKind(TableCell{false, 1, 1, 1, 1}));
    EXPECT_EQ(blocks[1].table_measures, first.table_measures);
}

TEST(CellBlocks, SpansWithinHalfASizeShareAVisualLine) {
    // A raised span 4 points up stays on its line (half of size 10 is 5);
    // 6 points down starts a new one.
    const std::vector<TextBlock> lines{TextBlock{{span("m", 72, 700), span("2", 78, 704, 6), span("kg", 72, 694)}}};
    const std::vector<const TextBlock*> refs{&lines[0]};
    pdf_engine::tables::Table table;
    pdf_engine::tables::Cell cell;
    cell.spans = {{0, 0}, {0, 1}, {0, 2}};
    table.cells = {cell};
    const auto blocks = cell_blocks(table, refs, 0, false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, "2m kg");
}

}  // namespace
}  // namespace pdf_engine::blocks::table_rows::builder_rows_test
