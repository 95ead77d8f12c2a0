// The cuts, band-based blocks, the plain segmentation entry, raw blocks and
// the lines of a block.
#include "pdf_engine/text/segment.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "layout_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/band_blocks.hpp"
#include "pdf_engine/text/bands.hpp"
#include "pdf_engine/text/block_lines.hpp"
#include "pdf_engine/text/block_text.hpp"
#include "pdf_engine/text/raw_blocks.hpp"
#include "pdf_engine/text/table_rows.hpp"
#include "pdf_engine/text/vertical_cut.hpp"
#include "pdf_engine/text/xy_cut.hpp"

namespace segment_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

const char* const LEFT_LINES[] = {"The left column opens the story here",      "and its second line carries it further",
                                  "while the third line keeps it running",     "until the fourth line closes it off",
                                  "and a fifth line follows for good measure", "then the sixth line ends the column"};
const char* const RIGHT_LINES[] = {"The right column continues the story",  "with a second line of its own text",
                                   "and a third line that reads on and on", "before its fourth line turns the page",
                                   "so that a fifth line can follow it",    "and the sixth line ends everything"};

// Two columns of six lines, 50 points apart, optionally under a heading that
// spans the page.
std::vector<TextSpan> two_column_page(bool heading) {
    std::vector<TextSpan> spans;
    if (heading) spans.push_back(span("A heading that runs across the whole width of the page", 50, 740, 14, 450));
    for (int i = 0; i < 6; ++i) {
        const double y = 700 - 12.0 * i;
        spans.push_back(span(LEFT_LINES[i], 50, y, 10, 200));
        spans.push_back(span(RIGHT_LINES[i], 300, y, 10, 200));
    }
    return spans;
}

std::vector<std::string> texts(const std::vector<TextBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        std::string t;
        for (const auto& s : b.spans) t += s.text;
        out.push_back(t);
    }
    return out;
}

std::vector<std::string> column_order(bool heading) {
    std::vector<std::string> out;
    if (heading) out.emplace_back("A heading that runs across the whole width of the page");
    for (const auto* l : LEFT_LINES) out.emplace_back(l);
    for (const auto* r : RIGHT_LINES) out.emplace_back(r);
    return out;
}

// The texts of the spans, block by block in the segmentation's order.
std::vector<std::string> span_texts_in_reading_order(const std::vector<TextSpan>& spans) {
    std::vector<std::string> got;
    for (const auto& b : group_spans_into_blocks(spans, {}))
        for (const auto& s : b.spans) got.push_back(s.text);
    return got;
}

TEST(PlainSegmentation, TwoColumnsReadColumnByColumn) {
    EXPECT_EQ(texts(group_spans_into_blocks(two_column_page(false), {})), column_order(false));
}

TEST(PlainSegmentation, HeadingAcrossBothColumnsComesFirst) {
    EXPECT_EQ(texts(group_spans_into_blocks(two_column_page(true), {})), column_order(true));
}

// A full-width line over a section in three balanced columns, that over a
// section in two, that over a full-width line, each standing a paragraph
// gap apart (no horizontal gap wide enough to cut, no gutter through the
// whole page). The middle column is set 5 points lower than its
// neighbours and the first column ends with a lone line.
TEST(PlainSegmentation, StackedColumnSectionsReadSectionBySection) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 10, width));
        return text;
    };
    expected.push_back(add("A line of running text that crosses the whole page from side to side", 50, 740, 470));
    std::vector<std::string> cols[3];
    for (int c = 0; c < 3; ++c) {
        const int rows = c == 0 ? 5 : 4;
        for (int r = 0; r < rows; ++r) {
            const double y = 712 - 12.0 * r - (c == 1 ? 5.0 : 0.0);
            cols[c].push_back(
                add(fmt::format("three column text {} line {} of it", c + 1, r + 1), 50 + 160.0 * c, y, 150));
        }
    }
    for (const auto& c : cols) expected.insert(expected.end(), c.begin(), c.end());
    std::vector<std::string> halves[2];
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r)
            halves[c].push_back(add(fmt::format("two column text {} line {} runs on a little longer", c + 1, r + 1),
                                    50 + 240.0 * c, 648 - 12.0 * r, 230));
    for (const auto& c : halves) expected.insert(expected.end(), c.begin(), c.end());
    expected.push_back(add("A closing line of running text that again crosses the whole page", 50, 584, 470));

    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Two sections set in the same two columns, one under the other. Each
// section's columns are balanced, so the right column of the upper one ends
// a line short; the lower section's first lines stand side by side a
// paragraph gap below the left column. Where both columns end level, the
// left column's last line tells: running on (full or ragged) and without a
// stop, its paragraph goes on at the top of the right column, so the columns
// above are a section of their own; ending a sentence, or no more than a
// short term, both columns merely break a paragraph at one height in one
// section. Where the left column ends higher and breaks by half a line more
// than the right, the columns above were not level: a section ends there.
TEST(PlainSegmentation, SectionsInTheSameColumnsReadSectionBySection) {
    struct Case {
        const char* name;
        // Lines of the upper section in each column.
        int upper[2];
        // The end and the width of the left column's last upper line; a
        // short text replaces it when given.
        const char* left_end;
        double left_width;
        const char* left_text;
        // A footnote mark raised over the lower section's first left line.
        bool mark;
        // A bold heading opening the lower section's left column.
        bool heading;
        bool sections;
    };
    const Case cases[] = {
        {"right column short", {6, 5}, "", 200, nullptr, false, false, true},
        {"level, the left paragraph open", {6, 6}, "", 200, nullptr, false, false, true},
        {"level, a ragged open line", {6, 6}, "", 140, nullptr, false, false, true},
        {"level, a footnote mark over the next line", {6, 6}, "", 200, nullptr, true, false, true},
        {"level, the left paragraph closed", {6, 6}, ".", 200, nullptr, false, false, false},
        {"level, a short open line", {6, 6}, "", 100, nullptr, false, false, false},
        {"left column short", {5, 6}, ".", 200, nullptr, false, false, true},
        {"left column short, a term", {5, 6}, "", 60, "Region files", false, false, false},
        {"a heading in the left column opens the next", {6, 5}, "", 200, nullptr, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextSpan> spans;
        std::vector<std::string> columns[2][2];
        const auto add = [&](int section, int column, double y, std::string text, double width) {
            spans.push_back(span(text, 50 + 250.0 * column, y, 10, width));
            columns[section][column].push_back(std::move(text));
        };
        const auto running = [](int section, int column, int line, const char* end) {
            return fmt::format("section {} column {} line {} of running text{}", section + 1, column + 1, line + 1,
                               end);
        };
        // The lower section opens a paragraph gap under the lowest column,
        // or under its heading.
        const double bottom = 700 - 12.0 * (std::max(c.upper[0], c.upper[1]) - 1);
        const double lower_top = c.heading ? bottom - 38.0 : bottom - 18.0;
        const char* const heading = "A Heading";
        if (c.heading) {
            TextSpan h = span(heading, 50, bottom - 22.0, 12, 70);
            h.is_bold = true;
            spans.push_back(h);
        }
        for (int col = 0; col < 2; ++col) {
            for (int r = 0; r < c.upper[col]; ++r) {
                const bool last = col == 0 && r == c.upper[col] - 1;
                if (last && c.left_text)
                    add(0, col, 700 - 12.0 * r, c.left_text, c.left_width);
                else
                    add(0, col, 700 - 12.0 * r, running(0, col, r, last ? c.left_end : ""), last ? c.left_width : 200);
            }
            for (int r = 0; r < 4; ++r) add(1, col, lower_top - 12.0 * r, running(1, col, r, ""), 200);
        }
        std::vector<std::string> expected;
        const auto append = [&](const std::vector<std::string>& lines) {
            expected.insert(expected.end(), lines.begin(), lines.end());
        };
        if (c.heading) columns[1][0].insert(columns[1][0].begin(), heading);
        if (c.sections) {
            for (const auto& section : columns)
                for (const auto& column : section) append(column);
        } else {
            for (int col = 0; col < 2; ++col) {
                append(columns[0][col]);
                append(columns[1][col]);
            }
        }
        if (c.mark) {
            spans.push_back(span("5", 250, lower_top + 4.0, 6, 3));
            auto& first = columns[1][0].front();
            const auto at = std::find(expected.begin(), expected.end(), first);
            expected.insert(at + 1, "5");
        }
        EXPECT_EQ(span_texts_in_reading_order(spans), expected);
    }
}

// Two double-spaced columns that share only their first baseline (a
// heading set lower in the right column puts its lines on their own
// baselines), the gutter narrower than the double spacing. The region's
// line spacing is read within each column, so the spacing is no gap to
// cut at and the gutter cuts the columns apart.
TEST(PlainSegmentation, DoubleSpacedColumnsOnTheirOwnBaselines) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    std::vector<std::string> right;
    for (int r = 0; r < 7; ++r) {
        std::string text = fmt::format("left column line {} of double-spaced text", r + 1);
        spans.push_back(span(text, 50, 700 - 23.0 * r, 10, 200));
        expected.push_back(std::move(text));
    }
    for (int r = 0; r < 6; ++r) {
        std::string text = fmt::format("right column line {} of double-spaced text", r + 1);
        spans.push_back(span(text, 265, r == 0 ? 700.0 : 660 - 23.0 * (r - 1), 10, 200));
        right.push_back(std::move(text));
    }
    expected.insert(expected.end(), right.begin(), right.end());
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading wrapped over two or three lines in larger type over two
// double-spaced columns whose lines share only their first baselines (a
// paragraph gap in the right column), its last line short enough to stand
// left of the gutter, set closer to the columns than a horizontal cut
// needs. The heading's upper lines cross the gutter, so the section begins
// under its last line; the short line is no lone last line of a column
// above (it is of another size than the columns), so it does not go with
// the left column. (The layout of a word processor's page.)
TEST(PlainSegmentation, WrappedHeadingWithAShortLastLineOverColumns) {
    for (const int heading_lines : {2, 3}) {
        SCOPED_TRACE(heading_lines);
        std::vector<TextSpan> spans;
        std::vector<std::string> expected;
        for (int h = 0; h < heading_lines; ++h) {
            const bool last = h == heading_lines - 1;
            std::string text = last ? "its short end" : fmt::format("A long heading line {} that crosses the page", h);
            spans.push_back(span(text, 56.8, 692.7 + 18.8 * (heading_lines - 1 - h), 16, last ? 235 : 474));
            expected.push_back(std::move(text));
        }
        std::vector<std::string> right;
        for (int r = 0; r < 12; ++r) {
            std::string text = fmt::format("left column line {} of double-spaced running text", r + 1);
            spans.push_back(span(text, 56.8, 673.1 - 25.3 * r, 11, 240));
            expected.push_back(std::move(text));
            text = fmt::format("right column line {} of double-spaced running text", r + 1);
            spans.push_back(span(text, 314.6, 673.1 - 25.3 * r - (r >= 5 ? 7.1 : 0.0), 11, 240));
            right.push_back(std::move(text));
        }
        expected.insert(expected.end(), right.begin(), right.end());
        EXPECT_EQ(span_texts_in_reading_order(spans), expected);
    }
}

// What stands over a balanced column section (a word processor's page) and
// no horizontal gap parts from it: a section is read column by column under
// it, however its last line sits over the gutter.
TEST(PlainSegmentation, ColumnSectionsUnderWhatStandsOverThem) {
    struct Case {
        const char* name;
        // Spans over the section, from the top, with their own order.
        std::vector<TextSpan> over;
        int columns;
        // Lines in each column; a column of one line is the last of three
        // of unequal length.
        int lines[3];
        // That one line a paragraph's short last line, and a footnote mark
        // over the first column's top line.
        bool short_last = false;
    };
    const auto italic = [](TextSpan s) {
        s.is_italic = true;
        return s;
    };
    const Case cases[] = {
        {"heading with a subtitle",
         {span("3 A heading in larger type that runs over both of the columns", 56.8, 761.4, 15, 468),
          span("and ends short", 56.8, 744.0, 15, 197), italic(span("Its subtitle", 56.8, 724.6, 11, 62))},
         2,
         {8, 8, 0}},
        {"paragraph with a short last line",
         {span("A paragraph of running text set over the whole width of the page as one", 56.8, 761.4, 12, 482),
          span("line after the other before the section opens under it in its columns", 56.8, 747.0, 12, 480),
          span("and a short end.", 56.8, 732.6, 12, 80)},
         2,
         {8, 8, 0}},
        {"three columns, the last of one line",
         {span("A heading over three columns", 56.8, 728.0, 14, 230)},
         3,
         {8, 8, 1}},
        {"three columns at the top of a page, the last a paragraph's end", {}, 3, {3, 3, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextSpan> spans = c.over;
        std::vector<std::string> expected;
        for (const auto& s : c.over) expected.push_back(s.text);
        const double width = c.columns == 2 ? 230.0 : 150.0;
        const double pitch = 14.4;
        for (int col = 0; col < c.columns; ++col) {
            // The one-line column leaves the wider gutter beside it.
            const double x = 56.8 + (width + 20.0) * col + (c.lines[col] == 1 ? 4.0 : 0.0);
            for (int r = 0; r < c.lines[col]; ++r) {
                const bool short_line = c.short_last && c.lines[col] == 1;
                std::string text =
                    short_line ? "those against." : fmt::format("column {} line {} of running text", col + 1, r + 1);
                spans.push_back(span(text, x, 710.0 - pitch * r, 12, short_line ? 75.0 : width));
                expected.push_back(std::move(text));
                if (c.short_last && col == 0 && r == 0) {
                    spans.push_back(span("2", x + width - 6.0, 714.5, 7, 4));
                    expected.emplace_back("2");
                }
            }
        }
        EXPECT_EQ(span_texts_in_reading_order(spans), expected);
    }
}

// Two columns of unequal length over a full-width paragraph: the shorter
// column leaves the gutter to the longer one's last rows, and the paragraph
// under both still ends the section, so each column is read whole before
// it. Short terms beside their descriptions are no columns of running
// text: they keep their rows.
TEST(PlainSegmentation, UnequalColumnsOverAFullWidthParagraph) {
    for (const bool terms : {false, true}) {
        SCOPED_TRACE(terms ? "terms beside descriptions" : "running text");
        std::vector<TextSpan> spans;
        std::vector<std::string> left;
        std::vector<std::string> right;
        const int left_lines = 7;
        const int right_lines = 3;
        for (int r = 0; r < left_lines; ++r) {
            std::string text =
                terms ? fmt::format("term {}", r + 1) : fmt::format("left column line {} of running text", r + 1);
            spans.push_back(span(text, 50, 700 - 12.0 * r, 10, terms ? 40 : 200));
            left.push_back(std::move(text));
        }
        for (int r = 0; r < right_lines; ++r) {
            std::string text = fmt::format("right column line {} of running text", r + 1);
            spans.push_back(span(text, 300, 700 - 12.0 * r, 10, 200));
            right.push_back(std::move(text));
        }
        std::vector<std::string> paragraph;
        for (int r = 0; r < 2; ++r) {
            std::string text = fmt::format("line {} of a paragraph of running text across the whole page", r + 1);
            spans.push_back(span(text, 50, 700 - 12.0 * left_lines - 8.0 - 12.0 * r, 10, 450));
            paragraph.push_back(std::move(text));
        }
        std::vector<std::string> expected;
        if (terms) {
            for (int r = 0; r < left_lines; ++r) {
                expected.push_back(left[r]);
                if (r < right_lines) expected.push_back(right[r]);
            }
        } else {
            expected = left;
            expected.insert(expected.end(), right.begin(), right.end());
        }
        expected.insert(expected.end(), paragraph.begin(), paragraph.end());
        EXPECT_EQ(span_texts_in_reading_order(spans), expected);
    }
}

// A section in two columns over one in three, a paragraph gap apart. The
// middle column of the lower section opens with the short last line of
// the paragraph that the first column ends with, and its next paragraph
// starts a paragraph gap lower, on baselines of its own. Its lines cross
// the upper section's gutter, which the two rows above them leave open:
// they are still the lower section's, read column by column.
TEST(PlainSegmentation, ColumnOpeningWithAShortLineUnderAnotherSection) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const double pitch = 11.5;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 10, width));
        expected.push_back(std::move(text));
    };
    for (int col = 0; col < 2; ++col)
        for (int r = 0; r < 4; ++r)
            add(fmt::format("upper section column {} line {} of running text", col + 1, r + 1), 56.8 + 257.8 * col,
                700.0 - pitch * r, 240);
    const double top = 700.0 - pitch * 3 - 18.6;
    for (int r = 0; r < 6; ++r)
        add(fmt::format("first column line {} of running text", r + 1), 56.8, top - pitch * r, 154.7);
    add("that.", 228.7, top, 19.3);
    for (int r = 0; r < 4; ++r)
        add(fmt::format("middle column line {} of running text", r + 1), 228.7, top - 18.6 - pitch * r, 154.5);
    for (int r = 0; r < 6; ++r)
        add(fmt::format("last column line {} of running text", r + 1), 400.5, top - pitch * r, 154.6);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Three columns under a full-width line, a paragraph gap apart; the third
