// Ruled grids read from drawn segments, and the tables they hold.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "pdf_engine/tables/drawn_lattice.hpp"
#include "pdf_engine/tables/tables.hpp"
#include "table_fixtures.hpp"

namespace {

using folivane_test::tables::span_at;
using pdf_engine::tables::drawn_lattice::clean_cells;
using pdf_engine::tables::drawn_lattice::LatticeCell;
using pdf_engine::tables::drawn_lattice::lattices;
using pdf_engine::text::Ruling;
using pdf_engine::text::TextBlock;

// A grid of `xs` × `ys` (ys top to bottom) with every line drawn in pieces,
// one segment per box side, as office suites draw cell borders; `skip`
// leaves out the sides named by (vertical?, line index, box index along it).
struct Side {
    bool vertical;
    std::size_t line;
    std::size_t box;
};
std::vector<Ruling> grid(const std::vector<double>& xs, const std::vector<double>& ys,
                         const std::vector<Side>& skip = {}) {
    const auto skipped = [&](bool v, std::size_t line, std::size_t box) {
        for (const Side& s : skip)
            if (s.vertical == v && s.line == line && s.box == box) return true;
        return false;
    };
    std::vector<Ruling> out;
    for (std::size_t i = 0; i < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j)
            if (!skipped(true, i, j)) out.push_back(Ruling{xs[i], ys[j + 1], xs[i], ys[j]});
    for (std::size_t j = 0; j < ys.size(); ++j)
        for (std::size_t i = 0; i + 1 < xs.size(); ++i)
            if (!skipped(false, j, i)) out.push_back(Ruling{xs[i], ys[j], xs[i + 1], ys[j]});
    return out;
}

const std::vector<double> XS{100, 200, 300, 400};
const std::vector<double> YS{700, 680, 660, 640};

TEST(Lattices, LinesOfOneDrawingMakeOneGridAndApartDrawingsTwo) {
    auto rulings = grid(XS, YS);
    const auto one = lattices(rulings);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].columns, XS);
    EXPECT_EQ(one[0].rows, YS);
    EXPECT_EQ(one[0].cells().size(), 9u);

    // A second grid lower on the page, touching nothing of the first.
    for (const Ruling& r : grid({100, 250, 400}, {500, 480, 460})) rulings.push_back(r);
    const auto two = lattices(rulings);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rows.front(), 700);
    EXPECT_EQ(two[1].rows.front(), 500);

    // Rules across without any vertical line form no grid; outer verticals
    // missing, the rules' ends stand for them.
    EXPECT_TRUE(lattices(std::vector<Ruling>{{100, 700, 400, 700}, {100, 680, 400, 680}}).empty());
    std::vector<Ruling> open;
    for (const double y : YS) open.push_back(Ruling{100, y, 400, y});
    open.push_back(Ruling{200, 640, 200, 700});
    open.push_back(Ruling{300, 640, 300, 700});
    const auto inner = lattices(open);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].columns, XS);
}

