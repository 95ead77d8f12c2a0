// The structured page entry: hanging paragraphs joined to their list items,
// table regions becoming table cells, numbering, and the device outputs that
// serve it.
#include "pdf_engine/blocks/paragraph_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine_fixtures.hpp"
#include "layout_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace paragraph_blocks_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;
using pdf_engine::blocks::Block;

// Makes a block from spans alone: the text is the spans' texts joined by single spaces. The
// separator is left out while the text is still empty, so "1." and "First item" give "1. First
// item" with no leading space.
Block block_of(std::vector<TextSpan> spans, std::size_t page = 0) {
    Block b;
    b.spans = std::move(spans);
    b.page = page;
    for (const auto& s : b.spans) b.text += (b.text.empty() ? "" : " ") + s.text;
    // Comes after the spans are in place, since the box is worked out from them.
    pdf_engine::blocks::recompute_bbox(b);
    return b;
}

// The cases from the second down to "no marker" each change one thing in the first, which hangs,
// so a failure points at a single condition.
TEST(MarkerLineHangsOnto, CasesAroundAListItem) {
    // "1." and its text at 65, size 10, baseline 100; the item's last line
    // ends at 140. The candidate stands at (x, y).
    struct Case {
        const char* name;
        std::vector<TextSpan> item;
        TextSpan next;
        std::size_t next_page;
        bool hangs;
    };
    const std::vector<TextSpan> item = {span("1.", 50, 100), span("First item", 65, 100)};
    // The vertical gap is the distance between baselines less the type size of 10. A drop to 88
    // leaves 2 and one to 86 leaves 4, both under half the size; a drop to 85 leaves exactly 5,
    // which is already too much. In "reaching too far right" the candidate starts where the first
    // case does and only its length differs, 25 characters against 12.
    const Case cases[] = {
        {"indented to the item's text, just below", item, span("Hanging text", 65, 88), 0, true},
        {"a gap under half the size", item, span("Hanging text", 65, 86), 0, true},
        {"a gap of half the size or more", item, span("Hanging text", 65, 85), 0, false},
        {"last line ends with a colon",
         {span("1.", 50, 100), span("First item:", 65, 100)},
         span("Hanging text", 65, 88),
         0,
         false},
        {"its own marker", item, span("2. Second", 65, 88), 0, false},
        {"reaching too far right", item, span("Hanging text that runs on", 65, 88), 0, false},
        {"not indented", item, span("Hanging text", 50, 88), 0, false},
        {"another page", item, span("Hanging text", 65, 88), 1, false},
        {"above the item", item, span("Hanging text", 65, 112), 0, false},
        {"no marker", {span("First item", 65, 100)}, span("Hanging text", 65, 88), 0, false},
        // The marker shares its span with the text: the indent is measured
        // from the item's left edge.
        {"one-span item, indented", {span("1. First item", 50, 100)}, span("Hanging", 65, 88), 0, true},
        {"one-span item, flush", {span("1. First item", 50, 100)}, span("Hanging", 50, 88), 0, false},
    };
    for (const auto& c : cases) {
        const Block p = block_of(c.item);
        // The item is on page 0, so a next_page of 1 alone separates the two blocks in "another
        // page".
        const Block n = block_of({c.next}, c.next_page);
        EXPECT_EQ(marker_line_hangs_onto(p, n), c.hangs) << c.name;
    }
    // A block without spans has no lines.
    EXPECT_FALSE(marker_line_hangs_onto(block_of(item), Block{}));
}

std::vector<std::string> texts(const std::vector<Block>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(b.text);
    return out;
}

TEST(StructuredEntry, EmptyPageGivesNoBlocks) {
    EXPECT_TRUE(paragraph_blocks_with_cell_path_words({}, {}, 0, 0, 2, false).empty());
}