// is set on baselines of its own. Two justified lines of the middle column
// are drawn word by word, and their word spaces overlap in a hole ten
// points wide, as wide as a gutter; its edges are ends of different words
// in each line, so it is no gutter and the section is read column by
// column, not cut below the two lines.
TEST(PlainSegmentation, WordSpacesOfJustifiedLinesAreNoGutter) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 10, width));
        expected.push_back(std::move(text));
    };
    add("A line of running text that crosses the whole page from side to side", 56.8, 740, 498);
    const double top = 740 - 18.6;
    const double pitch = 11.5;
    for (int r = 0; r < 8; ++r) add(fmt::format("first column line {} of text", r + 1), 56.8, top - pitch * r, 154.7);
    const std::pair<const char*, double> words[2][4] = {
        {{"case", 228.7}, {"another", 264.0}, {"although", 311.9}, {"took", 364.5}},
        {{"become", 228.7}, {"hand", 279.6}, {"small.", 317.1}, {"Thing", 358.4}}};
    const double ends[2][4] = {{249.8, 297.8, 350.2, 383.3}, {264.2, 301.8, 343.3, 383.4}};
    for (int r = 0; r < 8; ++r) {
        if (r == 2 || r == 3) {
            for (int w = 0; w < 4; ++w)
                add(words[r - 2][w].first, words[r - 2][w].second, top - pitch * r,
                    ends[r - 2][w] - words[r - 2][w].second);
        } else {
            add(fmt::format("middle column line {} of text", r + 1), 228.7, top - pitch * r, 154.7);
        }
    }
    for (int r = 0; r < 8; ++r)
        add(fmt::format("last column line {} of text", r + 1), 400.5, top - 4.4 - pitch * r, 154.7);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading and a full-width paragraph with a short last line over two
// columns, a paragraph gap apart. The right column opens with the short end
// of a paragraph beside the left column's first line, and goes on a
// paragraph gap lower on baselines of its own, so the rows of the two
// columns interleave: four rows hold only two lines of each. The section
// still opens under the paragraph, and each column is read whole.
TEST(PlainSegmentation, ParagraphOverColumnsOnBaselinesOfTheirOwn) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    const double pitch = 11.6;
    add("2.1 A heading over the paragraph", 56.8, 413.4, 13, 252);
    add("A paragraph of running text set over the whole width of the page as one", 56.8, 395.4, 10, 481);
    add("line after the other before the section opens under it in its columns", 56.8, 383.7, 10, 481);
    add("and a short end.", 56.8, 372.1, 10, 123);
    const double top = 353.3;
    for (int r = 0; r < 12; ++r)
        add(fmt::format("left column line {} of running text", r + 1), 56.8, top - pitch * r, 10, 232);
    add("development called.", 306.3, top, 10, 102);
    for (int r = 0; r < 10; ++r)
        add(fmt::format("right column line {} of running text", r + 1), 306.3, 334.6 - pitch * r, 10, 232);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Two columns whose paragraphs both end at one height: the paragraph gap
// there is wider than the gutter, so the horizontal cut would win and read
// the upper halves of both columns before the lower halves. The page draws
// the left column whole, then the right one: one section, read column by
// column.
TEST(PlainSegmentation, ColumnsDrawnWholeOverAParagraphGapAtOneHeight) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 12, width));
        expected.push_back(std::move(text));
    };
    const double pitch = 13.8;
    for (int col = 0; col < 2; ++col) {
        const double x = col == 0 ? 56.8 : 306.3;
        for (int p = 0; p < 2; ++p)
            for (int r = 0; r < 6; ++r) {
                const bool last = r == 5;
                add(fmt::format("column {} paragraph {} line {} of running text{}", col + 1, p + 1, r + 1,
                                last ? "." : ""),
                    x, 592.7 - (pitch * 5 + 26.0) * p - pitch * r, last ? 160 : 232);
            }
    }
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Two sections balanced in the same columns, both columns level and ending
// a paragraph at one height, the gutter wider than the gap between the
// sections: nothing in the geometry parts them, and the vertical cut would
// read each column through both. The page draws the first section's left
// column, then its right one, then the next section's: two sections.
TEST(PlainSegmentation, SectionsDrawnOneAfterTheOtherInTheSameColumns) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 10, width));
        expected.push_back(std::move(text));
    };
    const double pitch = 11.5;
    for (int section = 0; section < 2; ++section) {
        const double top = section == 0 ? 700.0 : 700.0 - pitch * 4 - 18.6;
        for (int col = 0; col < 2; ++col)
            for (int r = 0; r < (section == 0 ? 5 : 6); ++r)
                add(fmt::format("section {} column {} line {} of running text.", section + 1, col + 1, r + 1),
                    col == 0 ? 56.8 : 320.0, top - pitch * r, 220);
    }
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Three columns under a full-width paragraph, over a two-column section.
// The first and the last column end on one baseline, below the middle
// column's last line, so their last lines make a row whose gaps the
// two-column section below bridges, and the section cut would read that row
// on its own after the three columns. The page draws the first column down
// to that line before the middle one: it stays the first column's.
TEST(PlainSegmentation, LastLinesOfColumnsDrawnWithTheirColumns) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    const double pitch = 11.5;
    add("1 A heading over the section that runs across the page", 56.8, 666.1, 14, 491.9);
    for (int r = 0; r < 3; ++r)
        add(fmt::format("A paragraph of running text set over the whole width of the page, line {}", r + 1), 56.8,
            648.1 - pitch * r, 10, 497.5);
    add("and its end.", 56.8, 613.6, 10, 65.5);
    for (int r = 0; r < 14; ++r)
        add(fmt::format("first column line {} of running text", r + 1), 56.8, 595.0 - pitch * r, 10, 154.6);
    for (int r = 0; r < 7; ++r)
        add(fmt::format("middle column line {} of running text", r + 1), 228.7, 595.0 - pitch * r, 10, 154.6);
    add("once.", 228.7, 595.0 - pitch * 7, 10, 24.4);
    for (int r = 0; r < 4; ++r)
        add(fmt::format("middle column paragraph line {} of text", r + 1), 228.7, 484.4 - pitch * r, 10, 154.6);
    for (int r = 0; r < 13; ++r)
        add(fmt::format("last column line {} of running text", r + 1), 400.5, 595.0 - pitch * r, 10, 154.6);
    add("almost.", 400.5, 445.5, 10, 32.1);
    for (int col = 0; col < 2; ++col)
        for (int r = 0; r < 6; ++r)
            add(fmt::format("lower section column {} line {} of running text", col + 1, r + 1), 56.8 + 257.8 * col,
                426.9 - pitch * r, 10, 240.3);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Four columns of running text side by side (a newsletter's page), the
// middle gutter the widest: cut there, each side splits again at a gutter of
// its own, as a table's rows do, but every piece of those rows is a line of
// prose, so the page is read column by column.
TEST(PlainSegmentation, FourColumnsOfRunningTextAreNoTable) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const double lefts[] = {35.0, 169.0, 305.0, 439.0};
    for (int col = 0; col < 4; ++col)
        for (int r = 0; r < 10; ++r) {
            // Ragged lines, each column ending a paragraph at a row of its own.
            const bool last = r == 3 + col;
            std::string text = fmt::format("column {} line {} reads on{}", col + 1, r + 1, last ? "." : " here");
            spans.push_back(span(text, lefts[col], 677.0 - 10.8 * r, 9, last ? 80 : 122 - ((r * 7 + col * 3) % 5) * 6));
            expected.push_back(std::move(text));
        }
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Two columns of a table of contents: each entry's leader runs up to its
// page number at the column's right edge, and the next column's entries
// start flush right of the gutter; chapter lines stand out to the left of
// the section numbers and have no leader. Cases: a gutter under ten points
// (the narrow search), and one of twelve where the leaders start further
// from their titles than that, so that both sides hold gaps as wide as the
// gutter in most rows, as a table's rows do. Leaders on both sides make it
// a table of contents, read column by column.
TEST(PlainSegmentation, ContentsColumnsWithLeadersAreReadColumnByColumn) {
    struct Case {
        double gutter;
        double leader_gap;
    };
    for (const Case c : {Case{9.6, 4.0}, Case{12.0, 13.0}}) {
        SCOPED_TRACE(fmt::format("gutter {}", c.gutter));
        std::vector<TextSpan> spans;
        std::vector<std::string> expected;
        const double column_width = 208.0;
        const auto add = [&](std::string text, double x, double y, double width) {
            spans.push_back(span(text, x, y, 9, width));
            expected.push_back(std::move(text));
        };
        for (int col = 0; col < 2; ++col)
            for (int r = 0; r < 14; ++r) {
                const double x = 100.0 + (column_width + c.gutter) * col;
                const double y = 700.0 - 11.0 * r;
                if (r % 5 == 0) {
                    add(fmt::format("Chapter {} and its title", col * 3 + r / 5 + 1), x, y, 110);
                    continue;
                }
                add(fmt::format("{}.{}", col + 4, r), x + 12, y, 16);
                const double title_width = 40.0 + (r * 17 % 30);
                add(fmt::format("section{}title{}", col + 1, r), x + 32, y, title_width);
                const double leader = x + 32 + title_width + c.leader_gap;
                const double number = x + column_width - 13.5;
                add(std::string(static_cast<std::size_t>((number - 2.0 - leader) / 2.5), '.'), leader, y,
                    number - 2.0 - leader);
                add(fmt::format("{}", 100 + 7 * r + col), number, y, 13.5);
            }
        EXPECT_EQ(span_texts_in_reading_order(spans), expected);
    }
}

// Two columns whose last paragraphs start at one height, over a full-width
// paragraph: the gap above those paragraphs is as wide as the one under
// the section, and cut at the upper one, the section was read in halves,
// each across both columns. Of equal gaps the section line is cut first.
TEST(PlainSegmentation, ParagraphGapAtOneHeightAsWideAsTheSectionGap) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const double pitch = 11.5;
    const double gap = 21.1;
    const auto column = [&](int col, std::initializer_list<int> paragraphs) {
        double y = 600.0;
        int p = 0;
        for (const int lines : paragraphs) {
            ++p;
            for (int r = 0; r < lines; ++r) {
                const bool last = r + 1 == lines;
                std::string text =
                    fmt::format("column {} paragraph {} line {} of its running text{}", col, p, r + 1, last ? "." : "");
                spans.push_back(span(text, col == 1 ? 56.8 : 314.6, y, 10, last ? 150.0 : 240.3));
                expected.push_back(std::move(text));
                y -= last ? gap : pitch;
            }
        }
        return y;
    };
    column(1, {5, 4, 3});
    const double below = column(2, {3, 6, 3});
    for (int r = 0; r < 3; ++r) {
        std::string text = fmt::format("a full-width paragraph under both columns, line {} of its text", r + 1);
        spans.push_back(span(text, 56.8, below - pitch * r, 10, 498.1));
        expected.push_back(std::move(text));
    }
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Double-spaced columns two lines deep under a single-spaced full-width
// paragraph: the columns' line step (23 points) is wider than the gutter
// and they have no paragraph gap of their own, so the horizontal cut
// between their two rows outweighed the vertical one and the rows were
// read across both columns. Both columns' upper lines run to their edge
// without a stop, a paragraph going on under them in each: the columns are
// read whole.
TEST(PlainSegmentation, DoubleSpacedColumnsTwoLinesDeepAreReadWhole) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 10, width));
        expected.push_back(std::move(text));
    };
    for (int r = 0; r < 6; ++r)
        add(fmt::format("A full-width paragraph over the columns runs on here, line {} of it{}", r + 1,
                        r == 5 ? "." : ""),
            56.8, 300.0 - 11.5 * r, r == 5 ? 300.0 : 498.1);
    const double top = 300.0 - 11.5 * 5 - 30.0;
    const double pitch = 23.1;
    add("Is face men this result old state toward kind. Social thing", 56.8, top, 240.3);
    add("course end this some new has come. Should method", 56.8, top - pitch, 240.3);
    add("country must large didn years after state. Being man always", 314.6, top, 240.3);
    add("left each told thus have used. Great if being must years", 314.6, top - pitch, 240.3);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// The last rows of a page: a full-width paragraph ending in a short line,
