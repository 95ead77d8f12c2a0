// Pages set in columns whose gutter is narrower than ten points (a little
// under one em, as page-layout programs set it): each column is read whole,
// while grids of figures and tables keep their rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "layout_fixtures.hpp"
#include "pdf_engine/text/segment.hpp"
#include "pdf_engine/text/table_cut.hpp"
#include "pdf_engine/text/vertical_cut.hpp"

namespace narrow_columns_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

// Two columns of 239 points with a gutter of 9 points between them.
constexpr double LEFT_X = 72.0;
constexpr double RIGHT_X = 320.0;
constexpr double COLUMN_WIDTH = 239.0;
constexpr double PITCH = 12.5;
constexpr double TOP = 720.0;

std::string prose(const std::string& tag, int line) {
    return fmt::format("{} line {} keeps the running text of its column going", tag, line);
}

struct Page {
    std::vector<TextSpan> spans;
    // The texts in the order a reader takes them.
    std::vector<std::string> order;

    void line(const std::string& text, double x, double y, double width = COLUMN_WIDTH, double size = 10.0) {
        spans.push_back(span(text, x, y, size, width));
        order.push_back(text);
    }
    // `lines` lines of a column from baseline `top` down.
    void column(const std::string& tag, double x, double top, int lines) {
        for (int i = 0; i < lines; ++i) line(prose(tag, i + 1), x, top - PITCH * i);
    }
};

// The texts of the plain segmentation's blocks, in order.
std::vector<std::string> plain_order(const std::vector<TextSpan>& spans) {
    std::vector<std::string> got;
    for (const auto& b : group_spans_into_blocks(spans, {}))
        for (const auto& s : b.spans) got.push_back(s.text);
    return got;
}

std::vector<std::string> structured_order(const std::vector<TextSpan>& spans) {
    std::vector<std::string> got;
    for (const auto& g : xy_cut_round_tables(spans, PageStats::from_spans(spans), {}, true, false))
        for (const auto& b : g.blocks)
            for (const auto& s : b.spans) got.push_back(s.text);
    return got;
}

struct Layout {
    const char* name;
    std::function<Page()> make;
};

const Layout LAYOUTS[] = {
    {"balanced columns on the same baselines",
     [] {
         Page p;
         p.column("left", LEFT_X, TOP, 12);
         p.column("right", RIGHT_X, TOP, 12);
         return p;
     }},
    {"left column runs on past a paragraph gap beside a figure",
     [] {
         Page p;
         p.column("left", LEFT_X, TOP, 10);
         p.column("left after the gap", LEFT_X, TOP - PITCH * 9 - 25.0, 2);
         p.column("right", RIGHT_X, TOP, 7);
         // Labels of a figure under the right column, in small type.
         p.line("Nut case", 456, TOP - PITCH * 9, 31, 8);
         p.line("Keyway", 424, TOP - PITCH * 13, 28, 8);
         return p;
     }},
    {"caption under a figure in the right column",
     [] {
         Page p;
         p.column("left", LEFT_X, TOP, 14);
         p.column("right", RIGHT_X, TOP, 5);
         p.line("Figure 2. The caption of the figure in the right column", RIGHT_X, TOP - PITCH * 13, 230, 9);
         return p;
     }},
    {"caption across both columns under them",
     [] {
         Page p;
         p.column("left", LEFT_X, TOP, 8);
         p.column("right", RIGHT_X, TOP, 8);
         p.line("Figure 3. A caption that runs across both columns of the page under the figure", LEFT_X,
                TOP - PITCH * 7 - 120.0, 400, 9);
         return p;
     }},
    {"full-width headings between two column sections",
     [] {
         Page p;
         p.line("1 A heading over the first section of the page set in two columns", LEFT_X, TOP, 480, 14);
         p.column("first left", LEFT_X, TOP - 30, 6);
         p.column("first right", RIGHT_X, TOP - 30, 6);
         p.line("2 A heading over the second section that runs across the gutter", LEFT_X, TOP - 30 - PITCH * 6 - 20,
                480, 14);
         p.column("second left", LEFT_X, TOP - 30 - PITCH * 6 - 50, 5);
         p.column("second right", RIGHT_X, TOP - 30 - PITCH * 6 - 50, 5);
         return p;
     }},
    {"a heading under a short right column opens a section of its own",
     [] {
         Page p;
         p.column("upper left", LEFT_X, TOP, 8);
         p.column("upper right", RIGHT_X, TOP, 5);
         p.line("A Heading Over The Next Part", LEFT_X, TOP - PITCH * 8 - 20, 190, 12);
         p.column("lower left", LEFT_X, TOP - PITCH * 8 - 40, 4);
         return p;
     }},
    {"columns of unequal length",
     [] {
         Page p;
         p.column("left", LEFT_X, TOP, 12);
         p.column("right", RIGHT_X, TOP, 5);
         return p;
     }},
    {"a list in the right column",
     [] {
         Page p;
         p.column("left", LEFT_X, TOP, 10);
         for (int i = 0; i < 6; ++i) {
             const double y = TOP - PITCH * i;
             p.line("\u2022", RIGHT_X, y, 4);
             p.line(fmt::format("item {} of the list in the right column runs on", i + 1), RIGHT_X + 12, y, 225);
         }
         return p;
     }},
    {"lines drawn word by word",
     [] {
         Page p;
         for (int c = 0; c < 2; ++c)
             for (int i = 0; i < 10; ++i) {
                 double x = c == 0 ? LEFT_X : RIGHT_X;
                 for (int w = 0; w < 8; ++w) {
                     const std::string word = fmt::format("{}{}w{}", c == 0 ? "left" : "right", i + 1, w + 1);
                     const double width = (COLUMN_WIDTH - 7 * 2.5) / 8.0;
                     p.line(word, x, TOP - PITCH * i, width);
                     x += width + 2.5;
                 }
             }
         return p;
     }},
};