TEST(StructuredEntry, ListItemAndItsHangingParagraphBecomeOneBlock) {
    // The item's second line is 12 below its first and starts at 65, under the text and not under
    // the marker. Gaps of 30 above the item and 98 below it keep the two paragraphs out of the
    // block.
    const std::vector<TextSpan> spans = {
        span("An opening paragraph of the page stands above the list here.", 50, 700, 10, 300),
        span("1.", 50, 670),
        span("The first item of the list", 65, 670),
        span("goes on under its own text", 65, 658),
        span("A closing paragraph of the page stands well below the list.", 50, 560, 10, 300),
    };
    // The 3 is the page number given to the blocks and the 10 the reading index of the first, so
    // the three blocks are numbered 10, 11 and 12.
    const auto blocks = paragraph_blocks_with_cell_path_words(spans, {}, 3, 10, 2, false);
    ASSERT_EQ(blocks.size(), 3u) << ::testing::PrintToString(texts(blocks));
    // The marker stays in the text here, unlike in a confirmed ListItem, whose text starts after
    // it.
    EXPECT_EQ(blocks[1].text, "1. The first item of the list goes on under its own text");
    EXPECT_EQ(blocks[1].spans.size(), 3u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].reading_index, 10 + i);
        EXPECT_EQ(blocks[i].page, 3u);
    }
    // The left edge is that of the marker, not of the text at 65. Since y grows upwards, a bottom
    // edge under 658 shows that the box takes in the hanging line too.
    EXPECT_DOUBLE_EQ(blocks[1].bbox[0], 50);
    EXPECT_LT(blocks[1].bbox[1], 658);
}

// A paragraph over a two-column table of labels and values.
std::vector<TextSpan> paragraph_and_table() {
    std::vector<TextSpan> spans = {
        span("The measurements of the sample are listed in the table below, one per row.", 50, 700, 10, 380),
        span("Each value was taken twice and the mean is given here for reference.", 50, 688, 10, 350),
    };
    const char* labels[] = {"Mass", "Length", "Width", "Height"};
    const char* values[] = {"12 kg", "3.5 m", "1.2 m", "0.8 m"};
    // Baselines at 650, 635, 620 and 605. The labels share the paragraph's left edge of 50, so
    // only the vertical gap and the second column at 200 set the table apart.
    for (int r = 0; r < 4; ++r) {
        spans.push_back(span(labels[r], 50, 650 - 15.0 * r));
        spans.push_back(span(values[r], 200, 650 - 15.0 * r));
    }
    return spans;
}

TEST(StructuredEntry, TwoColumnTableGivesCellsBesideAParagraph) {
    const auto blocks = paragraph_blocks_with_cell_path_words(paragraph_and_table(), {}, 0, 0, 2, false);
    std::size_t paragraphs = 0;
    std::vector<std::string> cells;
    for (const auto& b : blocks) {
        if (const auto* cell = std::get_if<pdf_engine::blocks::TableCell>(&b.kind)) {
            cells.push_back(b.text + "@" + std::to_string(cell->row) + "," + std::to_string(cell->col));
        } else if (std::holds_alternative<pdf_engine::blocks::Paragraph>(b.kind)) {
            ++paragraphs;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(b.text.rfind("The measurements", 0), 0u);
        }
    }
    EXPECT_EQ(paragraphs, 1u) << ::testing::PrintToString(texts(blocks));
    EXPECT_EQ(cells.size(), 8u) << ::testing::PrintToString(cells);
    // EXPECT_EQ does not end the test, so the size is checked again before indexing. Cells come
    // row by row, counted from zero: index 7 is row 3, column 1.
    if (cells.size() == 8u) {
        EXPECT_EQ(cells[0], "Mass@0,0");
        EXPECT_EQ(cells[7], "0.8 m@3,1");
    }
}