// a paragraph gap under it, a section in two columns only two rows deep,
// then two footnotes in smaller type under the first column; no gap wide
// enough for a horizontal cut. The two rows were read across both columns
// (a section needed three rows of running text on each side), and once
// parted from the paragraph, the footnotes between the columns.
TEST(PlainSegmentation, TwoRowColumnSectionOverFootnotes) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    add("Find two Family Head Sense Each way Night Here Another Heading", 56.8, 172.6, 14, 491.7);
    add("Some", 56.8, 156.5, 14, 32.6);
    add("Part among possible face put to one that. Behind to here like own when right are face want open side "
        "later. From hand",
        56.8, 138.1, 10.5, 497.2);
    add("began way part still but time which.", 56.8, 126.0, 10.5, 150.6);
    add("Being they because two the year measure. Found school", 56.8, 106.8, 10.5, 238.2);
    add("important asked long began as within thought figure", 56.8, 94.7, 10.5, 221.9);
    add("never you say can up per. Interest very business thus", 314.6, 106.8, 10.5, 222.8);
    add("were men old no form. Thus looked her be development", 314.6, 94.7, 10.5, 238.4);
    add("2Side case going war once best between life hand did those me.", 56.8, 76.3, 8.5, 216.5);
    add("3Come per members best they united days nothing.", 56.8, 66.6, 8.5, 174.5);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading over double-spaced columns set closer to them than their line
// step, under single-spaced text, and the first column running on past a
// paragraph gap below the second column's end: that gap was the only
// horizontal cut, and the first column's last paragraph was read after the
// second column. The page draws the first column whole, then the second.
TEST(PlainSegmentation, ColumnRunningOnPastAParagraphGapUnderAHeading) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    // Single-spaced lines over the section set the page's line pitch.
    for (int r = 0; r < 4; ++r)
        add(fmt::format("A single-spaced paragraph over the whole width of the page, line {} of it", r + 1), 56.8,
            760.0 - 11.5 * r, 10, 386.6);
    add("You Want Like Method Sense", 56.8, 674.2, 16, 260.6);
    const double step = 23.1;
    for (int r = 0; r < 14; ++r) {
        const bool upper = r < 9;
        const double y = upper ? 655.4 - step * r : 655.4 - step * 8 - 30.2 - step * (r - 9);
        const bool last = r == 8 || r == 13;
        add(fmt::format("first column line {} of its paragraph{}", r + 1, last ? " ends." : " goes on"), 56.8, y, 10,
            last ? 90.0 : 154.6);
    }
    // The second column parts its paragraphs higher up, so that its later
    // lines stand on baselines of their own, and ends above the first
    // column's second paragraph.
    for (int r = 0; r < 8; ++r) {
        const double y = r < 6 ? 655.4 - step * r : 655.4 - step * 5 - 30.2 - step * (r - 6);
        const bool last = r == 5 || r == 7;
        add(fmt::format("second column line {} runs{}", r + 1, last ? " out." : " on here"), 228.7, y, 10,
            last ? 80.0 : 154.6);
    }
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Two columns under a picture whose caption stands far to their left,
// beside the first column's last line: the widest gutter is the one left
// of the caption, refused for its side of one span, and the columns were
// read row by row. Without the caption the columns' own gutter is found;
// the caption is read first, as it stands left of them.
TEST(PlainSegmentation, LoneCaptionBesideTheColumnsFootLeavesTheirGutter) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double width) {
        spans.push_back(span(text, x, y, 9, width));
        expected.push_back(std::move(text));
    };
    add("Jonathan Tilbrook", 40.0, 51.0, 64.9);
    for (int col = 0; col < 2; ++col)
        for (int r = 0; r < 12; ++r)
            add(fmt::format("column {} line {} of the running text{}", col + 1, r + 1, r == 11 ? "." : " goes on"),
                col == 0 ? 213.9 : 396.1, 169.2 - 10.8 * r - (col == 0 && r == 11 ? 0.6 : 0.0),
                r == 11 ? 60.0 : 150.0 + (r % 3) * 5.0);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A section in two columns under a full-width paragraph, where the word
// processor carried only the section's last line into the second column:
// that line stands beside the first column's top line, and the first
// column runs on to the page's foot past a heading of its own. The widest
// horizontal gap (above that heading) broke the first column off, and the
// one line was read beside the column's top line. The page draws the
// first column whole, then the line, then the page number.
TEST(PlainSegmentation, SecondColumnOfOneCarriedOverLine) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    const double pitch = 12.25;
    for (int r = 0; r < 5; ++r)
        add(fmt::format("A full-width paragraph over the section, line {} of its text{}", r + 1,
                        r == 4 ? "." : " runs"),
            56.8, 543.3 - pitch * r, 10.5, r == 4 ? 143.0 : 495.0);
    double y = 474.9;
    for (int r = 0; r < 26; ++r) {
        const bool last = r == 11 || r == 25;
        add(fmt::format("first column line {} of the section{}", r + 1, last ? " ends." : " goes on here"), 56.8, y,
            10.5, last ? 120.0 : 230.0 + (r % 4) * 2.5);
        y -= r == 11 ? 19.4 : pitch;
    }
    y -= 26.5 - pitch;
    add("A Heading Inside the First Column", 56.8, y, 11.5, 200.0);
    y -= 18.0;
    for (int r = 0; r < 3; ++r) {
        add(fmt::format("first column line {} under its heading goes on", r + 1), 56.8, y, 10.5, 228.0);
        y -= pitch;
    }
    add("and the last line of the section ends.", 314.6, 474.9, 10.5, 203.4);
    add("Page 6", 289.9, y - 11.1, 10.5, 32.4);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// Three double-spaced columns two rows deep at a page's foot, under a
// heading and over a footnote: their line step is wider than the gutters.
// The first column's lower line, justified to the column's edge, holds
// only 20 letters, which was taken for a label's line, not running text,
// and the first two columns were read row by row.
TEST(PlainSegmentation, JustifiedColumnsTwoRowsDeepWithAShortWordedLine) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    // Single-spaced lines higher up set the page's line pitch.
    for (int r = 0; r < 6; ++r)
        add(fmt::format("A single-spaced paragraph over the whole width of the page, line {} of it", r + 1), 56.8,
            700.0 - 11.5 * r, 10, 481.8);
    add("People Because", 56.8, 139.0, 16, 122.6);
    add("Me your my get home war used", 56.8, 120.6, 10, 149.1);
    add("on. Open back long days by", 56.8, 97.6, 10, 148.9);
    add("there open area power. He us do", 223.1, 120.6, 10, 148.9);
    add("until good way present from", 223.1, 97.6, 10, 149.0);
    add("young. Off area be next right day", 389.4, 120.6, 10, 149.1);
    add("those while development an upon", 389.4, 97.6, 10, 149.2);
    add("1Came per put form sample less area sense were since have important into though light.", 56.8, 65.9, 8, 401.0);
    add("Page 3", 283.5, 44.4, 9, 28.6);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A section two single-spaced rows deep at a page's foot, under a heading
// and a full-width paragraph and over a footnote, its second column drawn
// word by word: the section line over it was found, but a section had to
// be three rows deep before the region was read by its sections, and the
// two rows were read across both columns.
TEST(PlainSegmentation, TwoRowSectionUnderAParagraphDrawnWordByWord) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    for (int r = 0; r < 6; ++r)
        add(fmt::format("A single-spaced paragraph over the whole width of the page, line {} of it", r + 1), 56.8,
            260.0 - 11.7 * r, 10, 481.0);
    add("2.2 Never Case", 56.8, 148.7, 13, 108.8);
    add("Home government certain asked these national state. Any has said our little young during put.", 56.8, 130.7,
        10, 481.0);
    add("You away state become like said case least. Saw used work part hand small the early done at.", 56.8, 119.0, 10,
        471.3);
    add("War do enough report need house us could", 56.8, 100.3, 10, 232.0);
    add("most more saw interest. Day several later", 56.8, 88.6, 10, 232.0);
    const auto words = [&](std::initializer_list<const char*> list, double y) {
        double x = 306.3;
        for (const char* w : list) {
            const double width = 5.1 * static_cast<double>(std::string_view(w).size());
            add(w, x, y, 10, width);
            x += width + 8.4;
        }
    };
    words({"figure", "possible", "yet", "great", "as", "it", "side"}, 100.3);
    words({"government.", "Up", "people", "same", "along", "it", "things"}, 88.6);
    add("1Right john most thought figure also service just government side interest.", 56.8, 66.0, 8, 300.0);
    add("Page 2", 283.5, 44.6, 9, 28.6);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// The top of a page holding the end of a two-column section carried over
// from the page before, three lines balanced two and one, over a full-width
// paragraph a paragraph gap below (no horizontal gap wide enough to cut).
// The right column's line has no second row beside it, so no gutter was
// seen and the first row was read across both columns.
TEST(PlainSegmentation, CarriedOverSectionOfThreeLinesAtTheTop) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    add("Although on", 272.4, 790.5, 9.5, 50.6);
    add("then to said many told like little set one. Give", 56.8, 767.3, 10.5, 231.8);
    add("upon this although has saw. Another man new", 56.8, 755.2, 10.5, 232.2);
    add("others this or said problem hand want upon.", 306.3, 767.3, 10.5, 204.1);
    const double pitch = 12.1;
    for (int r = 0; r < 4; ++r)
        add(fmt::format("A full-width paragraph under the section, line {} of its text{}", r + 1,
                        r == 3 ? "." : " runs on"),
            56.8, 736.0 - pitch * r, 10.5, r == 3 ? 333.0 : 480.6);
    add("3.1 And Being National United", 56.8, 672.5, 13, 169.2);
    for (int r = 0; r < 5; ++r)
        add(fmt::format("A second paragraph under the heading, line {} of its text{}", r + 1,
                        r == 4 ? "." : " runs on"),
            56.8, 654.2 - pitch * r, 10.5, r == 4 ? 250.0 : 480.8);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading over a double-spaced two-column section whose second column
