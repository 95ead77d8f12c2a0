#include "pdf_docx/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace docx_layout_test {

using namespace pdf_docx::layout;
using pdf_docx::rules::Rule;

// A block drawn at `size` (the rendered size; the Tf operand is 1, as cairo
// writes it, so nothing may read font_size).
TextBlock block(std::string text, double x, double y, double right, double size = 10.0, bool bold = false,
                std::optional<std::string> base = std::nullopt) {
    TextBlock b;
    b.text = std::move(text);
    b.font_name = "F1";
    b.base_font = std::move(base);
    b.bbox = {x, y, right, y + size};
    b.font_size = 1.0;
    b.rendered_size = size;
    b.bold = bold;
    return b;
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(line_text(l));
    return out;
}

TEST(DocxLines, GroupingAndLetterJoins) {
    struct Case {
        std::vector<TextBlock> blocks;
        std::vector<std::string> lines;
    };
    const auto letters = [](double gap, double size) {
        std::vector<TextBlock> out;
        double x = 100;
        for (const char* c : {"T", "o", "t", "a", "l"}) {
            out.push_back(block(c, x, 500, x + 6, size));
            x += 6 + gap;
        }
        return out;
    };
    // T ending at 0 and o starting `gap` after it: the gap is exact.
    const auto pair = [](double gap, double size) {
        return std::vector<TextBlock>{block("T", -6, 500, 0, size), block("o", gap, 500, gap + 6, size)};
    };
    const Case cases[] = {
        {{block("a", 10, 100.0, 20), block("b", 30, 101.9, 40)}, {"a b"}},
        {{block("a", 10, 100.0, 20), block("b", 30, 102.0, 40)}, {"b", "a"}},
        // The line opened at 101.5 takes 100.0 but not 99.0.
        {{block("a", 10, 101.5, 20), block("b", 30, 100.0, 40), block("c", 50, 99.0, 60)}, {"a b", "c"}},
        {letters(0.5, 12), {"Total"}},
        {pair(0.15 * 12, 12), {"T o"}},
        {pair(0.1499 * 12, 12), {"To"}},
        {pair(0.15, 0.5), {"T o"}},
        {pair(0.1499, 0.5), {"To"}},
        {letters(-2.0, 12), {"Total"}},
        // A one-character block after a longer one starts a new kept block.
        {{block("To", 10, 100, 22, 12), block("t", 22.1, 100, 28, 12), block("a", 28.1, 100, 34, 12)}, {"To ta"}},
        // Left to right whatever the extraction order.
        {{block("second", 200, 100, 240), block("first", 10, 100, 40)}, {"first second"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(group_into_lines(c.blocks)), c.lines);
    // A letter drawn a little below or above its line, in a gap of it (the E
    // of the TeX logo lowered by half an x-height, a raised footnote mark)
    // reads in its place, not after the line; a line beside another's end, or
    // over one of its words, or another line of the paragraph stays apart.
    const Case offset[] = {
        // As pdfTeX draws the logo (arara's quickstart guide): the E and the
        // space after it start under the T's space, the X over the E's.
        {{block("the cool T ", 62.25, 631.67, 209.18, 11), block("X automation", 212.15, 631.67, 533.0, 11),
          block("E ", 205.34, 629.40, 214.44, 11)},
         {"the cool T E X automation"}},
        // The LaTeX logo's small A, drawn up over the L that its tightly
        // tracked box ends at (a little over half the A's size), and under
        // the next block's start.
        {{block("would get in (L", 72.01, 319.92, 139.34, 10), block(")T", 140.88, 319.92, 151.22, 10),
          block("A", 135.72, 322.08, 141.62, 7)},
         {"would get in (LA)T"}},
        // In italics the T's box reaches further over the E.
        {{block("the Island of T ", 93.25, 567.18, 347.45, 11), block("X !", 349.41, 567.18, 360.0, 11),
          block("E ", 343.30, 564.91, 352.02, 11)},
         {"the Island of T E X !"}},
        {{block("ter,", 10, 594.7, 30, 11), block("the anteater", 40, 594.7, 100, 11), block("1", 31, 600.0, 36, 8)},
         {"ter,1 the anteater"}},
        // Marks raised too far for a line's tolerance that touch its words:
        // after its last word (no gap of the line to stand in), raised by
        // more than half their height, and before a note's text.
        {{block("ends with a word", 10, 600, 90, 11), block("2", 90.2, 604.5, 94, 7)}, {"ends with a word2"}},
        {{block("has a word", 10, 600, 60, 12), block("3", 60.1, 607, 64, 7), block(" and more", 64.5, 600, 110, 12)},
         {"has a word3 and more"}},
        {{block("4", 10, 604, 14, 7), block("The note's text", 14.3, 600, 90, 11)}, {"4The note's text"}},
        // A subscript lowered under its line's baseline is read in its word,
        // as one raised over it is; lowered further, it is a line of its own.
        {{block("Water is H", 10, 600, 60, 11), block("2", 60.1, 598, 64, 7), block("O here", 64.2, 600, 100, 11)},
         {"Water is H2O here"}},
        {{block("Water is H", 10, 600, 60, 11), block("2", 60.1, 595, 64, 7), block("O here", 64.2, 600, 100, 11)},
         {"Water is H O here", "2"}},
        // A small letter on the baseline touching a word is no mark of it.
        {{block("Copyright", 10, 600, 60, 11), block("c", 60.5, 601, 64, 7), block("2000", 68, 600, 90, 11)},
         {"Copyright c 2000"}},
        // A mark a word space away joins its line, but not its word.
        {{block("word", 10, 600, 60, 11), block("5", 62, 604, 66, 7)}, {"word 5"}},
        // Apart from the words, raised further, or as large as the line's
        // letters: a line of its own.
        {{block("word", 10, 600, 60, 11), block("6", 66, 604, 70, 7)}, {"6", "word"}},
        {{block("word", 10, 600, 60, 11), block("7", 60.2, 607, 64, 7)}, {"7", "word"}},
        {{block("word", 10, 600, 60, 11), block("8", 60.2, 604, 66, 11)}, {"8", "word"}},
        {{block("word", 10, 600, 60, 11), block("longer", 60.2, 604, 80, 7)}, {"longer", "word"}},
        // A letter set over the last one of a word touching it.
        {{block("wor", 10, 600, 50, 11), block("d", 50, 600, 56, 11), block("o", 51, 606, 55, 7)}, {"o", "wor d"}},
        {{block("word", 10, 631.7, 60, 11), block("E", 30, 629.4, 36, 11)}, {"word", "E"}},
        {{block("left", 10, 631.7, 60, 11), block("right", 80, 631.7, 140, 11), block("next", 65, 619.0, 75, 11)},
         {"left right", "next"}},
    };
    for (const auto& c : offset) EXPECT_EQ(texts(group_into_lines(c.blocks)), c.lines);
    // A join takes the larger right and top.
    const auto joined = group_into_lines(letters(0.5, 12));
    ASSERT_EQ(joined[0].blocks.size(), 1u);
    EXPECT_DOUBLE_EQ(joined[0].blocks[0].bbox[2], 100 + 5 * 6 + 4 * 0.5);
    EXPECT_DOUBLE_EQ(joined[0].font_size, 12.0);
}

TEST(DocxLines, Clusters) {
    const std::vector<double> one = {12.6, 10, 11.5};
    ASSERT_EQ(cluster(one).size(), 1u);
    EXPECT_NEAR(cluster(one)[0], (10 + 11.5 + 12.6) / 3, 1e-12);
    EXPECT_EQ(cluster(std::vector<double>{10, 11.5, 13.4}), (std::vector<double>{10.75, 13.4}));
    EXPECT_TRUE(cluster(std::vector<double>{}).empty());
}

// Three horizontal and three vertical lines: a 2 x 2 table from x 100 to 300
// and y 500 to 600.
std::vector<Rule> two_by_two() {
    return {{100, 600, 300, 600}, {100, 550, 300, 550}, {100, 500, 300, 500},
            {100, 500, 100, 600}, {200, 500, 200, 600}, {300, 500, 300, 600}};
}

TEST(DocxGrids, FindingAndFilling) {
    const auto grids = find_grids(two_by_two());
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0].xs, (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(grids[0].ys, (std::vector<double>{600, 550, 500}));
    EXPECT_EQ(grids[0].max_y, 600);
    // A frame is no grid; fewer than four rules never are.
    EXPECT_TRUE(
        find_grids(std::vector<Rule>{{0, 0, 100, 0}, {0, 50, 100, 50}, {0, 0, 0, 50}, {100, 0, 100, 50}}).empty());
    EXPECT_TRUE(find_grids(std::vector<Rule>{{0, 0, 100, 0}, {0, 50, 100, 50}, {0, 0, 0, 50}}).empty());
    // Two grids far apart stay two, in the order of their first rules' roots.
    auto apart = two_by_two();
    for (auto r : two_by_two()) apart.push_back({r.x0, r.y0 - 300, r.x1, r.y1 - 300});
    EXPECT_EQ(find_grids(apart).size(), 2u);

    // Centres 0.8 left of the grid are in column 0; 1.5 left, free.
    const std::vector<TextBlock> blocks = {block("near", 89.2, 570, 109.2), block("far", 88.5, 520, 108.5),
                                           block("B", 210, 570, 230),       block("C", 110, 520, 130),
                                           block("D", 210, 520, 230),       block("D2", 210, 506, 240)};
    const auto assigned = assign_blocks(blocks, grids);
    ASSERT_EQ(assigned.free_blocks.size(), 1u);
    EXPECT_EQ(assigned.free_blocks[0].text, "far");
    const Table t = grid_table(grids[0], assigned.grid_blocks[0]);
    EXPECT_EQ(t.column_count, 2u);
    EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{{"near", "B"}, {"C", "D D2"}}));
    const Table empty = grid_table(grids[0], {});
    EXPECT_EQ(empty.rows, (std::vector<std::vector<std::string>>{{"", ""}, {"", ""}}));
}

