/*
 * Checks, with hand-built page geometry, the rules that keep lists, code listings, figure labels,
 * captions and curved text from being taken for tables. The tests build text spans on lines, point
 * table cells at them by line index and span index, and compare a rule's answer with the expected
 * one. Small fixtures hold the lines, cells and rows, and hand out a fresh list of line pointers
 * whenever a rule is called through them. Coordinates grow upward, so a later row has a smaller y.
 * Tests driven by a case table attach the case's text or reason to the check, so a failure names
 * its input.
 */
#include "pdf_engine/tables/vetoes.hpp"

#include "pdf_engine/tables/tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace table_vetoes_test {

namespace {

using namespace pdf_engine::tables;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

// One type size sets both the box height and the font size. The default width of 0 stands for a
// width that was not measured, which IndexTab relies on for one of its rows.
TextSpan span(std::string text, double x, double y = 500.0, double width = 0.0, double size = 10.0) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = size;
    s.font_size = size;
    return s;
}

// Text lines owned by the test, handed out as the finder's line list.
struct Group {
    std::vector<TextBlock> blocks;
    // Points into blocks, so adding a line may move the blocks and leave these pointers dangling.
    std::vector<const TextBlock*> ptrs;

    void add(std::vector<TextSpan> spans) { blocks.push_back(TextBlock{std::move(spans)}); }
    // Rebuilds the pointers on each call. Call it again after add() rather than keep an earlier
    // result, as the tests that grow a group part way do.
    Lines lines() {
        ptrs.clear();
        for (const TextBlock& b : blocks) ptrs.push_back(&b);
        return ptrs;
    }
};

// The spans are references, not text: {2, 1} means the second span of the third line. A cell
// therefore shows whatever that line holds when a rule runs, and later edits to the line change
// the cell's text.
Cell cell(std::uint16_t row, std::uint16_t col, std::vector<SpanRef> spans) {
    Cell c;
    c.row = row;
    c.col = col;
    c.spans = std::move(spans);
    return c;
}

// Three things together make a listing: whole numbers that count up, fixed-pitch text beside them,
// and more than two rows. The failing cases break one of these at a time.
TEST(NumberedListing, LineNumbersBesideFixedPitchText) {
    struct Case {
        const char* name;
        std::vector<const char*> numbers;
        bool fixed_pitch;
        bool listing;
    };
    // The wrapped line leaves a gap in the numbers, 41, 42, none, 43, 44, and the count must carry
    // on across it.
    const Case cases[] = {
        {"listing", {"41", "42", "43", "44", "45"}, true, true},
        {"listing with a wrapped line", {"41", "42", "", "43", "44"}, true, true},
        {"rising numbers beside proportional text", {"1", "2", "3", "4", "5"}, false, false},
        {"figures that do not count up", {"12", "40", "7", "93", "18"}, true, false},
        {"two rows", {"1", "2"}, true, false},
        {"not whole numbers", {"1.5", "2.5", "3.5", "4.5", "5.5"}, true, false},
    };
    for (const auto& c : cases) {
        Group g;
        std::vector<Cell> cells;
        for (std::size_t r = 0; r < c.numbers.size(); ++r) {
            TextSpan code = span("\\def\\x{" + std::to_string(r) + "}", 100, 500.0 - 12.0 * static_cast<double>(r), 60);
            if (c.fixed_pitch) code.is_monospace = true;
            g.add({span(c.numbers[r], 50, 500.0 - 12.0 * static_cast<double>(r), 12), code});
            const auto row = static_cast<std::uint16_t>(r);
            // An empty number gets no cell in column 0, but its empty span stays on the line, so
            // the code is still span 1 and the next reference holds for wrapped rows too.
            if (*c.numbers[r]) cells.push_back(cell(row, 0, {{r, 0}}));
            cells.push_back(cell(row, 1, {{r, 1}}));
        }
        EXPECT_EQ(a_numbered_listing(cells, g.lines()), c.listing) << c.name;
    }
}