// opens under a figure (a picture, no text): the four rows under the
// heading hold the first column only, so no gutter was seen under the
// heading, no horizontal gap is wide enough to cut, and below the caption
// the columns were read row by row.
TEST(PlainSegmentation, SecondColumnOpeningUnderAFigureBelowAHeading) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    add("Why Thought House Least From Were", 56.8, 697.2, 18, 382.3);
    add("Number Like can Night There Sample", 56.8, 663.8, 16, 340.4);
    const double pitch = 27.6;
    for (int r = 0; r < 14; ++r)
        add(fmt::format("left column line {} of the section{}", r + 1, r == 13 ? " ends." : " goes on"), 56.8,
            643.2 - pitch * r, 12, r == 13 ? 150.0 : 240.5);
    add("Figure 1: Interest Several Often Them Those are", 314.6, 542.7, 11, 216.1);
    add("Come", 314.6, 530.0, 11, 25.7);
    for (int r = 0; r < 10; ++r)
        add(fmt::format("right column line {} of the section{}", r + 1, r == 9 ? " ends." : " goes on"), 314.6,
            507.9 - pitch * r, 12, r == 9 ? 150.0 : 240.5);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading over two columns, the first holding a figure (a picture, no
// text) with its caption and two lines under it; the heading ends just short
// of the second column. Under the figure the rows hold the second column
// only, and its paragraph gap there was the widest horizontal gap, a shade
// wider than the one under the heading: the region was cut across it, and
// the caption and the lines under the figure were read inside the second
// column.
TEST(PlainSegmentation, FigureInTheFirstColumnBesideAParagraphGap) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    add("Behind From More Most did Power", 56.8, 771.2, 18, 274.6);
    add("1 Here Always Members From got Might", 56.8, 740.1, 14, 245.0);
    add("From group face great rather only his social his.", 56.8, 721.1, 11, 232.3);
    add("You set interest days looked development each", 56.8, 708.5, 11, 230.1);
    add("members between after service. Come time", 56.8, 695.8, 11, 215.7);
    add("come he though asked but order church done", 56.8, 683.2, 11, 225.0);
    add("could every again these here. Because at we", 56.8, 670.5, 11, 222.5);
    add("nothing work both might. Almost what enough", 56.8, 657.9, 11, 224.9);
    add("open power government some done. United", 56.8, 645.2, 11, 217.0);
    add("done along way we when. Us think by certain", 56.8, 632.6, 11, 223.1);
    add("service development however and something", 56.8, 619.9, 11, 223.7);
    add("but two once know as later about. Put work", 56.8, 607.3, 11, 212.7);
    add("service from still what certain method took still.", 56.8, 594.6, 11, 229.7);
    add("Years there order become best night.", 56.8, 582.0, 11, 180.5);
    add("Figure 1: Into day Only Find Been", 56.8, 454.0, 10, 149.3);
    add("Back president give without new very result", 56.8, 433.1, 11, 213.9);
    add("might form without large far government no", 56.8, 420.5, 11, 212.7);
    add("himself system. Ever is once one enough open", 306.3, 721.1, 11, 231.1);
    add("nothing same our turned will. House go ever", 306.3, 708.5, 11, 218.2);
    add("once behind use day day make called is", 306.3, 695.8, 11, 198.0);
    add("program go development. Since can saw small", 306.3, 683.2, 11, 231.0);
    add("are against. About mind business find country", 306.3, 670.5, 11, 224.9);
    add("small years before out. Here thing them she", 306.3, 657.9, 11, 216.4);
    add("just figure those took.", 306.3, 645.2, 11, 104.5);
    add("Know will set least felt again per left come.", 306.3, 625.5, 11, 210.2);
    add("National state development way man should", 306.3, 612.8, 11, 218.8);
    add("didn often just because white that point", 306.3, 600.2, 11, 193.2);
    add("although used. Enough into on program world", 306.3, 587.5, 11, 225.6);
    add("those two through every has room two high.", 306.3, 574.9, 11, 216.4);
    add("Social often all at least enough so me if.", 306.3, 562.2, 11, 197.4);
    add("Second kind too could could should several", 306.3, 549.6, 11, 214.5);
    add("need development rather place method far", 306.3, 536.9, 11, 210.3);
    add("three. Those an church family want should she", 306.3, 524.3, 11, 230.2);
    add("this we get also and say always also man.", 306.3, 511.6, 11, 204.7);
    add("Against measure school life you take upon told", 306.3, 491.9, 11, 230.4);
    add("since this group. Found get room toward", 306.3, 479.2, 11, 199.9);
    add("several most will has. Next kind three public", 306.3, 466.6, 11, 216.3);
    add("world done same while know things war white", 306.3, 453.9, 11, 225.5);
    add("of small place per. Set others others they along", 306.3, 441.3, 11, 232.3);
    add("because again. You no that such up series only", 306.3, 428.6, 11, 229.9);
    add("thing.", 306.3, 416.0, 11, 26.9);
    add("2 Was Might Program After", 56.8, 384.9, 14, 167.4);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// The top of a page holding the end of a two-column section carried over
// from the page before, three lines balanced two and one, under the running
// head and over a heading that opens a three-column section. The gap over
// the heading parts the three lines from everything under them, too few
// for the vertical cut and with no paragraph under them to show the
// section's shape, and the second column's line was read within the first
// column's top line.
TEST(PlainSegmentation, CarriedOverSectionOfThreeLinesOverAHeading) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    add("Sample got Others Sense", 245.7, 740.7, 9.5, 120.8);
    add("also. Came way fact even people this think", 56.8, 717.3, 10.5, 229.6);
    add("less. Several long were told the two high that", 56.8, 705.1, 10.5, 238.6);
    add("own great does under men said year.", 314.6, 717.3, 10.5, 195.7);
    add("Method up", 56.8, 678.1, 12.5, 58.6);
    add("General find for fact done", 56.8, 660.0, 10.5, 138.6);
    add("could nothing said per this", 56.8, 647.8, 10.5, 143.2);
    add("that behind could. Also great", 56.8, 635.5, 10.5, 152.1);
    add("off once knew see years.", 56.8, 623.3, 10.5, 133.9);
    add("Members all development", 56.8, 611.0, 10.5, 140.0);
    add("these night done come years", 56.8, 598.8, 10.5, 153.4);
    add("two every down made. Up", 56.8, 586.5, 10.5, 141.2);
    add("for end come program", 56.8, 574.3, 10.5, 121.2);
    add("another far what upon until", 56.8, 562.0, 10.5, 147.5);
    add("least. Four how school house", 56.8, 549.8, 10.5, 152.1);
    add("number put.", 56.8, 537.5, 10.5, 65.0);
    add("Business set measure could", 56.8, 518.2, 10.5, 149.8);
    add("look if area about world.", 56.8, 505.9, 10.5, 131.0);
    add("Between john on side give", 56.8, 493.7, 10.5, 142.0);
    add("most take several such.", 56.8, 481.4, 10.5, 128.3);
    add("Could large because those", 56.8, 469.2, 10.5, 142.9);
    add("look too year. Several once", 56.8, 456.9, 10.5, 146.0);
    add("for every last during country", 56.8, 444.7, 10.5, 153.6);
    add("church two per open far", 56.8, 432.4, 10.5, 129.4);
    add("value. Less every such may", 56.8, 420.2, 10.5, 148.7);
    add("however made end few area", 56.8, 407.9, 10.5, 153.4);
    add("social began turned me must", 56.8, 395.7, 10.5, 153.9);
    add("fact. People public see this", 56.8, 383.4, 10.5, 143.9);
    add("even off still is system", 56.8, 371.2, 10.5, 120.7);
    add("another against best.", 56.8, 358.9, 10.5, 115.8);
    add("Without as room asked his", 56.8, 346.7, 10.5, 142.5);
    add("thought an nothing least", 56.8, 334.4, 10.5, 133.1);
    add("one. Down see was public", 228.7, 660.0, 10.5, 139.7);
    add("group power took old for", 228.7, 647.8, 10.5, 133.1);
    add("some own along method or", 228.7, 635.5, 10.5, 147.2);
    add("look.", 228.7, 623.3, 10.5, 25.1);
    add("Always although always me", 228.7, 603.9, 10.5, 149.3);
    add("without face form good some", 228.7, 591.7, 10.5, 154.3);
    add("such under thing think. Said", 228.7, 579.4, 10.5, 151.3);
    add("last almost four that great", 228.7, 567.2, 10.5, 141.2);
    add("right men value series any", 228.7, 554.9, 10.5, 143.6);
    add("why make on under light.", 228.7, 542.7, 10.5, 137.4);
    add("Away house well open", 228.7, 530.4, 10.5, 120.0);
    add("around us united or sense he", 228.7, 518.2, 10.5, 153.5);
    add("value. Into war enough little", 228.7, 505.9, 10.5, 151.2);
    add("first one business its is form", 228.7, 493.7, 10.5, 151.1);
    add("your over children.", 228.7, 481.4, 10.5, 99.1);
    add("Himself those city since", 228.7, 462.1, 10.5, 128.2);
    add("always old came know", 228.7, 449.8, 10.5, 121.9);
    add("although also about result.", 228.7, 437.6, 10.5, 144.3);
    add("Some case sample she white", 228.7, 425.3, 10.5, 152.6);
    add("must. Upon any he of has", 228.7, 413.1, 10.5, 138.2);
    add("himself part she their least", 228.7, 400.8, 10.5, 144.9);
    add("his use open then one own.", 228.7, 388.6, 10.5, 148.2);
    add("Power some early turned", 228.7, 376.3, 10.5, 134.7);
    add("that some been although", 228.7, 364.1, 10.5, 135.9);
    add("her. Before turned power", 228.7, 351.8, 10.5, 134.5);
    add("back will during give thought", 228.7, 339.6, 10.5, 153.0);
    add("asked seemed those", 400.5, 660.0, 10.5, 111.6);
    add("between second after.", 400.5, 647.8, 10.5, 119.9);
    add("National more course among", 400.5, 635.5, 10.5, 152.4);
    add("then his. Still know measure", 400.5, 623.3, 10.5, 151.9);
    add("let me seemed years", 400.5, 611.0, 10.5, 114.0);
    add("because head war called", 400.5, 598.8, 10.5, 133.8);
    add("open go. Many several see", 400.5, 586.5, 10.5, 144.0);
    add("before rather often small we", 400.5, 574.3, 10.5, 152.8);
    add("might better went. She out", 400.5, 562.0, 10.5, 145.4);
    add("called made them among", 400.5, 549.8, 10.5, 138.0);
    add("high four during must years", 400.5, 537.5, 10.5, 149.8);
    add("national at.", 400.5, 525.3, 10.5, 59.7);
    add("Better asked among on use", 400.5, 505.9, 10.5, 148.1);
    add("did only old nothing. They", 400.5, 493.7, 10.5, 140.2);
    add("ever without his too by", 400.5, 481.4, 10.5, 124.4);
    add("house only open went head", 400.5, 469.2, 10.5, 148.7);
    add("their. Like turned as which", 400.5, 456.9, 10.5, 141.5);
    add("thought saw going", 400.5, 444.7, 10.5, 101.1);
    add("government we head as his", 400.5, 432.4, 10.5, 148.8);
    add("another. Will see all head", 400.5, 420.2, 10.5, 135.8);
    add("turned figure family looked", 400.5, 407.9, 10.5, 145.4);
    add("also began the man was", 400.5, 395.7, 10.5, 131.8);
    add("when. Should part after such", 400.5, 383.4, 10.5, 151.8);
    add("school next however thus", 400.5, 371.2, 10.5, 138.2);
    add("that public next public", 400.5, 358.9, 10.5, 121.0);
    add("looked night.", 400.5, 346.7, 10.5, 68.2);
    add("It again set men president any last what two. Report some rather set small family she two", 56.8, 315.1, 10.5,
        477.8);
    add("these came very four go are them development. Sample might value last put turned children", 56.8, 302.8, 10.5,
        494.0);
    add("need life how because most.", 56.8, 290.6, 10.5, 150.6);
    add("Put church man will is these we sense thus with model by have social church. Get program do", 56.8, 271.2,
        10.5, 498.0);
    add("never will been out. Good second thing because take model per say let felt. If ever put the", 56.8, 259.0,
        10.5, 479.9);
    add("how part. Every one only found john an upon behind interest. People kind found see enough", 56.8, 246.7, 10.5,
        488.4);
    add("can open.", 56.8, 234.5, 10.5, 51.7);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading over the last three rows of a page's foot, a section set in two
// justified columns 9 points apart that goes on over the page: too few
// lines for the narrow gutter's four a side, so the rows were read across
// both columns.
TEST(PlainSegmentation, ThreeJustifiedRowsBesideANarrowGutterUnderAHeading) {
    std::vector<TextSpan> spans;
    std::vector<std::string> expected;
    const auto add = [&](std::string text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
        expected.push_back(std::move(text));
    };
    add("National Only in at new", 56.8, 719.3, 20.0, 264.1);
    add("1 These Toward", 56.8, 687.3, 14.0, 122.1);
    add("Others part water social those asked", 56.8, 668.2, 11.0, 208.8);
    add("school rather good himself. Same national", 56.8, 655.4, 11.0, 239.0);
    add("along are no thought given. Problem an", 56.8, 642.6, 11.0, 225.1);
    add("more once with all over use many each", 56.8, 629.8, 11.0, 221.4);
    add("why too even them could. Become john by", 56.8, 617.0, 11.0, 238.5);
    add("put around is see his along area part yet", 56.8, 604.2, 11.0, 229.6);
    add("your fact them against. Last her members", 56.8, 591.4, 11.0, 237.9);
    add("man made there little his now hand. Didn", 56.8, 578.6, 11.0, 235.1);
    add("good become system city per room night", 56.8, 565.8, 11.0, 230.9);
    add("himself become kind measure upon its", 56.8, 553.0, 11.0, 218.4);
    add("report this. Felt asked first we called form", 56.8, 540.2, 11.0, 239.2);
    add("into kind nothing report people say on", 56.8, 527.4, 11.0, 217.5);
    add("years she.", 56.8, 514.6, 11.0, 56.3);
    add("Always might see general you asked better", 56.8, 494.7, 11.0, 240.1);
    add("looked since told thing toward have.", 56.8, 481.9, 11.0, 206.6);
    add("Among take though members she two", 56.8, 469.1, 11.0, 214.9);
    add("made went has look. National problem", 56.8, 456.3, 11.0, 219.3);
    add("said more figure upon which does always", 56.8, 443.5, 11.0, 233.8);
    add("certain per. Value social put area the", 56.8, 430.7, 11.0, 208.9);
    add("enough what to it felt along service.", 56.8, 417.9, 11.0, 204.8);
    add("Seemed very until man general so same", 314.6, 668.2, 11.0, 226.6);
    add("good think children least house in or end.", 314.6, 655.4, 11.0, 236.1);
    add("White rather just find until but seemed", 314.6, 642.6, 11.0, 220.9);
    add("have after. Head in has just took while", 314.6, 629.8, 11.0, 217.7);
    add("days several after look school up. Each", 314.6, 617.0, 11.0, 221.2);
    add("result turned given ever high though such.", 314.6, 604.2, 11.0, 238.9);
    add("You however big know nothing will", 314.6, 591.4, 11.0, 198.6);
    add("program then church.", 314.6, 578.6, 11.0, 122.4);
    add("After called best service up side if now we", 314.6, 558.7, 11.0, 239.4);
    add("away they next value days. Big an looked", 314.6, 545.9, 11.0, 233.0);
    add("said far us model power and from. She you", 314.6, 533.1, 11.0, 239.7);
    add("certain second time all her city this second", 314.6, 520.3, 11.0, 240.1);
    add("so both early light he. Without face", 314.6, 507.5, 11.0, 200.0);
    add("seemed your large later were my didn.", 314.6, 494.7, 11.0, 219.8);
    add("Water against once look saw never second", 314.6, 481.9, 11.0, 240.2);
    add("less room form right. Because himself me", 314.6, 469.1, 11.0, 235.9);
    add("three our last service one is. Turned", 314.6, 456.3, 11.0, 206.1);
    add("enough did still large nothing go done fact", 314.6, 443.5, 11.0, 237.7);
    add("back want family.", 314.6, 430.7, 11.0, 97.1);
    add("Course Place Through Them Under", 56.8, 391.3, 12.0, 237.1);
    add("Water get next again during going. Up", 56.8, 372.6, 11.0, 218.3);
    add("come let what see at so these being", 56.8, 359.8, 11.0, 202.7);
    add("present time two did toward. Within next", 56.8, 347.0, 11.0, 233.3);
    add("night kind or not family house home series", 56.8, 334.2, 11.0, 238.6);
    add("such white face. Other at people began", 56.8, 321.4, 11.0, 222.6);
    add("among will told thought back ever felt", 56.8, 308.6, 11.0, 216.8);
    add("group she series. National being say again", 56.8, 295.8, 11.0, 237.8);
    add("children certain thought.", 56.8, 283.0, 11.0, 139.7);
    add("Only though family been what far came by.", 56.8, 263.1, 11.0, 239.1);
    add("Thing made out going hand against still", 56.8, 250.3, 11.0, 225.4);
    add("felt not part. Away become he john four", 56.8, 237.5, 11.0, 224.8);
    add("would through one after each kind should.", 56.8, 224.7, 11.0, 237.1);
    add("The told just their your room with fact do", 56.8, 211.9, 11.0, 234.5);
    add("fact order for no called war within.", 56.8, 199.1, 11.0, 198.9);
    add("Problem although one members and with", 56.8, 186.3, 11.0, 234.0);
    add("room more looked form seemed has but", 56.8, 173.5, 11.0, 225.9);
    add("little but.", 56.8, 160.7, 11.0, 51.3);
    add("Let public on fact before in one. World", 314.6, 372.6, 11.0, 218.5);
    add("power public an out many united down.", 314.6, 359.8, 11.0, 224.8);
    add("Thus large place good among even much", 314.6, 347.0, 11.0, 232.1);
    add("found them go result small own. National", 314.6, 334.2, 11.0, 234.8);
    add("point too less general country kind sense", 314.6, 321.4, 11.0, 232.8);
    add("set under. Left through where over just", 314.6, 308.6, 11.0, 222.8);
    add("right head found take. Told good of knew", 314.6, 295.8, 11.0, 233.1);
    add("her series way room were any. Small", 314.6, 283.0, 11.0, 208.5);
    add("against an measure just course being", 314.6, 270.2, 11.0, 212.1);
    add("thing. Others to think war found other", 314.6, 257.4, 11.0, 217.6);
    add("what country state when thought.", 314.6, 244.6, 11.0, 189.0);
    add("Sample may less there result place we", 314.6, 224.7, 11.0, 218.3);
    add("young thing she order even too little. Put", 314.6, 211.9, 11.0, 233.1);
    add("last enough second among as service", 314.6, 199.1, 11.0, 211.1);
    add("young method come need are. Family by", 314.6, 186.3, 11.0, 229.5);
    add("his end been also our head the put over. It", 314.6, 173.5, 11.0, 239.4);
    add("never new new days take well an its years", 314.6, 160.7, 11.0, 238.8);
    add("along some.", 314.6, 147.9, 11.0, 66.9);
    add("Saw he Along", 56.8, 116.5, 14.0, 105.4);
    add("Hand far that many been school family", 56.8, 97.4, 11.0, 244.6);
    add("could come of felt got. State problem they", 56.8, 84.6, 11.0, 244.7);
    add("this things she could around with see. Got", 56.8, 71.8, 11.0, 244.8);
    add("again own old man two was almost several", 310.4, 97.4, 11.0, 244.8);
    add("have on room knew. Out our way under", 310.4, 84.6, 11.0, 244.6);
    add("social took one yet group take think the", 310.4, 71.8, 11.0, 244.6);
    add("1", 303.0, 44.8, 10.0, 6.4);
    EXPECT_EQ(span_texts_in_reading_order(spans), expected);
}

// A heading over a two-column section whose first column ends in a ruled
// table with its caption under it, the caption below the second column's
// last line (layouts-162 p. 2, the page's spans in the order it draws them:
// each section's first column, its table and caption, then its second
// column). The gap over the caption was the region's widest, a shade wider
// than the one under the heading, and the column's foot over it is the
// table's last row, no running text, so the drawing order, which runs the
// column on past the gap, was not heeded: the caption came after the
// second column.
TEST(PlainSegmentation, CaptionUnderATableAtTheFootOfTheFirstColumn) {
    std::vector<TextSpan> spans;
    const auto add = [&](const char* text, double x, double y, double size, double width) {
        spans.push_back(span(text, x, y, size, width));
    };
    add("Will Began", 275.1, 790.0, 10.0, 45.4);
    add("Interest few very on john time also back become it", 56.8, 766.2, 11.0, 231.7);
    add("certain. Fact three but same made with since made", 56.8, 753.6, 11.0, 232.1);
    add("sense point however give. Children our something", 56.8, 740.9, 11.0, 232.0);
    add("felt now toward ever be order state night be least.", 56.8, 728.3, 11.0, 231.9);
    add("Value life white or here behind important open told", 56.8, 715.6, 11.0, 232.0);
    add("there thing by others kind model toward. Put others", 306.3, 766.2, 11.0, 232.0);
    add("should man better against did without place thing", 306.3, 753.6, 11.0, 232.0);
    add("will any went. Do find united may go before head", 306.3, 740.9, 11.0, 232.0);
    add("2", 56.8, 682.7, 16.0, 8.0);
    add("Three Into Told Took", 68.5, 682.7, 16.0, 145.0);
    add("group done between much per sample way.", 306.3, 728.3, 11.0, 189.9);
    add("Upon found for number group most. First social", 56.8, 663.3, 11.0, 232.2);
    add("look well began your since things the upon great.", 56.8, 650.7, 11.0, 231.9);
    add("Must around own at things no united very head thus", 56.8, 638.0, 11.0, 232.2);
    add("own. Look just be thus still development need", 56.8, 625.4, 11.0, 232.0);
    add("number world felt house method method little. Point", 56.8, 612.7, 11.0, 232.1);
    add("others off better been well home per rather people", 56.8, 600.1, 11.0, 231.8);
    add("put without white room an out. Left war large area", 56.8, 587.4, 11.0, 231.7);
    add("service open now is from big it called when look", 56.8, 574.8, 11.0, 231.9);
    add("side. As interest first time world which until been", 56.8, 562.1, 11.0, 232.0);
    add("other like long was president made were many.", 56.8, 549.5, 11.0, 206.8);
    add("Want development power there year general must ", 61.6, 519.3, 11.0, 220.9);
    add("she his off. Against great thus area your light or ", 61.6, 506.7, 11.0, 211.9);
    add("great early say was measure knew went were. ", 61.6, 494.0, 11.0, 203.4);
    add("Church hand only young last you value members ", 61.6, 481.4, 11.0, 218.5);
    add("group think may behind. Long up did room ", 61.6, 468.7, 11.0, 193.2);
    add("around little can high better always but fact got. ", 61.6, 456.1, 11.0, 212.9);
    add("These one up power although thing several house ", 61.6, 443.4, 11.0, 220.3);
    add("come other government to house year since.", 61.6, 430.8, 11.0, 193.7);
    add("Ever united light get night war. General saw when", 56.8, 407.7, 11.0, 232.1);
    add("state members looked system. Their against", 56.8, 395.1, 11.0, 232.0);
    add("development well does little power form. Own why", 56.8, 382.4, 11.0, 231.9);
    add("set least made must their find little need. Himself", 56.8, 369.8, 11.0, 231.9);
    add("that even few war then up always here better such", 56.8, 357.1, 11.0, 231.8);
    add("next never now them those. Young down between", 56.8, 344.5, 11.0, 232.0);
    add("but by not both report president certain very where", 56.8, 331.8, 11.0, 232.0);
    add("year. It her and would these face every. These room", 56.8, 319.2, 11.0, 232.1);
    add("some to look something just an know next night", 306.3, 663.3, 11.0, 232.0);
    add("these took such once. Or night both report children", 306.3, 650.7, 11.0, 231.9);
    add("rather country case do each told. Under going how", 306.3, 638.0, 11.0, 231.9);
    add("at government until down.", 306.3, 625.4, 11.0, 116.0);
    add("More another one report let said do program felt", 306.3, 605.6, 11.0, 231.9);
    add("interest his war know not general. Never see days", 306.3, 593.0, 11.0, 232.0);
    add("did an would just family work war system thus", 306.3, 580.3, 11.0, 231.8);
    add("place. Then people area knew around up for told", 306.3, 567.7, 11.0, 231.8);
    add("certain must even. Over away although light took", 306.3, 555.0, 11.0, 231.8);
    add("use big head very much more if be the where. Some", 306.3, 542.4, 11.0, 231.9);
    add("does certain light old you done himself next family", 306.3, 529.7, 11.0, 232.1);
    add("small. Through look looked day own the were small", 306.3, 517.1, 11.0, 232.2);
    add("around told behind long also. His want then through", 306.3, 504.4, 11.0, 232.0);
    add("no do. That others began she man might general", 306.3, 491.8, 11.0, 231.9);
    add("asked thing go its make didn went with. About are", 306.3, 479.1, 11.0, 232.1);
    add("this light off own several until get turned from", 306.3, 466.5, 11.0, 231.9);
    add("course.", 306.3, 453.8, 11.0, 31.4);
    add("Certain room program think war set does within", 306.3, 434.1, 11.0, 232.1);
    add("high my last. Between face said they next united", 306.3, 421.4, 11.0, 232.0);
    add("would did would do few no toward state. You his in", 306.3, 408.8, 11.0, 231.9);
    add("often going could become water john few come", 306.3, 396.1, 11.0, 231.9);
    add("upon her. Give just others might most power before", 306.3, 383.5, 11.0, 231.9);
    add("state other figure report knew felt away. Now", 306.3, 370.8, 11.0, 231.9);
    add("become nothing of still country same you world", 306.3, 358.2, 11.0, 232.2);
    add("ever rather. Like world others to become part need.", 306.3, 345.5, 11.0, 232.1);
    add("Other away they home three them than where still", 306.3, 332.9, 11.0, 231.9);
    add("3 Within Open Face Between Rather", 56.8, 286.2, 16.0, 250.3);
    add("behind business day didn or before power.", 306.3, 320.2, 11.0, 185.9);
    add("There he nothing case called right toward interest ", 56.8, 266.9, 11.0, 220.2);
    add("good group such. Toward by how in president first. ", 56.8, 254.2, 11.0, 227.6);
    add("State began are up few why men problem and put ", 56.8, 241.6, 11.0, 220.9);
    add("might know. By she ever did become large these for ", 56.8, 228.9, 11.0, 231.3);
    add("get thing.", 56.8, 216.3, 11.0, 41.5);
    add("Point Given are", 78.1, 193.8, 11.0, 73.6);
    add("Out Number for", 192.8, 193.8, 11.0, 76.7);
    add("However Figure Himself", 59.1, 176.1, 11.0, 109.8);
    add("42,949", 256.8, 176.1, 11.0, 30.2);
    add("May set do", 59.1, 158.5, 11.0, 48.9);
    add("83,908", 256.8, 158.5, 11.0, 30.2);
    add("Better Must", 59.1, 140.8, 11.0, 52.2);
    add("26,479", 256.8, 140.8, 11.0, 30.2);
    add("Table 1: City on Thought Over far of", 56.8, 120.7, 10.0, 147.0);
    add("Within model must four there mind came how. Early", 306.3, 266.9, 11.0, 231.7);
    add("will white group set possible long for around per ", 306.3, 254.2, 11.0, 217.0);
    add("good. Look once form out might possible made ", 306.3, 241.6, 11.0, 211.6);
    add("should me well was ever given know she. Here into ", 306.3, 228.9, 11.0, 229.8);
    add("such result series years there there days house. Last ", 306.3, 216.3, 11.0, 228.8);
    add("two once possible long toward here model state. ", 306.3, 203.6, 11.0, 214.5);
    add("Better new side power ever others on against before ", 306.3, 191.0, 11.0, 230.9);
    add("best do often even. Become of made must two one ", 306.3, 178.3, 11.0, 224.9);
    add("other up four she power. Social form program can in", 306.3, 165.7, 11.0, 230.7);
    add("were open his still early if make. End great need its ", 306.3, 153.0, 11.0, 228.2);
    add("well my order certain.", 306.3, 140.4, 11.0, 97.0);
    add("Page 2", 284.3, 44.7, 10.0, 27.0);
    const auto got = span_texts_in_reading_order(spans);
    const auto at = [&](std::string_view prefix) {
        return std::find_if(got.begin(), got.end(), [&](const std::string& t) { return t.starts_with(prefix); }) -
               got.begin();
    };
    const auto caption = at("Table 1: City on Thought");
    ASSERT_LT(caption, static_cast<std::ptrdiff_t>(got.size()));
    // Right after the table's last row, before the second column.
    EXPECT_EQ(caption, at("26,479") + 1);
    EXPECT_LT(caption, at("Within model must four"));
    EXPECT_LT(at("get thing."), at("Point Given are"));
}

// Three paragraphs far apart, each line drawn as two runs: however the
// page orders its drawing (top down, bottom up, the paragraphs' lines
// interleaved), the cuts across part the same spans into the same blocks,
// none lost or doubled.
TEST(PlainSegmentation, CutsAcrossTakeTheSameSpansInAnyDrawingOrder) {
    std::vector<TextSpan> top_down;
    for (int p = 0; p < 3; ++p)
        for (int l = 0; l < 3; ++l) {
            const double y = 700 - 60.0 * p - 12.0 * l;
            top_down.push_back(span(fmt::format("Paragraph {} line {} begins", p, l), 50, y, 10, 130));
            top_down.push_back(span(fmt::format(" and ends {}{}", p, l), 180, y, 10, 60));
        }
    const auto expected = texts(group_spans_into_blocks(top_down, {}));
    ASSERT_GE(expected.size(), 3u);
    EXPECT_TRUE(expected.front().starts_with("Paragraph 0 line 0 begins"));
    EXPECT_NE(expected.back().find("and ends 22"), std::string::npos);
    std::vector<TextSpan> bottom_up(top_down.rbegin(), top_down.rend());
    std::vector<TextSpan> interleaved;
    for (int k = 0; k < 6; ++k)
        for (int p = 2; p >= 0; --p) interleaved.push_back(top_down[static_cast<std::size_t>(6 * p + k)]);
    for (const auto* order : {&bottom_up, &interleaved})
        EXPECT_EQ(texts(group_spans_into_blocks(*order, {})), expected);
}

TEST(PlainSegmentation, EmptyPage) { EXPECT_TRUE(group_spans_into_blocks({}, {}).empty()); }

// The page turned a quarter turn: text runs up the page.
TextSpan turned_up(const TextSpan& s) {
    TextSpan t = s;
    t.x = -s.y;
    t.y = s.x;
    t.transform = Matrix{0, s.font_size, -s.font_size, 0, t.x, t.y};
    t.char_bounds.clear();
    for (const auto& b : s.char_bounds) t.char_bounds.push_back({-b[3], b[0], -b[1], b[2]});
    return t;
}

TEST(PlainSegmentation, TurnedPageReadsLikeTheUprightOne) {
    std::vector<TextSpan> turned;
    for (const auto& s : two_column_page(true)) turned.push_back(turned_up(s));
    const HorizontalRule rules[] = {{-800, 0, 300}};  // vertical in the turned frame: ignored
    const auto blocks = group_spans_into_blocks(turned, rules);
    EXPECT_EQ(texts(blocks), column_order(true));
    // The blocks come back in the page's own coordinates.
    ASSERT_FALSE(blocks.empty());
    EXPECT_NEAR(blocks[0].spans[0].x, -740.0, 1e-9);
    EXPECT_NEAR(blocks[0].spans[0].y, 50.0, 1e-9);
    ASSERT_TRUE(blocks[0].spans[0].transform.has_value());
    EXPECT_NEAR((*blocks[0].spans[0].transform)[1], 14.0, 1e-9);
}

// The page turned upside down: text runs right to left from the far corner.
TextSpan upside_down(const TextSpan& s) {
    TextSpan t = s;
    t.x = -s.x;
    t.y = -s.y;
    t.transform = Matrix{-s.font_size, 0, 0, -s.font_size, t.x, t.y};
    t.char_bounds.clear();
    for (const auto& b : s.char_bounds) t.char_bounds.push_back({-b[2], -b[3], -b[0], -b[1]});
    return t;
}

TEST(PlainSegmentation, UpsideDownPageUsesItsRulesMirrored) {
    // Four rows of two wordy cells: read column by column, unless rules
    // between the rows make it a ruled table read row by row.
    const char* cells[4][2] = {{"first left cell text", "first right cell text"},
                               {"second left cell text", "second right cell text"},
                               {"third left cell text", "third right cell text"},
                               {"fourth left cell text", "fourth right cell text"}};
    std::vector<TextSpan> spans;
    for (int r = 0; r < 4; ++r) {
        spans.push_back(upside_down(span(cells[r][0], 50, 700 - 14.0 * r, 10, 100)));
        spans.push_back(upside_down(span(cells[r][1], 250, 700 - 14.0 * r, 10, 105)));
    }
    std::vector<HorizontalRule> rules;
    for (int r = 0; r < 3; ++r) rules.push_back({-400, -40, -(693 - 14.0 * r)});
    const auto by_rows = texts(group_spans_into_blocks(spans, rules));
    const auto by_columns = texts(group_spans_into_blocks(spans, {}));
    EXPECT_EQ(by_rows, (std::vector<std::string>{
                           std::string(cells[0][0]) + cells[0][1], std::string(cells[1][0]) + cells[1][1],
                           std::string(cells[2][0]) + cells[2][1], std::string(cells[3][0]) + cells[3][1]}));
    ASSERT_EQ(by_columns.size(), 8u);
    EXPECT_EQ(by_columns[1], cells[1][0]);
}

TEST(PlainSegmentation, RotatedRunMergesIntoOneSpan) {
    auto spans = two_column_page(false);
    // A sideways label in the left margin drawn as two words 1.5 sizes apart
    // (the first word ends at 628 by its last box).
    for (const auto& [word, y] : {std::pair{"Draft", 600.0}, std::pair{"copy", 643.0}}) {
        auto s = span(word, 20, y, 10);
        s.transform = Matrix{0, 10, -10, 0, 20, y};
        s.char_bounds.clear();
        for (int k = 0; word[k] != '\0'; ++k) s.char_bounds.push_back({12, y + 5.0 * k, 20, y + 5.0 * (k + 1)});
        spans.push_back(s);
    }
    const auto blocks = group_spans_into_blocks(spans, {});
    int found = 0;
    for (const auto& b : blocks)
        for (const auto& s : b.spans)
            if (s.text.find("Draft") != std::string::npos) {
                ++found;
                EXPECT_EQ(s.text, "Draft copy");
            }
    EXPECT_EQ(found, 1);
}

TEST(PlainSegmentation, HyphenWrappedParagraphStaysInOrder) {
    const char* lines[] = {"A paragraph whose words are broken at the infor-", "mation boundary and then continues",
                           "on a third line that closes it."};
    std::vector<TextSpan> spans;
    for (int i = 0; i < 3; ++i) spans.push_back(span(lines[i], 50, 700 - 12.0 * i, 10, 240));
    const auto blocks = group_spans_into_blocks(spans, {});
    const std::vector<std::string> expected(std::begin(lines), std::end(lines));
    ASSERT_EQ(texts(blocks), expected);
    EXPECT_TRUE(is_hyphen_wrap_candidate(blocks[0].text(), blocks[1].text()));
    EXPECT_FALSE(is_hyphen_wrap_candidate(blocks[1].text(), blocks[2].text()));
}

// A footnote mark raised half an em or more over a 12-point line (further
// than a band reaches) stays in its line, after its word or before a note's
// text; a small label apart from the words, or raised further, is a line of
// its own.
TEST(PlainSegmentation, RaisedMarksStayInTheirLine) {
    struct Case {
        std::vector<TextSpan> spans;
        std::vector<std::string> lines;
    };
    const auto page = [](std::vector<TextSpan> marks) {
        std::vector<TextSpan> spans = {span("The first line of the paragraph", 50, 700, 12, 180),
                                       span("ends with a marked word", 50, 686, 12, 140),
                                       span("and the paragraph closes.", 50, 672, 12, 150)};
        spans.insert(spans.end(), marks.begin(), marks.end());
        return spans;
    };
    const Case cases[] = {
        {page({span("1", 190.2, 692, 8, 4)}),
         {"The first line of the paragraph", "ends with a marked word1", "and the paragraph closes."}},
        {page({span("12", 190.2, 693, 7, 7)}),
         {"The first line of the paragraph", "ends with a marked word12", "and the paragraph closes."}},
        {page({span("3", 45.6, 692, 7, 4)}),
         {"The first line of the paragraph", "3ends with a marked word", "and the paragraph closes."}},
        {page({span("4", 205, 692, 8, 4)}),
         {"The first line of the paragraph", "4", "ends with a marked word", "and the paragraph closes."}},
        {page({span("5", 190.2, 694, 8, 4)}),
         {"The first line of the paragraph", "5", "ends with a marked word", "and the paragraph closes."}},
        // A letter set over the last one of a word touching it.
        {{span("The first line of the paragraph", 50, 700, 12, 180), span("ends with a marked wor", 50, 686, 12, 134),
          span("d", 184, 686, 12, 6), span("o", 185, 692, 8, 4)},
         {"The first line of the paragraph", "o", "ends with a marked word"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& b : group_spans_into_blocks(c.spans, {})) {
            const std::string text = b.text();
            std::size_t start = 0;
            for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
                got.push_back(text.substr(start, nl - start));
            got.push_back(text.substr(start));
        }
        EXPECT_EQ(got, c.lines);
    }
}

TEST(PlainSegmentation, BulletedListKeepsItemsInOrder) {
    // Bullets in a column of their own are a list: rows, not a column region.
    std::vector<TextSpan> spans;
    const char* items[] = {"first item of the list", "second item of the list", "third item of the list",
                           "fourth item of the list"};
    for (int i = 0; i < 4; ++i) {
        const double y = 700 - 12.0 * i;
        spans.push_back(span("\u2022", 50, y, 10, 5));
        spans.push_back(span(items[i], 80, y, 10, 110));
    }
    const auto blocks = group_spans_into_blocks(spans, {});
    ASSERT_EQ(blocks.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texts(blocks)[i], std::string("\u2022") + items[i]);
}

std::size_t span_count(const std::vector<TextBlock>& blocks) {
    std::size_t n = 0;
    for (const auto& b : blocks) n += b.spans.size();
    return n;
}

TEST(PlainSegmentation, LargeAndOddPagesKeepEverySpan) {
    // One very long line, many short lines, and spans with NaN and infinite
    // coordinates or widths: every span comes back and nothing loops.
    std::vector<TextSpan> line;
    for (int i = 0; i < 3000; ++i) line.push_back(span(i % 2 == 0 ? "ab" : "7", 12.0 * i, 700, 10));
    EXPECT_EQ(span_count(group_spans_into_blocks(line, {})), line.size());
    std::vector<TextSpan> lines;
    for (int i = 0; i < 3000; ++i)
        lines.push_back(span("a line of text " + std::to_string(i), 50.0 + (i % 7) * 40, 700.0 - 9.0 * i, 10));
    EXPECT_EQ(span_count(group_spans_into_blocks(lines, {})), lines.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<TextSpan> odd = two_column_page(true);
    const double xs[] = {nan, inf, -inf, 100.0, 0.0};
    const double ys[] = {700.0, nan, inf, -inf, 650.0};
    for (const double x : xs)
        for (const double y : ys) {
            auto s = span("odd span text", x, y, 10);
            odd.push_back(s);
            s.width = nan;
            s.font_size = nan;
            s.height = inf;
            odd.push_back(s);
        }
    const HorizontalRule rules[] = {{nan, inf, 690}, {0, 600, nan}};
    EXPECT_EQ(span_count(group_spans_into_blocks(odd, rules)), odd.size());
}

TEST(VerticalCut, RefusesSmallOrFlatRegions) {
    std::vector<TextSpan> three{span("aaaaaaaaaa", 0, 100), span("bbbbbbbbbb", 300, 100), span("cccccccccc", 0, 80)};
    EXPECT_FALSE(try_vertical_cut(three, {}, 10).has_value());
    std::vector<TextSpan> flat;
    for (int i = 0; i < 4; ++i) flat.push_back(span("x", 10, 100.0 - 12 * i, 10, 0));
    for (auto& s : flat) s.text.clear();
    EXPECT_FALSE(try_vertical_cut(flat, {}, 10).has_value());
}

TEST(VerticalCut, GutterNarrowerThanTenPointsIsNoGutter) {
    std::vector<TextSpan> spans;
    for (int i = 0; i < 4; ++i) {
        const double y = 700 - 12.0 * i;
        spans.push_back(span("left column words here", 50, y, 10, 110));
        spans.push_back(span("right column words here", 169, y, 10, 115));
    }
    EXPECT_FALSE(try_vertical_cut(spans, {}, 10).has_value());
    for (auto& s : spans)
        if (s.x > 100) s.x += 20;
    const auto cut = try_vertical_cut(spans, {}, 10);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(cut->gap, 29.0);
}

TEST(VerticalCut, LeadingNumberSplitsOffWhenTheWordAligns) {
    auto spans = two_column_page(false);
    // Section numbers stick out left of the right column.
    auto numbered = span("12 Introduction", 285, 640, 10, 90);
    // Boxes: two digits at 285..295, the word from 300.
    numbered.char_bounds.clear();
    numbered.char_bounds.push_back({285, 638, 290, 648});
    numbered.char_bounds.push_back({290, 638, 295, 648});
    numbered.char_bounds.push_back({295, 638, 300, 648});
    for (int k = 0; k < 12; ++k) numbered.char_bounds.push_back({300.0 + 5 * k, 638, 305.0 + 5 * k, 648});
    numbered.width = 75;
    spans.push_back(span("and a left line for that height", 50, 640, 10, 200));
    spans.push_back(numbered);
    const auto cut = try_vertical_cut(spans, {}, 10);
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->pieces.size(), 2u);
    bool number = false, word = false;
    for (const auto& s : cut->pieces[1]) {
        if (s.text == "12") number = true;
        if (s.text == "Introduction") {
            word = true;
            EXPECT_DOUBLE_EQ(s.x, 300.0);
        }
    }
    EXPECT_TRUE(number);
    EXPECT_TRUE(word);
}

TEST(VerticalCut, LineNumbersInTheGutterComeBackLast) {
    auto spans = two_column_page(false);
    const char* numbers[] = {"5", "10", "15", "20", "25", "30"};
    for (int i = 0; i < 6; ++i) spans.push_back(span(numbers[i], 270, 700 - 12.0 * i, 8, 8));
    const auto cut = try_vertical_cut(spans, {}, 10);
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->pieces.size(), 3u);
    EXPECT_EQ(cut->pieces[2].size(), 6u);
    EXPECT_EQ(cut->pieces[2][0].text, "5");
    EXPECT_EQ(cut->pieces[0].size(), 6u);
    EXPECT_EQ(cut->pieces[1].size(), 6u);
}

// A column of short labels standing in the gutter, a few points off the
// lines on both sides, is a margin column: the gutter is looked for without
// it, and the labels go with the text on the right of it.
TEST(VerticalCut, ColumnOfLabelsInTheGutterIsLookedThrough) {
    auto spans = two_column_page(false);
    for (int i = 0; i < 6; ++i) spans.push_back(span("label", 254, 700 - 12.0 * i, 10, 42));
    const auto cut = try_vertical_cut(spans, {}, 10);
    ASSERT_TRUE(cut.has_value());
    std::vector<std::size_t> sizes;
    for (const auto& p : cut->pieces) sizes.push_back(p.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 12}));
}