// A block with one glyph box per character, `width` wide each from `x`.
TextBlock glyphs(std::string text, double x, double y, double width) {
    TextBlock b = block(text, x, y, x + width * static_cast<double>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double left = x + width * static_cast<double>(i);
        b.char_bounds.push_back({left, y, left + width, y + 10});
    }
    return b;
}

TEST(DocxGrids, OneShowAcrossCellsIsCutAtTheirBorders) {
    const auto grids = find_grids(two_by_two());
    ASSERT_EQ(grids.size(), 1u);
    // "scale 0.007" written as one show over both cells of a row: its word
    // left of the border at 200, its value right of it.
    const std::vector<TextBlock> blocks = {glyphs("scale   0.007", 120, 570, 10), block("C", 110, 520, 130),
                                           block("D", 210, 520, 230)};
    EXPECT_EQ(grid_table(grids[0], blocks).rows,
              (std::vector<std::vector<std::string>>{{"scale", "0.007"}, {"C", "D"}}));
    // A line through a word (a head wider than its column) cuts nothing.
    const std::vector<TextBlock> head = {glyphs("Manufacturer", 150, 570, 5), block("C", 110, 520, 130)};
    EXPECT_EQ(grid_table(grids[0], head).rows,
              (std::vector<std::vector<std::string>>{{"Manufacturer", ""}, {"C", ""}}));
    // Without boxes to tell its characters by, the show stays whole.
    const std::vector<TextBlock> whole = {block("scale   0.007", 120, 570, 250), block("C", 110, 520, 130)};
    EXPECT_EQ(grid_table(grids[0], whole).rows,
              (std::vector<std::vector<std::string>>{{"scale   0.007", ""}, {"C", ""}}));
}