TEST(IdentifierOfATable, DigitsSupplementsAndSmallRomans) {
    struct Case {
        const char* word;
        bool id;
    };
    // Roman numerals count in capitals and up to fifty: XLIX (49) and L (50) pass, LI (51) and C
    // (100) do not. An S needs digits after it and nothing else, so S2 passes while S, S1a and Sx
    // fail, although a plain number may end in a letter, as in 12b.
    const Case cases[] = {
        {"3", true},    {"12b", true}, {"4-2", true}, {"s12", true},  {"S2", true}, {"S", false},
        {"S1a", false}, {"iv", false}, {"IV", true},  {"XLIX", true}, {"L", true},  {"LI", false},
        {"C", false},   {"A", false},  {"", false},   {"Sx", false},
    };
    for (const Case& c : cases) EXPECT_EQ(identifier_of_a_table(c.word), c.id) << c.word;
}

TEST(AnnouncesATable, FirstWordAndIdentifier) {
    struct Case {
        const char* text;
        bool announces;
    };
    // The label must be the first word and singular, and an identifier must follow. Case does not
    // matter, and punctuation after the identifier is ignored. After the label itself a colon is
    // accepted for "Table:" and a full stop for "Fig.", but "Figure." with a full stop is refused.
    const Case cases[] = {
        {"Table 3: Results by region", true},
        {"FIGURE IV. Response", true},
        {"Fig. S2, left panel", true},
        {"fig 2", true},
        {"Table: 7", true},
        {"Table 3:::", true},
        {"  Table\t12", true},
        {"Tables 3 and 4", false},
        {"Table", false},
        {"Table A", false},
        {"Figure LI", false},
        {"Figure. 2", false},
        {"Figs. 2", false},
        {"::: 2", false},
        {"The Table 3", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(announces_a_table(c.text), c.announces) << c.text;
}

TEST(AnnouncesAnotherTable, JoinsTheLinesOfTheRange) {
    Group g;
    g.add({span("Table", 50)});
    g.add({span("3 shows the totals", 50, 480)});
    const Lines lines = g.lines();
    EXPECT_TRUE(announces_another_table(lines, 0, 2));
    EXPECT_FALSE(announces_another_table(lines, 0, 1));
    EXPECT_FALSE(announces_another_table(lines, 1, 2));
    EXPECT_FALSE(announces_another_table(lines, 2, 2));
}

TEST(Prose, EightWordsMostlyWordy) {
    struct Case {
        std::vector<const char*> lines;
        bool prose;
    };
    // The accented case guards the counting of letters beyond ASCII. If they were not counted,
    // words such as "år", "øl", "æb" and "été" would hold one letter each, 4 of the 8 words would
    // remain wordy, and the line would fail.
    const Case cases[] = {
        {{"The committee met twice and agreed on the budget."}, true},
        {{"The committee met twice and agreed on"}, false},  // seven words
        {{"The committee met twice", "and agreed on the budget."}, true},
        {{"Revenue 2021 2022 2023 12 14 16 18"}, false},
        // 8 of 10 words hold two letters: just prose; 7 of 10 is not.
        {{"aa bb cc dd ee ff gg hh 1 2"}, true},
        {{"aa bb cc dd ee ff gg 1 2 3"}, false},
        {{"\u00E9t\u00E9 \u00E0la caf\u00E9 d\u00E9j\u00E0 \u00FCber \u00E5r \u00F8l \u00E6b"}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        Group g;
        for (const char* t : c.lines) g.add({span(t, 50)});
        // The guard on the message is needed because one case has no lines, and reading its first
        // element would be out of bounds.
        EXPECT_EQ(prose(g.lines(), 0, c.lines.size()), c.prose) << (c.lines.empty() ? "" : c.lines[0]);
    }
}

TEST(IsFigureCaption, FigureWordBeforeAnIdentifierOrChemicalFormula) {
    struct Case {
        const char* text;
        bool caption;
    };
    // Looser than the test for a table's announcement: the word may stand anywhere, brackets
    // around it are ignored, and a single letter after a no-break space will do as identifier. A
    // figure word without an identifier does not end the search, so "Figure -- see figure 4"
    // succeeds at its second one. Whole words count, which rules out "configure" and "Figures".
    const Case cases[] = {
        {"(Figure 2) shows the trend", true},
        {"as shown, see fig. 3", true},
        {"its CHEMICAL Formula is given", true},
        {"FIG.\u00A0a", true},
        {"the last word is Figure", false},
        {"Figure -- see figure 4", true},
        {"Figure --", false},
        {"configure 3 options", false},
        {"Figures 2 and 3", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_figure_caption(c.text), c.caption) << c.text;
}

// A two-column candidate: per row, a first-column span and a second-column
// span on one line.
struct TwoColumns {
    Group group;
    std::vector<Cell> cells;

    // With the defaults the first column spans 50 to 60 and the second starts at 70, a gap of one
    // type size. Tests of the tab change second_x and first_width, since the gap is second_x - (50
    // + first_width).
    TwoColumns(const std::vector<std::pair<std::string, std::string>>& rows, double second_x = 70.0,
               double first_width = 10.0) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double y = 500.0 - 14.0 * static_cast<double>(r);
            group.add({span(rows[r].first, 50, y, first_width), span(rows[r].second, second_x, y, 200)});
            const auto row = static_cast<std::uint16_t>(r);
            cells.push_back(cell(row, 0, {{r, 0}}));
            cells.push_back(cell(row, 1, {{r, 1}}));
        }
    }
    // Fetches the lines afresh, so a test may alter the group or the cells between two calls.
    bool vetoed() { return a_list_set_as_a_table(cells, group.lines()); }
};

TEST(AListSetAsATable, BulletsBeforeSentencesAreAList) {
    const std::string sentence = "Keep the receipts for a year";
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;
        bool list;
        const char* why;
    };
    // Markers must fill at least 60 % of the rows: 2 of 4 is too few, 2 of 3 is enough. The text
    // length is judged by its mean, so "Short", "Brief" and "Tiny" (14 characters over 3 rows)
    // fall well below 12. One numeric value in the second column is enough to keep the table.
    const Case cases[] = {
        {{{"\u2022", sentence}, {"\u2022", sentence}, {"\u2022", sentence}}, true, "bullets and sentences"},
        {{{"1.", sentence}, {"2.", sentence}, {"(c)", sentence}}, true, "numbers and letters"},
        {{{"\u2022", sentence}, {"\u2022", "12.5 %"}, {"\u2022", sentence}}, false, "a numeric second column"},
        {{{"\u2022", "($1,200)"}, {"\u2022", sentence}, {"\u2022", sentence}}, false, "an amount in brackets"},
        {{{"\u2022", "Short"}, {"\u2022", "Brief"}, {"\u2022", "Tiny"}}, false, "texts under 12 characters"},
        {{{"\u2022", "Exactly 12ch"}, {"\u2022", "Exactly 12ch"}}, true, "a mean of exactly 12"},
        {{{"\u2022", sentence}}, false, "one row"},
        {{{"\u2022", sentence}, {"Name", sentence}, {"Date", sentence}, {"\u2022", sentence}},
         false,
         "markers in under 60 % of the rows"},
        {{{"\u2022", sentence}, {"\u2022 x", sentence}, {"\u2022", sentence}},
         true,
         "a marker followed by text is no bare marker, but 2 of 3 rows still count"},
        {{{"Alpha", sentence}, {"Beta", sentence}, {"Gamma", sentence}}, false, "no markers"},
        {{{"-", sentence}, {"-", sentence}}, true, "dashes"},
    };
    for (const Case& c : cases) {
        TwoColumns t(c.rows);
        EXPECT_EQ(t.vetoed(), c.list) << c.why;
    }
}

TEST(AListSetAsATable, OnlyExactlyTwoColumnsWithText) {
    TwoColumns t({{"\u2022", "Keep the receipts for a year"}, {"\u2022", "Keep the receipts for a year"}});
    ASSERT_TRUE(t.vetoed());
    // A third column with text: no list.
    t.group.blocks[0].spans.push_back(span("Extra column", 400, 500, 60));
    t.cells.push_back(cell(0, 2, {{0, 2}}));
    EXPECT_FALSE(t.vetoed());
    // A third column whose cell is blank does not count.
    t.group.blocks[0].spans.back().text = "  ";
    EXPECT_TRUE(t.vetoed());
    EXPECT_FALSE(a_list_set_as_a_table({}, {}));
}

// The same rows give opposite answers depending on the gap between the columns. A wide gap rescues
// section numbers such as 2.1, but not bullets, because bullets are not outline numbers.
TEST(AListSetAsATable, SectionNumbersWithAWideTabAreAnIndex) {
    const std::string title = "Scope of the regulation";
    const std::vector<std::pair<std::string, std::string>> rows = {{"2.1", title}, {"2.2", title}, {"2.3", title}};
    // First column ends at 50 + 15; the second starts 3 type sizes later.
    EXPECT_FALSE(TwoColumns(rows, 95.0, 15.0).vetoed());
    // Half a type size: an outline set as a list.
    EXPECT_TRUE(TwoColumns(rows, 70.0, 15.0).vetoed());
    // Bullets with the same wide tab are still a list.
    EXPECT_TRUE(TwoColumns({{"\u2022", title}, {"\u2022", title}, {"\u2022", title}}, 95.0, 15.0).vetoed());
}

TEST(AListSetAsATable, TraceLineWhileSwitchedOn) {
    const std::string title = "Scope of the regulation";
    // All three first cells are markers, but only 2.1 and 2.2 are outline numbers, hence markers=3
    // and outlines=2. The tab is (95 - 65) / 10 = 3.00 type sizes. Two outlines out of three are
    // enough here for the wide tab to prevent the veto.
    TwoColumns t({{"2.1", title}, {"2.2", title}, {"\u2022", title}}, 95.0, 15.0);
    ::setenv("FOLIVANE_TABLE_TRACE", "", 1);
    testing::internal::CaptureStderr();
    const bool veto = t.vetoed();
    const std::string out = testing::internal::GetCapturedStderr();
    ::unsetenv("FOLIVANE_TABLE_TRACE");
    EXPECT_FALSE(veto);
    EXPECT_EQ(out, "LISTVETO rows=3 markers=3 outlines=2 tab_em=3.00\n");

    // With the variable unset again, the same call must print nothing. The switch is thus read on
    // each call; a value remembered from the first call would fail here.
    testing::internal::CaptureStderr();
    (void)t.vetoed();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IndexTab, UpperMedianOfTheGapsInTypeSizes) {
    Group g;
    // Gaps of 1, 3 and 2 type sizes (size 10); the first column's right edge
    // is estimated from its text when no width was measured.
    g.add({span("1.1", 50, 500, 10), span("A", 70)});
    // Three characters at half the type size of 10 give the estimated width of 15, so the gap is
    // (95 - 65) / 10 = 3.
    g.add({span("1.2", 50, 486, 0), span("B", 95)});  // right edge 50 + 3 × 5 = 65
    g.add({span("1.3", 50, 472, 10), span("C", 80)});
    g.add({span("1.4", 50, 458, 10)});                 // no second-column cell
    // If this row were counted, its gap of (300 - 60) / 10 = 24 would make the sorted gaps 1, 2,
    // 3, 24, and the upper median would be 3 instead of the expected 2.
    g.add({span("  ", 50, 444, 10), span("D", 300)});  // blank first-column span
    std::vector<Cell> cells = {
        cell(0, 0, {{0, 0}}), cell(0, 1, {{0, 1}}),         cell(1, 0, {{1, 0}}), cell(1, 1, {{1, 1}}),
        cell(2, 0, {{2, 0}}), cell(2, 1, {{2, 1}, {9, 0}}),  // a reference outside the lines is skipped
        cell(3, 0, {{3, 0}}), cell(4, 0, {{4, 0}}),         cell(4, 1, {{4, 1}}),
    };
    const Lines lines = g.lines();
    EXPECT_DOUBLE_EQ(index_tab(cells, lines, 0, 1), 2.0);
    // A fourth gap of 4: the upper of the two middle values.
    g.add({span("1.5", 50, 430, 10), span("E", 100)});
    cells.push_back(cell(5, 0, {{5, 0}}));
    cells.push_back(cell(5, 1, {{5, 1}}));
    EXPECT_DOUBLE_EQ(index_tab(cells, g.lines(), 0, 1), 3.0);
    // No cell lies in column 7, so there is no gap to measure, and the answer is 0, as it is for
    // empty input.
    EXPECT_DOUBLE_EQ(index_tab(cells, g.lines(), 0, 7), 0.0);
    EXPECT_DOUBLE_EQ(index_tab({}, {}, 0, 1), 0.0);
}

// A 3 × 3 grid of one-letter labels on rows 0 to 2 (lines 0 to 2), with
// further lines and rows after it.
struct Figure {
    Group group;
    std::vector<Row> rows;
    Table table;

    // All nine labels are put on the lines in both forms. The sparse form makes cells for the
    // diagonal alone, 3 of 9 places, while the dense form fills all nine. The label's length
    // decides whether the cells count as short.
    explicit Figure(bool dense = false, const char* label = "a") {
        for (std::size_t r = 0; r < 3; ++r) {
            const double y = 500.0 - 15.0 * static_cast<double>(r);
            std::vector<TextSpan> spans;
            for (std::size_t c = 0; c < 3; ++c)
                spans.push_back(span(label, 100.0 + 80.0 * static_cast<double>(c), y, 8));
            group.add(std::move(spans));
            add_row(r, y);
            for (std::size_t c = 0; c < 3; ++c)
                if (dense || c == r)
                    table.cells.push_back(cell(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), {{r, c}}));
        }
        table.first_row = 0;
        table.end_row = 3;
        table.columns = 3;
    }
    // Each row covers exactly one line, with an exclusive end. Its extent is fixed at 100 to 268,
    // the grid's own width (100 + 2 × 80 + 8), even when the line's text lies elsewhere.
    void add_row(std::size_t line, double y) {
        rows.push_back(
            Row{.start = line, .end = line + 1, .x0 = 100, .x1 = 268, .top = y + 10, .bottom = y, .size = 10});
    }
    // A further line (and row) at height y.
    void add_line(const char* text, double y, double x = 100) {
        group.add({span(text, x, y, 100)});
        // The line just added is the last block, so its index is the size less one; the line must
        // be added before its row.
        add_row(group.blocks.size() - 1, y);
    }
    bool vetoed() { return figure_fragment_veto(table, group.lines(), rows); }
};