// Over columns with line numbers in their gutter, up to two heading lines
// running across the gutter are left out of the search and go first; a
// third is one too many, and the gutter is refused.
TEST(VerticalCut, HeadingLinesOverLineNumberedColumnsGoFirst) {
    const struct {
        const char* name;
        int heading_lines;
        std::vector<std::size_t> piece_sizes;  // empty: no cut
    } cases[] = {
        {"one heading line", 1, {1, 6, 6, 6}},
        {"two heading lines", 2, {2, 6, 6, 6}},
        {"three heading lines", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spans = two_column_page(false);
        const char* numbers[] = {"5", "10", "15", "20", "25", "30"};
        for (int i = 0; i < 6; ++i) spans.push_back(span(numbers[i], 270, 700 - 12.0 * i, 8, 8));
        for (int i = 0; i < c.heading_lines; ++i)
            spans.push_back(span("A heading line that runs across the gutter", 60, 748 - 12.0 * i, 10, 420));
        const auto cut = try_vertical_cut(spans, {}, 10);
        if (c.piece_sizes.empty()) {
            EXPECT_FALSE(cut.has_value());
            continue;
        }
        ASSERT_TRUE(cut.has_value());
        std::vector<std::size_t> sizes;
        for (const auto& p : cut->pieces) sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.piece_sizes);
    }
}

