/*
 * These tests drive the steps that join a lone list marker to its text and that cut lines running
 * across a column gutter, using small hand-placed layouts. The helpers turn spans into lines and
 * lines into a builder state, the step under test changes that state in place, and the assertions
 * read it back. The state is a set of parallel vectors indexed by line, plus ranges and table
 * cells that refer to lines by index, so much of the checking is that these still agree after
 * lines are removed or added.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "layout_fixtures.hpp"
#include "pdf_engine/blocks/builder_state.hpp"

namespace pdf_engine::blocks::lone_markers_test {
namespace {

using layout_fixtures::span;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

// A builder state over the given lines, each tagged with its group.
BuilderState state_of(const std::vector<TextBlock>& lines, const std::vector<std::size_t>& groups) {
    // The state stores pointers into the caller's vector, so that vector must outlive the state
    // and must not grow while it is in use. There must be at least as many groups as lines, since
    // groups[i] is read unchecked.
    BuilderState st;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        st.lines.push_back(&lines[i]);
        st.line_group.push_back(groups[i]);
    }
    // Four flags cover group numbers 0 to 3, the highest number used here. They have to be in
    // place before the ranges are built, because a range carries its group's table flag.
    st.group_is_table.assign(4, false);
    rebuild_ranges(st);
    return st;
}

std::vector<std::string> texts_of(const BuilderState& st) {
    std::vector<std::string> out;
    for (const TextBlock* l : st.lines) out.push_back(l->text());
    return out;
}

TEST(LoneMarkers, ABulletIsFusedIntoTheTextLineBesideIt) {
    struct Case {
        const char* what;
        std::vector<TextBlock> lines;
        std::vector<std::string> after;
    };
    // Each span is given as text, x and baseline y. In the first case the bullet at 72 and the
    // text at 80 differ by 0.5 in y and still join; in the third a difference of 1.5 keeps them
    // apart.
    const std::vector<Case> cases{
        {"three points to the right, half a point higher",
         {TextBlock{{span("\u2022", 72, 600)}}, TextBlock{{span("First item text", 80, 600.5)}},
          TextBlock{{span("A paragraph below", 72, 588)}}},
         {"\u2022 First item text", "A paragraph below"}},
        {"more than twice the size away",
         {TextBlock{{span("\u2022", 72, 600)}}, TextBlock{{span("First item text", 98, 600)}}},
         {"\u2022", "First item text"}},
        {"not on the same baseline",
         {TextBlock{{span("\u2022", 72, 600)}}, TextBlock{{span("First item text", 80, 598.5)}}},
         {"\u2022", "First item text"}},
        {"the text is a list item already",
         {TextBlock{{span("\u2022", 72, 600)}}, TextBlock{{span("1. First item text", 80, 600)}}},
         {"\u2022", "1. First item text"}},
        {"the nearest of two lines wins",
         {TextBlock{{span("Far text line", 90, 600)}}, TextBlock{{span("\u2013", 72, 600)}},
          TextBlock{{span("Near text line", 80, 600)}}},
         {"Far text line", "\u2013 Near text line"}},
        {"two markers never share a line",
         {TextBlock{{span("\u2022", 72, 600)}}, TextBlock{{span("\u2022", 60, 600)}},
          TextBlock{{span("Item text", 80, 600)}}},
         {"\u2022", "\u2022 Item text"}},
    };
    for (const Case& c : cases) {
        // All lines go into group 0, so the cases differ by position and text alone.
        BuilderState st = state_of(c.lines, std::vector<std::size_t>(c.lines.size(), 0));
        fuse_lone_markers(st);
        EXPECT_EQ(texts_of(st), c.after) << c.what;
        // Joining two lines removes one, and its group entry has to go with it or later lines
        // would be read with the wrong group.
        EXPECT_EQ(st.line_group.size(), st.lines.size()) << c.what;
    }
}

TEST(LoneMarkers, RangesAreRebuiltAroundTheFusedLine) {
    const std::vector<TextBlock> lines{TextBlock{{span("Heading of the page", 72, 700)}},
                                       TextBlock{{span("\u2022", 72, 600)}}, TextBlock{{span("Item text", 80, 600)}},
                                       TextBlock{{span("Other column", 300, 600)}}};
    BuilderState st = state_of(lines, {0, 1, 2, 3});
    // The helper built its ranges with all flags false, so they are built again once group 2 is
    // marked as a table.
    st.group_is_table = {false, false, true, false};
    rebuild_ranges(st);
    fuse_lone_markers(st);
    ASSERT_EQ(st.lines.size(), 3u);
    EXPECT_EQ(st.lines[1]->spans.front().text, "\u2022");  // sorted by x
    // The joined line keeps group 2 of the text, not group 1 of the bullet, so group 1 vanishes
    // from the list.
    EXPECT_EQ(st.line_group, (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(st.ranges, (std::vector<LineRange>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(st.range_is_table, (std::vector<bool>{false, true, false}));
}

// Two columns of numbered items set on shared baselines.
std::vector<TextBlock> fused_columns(std::vector<std::pair<std::string, std::string>> rows) {
    // The right piece starts at x 320 in each row, which gives the rows a common gutter. Baselines
    // fall by 12, so three rows sit at 700, 688 and 676.
    std::vector<TextBlock> lines;
    double y = 700;
    for (auto& [left, right] : rows) {
        lines.push_back(TextBlock{{span(left, 72, y), span(right, 320, y)}});
        y -= 12;
    }
    return lines;
}

TEST(FusedLines, LinesAcrossAGutterAreSplitIntoTheirItems) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> rows;
        std::size_t lines_after;
    };
    // A split row counts as two lines and a whole one as one. With "5. Fifth" too short in the
    // middle row, the total is 2 + 1 + 2 = 5.
    const std::vector<Case> cases{
        {"three lines of two items",
         {{"1. First item left", "4. Fourth item right"},
          {"2. Second item left", "5. Fifth item right"},
          {"3. Third item left", "6. Sixth item right"}},
         6},
        {"a short piece keeps its line whole",
         {{"1. First item left", "4. Fourth item right"},
          {"2. Second item left", "5. Fifth"},
          {"3. Third item left", "6. Sixth item right"}},
         5},
        {"gaps on two lines only",
         {{"1. First item left", "3. Third item right"}, {"2. Second item left", "4. Fourth"}},
         2},
        {"no piece opens an item",
         {{"Alpha beta gamma", "Delta epsilon zeta"},
          {"Alpha beta gamma", "Delta epsilon zeta"},
          {"Alpha beta gamma", "Delta epsilon zeta"}},
         3},
    };
    for (const Case& c : cases) {
        const std::vector<TextBlock> lines = fused_columns(c.rows);
        BuilderState st = state_of(lines, std::vector<std::size_t>(lines.size(), 0));
        // Metrics and consumed flags are filled to one entry per line before the split, so that
        // the size checks below can show all the vectors growing together.
        measure_lines(st);
        st.consumed.assign(st.lines.size(), false);
        split_fused_lines(st);
        EXPECT_EQ(st.lines.size(), c.lines_after) << c.what;
        EXPECT_EQ(st.metrics.size(), st.lines.size()) << c.what;
        EXPECT_EQ(st.consumed.size(), st.lines.size()) << c.what;
        EXPECT_EQ(st.line_group.size(), st.lines.size()) << c.what;
    }

    const std::vector<TextBlock> lines = fused_columns(cases[0].rows);
    BuilderState st = state_of(lines, {0, 0, 0});
    measure_lines(st);
    st.consumed.assign(3, false);
    split_fused_lines(st);
    // The pieces replace their line where it stood, left before right, so the result runs row by
    // row and not down one column and then the other.
    EXPECT_EQ(texts_of(st),
              (std::vector<std::string>{"1. First item left", "4. Fourth item right", "2. Second item left",
                                        "5. Fifth item right", "3. Third item left", "6. Sixth item right"}));
    EXPECT_EQ(st.ranges, (std::vector<LineRange>{{0, 6}}));
    EXPECT_EQ(st.metrics[1].left, 320);
    EXPECT_TRUE(st.metrics[1].gaps.empty());
}

TEST(FusedLines, TablesKeepTheirSpansAfterASplit) {
    std::vector<TextBlock> lines = fused_columns({{"1. First item left", "4. Fourth item right"},
                                                  {"2. Second item left", "5. Fifth item right"},
                                                  {"3. Third item left", "6. Sixth item right"}});
    // A table line under the list, with a gap at the same gutter.
    lines.push_back(TextBlock{{span("Total amount", 72, 600), span("1,234.50", 320, 600)}});
    BuilderState st = state_of(lines, {0, 0, 0, 1});
    measure_lines(st);
    st.consumed = {false, false, false, true};
    pdf_engine::tables::Table table;
    pdf_engine::tables::Cell a, b;
    a.spans = {{3, 0}};
    b.spans = {{3, 1}};
    b.col = 1;
    table.cells = {a, b};
    st.groups.emplace_back(3, Group(std::in_place_index<1>, table));
    split_fused_lines(st);
    ASSERT_EQ(st.lines.size(), 7u);
    // Three rows become six lines, so the table line moves from index 3 to 6, and its consumed
    // flag, its group's start and both cells must move with it. The table line itself stays whole.
    EXPECT_EQ(st.consumed, (std::vector<bool>{false, false, false, false, false, false, true}));
    ASSERT_EQ(st.groups.size(), 1u);
    EXPECT_EQ(st.groups[0].first, 6u);
    const auto& cells = std::get<1>(st.groups[0].second).cells;
    ASSERT_EQ(cells.size(), 2u);
    // Reading the text through the stored indexes catches a cell that was left pointing at the old
    // line.
    EXPECT_EQ(st.lines[cells[0].spans[0].first]->spans[cells[0].spans[0].second].text, "Total amount");
    EXPECT_EQ(st.lines[cells[1].spans[0].first]->spans[cells[1].spans[0].second].text, "1,234.50");
    EXPECT_EQ(st.ranges, (std::vector<LineRange>{{0, 6}, {6, 7}}));
}

}  // namespace
}  // namespace pdf_engine::blocks::lone_markers_test