TEST(DocxGrids, CellsOfFilledTables) {
    // A table of filled cells on white lines, as a slide draws it: the
    // vertical lines run down to the table's foot, where no line is drawn,
    // and a box over the middle column of the head row draws a cut there
    // that no other cell has.
    const std::vector<Rule> rules = {
        {0, 300, 300, 300}, {0, 200, 0, 300},   {300, 200, 300, 300}, {0, 200, 300, 200},   {0, 150, 300, 150},
        {0, 100, 300, 100}, {100, 0, 100, 300}, {200, 0, 200, 300},   {100, 250, 200, 250},
    };
    const auto grids = find_grids(rules);
    ASSERT_EQ(grids.size(), 1u);
    const std::vector<TextBlock> blocks = {
        block("head", 10, 270, 60), block("Word", 110, 270, 160), block("a", 10, 170, 20),   block("b", 110, 170, 120),
        block("c", 210, 170, 220),  block("TeX", 10, 120, 40),    block("1", 110, 120, 120), block("2", 210, 120, 220),
        block("needs", 10, 45, 60), block("x", 110, 45, 120),     block("y", 210, 45, 220),
    };
    const Table t = grid_table(grids[0], assign_blocks(blocks, grids).grid_blocks[0]);
    EXPECT_EQ(t.column_count, 3u);
    // The foot row is a row of its own, and the head's box makes no empty row.
    EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{
                          {"head", "Word", ""}, {"a", "b", "c"}, {"TeX", "1", "2"}, {"needs", "x", "y"}}));
    // Without text the cells merged across the box's cut cannot be told, and
    // stay; the row beyond the last line, which only text could fill, goes.
    EXPECT_EQ(grid_table(grids[0], {}).rows, (std::vector<std::vector<std::string>>(4, std::vector<std::string>(3))));

    // Lines crossing the whole grid keep their empty rows and columns, drawn
    // cell by cell or in one stroke.
    auto by_cells = two_by_two();
    by_cells[1] = {100, 550, 200, 550};
    by_cells.push_back({200, 550, 300, 550});
    for (const auto& ruled : {two_by_two(), by_cells}) {
        const auto g = find_grids(ruled);
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(grid_table(g[0], std::vector<TextBlock>{block("A", 110, 570, 130)}).rows,
                  (std::vector<std::vector<std::string>>{{"A", ""}, {"", ""}}));
    }
}

std::vector<Line> lines_of(const std::vector<std::vector<std::pair<double, std::string>>>& rows) {
    std::vector<TextBlock> blocks;
    double y = 700;
    for (const auto& row : rows) {
        for (const auto& [x, text] : row) blocks.push_back(block(text, x, y, x + 40));
        y -= 14;
    }
    return group_into_lines(blocks);
}

TEST(DocxColumns, ThresholdsAndTables) {
    // The column threshold is max(2, ceil(3n/4)): a position on that many lines stays.
    struct Threshold {
        std::size_t lines;
        std::size_t needed;
    };
    for (const auto& [n, needed] :
         {Threshold{2, 2}, Threshold{3, 3}, Threshold{4, 3}, Threshold{5, 4}, Threshold{8, 6}}) {
        std::vector<std::vector<std::pair<double, std::string>>> rows(n, {{72, "a"}});
        for (std::size_t i = 0; i < needed; ++i) rows[i].push_back({300, "b"});
        EXPECT_EQ(column_positions(lines_of(rows)), (std::vector<double>{72, 300})) << n;
        rows[0].pop_back();
        EXPECT_EQ(column_positions(lines_of(rows)), (std::vector<double>{72})) << n;
    }
    // 3 of 5 lines spanning: floor(60) > 59, one table; 2 of 5: none.
    const auto five = [](std::size_t spanning) {
        std::vector<std::vector<std::pair<double, std::string>>> rows;
        for (std::size_t i = 0; i < 5; ++i)
            rows.push_back(i < spanning ? std::vector<std::pair<double, std::string>>{{72, "k"}, {300, "v"}}
                                        : std::vector<std::pair<double, std::string>>{{72, "k"}});
        return lines_of(rows);
    };
    const auto forced = std::vector<double>{72, 300};
    const auto table = try_detect_table(five(3), forced);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->rows.size(), 5u);
    EXPECT_EQ(table->rows[4], (std::vector<std::string>{"k", ""}));
    // The first column reaches to the second's start, the last to its text's end.
    EXPECT_EQ(table->column_widths, (std::vector<double>{228, 40}));
    EXPECT_FALSE(try_detect_table(five(2), forced).has_value());
    // A block lies in the last column at most 5 right of its x; before the first, in column 0.
    const auto lines = lines_of({{{60, "early"}, {296, "late"}, {400, "far"}}});
    const auto row = try_detect_table(lines, forced);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->rows[0], (std::vector<std::string>{"early", "late far"}));
    EXPECT_EQ(row->column_widths, (std::vector<double>{228, 140}));
}