TEST(FigureFragmentVeto, SparseLabelsNearAFigureCaption) {
    struct Case {
        double caption_y;  // table bottom is 470, top 510; reach is 12 × 10
        bool veto;
    };
    // Below the table the distance runs from the table's bottom to the caption's top: for y 340
    // that is 470 - 350 = 120, which still counts. Above, it runs from the table's top to the
    // caption's bottom: 560 - 510 = 50.
    const Case cases[] = {
        {400, true},   // 60 below
        {340, true},   // exactly 120 below (the line is 10 high)
        {300, false},  // 160 below
        {560, true},   // 50 above
        {640, false},  // 130 above
        {480, true},   // beside the table
    };
    for (const Case& c : cases) {
        Figure f;
        f.add_line("Figure 2: Response curves", c.caption_y);
        EXPECT_EQ(f.vetoed(), c.veto) << c.caption_y;
        // Asking the caption rule directly as well shows that the combined veto gets its answer
        // from this rule and not from one of the others.
        EXPECT_EQ(fragmentary_cells(f.table, f.group.lines(), f.rows), c.veto) << c.caption_y;
    }
}

// Each block starts from the caption at y 400, which vetoes in the test above, and takes away one
// condition.
TEST(FigureFragmentVeto, CaptionTestNeedsSparseShortCellsAndOverlap) {
    {
        Figure dense(true);
        dense.add_line("Figure 2: Response curves", 400);
        EXPECT_FALSE(dense.vetoed());
    }
    {
        Figure wordy(false, "Quarterly");
        wordy.add_line("Figure 2: Response curves", 400);
        EXPECT_FALSE(wordy.vetoed());
    }
    {
        Figure aside;
        // The row's fixed extent still overlaps the table here, so the rule has to look at where
        // the caption's text itself stands.
        aside.add_line("Figure 2: Response curves", 400, 400);  // right of the table
        EXPECT_FALSE(aside.vetoed());
    }
    {
        Figure no_caption;
        no_caption.add_line("Response curves", 400);
        EXPECT_FALSE(no_caption.vetoed());
    }
    {
        // The table's rows are not among the rows given.
        Figure cut;
        cut.add_line("Figure 2: Response curves", 400);
        // Leaves two rows while the table still claims rows 0 to 3, so the range check must stop
        // the rule before it reads beyond the rows.
        cut.rows.resize(2);
        EXPECT_FALSE(fragmentary_cells(cut.table, cut.group.lines(), cut.rows));
    }
}