TEST(Lattices, ASideLeftUndrawnJoinsTwoBoxesIntoOneCell) {
    struct Case {
        const char* name;
        std::vector<Side> skip;
        LatticeCell expected;  // the cell holding box (1, 0) or (0, 1)
        bool clean;
    };
    const Case cases[] = {
        // The rule under box (1, 0) is not drawn: that cell spans two rows.
        {"rows", {{false, 2, 0}}, {1, 3, 0, 1}, true},
        // The border right of box (0, 1): two columns.
        {"columns", {{true, 2, 0}}, {0, 1, 1, 3}, true},
        // Both sides of an L: the boxes make no rectangle.
        {"l-shape", {{true, 1, 1}, {false, 2, 1}}, {1, 3, 0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = lattices(grid(XS, YS, c.skip));
        ASSERT_EQ(found.size(), 1u);
        const auto cells = found[0].cells();
        EXPECT_EQ(clean_cells(found[0], cells), c.clean);
        EXPECT_NE(std::find(cells.begin(), cells.end(), c.expected), cells.end());
    }
}

// Lines placed by hand: each line is one baseline of spans.
class Page {
public:
    Page& line(double y, std::vector<std::pair<double, std::string>> spans, bool bold = false) {
        TextBlock l;
        for (auto& [x, text] : spans) {
            l.spans.push_back(span_at(x, y, std::move(text)));
            l.spans.back().is_bold = bold;
        }
        lines_.push_back(std::move(l));
        ptrs_.push_back(&lines_.back());
        return *this;
    }
    // Sets one span a quarter turn, as text along a path in a drawing.
    Page& turn(std::size_t line, std::size_t span) {
        auto& s = lines_[line].spans[span];
        s.transform = pdf_engine::text::Matrix{0.0, 10.0, -10.0, 0.0, s.x, s.y};
        return *this;
    }
    [[nodiscard]] pdf_engine::tables::Lines lines() const { return ptrs_; }

private:
    std::deque<TextBlock> lines_;
    std::vector<const TextBlock*> ptrs_;
};

TEST(DrawnTables, ACellOverTwoRowsHoldsItsLinesWhateverBandTheyStandIn) {
    // Box (1, 0) spans rows 1 and 2; its two lines stand one in each band,
    // each on the baseline of a row of its neighbours.
    Page p;
    p.line(685, {{105, "Name"}, {205, "Count"}, {305, "Note"}}, true)
        .line(665, {{105, "While"}, {205, "11,075"}, {305, "Next"}})
        .line(645, {{105, "Children"}, {205, "47,932"}, {305, "Good"}});
    const auto rulings = grid(XS, YS, {{false, 2, 0}});
    const auto found = pdf_engine::tables::drawn_tables(p.lines(), rulings, {});
    ASSERT_EQ(found.size(), 1u);
    const auto& t = found[0].table;
    EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(t.columns, 3u);
    ASSERT_EQ(t.cells.size(), 8u);
    const auto& merged = t.cells[3];
    EXPECT_EQ(std::tuple(merged.row, merged.col, merged.row_span, merged.col_span), std::tuple(1, 0, 2, 1));
    EXPECT_EQ(pdf_engine::tables::cell_text(p.lines(), merged.spans), "While Children");
    EXPECT_TRUE(t.cells[0].header);
    EXPECT_FALSE(t.cells[3].header);
    EXPECT_EQ(std::tuple(t.cells[7].row, t.cells[7].col), std::tuple(2, 2));
}

TEST(DrawnTables, GridsThatHoldNoTableAreLeftToTheOtherFinders) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::vector<std::pair<double, std::string>>>> lines;
    };
    std::vector<std::pair<double, std::vector<std::pair<double, std::string>>>> prose;
    for (int k = 0; k < 9; ++k) prose.push_back({698.5 - 2.0 * k, {{105, "word"}}});
    const Case cases[] = {
        // A line running out of the frame: text beside the grid, not in it.
        {"line partly outside",
         {{685, {{105, "Alpha"}, {205, "Beta"}, {450, "Outside"}}}, {665, {{105, "Gamma"}, {205, "Delta"}}}}},
        // Text in one row of the grid only.
        {"one row", {{685, {{105, "Alpha"}, {205, "Beta"}, {305, "Gamma"}}}}},
        // Text in one column only.
        {"one column", {{685, {{105, "Alpha"}}}, {665, {{105, "Beta"}}}, {645, {{105, "Gamma"}}}}},
        // More lines in one box than a table cell holds.
        {"running text", prose},
        // Too few words to tell.
        {"few words", {{685, {{105, "A"}}}, {665, {{205, "B"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        for (const auto& [y, spans] : c.lines) p.line(y, spans);
        EXPECT_TRUE(pdf_engine::tables::drawn_tables(p.lines(), grid(XS, YS), {}).empty());
    }
    // Grids that are drawings rather than tables.
    const auto three_rows = [](Page& p) {
        p.line(685, {{105, "Alpha"}, {205, "Beta"}, {305, "Gamma"}})
            .line(665, {{105, "Delta"}, {205, "Eps"}, {305, "Zeta"}})
            .line(645, {{105, "Eta"}, {205, "Theta"}, {305, "Iota"}});
    };
    {
        SCOPED_TRACE("text turned inside the drawing");
        Page p;
        three_rows(p);
        Page turned;
        three_rows(turned);
        turned.turn(1, 1);
        const auto found = pdf_engine::tables::drawn_tables(p.lines(), grid(XS, YS), {});
        ASSERT_EQ(found.size(), 1u);
        // No weight and a rule under every row: the first band is the header
        // all the same.
        for (const auto& cell : found[0].table.cells) EXPECT_EQ(cell.header, cell.row == 0);
        EXPECT_TRUE(pdf_engine::tables::drawn_tables(turned.lines(), grid(XS, YS), {}).empty());
    }
    {
        SCOPED_TRACE("top rule drawn over one box only (boxes round runs of text)");
        Page p;
        three_rows(p);
        EXPECT_TRUE(
            pdf_engine::tables::drawn_tables(p.lines(), grid(XS, YS, {{false, 0, 0}, {false, 0, 1}}), {}).empty());
    }
    {
        SCOPED_TRACE("rows far taller than their captions (a grid of pictures)");
        Page p;
        p.line(500, {{105, "Convergence"}, {305, "Correlations"}}).line(250, {{105, "Uncertainty"}, {305, "Trace"}});
        EXPECT_TRUE(pdf_engine::tables::drawn_tables(p.lines(), grid({100, 300, 500}, {700, 450, 200}), {}).empty());
    }
    // An L-shaped cell: no clean grid, no table.
    Page p;
    p.line(685, {{105, "Alpha"}, {205, "Beta"}, {305, "Gamma"}})
        .line(665, {{105, "Delta"}, {205, "Eps"}, {305, "Zeta"}})
        .line(645, {{105, "Eta"}, {205, "Theta"}, {305, "Iota"}});
    EXPECT_TRUE(pdf_engine::tables::drawn_tables(p.lines(), grid(XS, YS, {{true, 1, 1}, {false, 2, 1}}), {}).empty());
    EXPECT_EQ(pdf_engine::tables::drawn_tables(p.lines(), grid(XS, YS), {}).size(), 1u);
}

TEST(DrawnTables, TwoGridsSetOneUnderTheOtherAreTwoTables) {
    // The upper table's bottom border and the lower one's top border stand
    // half a point apart; the lattice reads them as one line.
    struct Case {
        const char* name;
        double lower_top;       // the lower grid's top border
        bool vertical_through;  // a vertical line runs through both grids
        std::size_t tables;
    };
    const Case cases[] = {
        {"borders half a point apart", 659.5, false, 2},
        {"one border shared exactly", 660.0, false, 1},
        {"a vertical line through both", 659.5, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rulings = grid(XS, {700, 680, 660});
        for (const Ruling& r : grid({100, 250, 400}, {c.lower_top, 640, 620})) rulings.push_back(r);
        if (c.vertical_through) rulings.push_back(Ruling{100, 620, 100, 700});
        Page p;
        p.line(685, {{105, "Name"}, {205, "Count"}, {305, "Note"}})
            .line(665, {{105, "While"}, {205, "11,075"}, {305, "Next"}})
            .line(645, {{105, "Region"}, {255, "Total"}})
            .line(625, {{105, "North"}, {255, "47,932"}});
        const auto found = pdf_engine::tables::drawn_tables(p.lines(), rulings, {});
        ASSERT_EQ(found.size(), c.tables);
        if (c.tables == 2) {
            EXPECT_EQ(found[0].lines, (std::vector<std::size_t>{0, 1}));
            EXPECT_EQ(found[0].table.columns, 3u);
            EXPECT_EQ(found[1].lines, (std::vector<std::size_t>{2, 3}));
            EXPECT_EQ(found[1].table.columns, 2u);
        }
    }
}

TEST(DrawnTables, ACornerOverTwoBandsMakesAHeaderOfTwoRows) {
    // The box top left is drawn over the first two bands; the first data
    // row below is body.
    struct Case {
        const char* name;
        std::vector<Side> skip;
        std::size_t header_rows;
    };
    const Case cases[] = {
        {"corner over two bands", {{false, 1, 0}}, 2},
        {"no box over two bands", {}, 1},
        // A label over every band but the last is a column of merged labels.
        {"label down the whole stub", {{false, 1, 0}, {false, 2, 0}, {false, 3, 0}}, 1},
    };
    const std::vector<double> ys{700, 680, 660, 640, 620};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.line(685, {{205, "Group"}, {305, "Other"}})
            .line(665, {{205, "2016"}, {305, "2017"}})
            .line(645, {{105, "North"}, {205, "11,075"}, {305, "12.5"}})
            .line(625, {{105, "South"}, {205, "47,932"}, {305, "8.0"}});
        const auto found = pdf_engine::tables::drawn_tables(p.lines(), grid(XS, ys, c.skip), {});
        ASSERT_EQ(found.size(), 1u);
        for (const auto& cell : found[0].table.cells) EXPECT_EQ(cell.header, cell.row < c.header_rows) << cell.row;
    }
}

}  // namespace
