// Table-edge peeling, the one-column regrid and tables across pages.
#include "pdf_engine/tables/edges.hpp"

#include <gtest/gtest.h>

#include "pdf_engine/tables/regrid.hpp"
#include "table_passes_fixtures.hpp"

namespace table_edges_test {

namespace {

using namespace folivane_test::table_passes;
namespace pb = pdf_engine::blocks;

TEST(TableEdges, NumberedCaptions) {
    const std::pair<const char*, bool> cases[] = {
        {"Table 4: x", true}, {"TABLE IV", true},     {"*Table 2", true},           {"aTable 1", true},
        {"Tab. 3", true},     {"Table S2", true},     {"Table XIIII", true},        {"\u2020Table 7", true},
        {"Table", false},     {"Tables 1", false},    {"Table of contents", false}, {"Table xxviii", false},
        {"Table S", false},   {"Timetable 3", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(pb::is_numbered_caption(text), expected) << text;
}

TEST(TableEdges, CaptionOrNoteAtAnEdge) {
    struct Case {
        const char* text;
        bool bottom;
        bool expected;
    };
    const Case cases[] = {
        {"Source: national statistics office", true, true},
        {"Source: estimates", true, false},
        {"Table 2", false, true},
        {"Note that all figures are rounded", false, true},
        {"Figures in thousands: see the annex below", false, true},
        {"* excluding the two merged branches", false, true},
        {"a Restated after the change of method", false, true},
        {"the figures above include all regional branches of the group.", true, true},
        {"the figures above include all regional branches of the group.", false, false},
        {"Total revenue of all regional branches", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pb::reads_as_caption_or_note(c.text, c.bottom), c.expected) << c.text;
}

TEST(TableEdges, OneRowTableBecomesAParagraphUnlessLeadersOrContinued) {
    std::vector<Block> blocks = {paragraph("Intro", 50, 760), grid_cell(0, 0, "Alpha"), grid_cell(0, 1, ""),
                                 grid_cell(0, 2, "Gamma")};
    pb::peel_table_edges(blocks);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(paragraphs_of(blocks), (std::vector<std::string>{"Intro", "Alpha Gamma"}));
    EXPECT_EQ(blocks[1].reading_index, 1u);

    std::vector<Block> leaders = {grid_cell(0, 0, "Total"), grid_cell(0, 1, ". . . . 5")};
    pb::peel_table_edges(leaders);
    EXPECT_EQ(grid_of(leaders).size(), 2u);

    // A table closing page 0 and a one-row table with the same columns
    // opening page 1: the second continues the first and stays a table.
    std::vector<Block> pages;
    for (std::uint16_t r = 0; r < 3; ++r) {
        pages.push_back(grid_cell(r, 0, "Row " + std::to_string(r)));
        pages.push_back(grid_cell(r, 1, std::to_string(10 * r)));
    }
    pages.push_back(grid_cell(0, 0, "Row 3", 1));
    pages.push_back(grid_cell(0, 1, "30", 1));
    pb::peel_table_edges(pages);
    EXPECT_EQ(grid_of(pages).size(), 8u);
    pb::tables_across_pages(pages);
    EXPECT_TRUE(pages[6].continues_previous);
    EXPECT_FALSE(pages[0].continues_previous);
}

TEST(TableEdges, ATitleSetApartOverATableOpeningItsPageLeavesIt) {
    // A sheet's name printed over it as its page head comes in as a first
    // row holding one cell that does not fit the columns.
    struct Case {
        const char* name;
        bool spans;       // the title cell spans two columns
        double shift;     // moves the title right of its column
        double raise;     // lifts the title above the first row's usual place
        bool text_above;  // a paragraph stands above the table on its page
        bool peeled;
    };
    const Case cases[] = {
        {"across two columns", true, 0, 20, false, true},  {"out beside the last column", false, 160, 20, false, true},
        {"within its column", false, 0, 20, false, false}, {"at the usual row distance", true, 0, 0, false, false},
        {"below a paragraph", true, 0, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> blocks;
        if (c.text_above) blocks.push_back(paragraph("Above", 50, 760));
        Block title = grid_cell(0, 2, "Sheet1");
        std::get<pb::TableCell>(title.kind).header = false;
        if (c.spans) std::get<pb::TableCell>(title.kind).col_span = 2;
        title.bbox = {250 + c.shift, 698 + c.raise, 290 + c.shift, 710 + c.raise};
        blocks.push_back(title);
        for (std::uint16_t r = 1; r < 5; ++r)
            for (std::uint16_t col = 0; col < 4; ++col) {
                Block b = grid_cell(r, col, "v" + std::to_string(r) + std::to_string(col));
                std::get<pb::TableCell>(b.kind).header = false;
                b.bbox[2] = b.bbox[0] + 40;
                blocks.push_back(b);
            }
        pb::peel_table_edges(blocks);
        const std::size_t at = c.text_above ? 1 : 0;
        ASSERT_GT(blocks.size(), at);
        EXPECT_EQ(blocks[at].text, "Sheet1");
        EXPECT_EQ(is_cell(blocks[at]), !c.peeled);
        EXPECT_EQ(cell_at(blocks[at + 1]).row, c.peeled ? 0 : 1);
    }
}

TEST(TableEdges, ATableThatVanishesDoesNotCutTheNextOne) {
    // A one-row table of blank cells leaves nothing behind; the table right
    // after it is still taken whole.
    std::vector<Block> blocks = {grid_cell(0, 0, ""), grid_cell(0, 1, " "), grid_cell(0, 0, "Alpha"),
                                 grid_cell(0, 1, "Beta")};
    pb::peel_table_edges(blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, "Alpha Beta");
    EXPECT_EQ(blocks[0].reading_index, 0u);
}

TEST(TableEdges, CaptionRowLeavesTheTable) {
    // Only the numbered cell leaves when its neighbours do not read on.
    std::vector<Block> apart = {grid_cell(0, 0, "Table 3."), grid_cell(0, 1, "Revenue by region"),
                                grid_cell(0, 2, "(in millions)")};
    for (std::uint16_t r = 1; r < 4; ++r)
        for (std::uint16_t c = 0; c < 3; ++c) apart.push_back(grid_cell(r, c, std::to_string(r * 10 + c)));
    pb::peel_table_edges(apart);
    EXPECT_EQ(paragraphs_of(apart), (std::vector<std::string>{"Table 3."}));
    EXPECT_EQ(grid_of(apart).front(), (std::tuple<int, int, std::string>{0, 1, "Revenue by region"}));

    // A caption wrapped across the row leaves whole; the rows move up.
    std::vector<Block> wrapped = {grid_cell(0, 0, "Table 3."), grid_cell(0, 1, "revenue by region")};
    for (std::uint16_t r = 1; r < 4; ++r)
        for (std::uint16_t c = 0; c < 2; ++c) wrapped.push_back(grid_cell(r, c, std::to_string(r * 10 + c)));
    pb::peel_table_edges(wrapped);
    EXPECT_EQ(paragraphs_of(wrapped), (std::vector<std::string>{"Table 3. revenue by region"}));
    EXPECT_EQ(grid_of(wrapped).front(), (std::tuple<int, int, std::string>{0, 0, "10"}));
    EXPECT_EQ(std::get<0>(grid_of(wrapped).back()), 2);
}

TEST(TableEdges, NoteInTheLastRowIsPeeledInPlace) {
    for (const auto& [note, peeled] :
         {std::pair{"Source: national statistics office", true}, std::pair{"Source: estimates", false}}) {
        std::vector<Block> blocks;
        for (std::uint16_t r = 0; r < 3; ++r)
            for (std::uint16_t c = 0; c < 3; ++c) blocks.push_back(grid_cell(r, c, "v" + std::to_string(r * 3 + c)));
        blocks.push_back(grid_cell(3, 0, note));
        blocks.push_back(grid_cell(3, 1, ""));
        pb::peel_table_edges(blocks);
        EXPECT_EQ(paragraphs_of(blocks) == std::vector<std::string>{note}, peeled) << note;
        EXPECT_EQ(grid_of(blocks).size(), peeled ? 10u : 11u) << note;
    }
}

TEST(TableEdges, ARunningTextColumnLeavesANarrowTableButNotATermList) {
    const std::vector<std::string> lines = {
        "the running text of a paragraph that", "was set beside the small table on the",
        "left, flowing down the page in lines", "of ordinary length that each carry on",
        "from the line above it without any",   "break between them until the very end."};
    // Beside a two-column table the text column leaves as a paragraph.
    std::vector<Block> beside;
    for (std::uint16_t r = 0; r < 6; ++r) {
        beside.push_back(grid_cell(r, 0, "Item" + std::to_string(r)));
        beside.push_back(grid_cell(r, 1, std::to_string(r * 7)));
        beside.push_back(grid_cell(r, 2, lines[r]));
    }
    pb::peel_table_edges(beside);
    ASSERT_EQ(paragraphs_of(beside).size(), 1u);
    EXPECT_TRUE(paragraphs_of(beside)[0].starts_with("the running text"));
    EXPECT_EQ(grid_of(beside).size(), 12u);

    // Names beside their descriptions stay a two-column table.
    const std::vector<std::string> descriptions = {
        "a numeric vector of values to be summarised",       "logical: should missing values be removed first?",
        "an optional vector of weights of the same length",  "character string naming the method to be used",
        "further arguments passed to or from other methods", "the number of digits to print in the output"};
    std::vector<Block> terms;
    for (std::uint16_t r = 0; r < 6; ++r) {
        terms.push_back(grid_cell(r, 0, "arg" + std::to_string(r)));
        terms.push_back(grid_cell(r, 1, descriptions[r]));
    }
    pb::peel_table_edges(terms);
    EXPECT_TRUE(paragraphs_of(terms).empty());
    ASSERT_EQ(grid_of(terms).size(), 12u);
    EXPECT_EQ(grid_of(terms)[1], (std::tuple<int, int, std::string>{0, 1, descriptions[0]}));

    // Two columns of running text read as a table: both become paragraphs.
    std::vector<Block> prose;
    for (std::uint16_t r = 0; r < 6; ++r) {
        prose.push_back(grid_cell(r, 0, "Left column words " + lines[r]));
        prose.push_back(grid_cell(r, 1, lines[r]));
    }
    pb::peel_table_edges(prose);
    EXPECT_TRUE(grid_of(prose).empty());
    EXPECT_FALSE(paragraphs_of(prose).empty());
}

// Nine one-column cells: a title across the width, then eight rows of a
// name and two figures set far apart.
std::vector<Block> one_column_table() {
    std::vector<Block> cells;
    Block title = grid_cell(0, 0, "Quarterly results by region and product line");
    title.bbox[2] = title.spans[0].x + title.spans[0].width;
    cells.push_back(title);
    for (std::uint16_t r = 1; r <= 8; ++r) {
        Block b = grid_cell(r, 0, "");
        const double y = 700.0 - 20.0 * r;
        b.spans = {text_span("Name" + std::to_string(r), 50, y), text_span(std::to_string(r * 11), 200, y),
                   text_span(std::to_string(r * 13), 300, y)};
        b.text = "Name" + std::to_string(r) + " " + std::to_string(r * 11) + " " + std::to_string(r * 13);
        b.bbox = {50, y - 2, 310, y + 10};
        cells.push_back(std::move(b));
    }
    return cells;
}

TEST(TableRegrid, OneColumnBecomesATitleAndAThreeColumnGrid) {
    auto [before, grid, after] = pb::regrid_one_column(one_column_table());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].text, "Quarterly results by region and product line");
    EXPECT_TRUE(std::holds_alternative<pb::Paragraph>(before[0].kind));
    EXPECT_TRUE(after.empty());
    ASSERT_EQ(grid.size(), 24u);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        EXPECT_EQ(cell_at(grid[k]).row, k / 3);
        EXPECT_EQ(cell_at(grid[k]).col, k % 3);
        EXPECT_EQ(cell_at(grid[k]).header, k < 3);
    }
    EXPECT_EQ(grid[4].text, "22");

    // Too few cells, or not one column: returned as given.
    auto three = one_column_table();
    three.resize(3);
    EXPECT_EQ(pb::regrid_one_column(three).grid.size(), 3u);
    auto spanning = one_column_table();
    std::get<TableCell>(spanning[2].kind).col_span = 2;
    EXPECT_EQ(pb::regrid_one_column(spanning).grid.size(), 9u);
}

TEST(TableRegrid, AnchorsClusterOnTheirFirstValue) {
    EXPECT_EQ(pb::column_anchors({106.5, 100.0, 105.9}, 1), (std::vector<double>{100.0, 106.5}));
    EXPECT_EQ(pb::column_anchors({100.0, 105.9, 106.5}, 2), (std::vector<double>{100.0}));
}

TEST(TableRegrid, SameColumnsWithinSixPoints) {
    auto table = [](double shift, int cols) {
        std::vector<Block> t;
        for (std::uint16_t c = 0; c < cols; ++c) {
            Block b = grid_cell(0, c, "x");
            b.bbox[0] += shift;
            t.push_back(b);
        }
        return t;
    };
    EXPECT_TRUE(pb::same_columns(table(0, 3), table(5, 3)));
    EXPECT_FALSE(pb::same_columns(table(0, 3), table(7, 3)));
    EXPECT_FALSE(pb::same_columns(table(0, 2), table(0, 3)));
    EXPECT_FALSE(pb::same_columns(table(0, 1), table(0, 1)));
}

TEST(TableRegrid, CellsJoinIntoParagraphs) {
    std::vector<Block> cells = {grid_cell(0, 0, "in-"), grid_cell(1, 0, "come tax.")};
    auto joined = pb::join_as_paragraphs(cells);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].text, "income tax.");
    EXPECT_FALSE(joined[0].table_measures.has_value());