TEST(FigureFragmentVeto, ContinuedPanelLabelsInTheFirstRow) {
    struct Case {
        std::vector<std::pair<std::uint16_t, const char*>> labels;  // (row, text) per extra cell
        bool veto;
        const char* why;
    };
    // Occurrences are counted, not cells, so two in one cell suffice. One more outside the first
    // row cancels the veto even when that row has its two.
    const Case cases[] = {
        {{{0, "(continued)"}, {0, "(Continued)"}}, true, "two in row 0"},
        {{{0, "(continued) (continued)"}}, true, "two in one cell"},
        {{{0, "(continued)"}}, false, "one alone"},
        {{{0, "(continued)"}, {0, "(continued)"}, {1, "(continued)"}}, false, "one outside row 0"},
    };
    for (const Case& c : cases) {
        // Long cells, so that the short-label tests stay out of it.
        Figure f(true, "Quarterly totals");
        // Columns 0 to 2 are taken by the grid, so the extra cells start at column 3, at x 340.
        std::size_t next = 3;
        for (const auto& [row, text] : c.labels) {
            f.group.blocks[row].spans.push_back(
                span(text, 100.0 + 80.0 * static_cast<double>(next), 500.0 - 15.0 * row, 50));
            f.table.cells.push_back(
                cell(row, static_cast<std::uint16_t>(next), {{row, f.group.blocks[row].spans.size() - 1}}));
            ++next;
        }
        EXPECT_EQ(f.vetoed(), c.veto) << c.why;
    }
}