std::vector<std::string> paragraph_texts(const std::vector<PageElement>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) {
        if (const auto* p = std::get_if<Paragraph>(&e)) {
            std::string t;
            for (const auto& r : p->runs) t += r.text;
            out.push_back(t);
        } else {
            out.push_back("<table>");
        }
    }
    return out;
}

TEST(DocxParagraphs, Breaks) {
    struct Case {
        std::vector<TextBlock> blocks;
        std::vector<std::string> paragraphs;
    };
    const Case cases[] = {
        {{block("one", 72, 700, 120), block("two", 72, 686, 120)}, {"one two"}},
        // A line drawn with a space at its end takes no second one.
        {{block("one ", 72, 700, 120), block("two", 72, 686, 120)}, {"one two"}},
        {{block("one", 72, 700, 120), block("two", 72, 684, 120)}, {"one", "two"}},
        {{block("one", 72, 700, 120, 10.5), block("two", 72, 686, 120, 12)}, {"one", "two"}},
        {{block("one", 72, 700, 120, 11.2), block("two", 72, 686, 120, 12)}, {"one two"}},
        {{block("one", 72, 700, 120), block("two", 72, 686, 120, 10, true)}, {"one", "two"}},
        // A base font name with "Bold" makes the run bold over a clear flag.
        {{block("one", 72, 700, 120), block("two", 72, 686, 120, 10, false, "ABCDEF+Helvetica-Bold")}, {"one", "two"}},
        // A line of spaces leaves no trace, and does not count as the previous line.
        {{block("one", 72, 700, 120), block("   ", 72, 686, 120, 30), block("two", 72, 672, 120)}, {"one", "two"}},
        {{block("one", 72, 700, 120), block("   ", 72, 690, 120, 30), block("two", 72, 686, 120)}, {"one two"}},
    };
    for (const auto& c : cases) EXPECT_EQ(paragraph_texts(analyze_page_with_rules(c.blocks, {})), c.paragraphs);

    // Loose text (one and a half or double spaced, 12 points): its lines
    // stand further apart than a paragraph gap of text set solid, and its
    // paragraphs part at an indent, a short last line or a gap wider than
    // its usual spacing.
    const auto loose = [](double pitch, std::vector<std::pair<double, double>> lines, double gap_after = -1,
                          std::size_t at = 0) {
        std::vector<TextBlock> out;
        double y = 700;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out.push_back(block(std::string(1, static_cast<char>('a' + i)), lines[i].first, y, lines[i].second, 12));
            y -= (i + 1 == at ? gap_after : pitch);
        }
        return out;
    };
    const std::pair<double, double> full{72, 540}, indented{96, 540}, last{72, 300};
    const Case loose_cases[] = {
        {loose(24, {indented, full, full, last, indented, full, last}), {"a b c d", "e f g"}},
        {loose(26.4, {indented, full, full, last, indented, full, last}), {"a b c d", "e f g"}},
        {loose(18, {indented, full, full, last, indented, full, last}), {"a b c d", "e f g"}},
        // Parted by the short last line alone, then by the gap alone.
        {loose(24, {full, full, last, full, full, last}), {"a b c", "d e f"}},
        {loose(24, {full, full, full, full, full}, 36, 3), {"a b c", "d e"}},
        // A list item's lines hang under its text.
        {{block("\xE2\x80\xA2 item", 72, 700, 540, 12), block("hangs", 90, 676, 540, 12),
          block("under it", 90, 652, 300, 12), block("\xE2\x80\xA2 next", 72, 628, 540, 12),
          block("hangs too", 90, 604, 300, 12)},
         {"\xE2\x80\xA2 item hangs under it", "\xE2\x80\xA2 next hangs too"}},
        // A contents list's entries, each ending in its page number, and
        // the items of a list stay whole.
        {{block("Introduction ........ 1", 72, 700, 540, 12), block("Extending it ........ 2", 72, 676, 540, 12),
          block("Revisited ........ 13", 72, 652, 540, 12)},
         {"Introduction ........ 1", "Extending it ........ 2", "Revisited ........ 13"}},
        {{block("1. The first item runs", 72, 700, 540, 12), block("on to here", 72, 676, 540, 12),
          block("2. The second item", 72, 652, 540, 12), block("ends.", 72, 628, 200, 12)},
         {"1. The first item runs on to here", "2. The second item ends."}},
        // A line the paragraph wrapped before a number with decimals opens
        // no list item.
        {{block("The first release was version", 72, 700, 540, 12),
          block("2.09 of the old system, and", 72, 676, 540, 12), block("it ends.", 72, 652, 200, 12)},
         {"The first release was version 2.09 of the old system, and it ends."}},
        // A listing's lines: numbered, or code in a monospaced face.
        {{block("1", 60, 687, 64, 9), block("\\def\\first#1{\\relax", 72, 687, 540, 9), block("2", 60, 674, 64, 9),
          block("\\advance\\count", 72, 674, 540, 9), block("3", 60, 661, 64, 9), block("\\fi", 72, 661, 540, 9)},
         {"1 \\def\\first#1{\\relax", "2 \\advance\\count", "3 \\fi"}},
        {{block("int main() {", 72, 700, 540, 9, false, "LMMono9-Regular"),
          block("return 0;", 72, 687, 540, 9, false, "LMMono9-Regular"),
          block("}", 72, 674, 540, 9, false, "LMMono9-Regular")},
         {"int main() {", "return 0;", "}"}},
        {{block("Call the function that prints a line", 72, 700, 540, 9), block("with", 72, 687, 90, 9),
          block("printf", 92, 687, 120, 9, false, "LMMono9-Regular"), block("and ends.", 122, 687, 200, 9),
          block("And a second line", 72, 674, 540, 9)},
         {"Call the function that prints a line with printf and ends.", "And a second line"}},
        // Two lines tell no usual spacing: they part as in text set solid.
        {loose(24, {full, full}), {"a", "b"}},
        // Text set solid keeps its paragraphs as before: an indent alone
        // parts none of them.
        {loose(14, {indented, full, last, indented, full}), {"a b c d e"}},
    };
    for (const auto& c : loose_cases) EXPECT_EQ(paragraph_texts(analyze_page_with_rules(c.blocks, {})), c.paragraphs);

    // Italic alone does not break; runs carry the line's style; the second
    // run begins with a space.
    auto italic = block("two", 72, 686, 120, 10, false, "Times-Italic");
    const auto elements = analyze_page_with_rules(std::vector<TextBlock>{block("one", 72, 700, 120), italic}, {});
    ASSERT_EQ(elements.size(), 1u);
    const auto& runs = std::get<Paragraph>(elements[0]).runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (pdf_docx::layout::Run{"one", "F1", 10.0, false, false}));
    EXPECT_EQ(runs[1], (pdf_docx::layout::Run{" two", "Times-Italic", 10.0, false, true}));
    EXPECT_TRUE(analyze_page_with_rules({}, two_by_two()).empty());

    // A bullet in Symbol does not set the line in Symbol: the run takes the
    // font of the first block that is not; a line all in Symbol keeps it.
    const auto bullet =
        analyze_page_with_rules(std::vector<TextBlock>{block("\xE2\x80\xA2", 72, 700, 78, 10, false, "Symbol"),
                                                       block("Item", 90, 700, 120, 10, false, "ABCDEF+Calibri-Bold"),
                                                       block("\xCE\xB1", 72, 686, 78, 10, false, "Symbol")},
                                {});
    ASSERT_EQ(bullet.size(), 2u);
    EXPECT_EQ(std::get<Paragraph>(bullet[0]).runs[0].font_name, "ABCDEF+Calibri-Bold");
    EXPECT_TRUE(std::get<Paragraph>(bullet[0]).runs[0].bold);
    EXPECT_EQ(std::get<Paragraph>(bullet[1]).runs[0].font_name, "Symbol");

    // The same for the other fonts bullets are set in, which are not the
    // Symbol font and so are not exported in its family.
    for (const char* bullet_font : {"HAAAAA+OpenSymbol", "XPVMCL+LMMathSymbols10-Regular", "SymbolMT,Bold", "SYMBOL"}) {
        const auto line = analyze_page_with_rules(
            std::vector<TextBlock>{block("\xE2\x80\xA2", 72, 700, 78, 10, false, bullet_font),
                                   block("Item", 90, 700, 120, 10, false, "ABCDEF+TimesNewRomanPSMT")},
            {});
        ASSERT_EQ(line.size(), 1u) << bullet_font;
        EXPECT_EQ(std::get<Paragraph>(line[0]).runs[0].font_name, "ABCDEF+TimesNewRomanPSMT") << bullet_font;
    }
}