// A running head or foot set a line gap from the columns and centred over
// the gutter goes whole above or below them.
TEST(VerticalCut, LoneShortLineOverTheGutterIsLeftOut) {
    const TextSpan head = span("Running head", 225, 714, 10, 100);
    const TextSpan foot = span("Page 3 of 9", 230, 626, 10, 90);
    const TextSpan wide = span("A line too wide to be a running head", 100, 714, 10, 300);
    const struct {
        const char* name;
        std::vector<TextSpan> extra;
        std::vector<std::size_t> piece_sizes;  // empty: no cut
    } cases[] = {
        {"head", {head}, {1, 6, 6}},
        {"foot", {foot}, {6, 6, 1}},
        {"head and foot", {head, foot}, {1, 6, 6, 1}},
        {"wide line", {wide}, {}},
        {"short line across the gutter off its centre", {span("A line across the gutter", 120, 714, 10, 190)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spans = two_column_page(false);
        spans.insert(spans.end(), c.extra.begin(), c.extra.end());
        const auto cut = try_vertical_cut(spans, {}, 10);
        if (c.piece_sizes.empty()) {
            EXPECT_FALSE(cut.has_value());
            continue;
        }
        ASSERT_TRUE(cut.has_value());
        std::vector<std::size_t> sizes;
        for (const auto& p : cut->pieces) sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.piece_sizes);
        EXPECT_DOUBLE_EQ(cut->gap, 50.0);
    }
    // Through the page segmentation: the head, then each column whole.
    auto spans = two_column_page(false);
    spans.push_back(head);
    auto expected = column_order(false);
    expected.insert(expected.begin(), "Running head");
    EXPECT_EQ(texts(group_spans_into_blocks(spans, {})), expected);
}

TEST(VerticalCut, SideWithTooLittleTextIsRefused) {
    std::vector<TextSpan> spans;
    for (int i = 0; i < 4; ++i) {
        const double y = 700 - 12.0 * i;
        spans.push_back(span("abc", 50, y, 10));
        spans.push_back(span("a right column with plenty of text", 300, y, 10));
    }
    EXPECT_FALSE(try_vertical_cut(spans, {}, 10).has_value());
}

TEST(HorizontalCut, GapOfOnePointEightPitches) {
    // line pitch 12: a gap of exactly 21.6 cuts, 21.5 does not.
    auto make = [](double gap) {
        std::vector<TextSpan> spans;
        for (int i = 0; i < 3; ++i) spans.push_back(span("upper paragraph line", 50, 700 - 12.0 * i, 10));
        for (int i = 0; i < 3; ++i) spans.push_back(span("lower paragraph line", 50, 676 - gap - 12.0 * i, 10));
        return spans;
    };
    PageStats stats{10, 5, 12};
    const auto cut = try_horizontal_cut(make(21.6), stats);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->pieces[0].size(), 3u);
    EXPECT_FALSE(try_horizontal_cut(make(21.5), stats).has_value());
    std::vector<TextSpan> one{span("x", 0, 0)};
    EXPECT_FALSE(try_horizontal_cut(one, stats).has_value());
}