TEST(FigureFragmentVeto, ShortLabelsBesideAContinuedLine) {
    struct Case {
        const char* text;
        bool above;
        bool veto;
    };
    // The line must begin with the word, in any case, after optional spaces and dashes. A bracket
    // before it does not qualify here, unlike in the panel labels of the first row.
    const Case cases[] = {
        {"Continued from previous page", false, true},
        {" \u2014 - continued", false, true},
        {"CONTINUED", true, true},
        {"(continued)", false, false},
        {"Discontinued items", false, false},
    };
    for (const Case& c : cases) {
        Figure f;
        if (c.above) {
            // The continued line and another line above the table: rows
            // 0 and 1, the table's rows 2 to 4.
            f.add_line(c.text, 700);
            f.add_line("Some words", 600);
            std::rotate(f.rows.begin(), f.rows.begin() + 3, f.rows.end());
            f.table.first_row = 2;
            f.table.end_row = 5;
        } else {
            f.add_line("Some words", 300);
            // The second row after the table, the furthest that still counts. Nearness is measured
            // in rows: this line's top is 260 below the table, well beyond the reach of 120 that
            // applies to captions.
            f.add_line(c.text, 200);
        }
        EXPECT_EQ(continued_panel_fragments(f.table, f.group.lines(), f.rows), c.veto) << c.text;
        EXPECT_EQ(f.vetoed(), c.veto) << c.text;
    }
    // A continued line three rows below is too far.
    Figure far;
    far.add_line("Some words", 300);
    far.add_line("Some words", 250);
    far.add_line("Continued", 200);
    EXPECT_FALSE(far.vetoed());
    // Long cells beside it: no veto.
    Figure wordy(false, "Quarterly");
    wordy.add_line("Continued", 300);
    EXPECT_FALSE(wordy.vetoed());
}