// A symbolic Symbol, ZapfDingbats, Wingdings or Webdings font reads as
// U+F000 + code, which the run's text font draws as a box: the character the
// code stands for is written instead. Only those fonts' codes are read so.
TEST(DocxLines, SymbolFontCodesReadAsTheirCharacters) {
    struct Case {
        std::string text;
        std::optional<std::string> font;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Word's list bullet: Symbol code 0xB7 is the bullet.
        {"\xEF\x82\xB7", "Symbol", "\xE2\x80\xA2 Item"},
        {"\xEF\x82\xB7", "ABCDEE+SymbolMT", "\xE2\x80\xA2 Item"},
        // Symbol 0x61 is alpha, 0xAE the right arrow; plain text stays.
        {"x\xEF\x81\xA1\xEF\x82\xAE", "Symbol", "x\xCE\xB1\xE2\x86\x92 Item"},
        // ZapfDingbats 0x6C is the black circle, 0x34 the check mark.
        {"\xEF\x81\xAC\xEF\x80\xB4", "ZapfDingbats", "\xE2\x97\x8F\xE2\x9C\x94 Item"},
        // A code Symbol has no glyph for (0x80), a Symbol glyph Unicode
        // lacks (0xE6, the top of a large parenthesis), and the same
        // characters in a font that is not Symbol stay.
        {"\xEF\x82\x80", "Symbol", "\xEF\x82\x80 Item"},
        {"\xEF\x83\xA6", "Symbol", "\xEF\x83\xA6 Item"},
        {"\xEF\x82\xB7", "ABCDEE+Calibri", "\xEF\x82\xB7 Item"},
        // Wingdings, as Word embeds its list bullets and ticks: 0xA7 the
        // small square, 0xD8 the arrowhead, 0xFC the check, 0xFB the cross,
        // 0x6C the disc, 0x71 the shadowed box, 0x76 the diamond of four.
        {"\xEF\x82\xA7", "Wingdings-Regular", "\xE2\x96\xAA Item"},
        {"\xEF\x83\x98", "BCDJEE+Wingdings-Regular", "\xE2\x9E\xA2 Item"},
        {"\xEF\x83\xBC\xEF\x83\xBB", "ABCDEE+Wingdings", "\xE2\x9C\x94\xE2\x9C\x98 Item"},
        {"\xEF\x82\x9F", "ABCDEE+Wingdings-Regular-Identity-H", "\xE2\x80\xA2 Item"},
        {"\xEF\x81\xAC\xEF\x81\xB1\xEF\x81\xB6", "Wingdings,Bold", "\xE2\x97\x8F\xE2\x9D\x91\xE2\x9D\x96 Item"},
        // Webdings' check mark and right triangle.
        {"\xEF\x81\xA1\xEF\x80\xB4", "Webdings", "\xE2\x9C\x94\xE2\x96\xB6 Item"},
        // Wingdings 0xFF (a logo) has no character; Wingdings 2 and 3 give
        // their codes other marks, and are not read by Wingdings' table.
        {"\xEF\x83\xBF", "Wingdings", "\xEF\x83\xBF Item"},
        {"\xEF\x83\xBC", "ABCDEE+Wingdings2", "\xEF\x83\xBC Item"},
        {"\xEF\x83\xBC", "Wingdings 3", "\xEF\x83\xBC Item"},
        {"\xEF\x82\xB7", std::nullopt, "\xEF\x82\xB7 Item"},
    };
    for (const Case& c : cases) {
        const auto elements =
            analyze_page_with_rules(std::vector<TextBlock>{block(c.text, 72, 700, 78, 10, false, c.font),
                                                           block("Item", 90, 700, 120, 10, false, "ABCDEE+Calibri")},
                                    {});
        ASSERT_EQ(elements.size(), 1u) << c.text;
        const auto& runs = std::get<Paragraph>(elements[0]).runs;
        ASSERT_EQ(runs.size(), 1u) << c.text;
        EXPECT_EQ(runs[0].text, c.expected) << (c.font ? *c.font : "(no font)");
    }
}