    // Gaps of 2 between lines, then 20 after a full stop: a new paragraph.
    std::vector<Block> lines;
    double top = 700;
    for (const char* t : {"One", "two", "Total.", "Next"}) {
        Block b = paragraph(t, 50, top);
        b.bbox = {50, top, 100, top + 10};
        lines.push_back(b);
        top -= std::string_view(t) == "Total." ? 30 : 12;
    }
    const auto paras = pb::join_as_paragraphs(lines);
    ASSERT_EQ(paras.size(), 2u);
    EXPECT_EQ(paras[0].text, "One two Total.");
}

TEST(TableCutApart, APartRightUnderATableWithItsColumnsTakesTheNextRows) {
    struct Case {
        const char* name;
        double drop;       // how far the part stands below where row 3 would
        double shift;      // its columns moved right
        bool header;       // the part marks its first row as a header
        std::size_t page;  // the part's page
        bool joined;
        double narrow = 0;  // its cells' left edges moved right, right edges kept
    };
    const Case cases[] = {
        {"right under", 0, 0, false, 0, true},
        {"narrower figures set flush right", 0, 0, false, 0, true, 20},
        {"a row's white further down", 10, 0, false, 0, true},
        {"far below", 200, 0, false, 0, false},
        {"other columns", 0, 30, false, 0, false},
        {"its own header", 0, 0, true, 0, false},
        {"next page", 0, 0, false, 1, false},
    };
    for (const auto& c : cases) {
        std::vector<Block> blocks;
        for (std::uint16_t r = 0; r < 3; ++r)
            for (std::uint16_t col = 0; col < 3; ++col) blocks.push_back(grid_cell(r, col, "a"));
        for (std::uint16_t r = 0; r < 2; ++r) {
            for (std::uint16_t col = 0; col < 3; ++col) {
                Block b = grid_cell(r, col, "b", c.page);
                std::get<pb::TableCell>(b.kind).header = c.header && r == 0;
                b.bbox = {b.bbox[0] + c.shift + c.narrow, b.bbox[1] - 60 - c.drop, b.bbox[2] + c.shift,
                          b.bbox[3] - 60 - c.drop};
                blocks.push_back(b);
            }
        }
        pb::join_cut_tables(blocks);
        std::vector<int> rows;
        for (std::size_t i = 9; i < blocks.size(); ++i) rows.push_back(std::get<pb::TableCell>(blocks[i].kind).row);
        const std::vector<int> expected =
            c.joined ? std::vector<int>{3, 3, 3, 4, 4, 4} : std::vector<int>{0, 0, 0, 1, 1, 1};
        EXPECT_EQ(rows, expected) << c.name;
    }
}

TEST(TableAcrossPages, OnlyATableOpeningItsPageIsMarked) {
    enum class Top { Nothing, PageHeader, Paragraph };
    struct Case {
        const char* name;
        Top top;       // what stands above the second part on its page
        double shift;  // moves the left edges of the second part's column 1
        double widen;  // moves the right edges of the same cells
        bool continues;
    };
    const Case cases[] = {
        {"plain", Top::Nothing, 0, 0, true},
        {"below a page header", Top::PageHeader, 0, 0, true},
        {"below a paragraph", Top::Paragraph, 0, 0, false},
        {"flush-right column, left edges 20 apart", Top::Nothing, 20, 0, true},
        {"both edges 20 apart", Top::Nothing, 20, 20, false},
        {"right edges 7 apart", Top::Nothing, 0, 7, true},  // the left edges still agree
    };
    for (const auto& c : cases) {
        std::vector<Block> blocks;
        for (std::uint16_t col = 0; col < 3; ++col) blocks.push_back(grid_cell(0, col, "a", 0));
        if (c.top != Top::Nothing) {
            Block h = paragraph("Above the table", 50, 780, 1);
            if (c.top == Top::PageHeader) h.kind = pb::Header{};
            blocks.push_back(h);
        }
        const std::size_t first = blocks.size();
        for (std::uint16_t col = 0; col < 3; ++col) {
            Block b = grid_cell(0, col, "b", 1);
            if (col == 1) {
                b.bbox[0] += c.shift;
                b.bbox[2] += c.widen;
            }
            blocks.push_back(b);
        }
        pb::tables_across_pages(blocks);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i].continues_previous, i == first && c.continues) << c.name << " block " << i;
    }
}

