// The clean-up passes over table cells: edge-row reclaim, merged-row split,
// empty lines, continuation rows, wrapped stubs, trailing signs and tidying.
#include <gtest/gtest.h>

#include <algorithm>

#include "pdf_engine/tables/cell_tidy.hpp"
#include "pdf_engine/tables/continuation_rows.hpp"
#include "pdf_engine/tables/empty_lines.hpp"
#include "pdf_engine/tables/split_merged_rows.hpp"
#include "pdf_engine/tables/stub_wrap.hpp"
#include "pdf_engine/tables/table_row_reclaim.hpp"
#include "pdf_engine/tables/trailing_sign.hpp"
#include "table_passes_fixtures.hpp"

namespace table_cleanup_test {

namespace {

using namespace folivane_test::table_passes;
using pdf_engine::text::Ruling;
namespace rr = pdf_engine::table_row_reclaim;

// Cells are in row-major order, so the cell at (r, c) has index r * cols + c, which the tests use
// to reach it. The text carries its first place: "c21" came from row 2, column 1, wherever a pass
// moves it.
std::vector<Block> table(std::uint16_t rows, std::uint16_t cols, std::size_t page = 0) {
    std::vector<Block> t;
    for (std::uint16_t r = 0; r < rows; ++r)
        for (std::uint16_t c = 0; c < cols; ++c)
            t.push_back(grid_cell(r, c, "c" + std::to_string(r) + std::to_string(c), page));
    return t;
}

// The four sides of a square box as thin rulings.
std::vector<Ruling> box(double x, double y, double side) {
    // The sides come in the order bottom, top, left, right. The top and right ones lie just
    // outside the square by their thickness of 0.5.
    return {{x, y, x + side, y + 0.5},
            {x, y + side, x + side, y + side + 0.5},
            {x, y, x + 0.5, y + side},
            {x + side, y, x + side + 0.5, y + side}};
}

TEST(TableRowReclaim, LabelledLineWithADrawnMarkAboveATable) {
    auto make = [](double gap) {
        std::vector<Block> blocks;
        Block p;
        // The paragraph's box starts at y, so a gap of 6 puts it at 718, 8 above the table, and a
        // gap of 13 puts it at 725, 15 above.
        const double y = 712.0 + gap;  // the table's top edge is 710
        p.spans = {text_span("3", 52, y), text_span("Opening balance carried", 70, y)};
        p.bbox = {52, y, 185, y + 10};
        p.text = "3 Opening balance carried";
        blocks.push_back(p);
        auto t = table(3, 3);
        blocks.insert(blocks.end(), t.begin(), t.end());
        return blocks;
    };
    // The square overlaps the height of the near line, 718 to 728, and serves as its drawn mark.
    const std::vector<std::vector<Ruling>> rulings = {{{200, 719, 210, 729}}};  // a 10-point square
    auto near = make(6);
    rr::reclaim_table_edge_rows(near, rulings);
    // The paragraph turns into exactly one cell, so the count stays at 1 + 9.
    ASSERT_EQ(near.size(), 10u);
    EXPECT_EQ(grid_of(near).front(), (std::tuple<int, int, std::string>{0, 0, "3 Opening balance carried"}));
    // With no tick text to place in a column, the new cell covers the full width, and the old rows
    // 0 to 2 become 1 to 3.
    EXPECT_EQ(cell_at(near[0]).col_span, 3);
    EXPECT_EQ(cell_at(near[1]).row, 1);
    EXPECT_EQ(near[9].reading_index, 9u);

    auto far = make(13);
    rr::reclaim_table_edge_rows(far, rulings);
    EXPECT_TRUE(std::holds_alternative<pdf_engine::blocks::Paragraph>(far[0].kind));
    auto undrawn = make(6);
    // The outer list is empty, so there is not even an empty entry for the table's page; the line
    // then counts as having no mark and stays a paragraph.
    rr::reclaim_table_edge_rows(undrawn, std::vector<std::vector<Ruling>>{});
    EXPECT_EQ(paragraphs_of(undrawn).size(), 1u);
}

// The upper line starts at 736, 26 above the table's top edge at 710, while the lower one at 718
// is 8 above it. Once the lower line is a row, the table reaches up to 728 and the upper line is 8
// away as well. Taken in the other order, the upper line would be measured against the old edge.
TEST(TableRowReclaim, StackedParagraphsAreReclaimedLowerFirst) {
    auto line = [](const char* label, double y) {
        Block p;
        p.spans = {text_span(label, 52, y), text_span("Carried forward", 70, y)};
        p.bbox = {52, y, 145, y + 10};
        p.text = std::string(label) + " Carried forward";
        return p;
    };
    std::vector<Block> blocks = {line("1", 736), line("2", 718)};
    auto t = table(3, 3);
    blocks.insert(blocks.end(), t.begin(), t.end());
    // A small drawn square on each line.
    const std::vector<std::vector<Ruling>> rulings = {{{200, 737, 208, 745}, {200, 719, 208, 727}}};
    // Copied before the first call changes the blocks, so that both entry points start from the
    // same input and their results can be compared.
    auto restarted = blocks;
    pdf_engine::table_row_reclaim::reclaim_table_edge_rows(blocks, rulings);
    EXPECT_TRUE(paragraphs_of(blocks).empty());
    const Grid g = grid_of(blocks);
    EXPECT_EQ(g[0], (std::tuple<int, int, std::string>{0, 0, "1 Carried forward"}));
    EXPECT_EQ(g[1], (std::tuple<int, int, std::string>{1, 0, "2 Carried forward"}));
    // Two rows were added on top, so the last of the three original rows moves from 2 to 4.
    EXPECT_EQ(std::get<0>(g.back()), 4);
    pdf_engine::table_row_reclaim::reclaim_table_edge_rows_restarting(restarted, rulings);
    EXPECT_EQ(grid_of(restarted), g);
}

// Two labelled lines with ticks below a table of `cols` columns; each tick
// boxed unless `unboxed` names its line.
std::pair<std::vector<Block>, std::vector<std::vector<Ruling>>> ticked_rows(std::uint16_t cols, int unboxed = -1) {
    auto blocks = table(3, cols);
    // Columns start at 50 and are 100 wide: four columns put the last one at 350, its tick at 360
    // and the tick's box from 358 to 367.
    const double last_x = 50.0 + 100.0 * (cols - 1);
    Block p;
    std::vector<Ruling> rulings;
    for (int line = 0; line < 2; ++line) {
        const double y = 640.0 - 20.0 * line;  // the last row's bottom edge is 658
        p.spans.push_back(text_span(std::string(1, static_cast<char>('a' + line)), 52, y));
        p.spans.push_back(text_span("checked item", 150, y));
        p.spans.push_back(text_span("x", last_x + 10, y));
        if (line != unboxed) {
            // The box starts 2 to the left of the tick and 1 below its baseline, so it encloses
            // the tick and does not touch the words.
            auto b = box(last_x + 8, y - 1, 9);
            rulings.insert(rulings.end(), b.begin(), b.end());
        }
    }
    p.bbox = {52, 620, last_x + 15, 650};
    // Both lines sit in one paragraph, so the pass has to tell the two rows apart by the spans'
    // baselines, not by blocks.
    p.text = "a checked item x b checked item x";
    blocks.push_back(p);
    return {blocks, {rulings}};
}

// Each line is divided into a label, its words and a tick, and becomes a new row after the table's
// last one. A single line that does not qualify keeps the whole paragraph out.
TEST(TableRowReclaim, MarkedRowsWithBoxedTicksBelowATable) {
    auto [blocks, rulings] = ticked_rows(4);
    auto restarted = blocks;
    rr::reclaim_table_edge_rows(blocks, rulings);
    const Grid all = grid_of(blocks);
    // The table's own twelve cells come first, then three new ones for each of the two lines.
    const Grid tail(all.end() - 6, all.end());
    EXPECT_EQ(
        tail,
        (Grid{{3, 0, "a"}, {3, 1, "checked item"}, {3, 3, "x"}, {4, 0, "b"}, {4, 1, "checked item"}, {4, 3, "x"}}));
    // Index 12 is the label "a" and 13 its words. They take columns 1 and 2, as the tick sits in
    // column 3 and column 2 would otherwise be left uncovered.
    EXPECT_EQ(cell_at(blocks[13]).col_span, 2);
    rr::reclaim_table_edge_rows_restarting(restarted, rulings);
    EXPECT_EQ(grid_of(restarted), grid_of(blocks));

    auto [one_unboxed, r1] = ticked_rows(4, 1);
    rr::reclaim_table_edge_rows(one_unboxed, r1);
    EXPECT_EQ(paragraphs_of(one_unboxed).size(), 1u);

    // Two columns: label and words share the first, the tick takes the last.
    auto [narrow, r2] = ticked_rows(2);
    rr::reclaim_table_edge_rows(narrow, r2);
    const Grid narrow_all = grid_of(narrow);
    const Grid narrow_tail(narrow_all.end() - 2, narrow_all.end());
    // Row 4 is the second new row, after rows 0 to 2 and the first line in row 3; the label and
    // words are joined with a space.
    EXPECT_EQ(narrow_tail, (Grid{{4, 0, "b checked item"}, {4, 1, "x"}}));

    // Rows that would be numbered past 65,535: the paragraph stays.
    auto [high, r4] = ticked_rows(4);
    // Rows 0 to 2 become 65533 to 65535, the last being the largest 16-bit value. The next row
    // would wrap round to 0 and collide with other rows.
    for (auto& b : high)
        if (is_cell(b)) std::get<TableCell>(b.kind).row += 65533;
    rr::reclaim_table_edge_rows(high, r4);
    EXPECT_EQ(paragraphs_of(high).size(), 1u);
    EXPECT_EQ(grid_of(high).size(), 12u);

    // One column: the label cell and the mark cell would share a place.
    auto [single, r3] = ticked_rows(1);
    rr::reclaim_table_edge_rows(single, r3);
    EXPECT_EQ(paragraphs_of(single).size(), 1u);
}

TEST(TableRowReclaim, LabelsAreShortAlphanumericWords) {
    const std::pair<const char*, bool> cases[] = {{"123", true},          {"a1", true},  {"\u4E00", true},
                                                  {"1234", false},        {"1.", false}, {"(a)", false},
                                                  {"\u00E9\u00E9", false}};
    for (const auto& [label, ok] : cases) {
        const std::vector<pdf_engine::text::TextSpan> spans = {text_span(label, 50, 700), text_span("words", 100, 700)};
        // The line names both spans, by index. The label at x 50 lies between the bounds 40 and
        // 90, and the words at 100 lie beyond them.
        const rr::VisualLine line = {0, 1};
        EXPECT_EQ(rr::label_span_of(spans, line, 40, 90).has_value(), ok) << label;
    }
}

// All three cells of row 1 have text on the same two baselines, which marks them as two rows
// merged into one. The upper words stay in row 1, the lower ones form row 2, and the old row 2
// moves to 3.
TEST(SplitMergedRows, StackedFiguresBecomeRows) {
    std::vector<Block> t = table(3, 3);
    // Row 1 holds two baselines in each cell.
    for (std::uint16_t c = 0; c < 3; ++c) {
        // In a three-column table, indices 3 to 5 are the cells of row 1.
        Block& b = t[3 + c];
        const double x = 50.0 + 100.0 * c;
        const std::string top = c == 0 ? "North" : std::to_string(10 + c);
        const std::string low = c == 0 ? "South" : std::to_string(20 + c);
        // The baselines 680 and 668 are the same in each column, so the upper and lower halves
        // line up across the row; the text alone does not say where to cut.
        b.spans = {text_span(top, x, 680), text_span(low, x, 668)};
        b.text = top + " " + low;
    }
    t[4].text = "11 21";
    pdf_engine::split_merged_rows::split_merged_rows(t);
    EXPECT_EQ(grid_of(t), (Grid{{0, 0, "c00"},
                                {0, 1, "c01"},
                                {0, 2, "c02"},
                                {1, 0, "North"},
                                {1, 1, "11"},
                                {1, 2, "12"},
                                {2, 0, "South"},
                                {2, 1, "21"},
                                {2, 2, "22"},
                                {3, 0, "c20"},
                                {3, 1, "c21"},
                                {3, 2, "c22"}}));
    // The split adds three cells in the middle, so the indices from there on have to be set again
    // to match the list.
    for (std::size_t k = 0; k < t.size(); ++k) EXPECT_EQ(t[k].reading_index, k);

    // Near the largest row number a split that would overflow is left out.
    std::vector<Block> high = t;
    high.resize(6);
    for (auto& b : high) std::get<TableCell>(b.kind).row += 65533;
    for (std::size_t k = 3; k < 6; ++k) std::get<TableCell>(high[k].kind).row = 65535;
    const auto before = grid_of(high);
    pdf_engine::split_merged_rows::split_merged_rows(high);
    EXPECT_EQ(grid_of(high), before);
}

TEST(EmptyLines, BlankRowAndColumnVanish) {
    auto t = table(4, 3);
    // A cell with only a space counts as blank, like the cleared ones in column 1 below. Without
    // row 2 and column 1, the remaining rows and columns close up, so "c32" ends at (2, 1).
    for (std::uint16_t c = 0; c < 3; ++c) t[2 * 3 + c].text = " ";
    for (std::uint16_t r = 0; r < 4; ++r) t[r * 3 + 1].text.clear();
    pdf_engine::empty_lines::drop_empty_lines(t);
    EXPECT_EQ(grid_of(t),
              (Grid{{0, 0, "c00"}, {0, 1, "c02"}, {1, 0, "c10"}, {1, 1, "c12"}, {2, 0, "c30"}, {2, 1, "c32"}}));

    // A blank cell spanning rows 2 and 3 keeps row 3 but not row 2; a span
    // of 0 at the last place reads as 1.
    auto spanned = table(4, 2);
    // Index 6 is row 3, column 0, the place that the cell above it covers once its row span is 2.
    // Leaving it in would put two cells on one place.
    spanned.erase(spanned.begin() + 6);
    spanned[4].text.clear();
    spanned[5].text.clear();
    std::get<TableCell>(spanned[4].kind).row_span = 2;
    std::get<TableCell>(spanned.back().kind).col_span = 0;
    pdf_engine::empty_lines::drop_empty_lines(spanned);
    EXPECT_EQ(grid_of(spanned), (Grid{{0, 0, "c00"}, {0, 1, "c01"}, {1, 0, "c10"}, {1, 1, "c11"}, {2, 1, "c31"}}));

    // When every line is blank, the table is left as it is, not reduced to nothing.
    auto all_blank = table(2, 2);
    for (auto& b : all_blank) b.text.clear();
    pdf_engine::empty_lines::drop_empty_lines(all_blank);
    EXPECT_EQ(all_blank.size(), 4u);
}

// Rows without a label continue the row above if they follow closely. Rows 2 and 3 both end up in
// row 1, so the join has to carry on over several rows, and "Loan" moves from row 4 to row 2.
TEST(ContinuationRows, WrappedRightCellsJoin) {
    std::vector<Block> t;
    auto put = [&](std::uint16_t r, std::uint16_t c, const char* text, double y1) {
        Block b = grid_cell(r, c, text);
        // Each box is 10 high, so tops 12 apart leave 2 between the rows of the wrapped text,
        // while "Loan" follows after a gap of 16.
        b.bbox = {50.0 + 100.0 * c, y1 - 10, 140.0 + 100.0 * c, y1};
        t.push_back(b);
    };
    put(0, 0, "Term", 700);
    put(0, 1, "Meaning", 700);
    put(1, 0, "Lease", 680);
    put(1, 1, "A contract that", 680);
    // Row 2 has an empty label cell and row 3 has no cell in column 0 at all; both count as having
    // no label.
    put(2, 0, "", 668);
    put(2, 1, "conveys the right", 668);
    put(3, 1, "to use an asset.", 656);
    // A label of its own and the wider gap make this a new row.
    put(4, 0, "Loan", 630);
    put(4, 1, "123", 630);
    pdf_engine::continuation_rows::join_continuation_rows(t);
    EXPECT_EQ(grid_of(t), (Grid{{0, 0, "Term"},
                                {0, 1, "Meaning"},
                                {1, 0, "Lease"},
                                {1, 1, "A contract that conveys the right to use an asset."},
                                {2, 0, "Loan"},
                                {2, 1, "123"}}));
}

TEST(StubWrap, WrappedLabelJoinsTheRowBelow) {
    auto t = table(4, 3);
    // Row 1 has only a label and row 2 goes on in lower case with its other cells filled. The
    // label joins downwards, so "c21" and "c22" keep their row, which becomes row 1.
    t[3].text = "Property, plant";
    t[4].text.clear();
    t[5].text.clear();
    t[6].text = "and equipment";
    pdf_engine::stub_wrap::join_wrapped_stubs(t);
    EXPECT_EQ(grid_of(t), (Grid{{0, 0, "c00"},
                                {0, 1, "c01"},
                                {0, 2, "c02"},
                                {1, 0, "Property, plant and equipment"},
                                {1, 1, "c21"},
                                {1, 2, "c22"},
                                {2, 0, "c30"},
                                {2, 1, "c31"},
                                {2, 2, "c32"}}));

    // The layout is the same, but "Plant" starts with a capital and so reads as a new label;
    // nothing is joined.
    auto capital = table(3, 2);
    capital[2].text = "Property";
    capital[3].text.clear();
    capital[4].text = "Plant";
    const auto before = grid_of(capital);
    pdf_engine::stub_wrap::join_wrapped_stubs(capital);
    EXPECT_EQ(grid_of(capital), before);
}

// The further line moves up when it lies closer than the usual row distance, does not overlap the
// row above and is no farther from it than from the next row. It must also leave some column
// empty, hold no figure and not stand off to the left. Each refused case breaks one of these.
TEST(StubWrap, LinesOfAWrappedCellJoinTheRowAbove) {
    // Four rows 20 apart; between rows 1 and 2 a row of further lines
    // `pitch` below row 1, with text in the given columns. The rows below
    // start with capitals, so that no label joins them from above.
    struct Case {
        const char* name;
        // Baseline distance, not the space between boxes: with boxes 12 high, 14 leaves a space of
        // 2, 20 leaves 8, and 4 makes the boxes overlap by 8.
        double pitch;
        std::vector<std::uint16_t> columns;
        bool joined;
        // At 8 the further line is nearer the next row than the row 14 above and stays on its own;
        // at 14 both are equally far, and the tie goes to the row above.
        double below = 20;  // from the further line down to the next row
    };
    const Case cases[] = {
        {"wrapped label", 14, {0}, true},
        {"wrapped label and last column", 14, {0, 2}, true},
        {"label row at the usual distance", 20, {0}, false},
        {"every column goes on", 14, {0, 1, 2}, false},
        {"a figure on the further line", 14, {1}, false},
        {"a line set off to the left", 14, {2}, false},
        {"lines overlapping the row above", 4, {0}, false},
        // A margin note between two rows at its own pitch, nearer the row below.
        {"a line nearer the next row", 14, {0}, false, 8},
        {"a third line of the cell, as near the next", 14, {0}, true, 14},
    };
    for (const auto& c : cases) {
        std::vector<Block> t;
        auto put = [&](std::uint16_t row, std::uint16_t col, std::string text, double y) {
            Block b = grid_cell(row, col, std::move(text));
            const double x = b.bbox[0];
            b.spans.clear();
            // A blank cell gets no span, so the empty columns of the further line hold neither
            // text nor glyph positions.
            if (!b.text.empty()) b.spans.push_back(text_span(b.text, x, y));
            b.bbox = {x, y - 2.0, x + 90.0, y + 10.0};
            t.push_back(b);
        };
        // Row 1 has its baseline at 680, so a pitch of 14 puts the further line at 666 and, by
        // default, the next rows at 646 and 626.
        const double fragment = 680 - c.pitch;
        for (std::uint16_t col = 0; col < 3; ++col) put(0, col, "h" + std::to_string(col), 700);
        for (std::uint16_t col = 0; col < 3; ++col) put(1, col, "a" + std::to_string(col), 680);
        for (std::uint16_t col = 0; col < 3; ++col) {
            const bool has = std::find(c.columns.begin(), c.columns.end(), col) != c.columns.end();
            // Column 1 of the further line holds a figure.
            put(2, col, has ? (col == 1 ? "12.5" : "w" + std::to_string(col)) : "", fragment);
            // Column 2 of the further line starts 15 points left of the cell above
            // when it stands alone (a label between rows, not a wrapped line).
            if (has && col == 2 && c.columns.size() == 1) {
                // The left edge moves by 15 and the right one by 25, so the box is also 10
                // narrower; the span moves with the left edge to keep text and box in step.
                t.back().bbox[0] -= 15.0;
                t.back().bbox[2] -= 25.0;
                t.back().spans.back().x -= 15.0;
            }
        }
        for (std::uint16_t r = 3; r < 5; ++r)
            for (std::uint16_t col = 0; col < 3; ++col)
                put(r, col, "R" + std::to_string(r) + std::to_string(col), fragment - c.below - 20.0 * (r - 3));
        // Taken after all the cells are placed and before the pass runs, as the pass changes the
        // list in place.
        const auto before = grid_of(t);
        pdf_engine::stub_wrap::join_wrapped_stubs(t);
        if (!c.joined) {
            EXPECT_EQ(grid_of(t), before) << c.name;
            continue;
        }
        Grid expected = {{0, 0, "h0"}, {0, 1, "h1"}, {0, 2, "h2"}};
        for (std::uint16_t col = 0; col < 3; ++col) {
            const bool has = std::find(c.columns.begin(), c.columns.end(), col) != c.columns.end();
            // Only columns with text on the further line grow; an empty one adds nothing, not even
            // a space.
            expected.emplace_back(1, col, "a" + std::to_string(col) + (has ? " w" + std::to_string(col) : ""));
        }
        // The further line's row 2 is gone, so rows 3 and 4 are expected as 2 and 3, with their
        // texts still showing the old numbers.
        for (int r = 3; r < 5; ++r)
            for (int col = 0; col < 3; ++col)
                expected.emplace_back(r - 1, col, "R" + std::to_string(r) + std::to_string(col));
        EXPECT_EQ(grid_of(t), expected) << c.name;
        // The joined cell covers both lines.
        const auto joined = std::find_if(t.begin(), t.end(), [](const Block& b) { return b.text == "a0 w0"; });
        // Every case that joins has text in column 0, so this cell must exist; the assertion also
        // keeps the next line from reading past the end.
        ASSERT_NE(joined, t.end()) << c.name;
        // The bottom edge comes from the further line, for example 664 for a baseline of 666,
        // where row 1 alone would end at 678.
        EXPECT_EQ(joined->bbox[1], fragment - 2.0) << c.name;
    }
}

// The second line of the header is marked as body, and its difference in kind must not prevent the
// join. It lies 12 below the header, while the body rows follow at steps of 20.
TEST(StubWrap, AHeaderCellsSecondLineJoinsItThoughMarkedAsBody) {
    std::vector<Block> t;
    auto put = [&](std::uint16_t row, std::uint16_t col, std::string text, double y, bool header) {
        Block b = grid_cell(row, col, std::move(text));
        std::get<TableCell>(b.kind).header = header;
        b.bbox = {b.bbox[0], y - 2.0, b.bbox[0] + 90.0, y + 10.0};
        t.push_back(b);
    };
    for (std::uint16_t col = 0; col < 3; ++col) put(0, col, "H" + std::to_string(col), 700, true);
    // Column 1 gets no cell in this row, so the pass has to match cells by column number and not
    // by their order in the row.
    put(1, 0, "Wrapped", 688, false);
    put(1, 2, "More", 688, false);
    for (std::uint16_t r = 2; r < 5; ++r)
        for (std::uint16_t col = 0; col < 3; ++col)
            put(r, col, "R" + std::to_string(r) + std::to_string(col), 688 - 20.0 * (r - 1), false);
    pdf_engine::stub_wrap::join_wrapped_stubs(t);
    // Of the 3 + 2 + 9 cells, the two on the further line are merged away.
    ASSERT_EQ(t.size(), 12u);
    EXPECT_EQ(t[0].text, "H0 Wrapped");
    EXPECT_EQ(t[1].text, "H1");
    EXPECT_EQ(t[2].text, "H2 More");
    // The merged cells keep the header mark of the upper cell and do not take on the body mark of
    // the lower one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(cell_at(t[static_cast<std::size_t>(i)]).header);
    // The first body cell was in row 2 and moves up by the row that went.
    EXPECT_EQ(cell_at(t[3]).row, 1);
}

// A currency sign at the end of a cell belongs to the figure in the next one. It moves only if a
// space and other text come before it and the next cell holds a figure.
TEST(TrailingSigns, SignMovesOntoTheFigure) {
    struct Case {
        std::vector<std::string> row;
        std::vector<std::string> expected;
    };
    // In the second row the middle cell gives its euro sign to "900" and also receives the dollar
    // sign, so one cell can be both giver and taker. A dash counts as a figure, "n/a" does not,
    // and a cell with only a sign is left alone.
    const Case cases[] = {
        {{"Price $", "12.00"}, {"Price", "$12.00"}},
        {{"Total $", "1,200 \u20AC", "900"}, {"Total", "$1,200", "\u20AC900"}},
        {{"$", "12.00"}, {"$", "12.00"}},
        {{"Price$", "12.00"}, {"Price$", "12.00"}},
        {{"Price $", "n/a"}, {"Price $", "n/a"}},
        {{"Price $", "\u2014"}, {"Price", "$\u2014"}},
    };
    for (const auto& c : cases) {
        std::vector<Block> t;
        for (std::size_t k = 0; k < c.row.size(); ++k)
            t.push_back(grid_cell(0, static_cast<std::uint16_t>(k), c.row[k]));
        pdf_engine::trailing_sign::move_trailing_signs(t);
        // Comparing cell by cell also shows that no cell is removed when its sign moves away.
        for (std::size_t k = 0; k < c.row.size(); ++k) EXPECT_EQ(t[k].text, c.expected[k]) << c.row[0];
    }
}

// Runs of leader dots shrink to a single space, or to nothing at the start of the text or when
// there is nothing else. A sign is drawn onto the figure after it.
TEST(CellTidy, LeadersAndLoneSigns) {
    // Four spaced dots make a leader, but the three in "A... B" do not, and neither do the dots of
    // "e.g.". A sign joins a bracketed figure but not one with a minus, and "US $" has no figure
    // after it. In the last case the double space shrinks to one as well.
    const std::pair<const char*, const char*> cases[] = {
        {"Revenue ........ 1,234", "Revenue 1,234"},
        {"Notes \u2026\u2026 12", "Notes 12"},
        {"Total . . . . 5", "Total 5"},
        {"e.g. 3", "e.g. 3"},
        {"A... B", "A... B"},
        {"..... 12", "12"},
        {"Chapter 1 .... 7", "Chapter 1 7"},
        {"........", ""},
        {"$ 1,234", "$1,234"},
        {"\u20AC (500)", "\u20AC(500)"},
        {"$ -5", "$ -5"},
        {"US $", "US $"},
        {"1.5  $ 3", "1.5 $3"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pdf_engine::cell_tidy::tidy_text(in), out) << in;
    // The same text is given once as a paragraph and once as a cell, so the different results show
    // that only cells are tidied.
    std::vector<Block> blocks = {paragraph("Revenue ........ 1,234"), grid_cell(0, 0, "Revenue ........ 1,234")};
    pdf_engine::cell_tidy::tidy_cells(blocks);
    EXPECT_EQ(blocks[0].text, "Revenue ........ 1,234");
    EXPECT_EQ(blocks[1].text, "Revenue 1,234");
}

}  // namespace

}  // namespace table_cleanup_test