TEST(HorizontalCut, TableGridIsNotCut) {
    std::vector<TextSpan> spans;
    const double ys[] = {700, 688, 650, 638};
    for (const double y : ys)
        for (const double x : {50.0, 200.0, 350.0}) spans.push_back(span("cell", x, y, 10, 20));
    PageStats stats{10, 5, 12};
    EXPECT_FALSE(try_horizontal_cut(spans, stats).has_value());
}

// The grid check groups the region's bands at the tolerance of its median
// font size: one large cell first (30 points, a tolerance of 9) does not
// make the rows 7 points apart one band. At the median's tolerance (5) the
// four rows stay apart and the gap between the pairs runs through the grid.
TEST(HorizontalCut, GridBandsAreGroupedAtTheMedianSizeNotTheFirstSpans) {
    std::vector<TextSpan> spans;
    for (const double y : {700.0, 693.0, 680.0, 673.0})
        for (const double x : {50.0, 200.0, 350.0})
            spans.push_back(span("cell", x, y, y == 700.0 && x == 50.0 ? 30.0 : 10.0, 20));
    const PageStats stats{10, 5, 5};
    EXPECT_FALSE(try_horizontal_cut(spans, stats).has_value());
    // Every cell that large: the rows pair into two bands, a band on each
    // side of the gap is no grid, and the gap is cut.
    for (auto& s : spans) s.font_size = s.height = 30.0;
    EXPECT_TRUE(try_horizontal_cut(spans, stats).has_value());
}

TEST(HorizontalCut, GapInsideATableGivesWayToTheNextWidest) {
    // A paragraph, 30 points down a table whose third row stands 40 below
    // the second: the widest gap runs through the table's grid, the paragraph
    // still comes off above the table.
    std::vector<TextSpan> spans;
    for (const double y : {700.0, 688.0, 676.0}) spans.push_back(span("a paragraph line above the table", 50, y, 10));
    for (const double y : {646.0, 634.0, 594.0, 582.0})
        for (const double x : {50.0, 200.0, 350.0}) spans.push_back(span("cell", x, y, 10, 20));
    const PageStats stats{10, 5, 12};
    const auto cut = try_horizontal_cut(spans, stats);
    ASSERT_TRUE(cut.has_value());
    EXPECT_DOUBLE_EQ(cut->gap, 30.0);
    EXPECT_EQ(cut->pieces[0].size(), 3u);
    EXPECT_EQ(cut->pieces[1].size(), 12u);
    // The table alone still has no horizontal cut.
    const std::vector<TextSpan> table(spans.begin() + 3, spans.end());
    EXPECT_FALSE(try_horizontal_cut(table, stats).has_value());
}