TEST(NarrowGutter, ColumnsReadWholeInPlainAndStructuredOrder) {
    for (const auto& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        const Page page = layout.make();
        EXPECT_EQ(plain_order(page.spans), page.order);
        EXPECT_EQ(structured_order(page.spans), page.order);
    }
}

// Justified lines drawn word by word, their word spaces between 2.5 and 6.5
// points (the same four in another order on each line): a river of spaces of 5.8 points that happens to line up down
// the column is no gutter, while a gutter of 9 points between two such columns is one.
TEST(NarrowGutter, ARiverOfWordSpacesIsNoGutter) {
    const double spaces[] = {2.5, 4.0, 5.5, 6.5};
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "two columns" : "a river");
        std::vector<TextSpan> spans;
        for (int i = 0; i < 8; ++i) {
            double x = LEFT_X;
            for (int w = 0; w < 10; ++w) {
                spans.push_back(span(fmt::format("wording{}x{}", i, w), x, TOP - PITCH * i, 10, 40));
                x += 40 + (w == 4 ? (columns ? 9.0 : 5.8) : spaces[(i + w) % 4]);
            }
        }
        EXPECT_EQ(try_vertical_cut(spans, {}, 10).has_value(), columns);
    }
}

// A timetable: columns of times 7 points apart, no running text. Its rows
// stay rows.
TEST(NarrowGutter, ATimetableIsNotCutIntoColumns) {
    std::vector<TextSpan> spans;
    std::vector<std::string> rows;
    for (int r = 0; r < 12; ++r) {
        std::string row;
        for (int c = 0; c < 8; ++c) {
            const std::string t = fmt::format("{:02}:{:02}", 6 + r, (c * 7 + r) % 60);
            spans.push_back(span(t, LEFT_X + 32.0 * c, TOP - PITCH * r, 10, 25));
            row += t;
        }
        rows.push_back(row);
    }
    EXPECT_FALSE(try_vertical_cut(spans, {}, 10).has_value());
    std::vector<std::string> got;
    for (const auto& b : group_spans_into_blocks(spans, {})) {
        std::string t;
        for (const auto& s : b.spans) t += s.text;
        got.push_back(t);
    }
    EXPECT_EQ(got, rows);
}

// A table of figures inside the left column keeps its rows, one block each,
// and the prose of both columns reads around it column by column, with the
// gutter narrow or wide alike.
TEST(NarrowGutter, ATableInsideAColumnKeepsItsRows) {
    for (const double right_x : {RIGHT_X, RIGHT_X + 30}) {
        SCOPED_TRACE(right_x);
        Page p;
        p.column("left", LEFT_X, TOP, 5);
        std::vector<std::string> rows;
        for (int r = 0; r < 5; ++r) {
            const double y = TOP - PITCH * (5 + r) - 10;
            std::string row;
            for (int c = 0; c < 3; ++c) {
                const std::string t = r == 0 ? fmt::format("Head{}", c + 1) : fmt::format("{}", 10 * r + c);
                p.line(t, LEFT_X + 80.0 * c, y, 25);
                row += t + "|";
            }
            rows.push_back(row);
        }
        p.column("left after the table", LEFT_X, TOP - PITCH * 10 - 20, 3);
        p.column("right", right_x, TOP, 14);

        std::vector<std::string> blocks;
        std::vector<std::string> all;
        for (const auto& g : xy_cut_round_tables(p.spans, PageStats::from_spans(p.spans), {}, true, false))
            for (const auto& b : g.blocks) {
                std::string t;
                for (const auto& s : b.spans) {
                    all.push_back(s.text);
                    t += s.text + "|";
                }
                blocks.push_back(t);
            }
        EXPECT_EQ(all, p.order);
        for (const auto& row : rows) EXPECT_NE(std::find(blocks.begin(), blocks.end(), row), blocks.end()) << row;
    }
}

}  // namespace

}  // namespace narrow_columns_test
