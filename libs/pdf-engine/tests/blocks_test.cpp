/*
 * Checks how a block's box, its dominant size and face, its kind labels and the export defaults
 * are worked out. The tests build spans with span_of, which uses one size as both font size and
 * height and leaves char_bounds unset, so a test that wants measured character boxes fills them in
 * itself. recompute_bbox works in place on the block's current spans, so the box test calls it
 * again after each change to them.
 */
#include "pdf_engine/blocks.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pdf_engine::blocks::blocks_test {
namespace {

TextSpan span_of(std::string text, double x, double y, double width, double size,
                 std::optional<std::string> font = std::nullopt) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = width;
    s.font_size = size;
    s.height = size;
    s.font_name = std::move(font);
    return s;
}

TEST(RecomputeBbox, UnionOfSpanBoxes) {
    Block block;
    block.bbox = {1, 2, 3, 4};
    recompute_bbox(block);
    EXPECT_EQ(block.bbox, (Box{0, 0, 0, 0}));  // no spans: zeros, not the old box

    // No boxes and no width: half the size per character (spaces count),
    // 0.2 × size below and 0.8 × size above the baseline.
    block.spans = {span_of("ab c", 10, 100, 0, 10)};
    recompute_bbox(block);
    // Four characters at half of size 10 make 20 wide, so x runs from 10 to 30; the baseline 100
    // gives 100 - 2 and 100 + 8.
    EXPECT_EQ(block.bbox, (Box{10, 98, 30, 108}));

    TextSpan boxed = span_of("x", 40, 50, 5, 10);
    boxed.char_bounds = {{40, 48, 45, 61}, {45, std::nan(""), 50, 62}};
    block.spans.push_back(boxed);
    recompute_bbox(block);
    // The box with the NaN edge is left out whole: its right edge 50 does not show, and x ends at
    // 45 from the first box.
    EXPECT_EQ(block.bbox, (Box{10, 48, 45, 108}));

    // A box of no height falls back to the size rule.
    TextSpan flat = span_of("y", 0, 0, 1, 10);
    flat.char_bounds = {{0, 5, 1, 5}};
    block.spans = {flat};
    recompute_bbox(block);
    EXPECT_EQ(block.bbox, (Box{0, -2, 1, 8}));
}

TEST(DominantFontSize, UpperMedianOfPositiveHeights) {
    // Neither the font size nor the character box has a positive height, so nothing can be weighed
    // and the result is 0.
    std::vector<TextSpan> zeros{span_of("ab", 0, 0, 1, 0)};
    zeros[0].char_bounds = {{0, 0, 1, 0}};
    EXPECT_EQ(dominant_font_size(zeros), 0.0);
    EXPECT_EQ(dominant_font_size(std::vector<TextSpan>{span_of("a", 0, 0, 1, 9), span_of("b", 0, 0, 1, 12)}), 12.0);
    // Visible characters weigh: three of size 8 against one of size 20.
    EXPECT_EQ(dominant_font_size(std::vector<TextSpan>{span_of("a b c", 0, 0, 1, 8), span_of(" ", 0, 0, 1, 20)}), 8.0);
}

TEST(DominantFace, UnnamedSpansCanWin) {
    // Blanks carry no weight: the unnamed span counts 4, Times 3 and Arial 1, so the winner is "no
    // name".
    std::vector<TextSpan> spans{span_of("abc", 0, 0, 1, 10, "Times"), span_of("defg", 0, 0, 1, 10),
                                span_of("  h", 0, 0, 1, 10, "Arial")};
    EXPECT_FALSE(dominant_face_of_spans(spans));
    spans[1].font_name = "Arial";  // Arial 5, Times 3
    EXPECT_EQ(dominant_face_of_spans(spans), "Arial");
    // A tie goes to the name that appeared later.
    const std::vector<TextSpan> tie{span_of("ab", 0, 0, 1, 10, "Times"), span_of("cd", 0, 0, 1, 10, "Arial")};
    EXPECT_EQ(dominant_face_of_spans(tie), "Arial");
    EXPECT_FALSE(dominant_face_of_spans(std::vector<TextSpan>{}));
}

TEST(BlockKind, TagsLabelsAndFurniture) {
    EXPECT_EQ(kind_tag(Paragraph{}), 0);
    EXPECT_EQ(kind_tag(TableCell{}), 3);
    EXPECT_EQ(kind_label(ListItem{2, 7}), "list_item");
    EXPECT_EQ(kind_label(Other{}), "other");
    EXPECT_TRUE(is_page_furniture(Header{}));
    EXPECT_TRUE(is_page_furniture(Footer{}));
    EXPECT_FALSE(is_page_furniture(Caption{}));
    EXPECT_FALSE(is_page_furniture(Heading{1}));
    EXPECT_EQ(table_origin_name(7), "tatr");
    EXPECT_EQ(table_origin_name(200), "other");
    // The em space and the ideographic space are skipped like the plain one, leaving a and b. The
    // literal is split because b is a hex digit and would otherwise be read into the escape before
    // it.
    EXPECT_EQ(char_count(span_of(" a\xE2\x80\x83"
                                 "b\xE3\x80\x80",
                                 0, 0, 1, 1)),
              2u);
}

TEST(ExtractOptions, DefaultsOfTheExport) {
    const ExtractOptions o;
    EXPECT_TRUE(o.learned);
    EXPECT_TRUE(o.markdown_styles);
    EXPECT_EQ(o.table_strategy, 2);
    EXPECT_EQ(o.ocr_language, "eng");
    EXPECT_EQ(o.ocr_dpi, 150u);
    EXPECT_FALSE(o.raw);
    EXPECT_FALSE(o.pages);
}

}  // namespace
}  // namespace pdf_engine::blocks::blocks_test