TEST(TableAcrossPages, PartsWithOneColumnMoreShareOneGrid) {
    // The first part has columns at 50, 150 and 250; on the next page the
    // middle one is divided at 200 (its words and its figures apart).
    const auto cell = [](std::uint16_t row, std::uint16_t col, std::uint16_t span, double x0, double x1,
                         std::size_t page, const char* text) {
        Block b = grid_cell(row, col, text, page);
        std::get<pb::TableCell>(b.kind).col_span = span;
        std::get<pb::TableCell>(b.kind).header = false;
        b.bbox[0] = x0;
        b.bbox[2] = x1;
        return b;
    };
    struct Case {
        const char* name;
        bool header_spans;  // the second part's first row spans the divided column
        bool both_halves;   // a row of the second part fills both halves
        bool continues;
        // (column, span) of the first part's cells, then of the second part's.
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        // The repeated header shows the two as one column: the second part
        // loses the boundary.
        {"divided on one page",
         true,
         false,
         true,
         {{0, 1}, {1, 1}, {2, 1}, {0, 1}, {1, 1}, {2, 1}, {0, 1}, {1, 1}, {2, 1}}},
        // No header over it: the first part gains it, its cell going to the
        // half its box stands in.
        {"empty on one page",
         false,
         false,
         true,
         {{0, 1}, {2, 1}, {3, 1}, {0, 1}, {1, 1}, {3, 1}, {0, 1}, {2, 1}, {3, 1}}},
        // Taking it out would put two cells of a row in one column.
        {"both halves filled",
         true,
         true,
         true,
         {{0, 1}, {2, 1}, {3, 1}, {0, 1}, {1, 2}, {3, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> blocks;
        blocks.push_back(cell(0, 0, 1, 50, 140, 0, "a"));
        blocks.push_back(cell(0, 1, 1, 205, 240, 0, "12"));
        blocks.push_back(cell(0, 2, 1, 250, 340, 0, "b"));
        const std::size_t first = blocks.size();
        blocks.push_back(cell(0, 0, 1, 50, 140, 1, "Name"));
        if (c.header_spans) {
            blocks.push_back(cell(0, 1, 2, 150, 240, 1, "Amount"));
        } else {
            blocks.push_back(cell(0, 1, 1, 150, 190, 1, "Amount"));
        }
        blocks.push_back(cell(0, 3, 1, 250, 340, 1, "Note"));
        blocks.push_back(cell(1, 0, 1, 50, 140, 1, "c"));
        if (c.both_halves) {
            blocks.push_back(cell(1, 1, 1, 150, 190, 1, "word"));
            blocks.push_back(cell(1, 2, 1, 200, 240, 1, "34"));
        } else {
            blocks.push_back(cell(1, 2, 1, 200, 240, 1, "34"));
        }
        blocks.push_back(cell(1, 3, 1, 250, 340, 1, "d"));
        pb::tables_across_pages(blocks);
        EXPECT_EQ(blocks[first].continues_previous, c.continues);
        std::vector<std::pair<int, int>> got;
        for (const Block& b : blocks) {
            const auto& k = std::get<pb::TableCell>(b.kind);
            got.emplace_back(k.col, k.col_span);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TableAcrossPages, AHeaderRepeatedOnTheNextPageJoinsThePartsWhereverTheTextStands) {
    // The body of column 1 stands 20 points left of its header on the first
    // page and 20 points right of it on the next, so neither the column's
    // left nor its right edges agree; the header row repeated does.
    struct Case {
        const char* name;
        const char* second_header;  // text of the second part's header cell 1
        bool table_under;           // another table set straight under the second part
        bool continues;
        double shift = 20;  // how far column 1's body moves on each page
    };
    const Case cases[] = {
        {"header repeated", "Amount", false, true},
        {"another header", "Count", false, false},
        {"header repeated, a table straight under it", "Amount", true, true},
        // The columns agree and the first row is no repeated header: it goes
        // on with the rows before and is no header row.
        {"columns agree, first row not repeated", "Count", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> blocks;
        const char* first_header[] = {"Name", "Amount", "Note"};
        for (std::uint16_t col = 0; col < 3; ++col) blocks.push_back(grid_cell(0, col, first_header[col], 0));
        for (std::uint16_t col = 0; col < 3; ++col) {
            Block b = grid_cell(1, col, "a", 0);
            if (col == 1) {
                b.bbox[0] -= c.shift;
                b.bbox[2] -= c.shift;
            }
            blocks.push_back(b);
        }
        const std::size_t first = blocks.size();
        const char* second_header[] = {"Name", c.second_header, "Note"};
        for (std::uint16_t col = 0; col < 3; ++col) blocks.push_back(grid_cell(0, col, second_header[col], 1));
        for (std::uint16_t col = 0; col < 3; ++col) {
            Block b = grid_cell(1, col, "b", 1);
            if (col == 1) {
                b.bbox[0] += c.shift;
                b.bbox[2] += c.shift;
            }
            blocks.push_back(b);
        }
        if (c.table_under)
            for (std::uint16_t col = 0; col < 4; ++col) blocks.push_back(grid_cell(0, col, "other", 1));
        pb::tables_across_pages(blocks);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i].continues_previous, i == first && c.continues) << "block " << i;
        const bool repeated = std::string(c.second_header) == "Amount";
        EXPECT_EQ(cell_at(blocks[first]).header, repeated || !c.continues);
    }
}

TEST(TableAcrossPages, AColumnGainedOnTheThirdPageReachesEveryEarlierPart) {
    // Three columns on pages 0 and 1; page 2 divides the middle one and no
    // header spans it, so both earlier parts gain the boundary.
    const auto cell = [](std::uint16_t col, double x0, double x1, std::size_t page, const char* text) {
        Block b = grid_cell(0, col, text, page);
        std::get<pb::TableCell>(b.kind).header = false;
        b.bbox[0] = x0;
        b.bbox[2] = x1;
        return b;
    };
    std::vector<Block> blocks;
    for (std::size_t page = 0; page < 2; ++page) {
        blocks.push_back(cell(0, 50, 140, page, "a"));
        blocks.push_back(cell(1, 205, 240, page, "12"));
        blocks.push_back(cell(2, 250, 340, page, "b"));
    }
    blocks.push_back(cell(0, 50, 140, 2, "c"));
    blocks.push_back(cell(1, 150, 190, 2, "word"));
    blocks.push_back(cell(2, 200, 240, 2, "34"));
    blocks.push_back(cell(3, 250, 340, 2, "d"));
    pb::tables_across_pages(blocks);
    EXPECT_TRUE(blocks[3].continues_previous);
    EXPECT_TRUE(blocks[6].continues_previous);
    std::vector<int> cols;
    for (const Block& b : blocks) cols.push_back(std::get<pb::TableCell>(b.kind).col);
    EXPECT_EQ(cols, (std::vector<int>{0, 2, 3, 0, 2, 3, 0, 1, 2, 3}));
}

TEST(TableAcrossPages, RunningHeadsBetweenThePartsBecomePageHeaders) {
    enum class Head { OwnLine, FirstRow };
    struct Case {
        const char* name;
        Head head;
        double other_top;  // top of the same text on the other page
        bool other_is_header;
        bool released;
    };
    const Case cases[] = {
        {"own line repeating the previous page's top line", Head::OwnLine, 790, false, true},
        {"own line at another height", Head::OwnLine, 760, false, false},
        {"first row repeating a page header", Head::FirstRow, 790, true, true},
        {"first row repeating a line at another height", Head::FirstRow, 770, true, false},
    };
    for (const auto& c : cases) {
        std::vector<Block> blocks;
        // Page 0: the head's twin over the first part.
        Block twin = paragraph("Sheet1", 250, c.other_top - 10.0, 0);
        if (c.other_is_header) twin.kind = pb::Header{};
        blocks.push_back(twin);
        for (std::uint16_t r = 0; r < 2; ++r)
            for (std::uint16_t col = 0; col < 2; ++col) blocks.push_back(grid_cell(r, col, "p0", 0));
        const std::size_t top = blocks.size();
        Block head = c.head == Head::OwnLine ? paragraph("Sheet1", 250, 780, 1) : grid_cell(0, 1, "Sheet1", 1);
        head.bbox = {250, 778, 280, 790};
        blocks.push_back(head);
        const std::uint16_t first_row = c.head == Head::FirstRow ? 1 : 0;
        for (std::uint16_t r = 0; r < 2; ++r)
            for (std::uint16_t col = 0; col < 2; ++col)
                blocks.push_back(grid_cell(static_cast<std::uint16_t>(first_row + r), col, "p1", 1));
        for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].reading_index = i;
        const std::size_t count = blocks.size();

        pb::tables_across_pages(blocks);
        ASSERT_EQ(blocks.size(), count) << c.name;
        for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].reading_index, i) << c.name;
        if (!c.released) {
            EXPECT_EQ(blocks[top].text, "Sheet1") << c.name;
            EXPECT_FALSE(std::holds_alternative<pb::Header>(blocks[top].kind)) << c.name;
            continue;
        }
        // The part's cells follow the first part directly, rows from 0, and
        // continue it; the head stands after them as a page header.
        EXPECT_TRUE(blocks[top].continues_previous) << c.name;
        for (std::size_t i = top; i < top + 4; ++i) {
            ASSERT_TRUE(is_cell(blocks[i])) << c.name;
            EXPECT_EQ(cell_at(blocks[i]).row, (i - top) / 2) << c.name;
        }
        EXPECT_TRUE(std::holds_alternative<pb::Header>(blocks[top + 4].kind)) << c.name;
        EXPECT_EQ(blocks[top + 4].text, "Sheet1") << c.name;
        EXPECT_EQ(blocks[top + 4].page, 1u) << c.name;
        EXPECT_FALSE(std::holds_alternative<pb::Header>(blocks[0].kind) && !c.other_is_header) << c.name;
    }
}

TEST(TableEdges, ListWithoutCellsIsLeftAlone) {
    std::vector<Block> blocks = {paragraph("a"), paragraph("b")};
    blocks[0].reading_index = 7;
    pb::peel_table_edges(blocks);
    EXPECT_EQ(blocks[0].reading_index, 7u);
    EXPECT_EQ(blocks.size(), 2u);
}

}  // namespace

}  // namespace table_edges_test