TEST(FigureFragmentVeto, EmptyAndOutOfRangeInputsAnswerNo) {
    Table empty;
    EXPECT_FALSE(figure_fragment_veto(empty, {}, {}));
    Figure f;
    // The sparse grid and the near caption would otherwise lead to a veto, so the expected answer
    // comes from the range being refused. The same holds for the reversed range below, 5 to 2.
    f.table.end_row = 9;  // beyond the rows given
    f.add_line("Figure 2: Response curves", 400);
    EXPECT_FALSE(f.vetoed());
    f.table.first_row = 5;
    f.table.end_row = 2;
    EXPECT_FALSE(f.vetoed());
}

// A cell whose spans turn a little from one to the next holds a line set
// along a curve; a heading turned a quarter, a mirrored letter of a logo
// beside level ones, or a cell of level spans holds none.
TEST(ABentLineInACell, SpansTurningAlongABend) {
    // Builds a span whose transform is a plain rotation by the given angle about its own origin,
    // with no scaling. Spans made by span() alone keep the default transform and serve as the
    // level ones.
    const auto turned = [](std::string text, double x, double degrees) {
        TextSpan s = span(std::move(text), x, 500.0, 5.0);
        const double a = degrees * M_PI / 180.0;
        s.transform = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), x, 500.0};
        return s;
    };
    struct Case {
        const char* name;
        std::vector<TextSpan> spans;
        bool bent;
    };
    // Small turns between neighbours mark a bend: 30, 20, 10 degrees, or 8 degrees followed by
    // level text. Jumps of 90 or 180 degrees do not, and a lone turned span has no neighbour to
    // differ from.
    const Case cases[] = {
        {"level", {span("Alpha", 100), span("Beta", 140)}, false},
        {"along a bend", {turned("d", 100, 30), turned("o", 105, 20), turned("e", 110, 10)}, true},
        {"level glyphs at the top of a bend", {turned("s", 100, 8), span("it", 106)}, true},
        {"a heading turned a quarter beside level text", {turned("Total", 100, 90), span("Beta", 140)}, false},
        {"a mirrored letter of a logo", {span("X", 100), turned("E", 106, 180), span("TeX", 112)}, false},
        {"one turned span", {turned("Total", 100, 30)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group g;
        g.add(c.spans);
        g.add({span("Gamma", 100, 480)});
        // Puts all spans of the case into one cell, since the turn is looked for within a cell.
        // The second row is a level cell that must not affect the answer.
        std::vector<SpanRef> refs;
        for (std::size_t k = 0; k < c.spans.size(); ++k) refs.push_back({0, k});
        const std::vector<Cell> cells{cell(0, 0, refs), cell(1, 0, {{1, 0}})};
        EXPECT_EQ(a_bent_line_in_a_cell(cells, g.lines()), c.bent);
    }
}

}  // namespace

}  // namespace table_vetoes_test