// Four paragraphs of three lines, the gap between the second and the third
// wider than the others: the page is cut there first, and each half again
// at its own gap, from the baselines the first cut sorted for it. The two
// halves hold as many spans each, so baselines handed to the wrong half
// would not be caught by their count (and would find no cut in it).
TEST(XyCut, NestedCutsAcrossReadParagraphByParagraph) {
    std::vector<TextSpan> spans;
    const double tops[] = {700, 640, 560, 500};
    for (int p = 0; p < 4; ++p)
        for (int l = 0; l < 3; ++l) {
            const double y = tops[p] - 12.0 * l;
            spans.push_back(span(fmt::format("Paragraph {} line {} runs on", p, l), 50, y, 10, 130));
            spans.push_back(span(fmt::format(" to its end {}{}", p, l), 180, y, 10, 60));
        }
    const auto groups = xy_cut_recursive(spans, 0, PageStats::from_spans(spans), {});
    ASSERT_EQ(groups.size(), 4u);
    for (std::size_t p = 0; p < groups.size(); ++p) {
        ASSERT_FALSE(groups[p].empty());
        for (const auto& t : texts(groups[p])) EXPECT_TRUE(t.starts_with(fmt::format("Paragraph {}", p))) << t;
    }
}

TEST(XyCut, DepthLimitGoesStraightToTheBlocks) {
    const auto groups = xy_cut_recursive(two_column_page(false), 12, PageStats{10, 5, 12}, {});
    ASSERT_EQ(groups.size(), 1u);
    // Without a cut the two columns come out as one region whose lines are
    // read as a column region.
    EXPECT_EQ(texts(groups[0]), column_order(false));
}

TEST(PushRow, PlainBandsAreOneBlock) {
    std::vector<TextBand> bands(1);
    bands[0].spans = {span("a", 100, 100), span("b", 101.5, 100), span("c", 200, 100)};
    bands[0].y = 100;
    std::vector<TextBlock> out;
    EXPECT_EQ(push_row(bands, 0, out), 1u);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(cell_edges(bands[0]).size(), 2u);
}

TextBand band(std::vector<TextSpan> spans, double y) {
    TextBand b;
    b.spans = std::move(spans);
    b.y = y;
    return b;
}

// A header row, a one-cell line and a row of three cells at 676 (pitch 12,
// so wrapped lines must lie less than 10.8 below their cell's last line).
std::vector<TextBand> table_bands() {
    std::vector<TextBand> bands;
    bands.push_back(
        band({span("Name", 50, 700, 10, 30), span("Detail", 150, 700, 10, 30), span("Cost", 300, 700, 10, 20)}, 700));
    bands.push_back(band({span("note", 50, 688, 10, 20)}, 688));
    bands.push_back(band(
        {span("Widget", 50, 676, 10, 30), span("a long text", 150, 676, 10, 60), span("12", 300, 676, 10, 10)}, 676));
    return bands;
}

TEST(PushRow, TableRowWithAWrappedCell) {
    auto bands = table_bands();
    bands.push_back(band({span("that wraps", 150, 667, 10, 50)}, 667));
    bands.push_back(
        band({span("Next row", 50, 640, 10, 40), span("x", 150, 640, 10, 5), span("1", 300, 640, 10, 5)}, 640));
    std::vector<TextBlock> out;
    EXPECT_EQ(push_row(bands, 2, out), 4u);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"Widget", "a long text", "that wraps", "12"}));
    // The first band is never split.
    out.clear();
    EXPECT_EQ(push_row(bands, 0, out), 1u);
    // A line too far below its cell is no wrapped line.
    bands[3].y = 665;
    for (auto& s : bands[3].spans) s.y = 665;
    out.clear();
    EXPECT_EQ(push_row(bands, 2, out), 3u);
    EXPECT_EQ(out.size(), 1u);
}

TEST(PushRow, EveryCellWrappingKeepsTheRowWhole) {
    auto bands = table_bands();
    bands.push_back(band({span("w0", 50, 670, 10, 10)}, 670));
    bands.push_back(band({span("w1", 150, 668, 10, 10)}, 668));
    bands.push_back(band({span("w2", 300, 666, 10, 10)}, 666));
    std::vector<TextBlock> out;
    EXPECT_EQ(push_row(bands, 2, out), 3u);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"Widgeta long text12"}));
}

TEST(BandBlocks, ColumnRegionIsReadColumnByColumn) {
    std::vector<TextSpan> spans;
    const char* cells[3][2] = {{"first left cell text", "first right cell text"},
                               {"second left cell text", "second right cell text"},
                               {"third left cell text", "third right cell text"}};
    for (int r = 0; r < 3; ++r) {
        spans.push_back(span(cells[r][0], 50, 700 - 12.0 * r, 10, 100));
        spans.push_back(span(cells[r][1], 250, 700 - 12.0 * r, 10, 105));
    }
    const auto blocks = band_based_blocks(spans, {}, 10);
    EXPECT_EQ(texts(blocks),
              (std::vector<std::string>{cells[0][0], cells[1][0], cells[2][0], cells[0][1], cells[1][1], cells[2][1]}));
    // Two gapped rows are not enough.
    spans.resize(4);
    EXPECT_EQ(
        texts(band_based_blocks(spans, {}, 10)),
        (std::vector<std::string>{std::string(cells[0][0]) + cells[0][1], std::string(cells[1][0]) + cells[1][1]}));
    EXPECT_TRUE(band_based_blocks({}, {}, 10).empty());
}

TEST(BandBlocks, SparseGridIsEmittedAsRows) {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 4; ++r) {
        spans.push_back(span("item name", 50, 700 - 12.0 * r, 10, 45));
        spans.push_back(span("12.50 each", 250, 700 - 12.0 * r, 10, 50));
    }
    const auto blocks = band_based_blocks(spans, {}, 10);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].spans.size(), 2u);
}

TEST(RawBlocks, LineChanges) {
    struct Case {
        double second_x;
        std::size_t line;
    };
    // The first span ends at 50; tolerance 0.6 × 10.
    const Case cases[] = {{52, 0}, {57, 1}, {45, 0}, {43, 1}};
    for (const auto& c : cases) {
        std::vector<TextSpan> spans{span("Total", 25, 100, 10, 25), span("12.50", c.second_x, 100, 10, 25)};
        EXPECT_EQ(raw_line_of(spans)[1], c.line) << c.second_x;
    }
    std::vector<TextSpan> turned{span("up", 0, 100), span("right", 10, 100)};
    turned[0].transform = Matrix{0, 10, -10, 0, 0, 100};
    EXPECT_EQ(raw_line_of(turned), (std::vector<std::size_t>{0, 1}));
}

TEST(RawBlocks, TextBoxAndTallBox) {
    std::vector<TextSpan> spans{span("Total", 25, 100, 10, 25), span("12.50", 52, 100, 10, 25)};
    EXPECT_EQ(raw_text_and_box(spans).text, "Total12.50");
    spans[1].x = 80;
    const auto tb = raw_text_and_box(spans);
    EXPECT_EQ(tb.text, "Total\n12.50");
    EXPECT_EQ(tb.box, (Box{25, 100, 105, 110}));
    EXPECT_EQ(raw_text_and_box({}).box[0], std::numeric_limits<double>::infinity());

    auto helv = span("x", 0, 100);
    helv.font_name = "Helvetica";
    const auto box = raw_tall_box(helv);
    EXPECT_DOUBLE_EQ(box[1], 97.0100000500679);
    EXPECT_DOUBLE_EQ(box[3], 110.75000047683716);
    helv.font_name = "Helvetica-Oblique";
    EXPECT_DOUBLE_EQ(raw_tall_box(helv)[3], 110.75);
    helv.font_metrics = FontMetrics{std::nullopt, std::nullopt, 900, -100};
    EXPECT_DOUBLE_EQ(raw_tall_box(helv)[3], 109.0);
    helv.font_name = "Arial";
    helv.font_metrics.reset();
    EXPECT_DOUBLE_EQ(raw_tall_box(helv)[3], 107.18);
}

TEST(RawBlocks, PushRawBlock) {
    std::vector<pdf_engine::blocks::Block> blocks;
    push_raw_block(blocks, TextBlock{}, 0, 0);
    EXPECT_TRUE(blocks.empty());
    TextBlock group;
    group.spans = {span("Total", 25, 100, 10, 25), span("12.50", 80, 100, 10, 25)};
    push_raw_block(blocks, group, 3, 7);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, "Total\n12.50");
    EXPECT_EQ(blocks[0].page, 3u);
    EXPECT_EQ(blocks[0].reading_index, 7u);
    EXPECT_EQ(blocks[0].spans.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<pdf_engine::blocks::Paragraph>(blocks[0].kind));
}

TEST(BlockLines, LinesAndTypeSize) {
    pdf_engine::blocks::Block block;
    block.spans = {span("b", 60, 700.4), span("c", 50, 688), span("a", 40, 700)};
    const auto lines = lines_of_block(block);
    EXPECT_EQ(lines, (std::vector<std::vector<std::size_t>>{{2, 0}, {1}}));
    EXPECT_EQ(line_text(block, lines[0]), "a b");
    block.spans = {span("0123456789", 0, 0, 9), span("ab", 0, 20, 14)};
    EXPECT_EQ(block_size(block), 9.0);
    block.spans = {span("x", 0, 0, 11)};
    block.spans[0].char_bounds.clear();
    EXPECT_EQ(block_size(block), 11.0);
    block.spans.clear();
    EXPECT_EQ(block_size(block), 0.0);
}

}  // namespace

}  // namespace segment_test

namespace page_spans_test {

using namespace pdf_engine::text;
using layout_fixtures::span;
using segment_test::two_column_page;

// Every character box of the blocks is one of the page's (as many times at
// most), and no span of the blocks lacks boxes.
void expect_boxes_kept(const std::vector<TextSpan>& page, const std::vector<TextBlock>& blocks, const char* name) {
    std::vector<Box> given;
    for (const auto& s : page) given.insert(given.end(), s.char_bounds.begin(), s.char_bounds.end());
    std::sort(given.begin(), given.end());
    std::vector<Box> made;
    for (const auto& b : blocks) {
        for (const auto& s : b.spans) {
            EXPECT_FALSE(s.char_bounds.empty()) << name << ": \"" << s.text << "\"";
            made.insert(made.end(), s.char_bounds.begin(), s.char_bounds.end());
        }
    }
    std::sort(made.begin(), made.end());
    EXPECT_TRUE(std::includes(given.begin(), given.end(), made.begin(), made.end())) << name;
}

TEST(PageSpans, GroupingAnUprightPageKeepsItsCharacterBoxes) {
    struct Case {
        const char* name;
        std::vector<TextSpan> spans;
        // What the grouping does to the spans: how many it gives more (a
        // span cut) or fewer (a doubled span kept once).
        int more = 0;
    };
    std::vector<TextSpan> numbered;
    // A column of text whose first line starts with a number standing out.
    numbered.push_back(span("12 The first line of the column", 40, 700, 10, 160));
    for (int i = 1; i < 6; ++i) numbered.push_back(span("and another line of the column", 60, 700 - 12.0 * i, 10, 140));
    const std::vector<Case> cases = {
        {"two columns under a heading", two_column_page(true)},
        {"a word drawn twice", {span("Title", 100, 100), span("Title", 100.3, 100.3)}, -1},
        {"a mark inside a word", {span("split me here", 300, 700), span("x", 321, 700, 10.0, 4.0)}, 1},
        {"a number standing out of a column", numbered},
    };
    for (const auto& c : cases) {
        PageSpans page{c.spans, {}, false};
        ASSERT_TRUE(page.grouping_keeps_boxes()) << c.name;
        const auto blocks = PageSpans{c.spans, {}, false}.into_blocks();
        std::size_t count = 0;
        for (const auto& b : blocks) count += b.spans.size();
        if (c.more != 0) {
            EXPECT_EQ(static_cast<int>(count), static_cast<int>(c.spans.size()) + c.more) << c.name;
        }
        expect_boxes_kept(c.spans, blocks, c.name);
    }
}

TEST(PageSpans, GroupingThatChangesBoxesIsTold) {
    auto turned = span("turned text", 100, 100);
    turned.transform = Matrix{0, 1, -1, 0, 100, 100};
    const std::vector<TextSpan> with_turned{span("upright text", 100, 300), turned};
    EXPECT_FALSE((PageSpans{with_turned, {}, false}.grouping_keeps_boxes()));
    // The ligature's box is split between its letters, unless ligatures are kept.
    const std::vector<TextSpan> with_ligature{span("the \xEF\xAC\x81rst line", 100, 300)};
    EXPECT_FALSE((PageSpans{with_ligature, {}, false}.grouping_keeps_boxes()));
    EXPECT_TRUE((PageSpans{with_ligature, {}, true}.grouping_keeps_boxes()));
    const auto folded = PageSpans{with_ligature, {}, false}.into_blocks();
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0].spans[0].text, "the first line");
    EXPECT_EQ(folded[0].spans[0].char_bounds.size(), 14u);
}

}  // namespace page_spans_test