TEST(StructuredEntry, TurnedPageComesBackInPageCoordinates) {
    // The same paragraph written upwards: rotated by a quarter turn about the
    // origin, blocks must come back where the text stands on the page.
    std::vector<TextSpan> spans;
    for (int k = 0; k < 3; ++k) {
        TextSpan s = span("A line of text running up the page", 0, 0, 10, 170);
        const double x = 300 - 12.0 * k;  // later lines stand further left
        const double y = 100;
        s.transform = Matrix{0, 10, -10, 0, x, y};
        // The span was laid out from the origin, so a glyph's left edge is its distance along the
        // baseline; that distance is now added to y. It is read before the box is overwritten.
        for (auto& b : s.char_bounds) {
            const double along = b[0];
            b = {x - 2, y + along, x + 8, y + along + 5};
        }
        s.x = x;
        s.y = y;
        spans.push_back(std::move(s));
    }
    const auto blocks = paragraph_blocks_with_cell_path_words(spans, {}, 0, 0, 2, false);
    ASSERT_FALSE(blocks.empty());
    for (const auto& b : blocks) {
        // The lines stand at x 300, 288 and 276. Left in the turned frame, where (x, y) has become
        // (y, -x), the first would be at (100, -300) and fail these checks.
        for (const auto& s : b.spans) {
            EXPECT_GE(s.x, 275);
            EXPECT_LE(s.x, 301);
            EXPECT_NEAR(s.y, 100, 1e-6);
        }
    }
}

// The device on a built page.
using engine_test::open_doc;
using engine_test::page_doc;
using engine_test::PageSpec;

TextExtractionDevice run_page(const std::string& content) {
    const auto doc = open_doc(page_doc(PageSpec{
        .content = content, .resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"}));
    auto device = TextExtractionDevice::with_mode(0);
    // A reference into the document, which therefore has to live until the page has been
    // interpreted.
    const auto& page = doc.pdf().pages()[0];
    const auto t = pdf_syntax::page::initial_transform(page, false);
    pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                            pdf_interpret::geometry::Rect{0, 0, 612, 792}, page.context().xref(),
                                            doc.text_extraction_settings());
    pdf_interpret::interpret::interpret_page(page, context, device);
    return device;
}

TEST(DeviceParagraphBlocks, TableAndParagraphOfABuiltPage) {
    std::string content =
        "BT /F1 10 Tf 50 700 Td (The sample was measured twice and the means are given below.) Tj ET\n";
    const char* rows[][2] = {{"Mass", "12 kg"}, {"Length", "3.5 m"}, {"Width", "1.2 m"}, {"Height", "0.8 m"}};
    // BT resets the text matrix, so each Td is a position on the page and not an offset from the
    // cell before.
    for (int r = 0; r < 4; ++r) {
        const int y = 660 - 15 * r;
        content += "BT /F1 10 Tf 50 " + std::to_string(y) + " Td (" + rows[r][0] + ") Tj ET\n";
        content += "BT /F1 10 Tf 200 " + std::to_string(y) + " Td (" + rows[r][1] + ") Tj ET\n";
    }
    // A filled bar half a unit high, below the last row at 615; it is the one rule expected back.
    content += "50 600 300 0.5 re f\n";
    auto [blocks, rules] = std::move(run_page(content)).into_paragraph_blocks_and_rules_with_strategy(2, 5, 2, false);
    EXPECT_EQ(rules.size(), 1u);
    std::size_t cells = 0;
    std::size_t paragraphs = 0;
    for (const auto& b : blocks) {
        cells += std::holds_alternative<pdf_engine::blocks::TableCell>(b.kind) ? 1 : 0;
        paragraphs += std::holds_alternative<pdf_engine::blocks::Paragraph>(b.kind) ? 1 : 0;
        EXPECT_EQ(b.page, 2u);
    }
    EXPECT_EQ(cells, 8u) << ::testing::PrintToString(texts(blocks));
    EXPECT_EQ(paragraphs, 1u);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().reading_index, 5u);

    // The output methods consume the device, so the page is run again. The entry without a
    // strategy must give the same texts.
    const auto plain = std::move(run_page(content)).into_paragraph_blocks(2, 5);
    EXPECT_EQ(texts(plain), texts(blocks));
    EXPECT_TRUE(std::move(run_page("10 10 100 2 re f")).into_paragraph_blocks(0, 0).empty());
}

}  // namespace

}  // namespace paragraph_blocks_test