// A word broken with a hyphen-minus at a line's end is whole again in the
// flowing paragraph when the next line goes on in lower case; anything else
// keeps the hyphen and the space.
TEST(DocxParagraphs, WordsBrokenAtALineEnd) {
    struct Case {
        std::string first, second;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"an exam-", "ple follows", {"an exam", "ple follows"}},
        {"an exam-  ", "  ple follows", {"an exam", "ple follows"}},
        {"d\xC3\xA9-", "\xC3\xA9t\xC3\xA9", {"d\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
        {"\xD0\xBA\xD0\xBD\xD0\xB8-", "\xD0\xB3\xD0\xB0", {"\xD0\xBA\xD0\xBD\xD0\xB8", "\xD0\xB3\xD0\xB0"}},
        {"the Navier-", "Stokes equations", {"the Navier-", " Stokes equations"}},
        {"pages 10-", "12 of it", {"pages 10-", " 12 of it"}},
        {"a dash -", "then more", {"a dash -", " then more"}},
        {"-", "alone", {"-", " alone"}},
        {"docu\xE2\x80\x90", "ment", {"docu\xE2\x80\x90", " ment"}},
        {"no hyphen", "here", {"no hyphen", " here"}},
    };
    for (const auto& c : cases) {
        const auto elements = analyze_page_with_rules(
            std::vector<TextBlock>{block(c.first, 72, 700, 200), block(c.second, 72, 686, 200)}, {});
        ASSERT_EQ(elements.size(), 1u) << c.first;
        std::vector<std::string> runs;
        for (const auto& run : std::get<Paragraph>(elements[0]).runs) runs.push_back(run.text);
        EXPECT_EQ(runs, c.runs) << c.first;
    }
    // A line that opens a new paragraph keeps the hyphen of the last one.
    EXPECT_EQ(paragraph_texts(analyze_page_with_rules(
                  std::vector<TextBlock>{block("exam-", 72, 700, 120), block("ple", 72, 660, 120)}, {})),
              (std::vector<std::string>{"exam-", "ple"}));
}

// A table's cell flows as a paragraph does: a word broken at the end of one
// of its lines is whole again, by the paragraphs' rule, in a ruled cell and
// in one of a table without lines; other line ends keep their hyphen.
TEST(DocxParagraphs, WordsBrokenAtALineEndInCells) {
    // Ruled: a 2 x 2 grid whose upper right cell holds two lines.
    const std::vector<TextBlock> ruled = {block("A", 110, 570, 130),         block("an exam-", 210, 580, 260),
                                          block("ple here", 210, 568, 260),  block("C", 110, 520, 130),
                                          block("pages 10-", 210, 530, 260), block("12 of it", 210, 518, 260)};
    const auto grid = analyze_page_with_rules(ruled, two_by_two());
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(std::get<Table>(grid[0]).rows,
              (std::vector<std::vector<std::string>>{{"A", "an example here"}, {"C", "pages 10- 12 of it"}}));

    // Without lines: a command's description over two lines; two blocks on
    // one line of a cell keep their space.
    std::vector<TextBlock> unruled;
    for (int i = 0; i < 6; ++i)
        unruled.push_back(block("prose words running on across the whole line", 72, 700 - 12.0 * i, 400));
    unruled.push_back(block("C-k", 72, 620, 87));
    unruled.push_back(block("kill the line", 150, 620, 215));
    unruled.push_back(block("C-y", 72, 608, 87));
    unruled.push_back(block("yank the most recently re-", 150, 608, 280));
    unruled.push_back(block("moved text", 150, 596, 200));
    unruled.push_back(block("M-d", 72, 584, 87));
    unruled.push_back(block("kill a", 150, 584, 180));
    unruled.push_back(block("word-", 181, 584, 206));
    for (int i = 0; i < 6; ++i)
        unruled.push_back(block("prose words running on across the whole line", 72, 554 - 12.0 * i, 400));
    const auto elements = analyze_page_with_rules(unruled, {});
    ASSERT_EQ(paragraph_texts(elements).size(), 3u) << ::testing::PrintToString(paragraph_texts(elements));
    EXPECT_EQ(std::get<Table>(elements[1]).rows,
              (std::vector<std::vector<std::string>>{
                  {"C-k", "kill the line"}, {"C-y", "yank the most recently removed text"}, {"M-d", "kill a word-"}}));
}

TEST(DocxPage, TablesAmongParagraphs) {
    // A ruled 2 x 2 table between two paragraphs; a paragraph whose lines lie
    // above and below the table is cut in two.
    const std::vector<TextBlock> blocks = {block("below", 72, 486, 120), block("above", 72, 614, 120),
                                           block("A", 110, 570, 130),    block("B", 210, 570, 230),
                                           block("C", 110, 520, 130),    block("D", 210, 520, 230)};
    const auto elements = analyze_page_with_rules(blocks, two_by_two());
    ASSERT_EQ(paragraph_texts(elements), (std::vector<std::string>{"above", "<table>", "below"}));
    EXPECT_EQ(std::get<Table>(elements[1]).rows, (std::vector<std::vector<std::string>>{{"A", "B"}, {"C", "D"}}));
    // Lines with no table between them stay one paragraph; an empty grid is
    // still a table.
    EXPECT_EQ(paragraph_texts(analyze_page_with_rules(
                  std::vector<TextBlock>{block("above", 72, 614, 120), block("below", 72, 602, 120)}, two_by_two())),
              (std::vector<std::string>{"above below", "<table>"}));

    // Three lines of two blocks far apart at the same two x: one table, no paragraph.
    const std::vector<TextBlock> columns = {block("a", 72, 700, 90), block("1", 300, 700, 310),
                                            block("b", 72, 686, 90), block("2", 300, 686, 310),
                                            block("c", 72, 672, 90), block("3", 300, 672, 310)};
    const auto table = analyze_page_with_rules(columns, {});
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(std::get<Table>(table[0]).rows,
              (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

TEST(DocxPage, ATableInAColumnStaysInItsColumn) {
    // Two columns whose baselines never meet; the left one holds a ruled
    // 2 x 2 table (x 80 to 240, y 600 to 650) between two of its paragraphs.
    std::vector<TextBlock> blocks;
    const auto prose = [&](std::string name, double x, double y, int lines) {
        for (int i = 0; i < lines; ++i)
            blocks.push_back(block(name + " words of line " + std::to_string(i + 1), x, y - 12.0 * i, x + 170));
    };
    prose("upper", 72, 700, 4);
    prose("lower", 72, 580, 3);
    prose("right", 320, 697, 12);
    const std::vector<Rule> rules = {{80, 650, 240, 650}, {80, 625, 240, 625},  {80, 600, 240, 600},
                                     {80, 600, 80, 650},  {160, 600, 160, 650}, {240, 600, 240, 650}};
    blocks.push_back(block("A", 90, 635, 100));
    blocks.push_back(block("B", 170, 635, 180));
    blocks.push_back(block("C", 90, 610, 100));
    blocks.push_back(block("D", 170, 610, 180));
    const auto texts = paragraph_texts(analyze_page_with_rules(blocks, rules));
    ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_TRUE(texts[0].starts_with("upper words of line 1") && texts[0].ends_with("upper words of line 4"))
        << texts[0];
    EXPECT_EQ(texts[1], "<table>");
    EXPECT_TRUE(texts[2].starts_with("lower words of line 1") && texts[2].ends_with("lower words of line 3"))
        << texts[2];
    EXPECT_TRUE(texts[3].starts_with("right words of line 1") && texts[3].ends_with("right words of line 12"))
        << texts[3];
}

TEST(DocxPage, TablesWithoutLinesAmongParagraphs) {
    // A paragraph, then lines of a command and its description 60 apart
    // (most lines of the page start one column, so it is no column table),
    // then a paragraph again.
    const auto prose = [](double y, int lines, std::vector<TextBlock>& out) {
        for (int i = 0; i < lines; ++i)
            out.push_back(block("prose words running on across the whole line", 72, y - 12.0 * i, 400));
    };
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> rows;
        // A continuation line of the second row's description.
        bool continued;
        bool table;
    };
    const std::vector<Case> cases = {
        {"commands", {{"C-k", "kill the line"}, {"C-y", "yank it"}, {"M-d", "kill a word"}}, true, true},
        // Numbered items are a list, whatever their gap.
        {"numbered", {{"1.", "the first item"}, {"2.", "the second item"}, {"3.", "the third item"}}, true, false},
        // Bare numbers beside labels: a figure's scale, no table.
        {"numbers", {{"76", "ANDANTINO 80"}, {"84 92", "MODERATO 88"}, {"108", "ALLEGRETTO 112"}}, false, false},
        // Two rows with both cells are too few for a table.
        {"two rows", {{"C-k", "kill the line"}, {"C-y", "yank it"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextBlock> blocks;
        prose(700, 6, blocks);
        double y = 620;
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            // Ragged cells, as a table's are: widths after their texts.
            blocks.push_back(block(c.rows[r].first, 72, y, 72 + 5.0 * static_cast<double>(c.rows[r].first.size())));
            blocks.push_back(block(c.rows[r].second, 150, y, 150 + 5.0 * static_cast<double>(c.rows[r].second.size())));
            y -= 12;
            if (r == 1 && c.continued) {
                blocks.push_back(block("and more of it", 150, y, 220));
                y -= 12;
            }
        }
        prose(y - 18, 6, blocks);
        const auto elements = analyze_page_with_rules(blocks, {});
        const auto texts = paragraph_texts(elements);
        if (!c.table) {
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "<table>"), 0) << ::testing::PrintToString(texts);
            continue;
        }
        ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
        EXPECT_EQ(texts[1], "<table>");
        std::vector<std::vector<std::string>> rows;
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            rows.push_back({c.rows[r].first, c.rows[r].second + (r == 1 && c.continued ? " and more of it" : "")});
        EXPECT_EQ(std::get<Table>(elements[1]).rows, rows);
    }
}

// Two columns of prose set ragged right at 9 points beside a gutter of some
// three and a half sizes (a newsletter's), between paragraphs across the
// page: paragraphs read column by column, no table of their lines side by
// side. A table whose key column is narrower than what it keys stays a
// table.
TEST(DocxPage, RaggedColumnsOfProseBesideAWideGutterAreNoTable) {
    const auto prose = [](double y, int lines, std::vector<TextBlock>& out) {
        for (int i = 0; i < lines; ++i)
            out.push_back(block("prose words running on across the whole line", 72, y - 12.0 * i, 400, 9));
    };
    // Line widths of ragged-right prose, and of keys and of what they key.
    const std::vector<double> ragged = {122, 128, 101, 113, 125, 116, 114, 20, 121, 88};
    const std::vector<double> keys = {100, 96, 104, 110, 92, 100, 108, 98, 102, 106};
    const std::vector<double> keyed = {150, 168, 160, 172, 155, 170, 165, 158, 162, 171};
    struct Case {
        std::string name;
        const std::vector<double>& left;
        const std::vector<double>& right;
        bool table;
    };
    const Case cases[] = {
        {"prose", ragged, ragged, false},
        {"keys", keys, keyed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextBlock> blocks;
        prose(700, 6, blocks);
        double y = 620;
        for (std::size_t i = 0; i < c.left.size(); ++i, y -= 11) {
            blocks.push_back(block("left " + std::to_string(i), 72, y, 72 + c.left[i], 9));
            blocks.push_back(block("right " + std::to_string(i), 216.8, y, 216.8 + c.right[(i + 3) % 10], 9));
        }
        prose(y - 18, 6, blocks);
        const auto texts = paragraph_texts(analyze_page_with_rules(blocks, {}));
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "<table>"), c.table ? 1 : 0)
            << ::testing::PrintToString(texts);
        if (c.table) continue;
        // The left column whole, then the right one: read across, each
        // paragraph took a line of either column in turn.
        std::string all;
        for (const auto& t : texts) all += t + "\n";
        EXPECT_LT(all.find("left 9"), all.find("right 0")) << all;
        EXPECT_NE(all.find("left 0 left 1 left 2"), std::string::npos) << all;
    }
}

// A paragraph's first letter set large over its first three lines (a drop
// cap, on the third line's baseline) goes back to its word, and the
// paragraph reads whole at the text's size; a large letter that ends a word
// drawn large, a bullet, or a letter beside one line only stays where it is.
TEST(DocxPage, ADropCapGoesBackToItsWord) {
    const auto page = [](TextBlock cap, std::string first, bool with_word_elsewhere) {
        std::vector<TextBlock> blocks = {cap,
                                         block(first, 100, 622, 300, 9),
                                         block("enduring legends came", 100, 611, 300, 9),
                                         block("under the spotlight at an", 100, 600, 300, 9),
                                         block("international conference this", 72, 589, 300, 9),
                                         block("month.", 72, 578, 110, 9)};
        if (with_word_elsewhere) {
            blocks.push_back(block("A note on a multidisciplinary field.", 72, 500, 300, 9));
        }
        return paragraph_texts(analyze_page_with_rules(blocks, {}));
    };
    EXPECT_EQ(page(block("O", 72, 600, 96, 30), "ne of the world's most", false),
              (std::vector<std::string>{"One of the world's most enduring legends came under the spotlight at an "
                                        "international conference this month."}));
    // A letter that is a word of the page, beside a word found elsewhere.
    const auto apart = page(block("A", 72, 600, 96, 30), "multidisciplinary team", true);
    ASSERT_FALSE(apart.empty());
    EXPECT_TRUE(apart[0].starts_with("A multidisciplinary team enduring")) << apart[0];
    for (const TextBlock& not_a_cap : {block("\u2022", 72, 600, 96, 30), block("OK", 72, 600, 96, 30)}) {
        const auto texts = page(not_a_cap, "ne of the world's most", false);
        EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("One"); }))
            << ::testing::PrintToString(texts);
    }
    // Text just left of the letter: the last letter of a word set large.
    std::vector<TextBlock> word = {block("Ti", 30, 600, 70, 30), block("Z", 72, 600, 96, 30),
                                   block("one line", 100, 622, 300, 9), block("two lines", 100, 611, 300, 9)};
    const auto texts = paragraph_texts(analyze_page_with_rules(word, {}));
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Zone"); }))
        << ::testing::PrintToString(texts);
}

TEST(DocxPage, NaNCoordinatesStaySafe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TextBlock> blocks;
    for (int i = 0; i < 40; ++i) {
        blocks.push_back(
            block("x", i % 3 ? nan : 72.0 + i, i % 2 ? nan : 700.0 - i, i % 5 ? 90.0 : nan, i % 7 ? 10 : nan));
        blocks.push_back(block("word", 300, 700.0 - i, 340));
    }
    auto rules = two_by_two();
    rules.push_back({nan, 500, 300, 500});
    rules.push_back({100, nan, 100, nan});
    const auto elements = analyze_page_with_rules(blocks, rules);
    EXPECT_FALSE(elements.empty());
    for (const auto& e : elements) {
        if (const auto* t = std::get_if<Table>(&e)) {
            for (const auto& row : t->rows) EXPECT_LE(row.size(), t->column_count);
        }
    }
}

}  // namespace docx_layout_test
