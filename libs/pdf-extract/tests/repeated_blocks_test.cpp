/*
 * Checks that drop_repeated_blocks keeps one copy of text drawn again almost on the same spot, and
 * leaves repeats that lie elsewhere. The block helper builds the inputs from a lower left corner,
 * a width and a size, and texts reduces a result to its strings in order. The table test compares
 * those strings; the second test also looks at colour and box, since two copies of one word have
 * equal strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "folivane_extract/text.hpp"

namespace repeated_blocks_test {

using folivane_extract::text::Color;
using folivane_extract::text::drop_repeated_blocks;
using folivane_extract::text::TextBlock;

// A block drawn at `size` (the Tf operand 1, the size in the text matrix).
TextBlock block(std::string text, double x, double y, double width, double size, std::uint8_t grey = 0,
                std::uint32_t page = 1) {
    TextBlock b;
    b.text = std::move(text);
    b.bbox = {x, y, x + width, y + size};
    b.font_size = 1.0;
    b.rendered_size = size;
    b.page = page;
    b.fill_color = Color{grey, grey, grey, 255};
    return b;
}

// Order is kept, so comparing the result with a list also checks where a surviving block stands.
std::vector<std::string> texts(const std::vector<TextBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(b.text);
    return out;
}

TEST(RepeatedBlocks, FakeBoldAndShadowsReadOnceOtherRepeatsStay) {
    struct Case {
        const char* what;
        std::vector<TextBlock> blocks;
        std::vector<std::string> kept;
    };
    // Copies in the dropping cases start 0.1 to 0.53 apart. The word beside itself starts at 104,
    // past the right edge 72 + 30 = 102 of its neighbour, so both stay.
    const Case cases[] = {
        {"each show four times 0.27 pt apart, as macOS prints mail",
         {block("Subject:", 58.8, 698.8, 36.3, 9.6), block("Subject:", 59.07, 698.8, 36.3, 9.6),
          block("Subject:", 59.07, 698.8, 36.3, 9.6), block("Subject:", 59.33, 698.8, 36.3, 9.6),
          block("Re: Innovate", 130, 698.8, 60, 9.6), block("Re: Innovate", 130.27, 698.8, 60, 9.6)},
         {"Subject:", "Re: Innovate"}},
        {"a line and then the line again",
         {block("Name", 72, 700, 30, 12), block("Address", 150, 700, 45, 12), block("Name", 72.3, 700, 30, 12),
          block("Address", 150.3, 700, 45, 12)},
         {"Name", "Address"}},
        {"a copy cut short keeps the longer text",
         {block("Total", 72, 700, 30, 12), block("Tot", 72.1, 700, 18, 12)},
         {"Total"}},
        {"the same word on two lines and beside itself",
         {block("Total", 72, 700, 30, 12), block("Total", 72, 680, 30, 12), block("Total", 104, 680, 30, 12)},
         {"Total", "Total", "Total"}},
        {"the same place on another page",
         {block("Total", 72, 700, 30, 12), block("Total", 72, 700, 30, 12, 0, 2)},
         {"Total", "Total"}},
        {"white space alone stays", {block(" ", 72, 700, 3, 12), block(" ", 72.2, 700, 3, 12)}, {" ", " "}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(drop_repeated_blocks(c.blocks)), c.kept) << c.what;
}

TEST(RepeatedBlocks, TheCopyOnTopStandsInTheFirstOnesPlace) {
    // A grey shadow drawn first, the black text over it, then the next line.
    const auto kept = drop_repeated_blocks({block("Shadowed", 72.8, 659.2, 60, 14, 153),
                                            block("Shadowed", 72, 660, 60, 14), block("Next", 72, 640, 30, 14)});
    // Fatal on mismatch, because the lines below index kept[0].
    ASSERT_EQ(texts(kept), (std::vector<std::string>{"Shadowed", "Next"}));
    ASSERT_TRUE(kept[0].fill_color);
    EXPECT_EQ(kept[0].fill_color->r, 0) << "the black text on top, not its grey shadow";
    // The shadow starts at 72.8, so 72 shows that the box came from the top copy along with the
    // colour.
    EXPECT_DOUBLE_EQ(kept[0].bbox[0], 72);
}

}  // namespace repeated_blocks_test
