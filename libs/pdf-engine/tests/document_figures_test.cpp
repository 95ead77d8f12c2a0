// The two document passes around figures: fragment tables back to
// paragraphs, and figure blocks merged into the reading order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown_images.hpp"

namespace document_figures_test {

namespace {

using pdf_engine::blocks::Block;
using pdf_engine::blocks::BlockKind;
using pdf_engine::blocks::Footer;
using pdf_engine::blocks::Header;
using pdf_engine::blocks::Other;
using pdf_engine::blocks::Paragraph;
using pdf_engine::blocks::TableCell;
using pdf_engine::document::PdfDocument;
using pdf_engine::text::Box;

// Boxes read {left, bottom, right, top} with y growing upwards, so bbox[3] is the top edge the
// ordering tests go by. Fields not set here keep the defaults of Block.
Block block(std::string text, std::size_t page, Box box, BlockKind kind = Paragraph{}) {
    Block b;
    b.kind = kind;
    b.text = std::move(text);
    b.page = page;
    b.bbox = box;
    return b;
}

// Row 2, col 2 gives x 200 and top 510, so the box {200, 500, 240, 510}. The steps of 50 and 15
// leave gaps of 10 between columns and 5 between rows.
Block cell(std::string text, std::uint16_t row, std::uint16_t col, std::size_t page = 0) {
    // Cells 40 wide and 10 high on a grid whose top row starts at y 540.
    const double x = 100 + 50.0 * col;
    const double y = 540 - 15.0 * row;
    Block b = block(std::move(text), page, {x, y - 10, x + 40, y}, TableCell{false, row, col, 1, 1});
    // Every cell gets the same origin, so two tables in one list differ by page, not by this
    // field. Origin, measures and the flag on the corner cell start out set so that a test can see
    // demotion clear them.
    b.table_origin = 1;
    b.table_measures = pdf_engine::blocks::TableMeasures{0, 0.5, 0, 3, 1};
    b.continues_previous = row == 0 && col == 0;
    return b;
}

// A 3 × 3 grid with four filled cells: sparse, and every label short.
std::vector<Block> chart_labels(std::string third = "A", std::size_t page = 0) {
    // Four of the nine places are filled: (0,0), (0,2), (1,1) and (2,2). The parameter replaces
    // the text of the last one.
    return {cell("12", 0, 0, page), cell("3%", 0, 2, page), cell("7", 1, 1, page), cell(std::move(third), 2, 2, page)};
}

bool is_cell(const Block& b) { return std::holds_alternative<TableCell>(b.kind); }

struct FragmentCase {
    const char* name;
    std::vector<Block> list;
    bool demoted;
};

TEST(DemoteFragmentTables, ChartLabelsGoBackToParagraphsOnlyNearAFigureCaption) {
    // The grid spans x 100..240, y 500..540; the median cell is 10 high, so a
    // caption may stand up to 120 away.
    const auto with = [](std::vector<Block> list, Block extra) {
        // The added block lands at index 4, behind the four cells, which is why the checks below
        // stop at 4.
        list.push_back(std::move(extra));
        return list;
    };
    const Block below = block("Figure 2: Revenue by region", 0, {90, 420, 300, 432});
    // Distance is measured from the grid's nearer edge to the caption. Below: 500 - 432 = 68.
    // Above: 600 - 540 = 60. At the edge: 500 - 380 = 120, which still counts. Too far: 500 - 312
    // = 188. The caption beside the grid starts at x 300, past the grid's right edge at 240, so
    // the two share no x range.
    const FragmentCase cases[] = {
        {"caption below", with(chart_labels(), below), true},
        {"caption above", with(chart_labels(), block("Figure 2: Revenue by region", 0, {90, 600, 300, 612})), true},
        {"caption at the edge of reach", with(chart_labels(), block("Fig. 2 Sales", 0, {90, 368, 300, 380})), true},
        {"caption too far", with(chart_labels(), block("Figure 2: Revenue by region", 0, {90, 300, 300, 312})), false},
        {"caption beside it", with(chart_labels(), block("Figure 2: Revenue by region", 0, {300, 500, 400, 512})),
         false},
        {"caption on another page", with(chart_labels(), block("Figure 2: Revenue by region", 1, {90, 420, 300, 432})),
         false},
        {"no caption", chart_labels(), false},
        {"a plain paragraph below",
         with(chart_labels(), block("Revenue grew in every region.", 0, {90, 420, 300, 432})), false},
        {"a word among the labels", with(chart_labels("Revenue"), below), false},
        {"three letters are not a word", with(chart_labels("Rev"), below), true},
    };
    for (const auto& c : cases) {
        // Demotion edits the list in place; working on a copy keeps c.list as the record the box
        // is compared with afterwards.
        auto list = c.list;
        PdfDocument::demote_fragment_tables(list);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(is_cell(list[i]), !c.demoted) << c.name << ", block " << i;
        if (c.demoted) {
            // Block 0 is the cell at row 0, col 0, the one cell() marks as continuing, so a reset
            // of that flag can only be seen here. Text and box must come through unchanged.
            const Block& b = list[0];
            EXPECT_TRUE(std::holds_alternative<Paragraph>(b.kind)) << c.name;
            EXPECT_FALSE(b.table_measures) << c.name;
            EXPECT_EQ(b.table_origin, 0) << c.name;
            EXPECT_FALSE(b.continues_previous) << c.name;
            EXPECT_EQ(b.text, "12") << c.name;
            EXPECT_EQ(b.bbox, c.list[0].bbox) << c.name;
        }
    }
}

// None of these lists holds a figure caption, so the demotion has to come from the wording of the
// first row.
TEST(DemoteFragmentTables, HeaderOnlyContinuationStubs) {
    // A first row naming the table as continued, a sparse body of numbers.
    const auto stub = [](std::string first, std::string second, std::string body) {
        // The "4" in row 3 stretches the grid to four rows by three columns, with four of twelve
        // places filled and row 2 empty.
        return std::vector<Block>{cell(std::move(first), 0, 0), cell(std::move(second), 0, 1),
                                  cell(std::move(body), 1, 0), cell("4", 3, 2)};
    };
    // Two cells of row 0 must match. "Amount" leaves one match, and a "continued" in row 1 does
    // not make up for it.
    const FragmentCase cases[] = {
        {"two matches in the first row", stub("Table 3 (continued)", "Continued", "18"), true},
        {"one match", stub("Table 3 (continued)", "Amount", "18"), false},
        {"a match below the first row", stub("Table 3 (continued)", "Amount", "continued"), false},
    };
    for (const auto& c : cases) {
        auto list = c.list;
        PdfDocument::demote_fragment_tables(list);
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(is_cell(list[i]), !c.demoted) << c.name << ", block " << i;
    }
}

TEST(DemoteFragmentTables, TablesOnDifferentPagesAreJudgedApart) {
    // Chart labels on page 0 with their caption, followed in the list by a
    // table of words on page 1.
    auto list = chart_labels();
    // These cells reuse the origin and the grid positions of the labels, so the page number is
    // what keeps the tables apart. Taken together, the words here would keep the labels as cells,
    // as "Revenue" does in the caption test.
    list.push_back(cell("Region", 0, 0, 1));
    list.push_back(cell("Revenue", 0, 1, 1));
    list.push_back(cell("North", 1, 0, 1));
    list.push_back(cell("12", 1, 1, 1));
    // The caption comes after the cells of page 1, so it has to be found by page and position, not
    // by standing next to its labels in the list.
    list.push_back(block("Figure 2: Revenue by region", 0, {90, 420, 300, 432}));
    PdfDocument::demote_fragment_tables(list);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(is_cell(list[i])) << i;
    for (std::size_t i = 4; i < 8; ++i) EXPECT_TRUE(is_cell(list[i])) << i;
}

TEST(DemoteFragmentTables, DegenerateTablesStay) {
    auto no_columns = chart_labels();
    for (auto& b : no_columns) {
        // The reference reaches into the block's variant, so the edits stick. With col and
        // col_span both 0 the grid has no width in columns.
        auto& c = std::get<TableCell>(b.kind);
        c.col = 0;
        c.col_span = 0;
    }
    auto flat = chart_labels();
    // Raising the bottom to the top makes each cell 0 high, so the median height behind the
    // caption's reach is 0 as well.
    for (auto& b : flat) b.bbox[1] = b.bbox[3];
    for (auto list : {no_columns, flat}) {
        // This is the caption that demotes the same labels in their normal shape, so cells that
        // stay do so because of their shape.
        list.push_back(block("Figure 2: Revenue by region", 0, {90, 420, 300, 432}));
        PdfDocument::demote_fragment_tables(list);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(is_cell(list[i])) << i;
    }
}

// ---- figure blocks ----

using Boxes = std::vector<std::vector<Box>>;

// Each block as "p<page> <text>", a figure as "p<page> fig@<top>".
std::vector<std::string> placed(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Block& b = list[i];
        // A non-fatal check: the result is still built and returned, but a failure here does not
        // print the name of the case.
        EXPECT_EQ(b.reading_index, i);
        // A figure that carries text would be listed by that text; only an empty one is shown by
        // its top edge.
        if (pdf_engine::markdown_images::is_figure(b) && b.text.empty()) {
            out.push_back(fmt::format("p{} fig@{}", b.page, b.bbox[3]));
        } else {
            out.push_back(fmt::format("p{} {}", b.page, b.text));
        }
    }
    return out;
}

// A box 100 wide and 50 high hung from its top: top_at(700) is {100, 650, 200, 700}.
Box top_at(double top, double x0 = 100) { return {x0, top - 50, x0 + 100, top}; }

// The outer index of images and drawings is the page, the inner list its boxes. Either may have
// fewer entries than there are pages. The expected strings are in the form placed() writes.
struct MergeCase {
    const char* name;
    std::vector<Block> blocks;
    Boxes images;
    Boxes drawings;
    bool drop;
    std::vector<std::string> want;
};

TEST(FinishBlocksWithFigures, PlacesFiguresByTheirTopEdge) {
    const Block para700 = block("para", 0, {72, 650, 500, 700});
    // Within a page, blocks go by falling top edge and a figure wins a tie, as at 700; headers and
    // footers of all pages come last. In the drop case the image covers x 100..300, y 400..600.
    // "over" lies inside it and goes. "on the edge" spans y 580..620, half of it above the image,
    // and stays. The blank block and the footer stay too, though they lie inside.
    const MergeCase cases[] = {
        {"no figure lists: stable page order, furniture last",
         {block("b1", 1, top_at(700)), block("head", 0, top_at(780), Header{}), block("a1", 0, top_at(700)),
          block("b2", 1, top_at(600)), block("foot", 1, top_at(40), Footer{}), block("a2", 0, top_at(600))},
         {},
         {},
         false,
         {"p0 a1", "p0 a2", "p1 b1", "p1 b2", "p0 head", "p1 foot"}},
        {"a figure with the paragraph's top comes first",
         {para700},
         {{top_at(700)}},
         {{}},
         false,
         {"p0 fig@700", "p0 para"}},
        {"a figure half a point lower comes after",
         {para700},
         {{top_at(699.5)}},
         {{}},
         false,
         {"p0 para", "p0 fig@699.5"}},
        {"images and drawings sorted together",
         {block("low", 0, top_at(100))},
         {{top_at(500), top_at(600)}},
         {{top_at(550)}},
         false,
         {"p0 fig@600", "p0 fig@550", "p0 fig@500", "p0 low"}},
        {"a page without blocks keeps its images, not its drawings",
         {block("first", 0, top_at(700))},
         {{}, {top_at(300), top_at(500)}},
         {{}, {top_at(400)}},
         false,
         {"p0 first", "p1 fig@500", "p1 fig@300"}},
        {"a page holding only a header keeps both",
         {block("head", 0, top_at(780), Header{})},
         {{top_at(300)}},
         {{top_at(400)}},
         false,
         {"p0 fig@400", "p0 fig@300", "p0 head"}},
        {"blocks beyond the lists follow in page order",
         {block("late", 2, top_at(700)), block("early", 0, top_at(700))},
         {{top_at(100)}},
         {},
         false,
         {"p0 early", "p0 fig@100", "p2 late"}},
        {"text over an image goes, the rest stays",
         {block("over", 0, {150, 450, 250, 470}), block("on the edge", 0, {150, 580, 250, 620}),
          block("footer over", 0, {150, 450, 250, 470}, Footer{}), block("  ", 0, {150, 450, 250, 470}),
          block("beside", 0, {400, 450, 500, 470})},
         {{{100, 400, 300, 600}}},
         {{}},
         true,
         {"p0 on the edge", "p0 fig@600", "p0   ", "p0 beside", "p0 footer over"}},
        {"without the drop flag it stays",
         {block("over", 0, {150, 450, 250, 470})},
         {{{100, 400, 300, 600}}},
         {{}},
         false,
         {"p0 fig@600", "p0 over"}},
    };
    for (const auto& c : cases) {
        const auto out = PdfDocument::finish_blocks_with_figures(c.blocks, c.images, c.drawings, c.drop);
        EXPECT_EQ(placed(out), c.want) << c.name;
    }
}

TEST(FinishBlocksWithFigures, FigureBlocksAreBareOtherBlocks) {
    const Box rect{10, 20, 30, 40};
    // With no blocks at all, page 0 exists only through the image list. The four different
    // coordinates would show up any swap in the box.
    const auto out = PdfDocument::finish_blocks_with_figures({}, Boxes{{rect}}, Boxes{}, false);
    ASSERT_EQ(out.size(), 1u);
    const Block& f = out[0];
    EXPECT_TRUE(std::holds_alternative<Other>(f.kind));
    EXPECT_TRUE(f.text.empty());
    EXPECT_TRUE(f.spans.empty());
    EXPECT_EQ(f.bbox, rect);
    EXPECT_EQ(f.page, 0u);
    EXPECT_FALSE(f.continues_previous);
    // Passes only if all three are unset.
    EXPECT_FALSE(f.table_measures || f.score || f.provenance);
}

// The driver puts figures among the blocks: a picture between two
// paragraphs comes out between them.
TEST(FinishBlocksWithFigures, ExtractBlocksPlacesAPictureBetweenItsParagraphs) {
    engine_test::PdfBuilder b;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Two by two pixels of three bytes make the 12 bytes of data. The length is passed explicitly
    // because the data contains zero bytes, at which a plain C string would end.
    const auto image =
        b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                     std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80", 12));
    // The matrix stretches the unit square of the image to 200 by 150 at (72, 520), so it covers y
    // 520..670, between the baselines at 700 and 480.
    const std::string content =
        "BT /F 11 Tf 72 700 Td (The paragraph above the picture ends here.) Tj ET\n"
        "q 200 0 0 150 72 520 cm /Im Do Q\n"
        "BT /F 11 Tf 72 480 Td (The paragraph below the picture starts here.) Tj ET\n";
    const std::string file = engine_test::build_pages(
        b, {{.content = content,
             .resources = "/Font << /F " + engine_test::PdfBuilder::ref(font) + " >> /XObject << /Im " +
                          engine_test::PdfBuilder::ref(image) + " >>"}});
    const PdfDocument doc = engine_test::open_doc(file);
    const auto blocks = doc.extract_blocks({});
    ASSERT_TRUE(blocks) << blocks.error().message();
    // Fatal, since the lines below index three blocks.
    ASSERT_EQ(blocks->size(), 3u);
    EXPECT_EQ((*blocks)[0].text, "The paragraph above the picture ends here.");
    EXPECT_TRUE(pdf_engine::markdown_images::is_figure((*blocks)[1]));
    EXPECT_NEAR((*blocks)[1].bbox[0], 72, 0.01);
    // The top edge is 520 + 150 = 670.
    EXPECT_NEAR((*blocks)[1].bbox[3], 670, 0.01);
    EXPECT_EQ((*blocks)[2].text, "The paragraph below the picture starts here.");
}

}  // namespace

}  // namespace document_figures_test
