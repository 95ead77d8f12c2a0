// Step splits: paragraphs that stack chunks with wider gaps between them
// are cut into one block per chunk, unless doubt remains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "pdf_engine/blocks/step_splits.hpp"

namespace step_splits_test {

namespace {

using block_fixtures::span_at;
using block_fixtures::texts;
using pdf_engine::blocks::Block;
namespace blocks = pdf_engine::blocks;

// Lines left at the default x share one left edge, so only a test that sets x brings in an indent;
// y falls from one line to the next down the page.
struct Line {
    std::string text;
    double y;
    double x = 72;
};

// A paragraph with one span per line, its text the lines joined.
Block paragraph(const std::vector<Line>& lines, double size = 10) {
    Block b;
    std::vector<std::string> parts;
    for (const auto& l : lines) {
        // One span per line keeps the line gaps readable from the spans alone, as the joined text
        // holds no positions.
        b.spans.push_back(span_at(l.text, l.x, l.y, size, 300));
        parts.push_back(l.text);
    }
    // The text comes from the same lines as the spans, so the two agree word for word until a test
    // changes one of them.
    b.text = blocks::join_lines(parts);
    blocks::recompute_bbox(b);
    return b;
}

// Baselines are 12 apart inside a chunk and 26 apart between 676 and 650, so the one place to cut
// is before "Step 2": three lines go to the first piece and two to the second.
const std::vector<Line> STEPS = {{"Step 1. Open the lid of the", 700},
                                 {"box and take out the parts.", 688},
                                 {"Check them against the list.", 676},
                                 {"Step 2. Fit the base plate", 650},
                                 {"to the frame with four screws.", 638}};

TEST(StepSplits, WiderGapStartsANewPiece) {
    Block before = paragraph({{"Intro paragraph.", 760}});
    Block steps = paragraph(STEPS);
    // Set on the whole paragraph to see which piece inherits it: the first one does, while the
    // second now starts a block of its own.
    steps.continues_previous = true;
    std::vector<Block> list{before, steps, paragraph({{"After.", 600}})};
    // A shared index of 40 matches no position in the result, so the check for 0 to 3 below passes
    // only if the whole list is renumbered, neighbours included.
    for (auto& b : list) b.reading_index = 40;
    blocks::split_paragraphs_on_steps(list);
    EXPECT_EQ(texts(list), (std::vector<std::string>{
                               "Intro paragraph.",
                               "Step 1. Open the lid of the box and take out the parts. Check them against the list.",
                               "Step 2. Fit the base plate to the frame with four screws.", "After."}));
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].reading_index, i);
    EXPECT_TRUE(list[1].continues_previous);
    EXPECT_FALSE(list[2].continues_previous);
    EXPECT_EQ(list[1].spans.size(), 3u);
    EXPECT_EQ(list[2].spans.size(), 2u);
    // Each piece's box is that of its own spans.
    EXPECT_DOUBLE_EQ(list[1].bbox[1], 676 - 2.0);
    // At size 10 a box reaches 2 below its lowest baseline and 8 above its top one, so the pieces
    // end at 674 and 658. The undivided paragraph's box would give 636 and 708 instead.
    EXPECT_DOUBLE_EQ(list[2].bbox[3], 650 + 8.0);
}

TEST(StepSplits, DoubtLeavesTheParagraphWhole) {
    auto indented = STEPS;
    indented[3].x = 90;
    std::vector<Line> stacked;
    // One letter a line, with the wider gap after the third that would cut it.
    for (int k = 0; k < 6; ++k)
        stacked.push_back({std::string(1, static_cast<char>('A' + k)), 700.0 - 12 * k - (k >= 3 ? 14 : 0)});
    Block rotated = paragraph(STEPS);
    // The matrix turns each glyph by a quarter while the origins stay put, so the baselines still
    // show the 12 and 26 gaps and only the rotation differs.
    for (auto& s : rotated.spans) s.transform = pdf_engine::text::Matrix{0, 10, -10, 0, s.x, s.y};
    Block changed = paragraph(STEPS);
    // The text now has a word that none of the spans holds, so cutting by spans would lose it.
    changed.text += " again";
    Block heading = paragraph(STEPS);
    heading.kind = blocks::Heading{1};

    // Except for "two lines", which has a single gap and nothing to measure it against, and "even
    // gaps", every case keeps the step from 12 to 26. Something other than the spacing must
    // therefore hold the cut back.
    const struct {
        const char* name;
        Block block;
    } cases[] = {
        {"indented next line", paragraph(indented)},
        {"two lines", paragraph({{"First line", 700}, {"after a wide gap", 660}})},
        {"even gaps", paragraph({{"one", 700}, {"two two", 688}, {"three three", 676}, {"four", 664}})},
        {"number-block", paragraph({{"1,200.00", 700}, {"3,400.00", 688}, {"(5.00)", 676}, {"7.00 %", 650}})},
        {"stacked-glyphs", paragraph(stacked)},
        {"rotated-spans", rotated},
        {"words-changed", changed},
        {"not a paragraph", heading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> list{c.block, c.block};
        list[0].reading_index = 5;
        // The indices 5 and 9 are not list positions, so they survive only if a list without a cut
        // is not renumbered at all.
        list[1].reading_index = 9;
        blocks::split_paragraphs_on_steps(list);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].text, c.block.text);
        EXPECT_EQ(list[0].reading_index, 5u);
        EXPECT_EQ(list[1].reading_index, 9u);
    }
}

TEST(StepSplits, TraceLineFormat) {
    Block b;
    b.text = "1,200.00 3,400.00 (5.00)";
    EXPECT_EQ(blocks::step_split_trace_line("number-block", b), "STEP-SPLIT number-block | 1,200.00 3,400.00 (5.00)\n");
    // The first 80 characters, not bytes.
    b.text.clear();
    // In UTF-8 this letter takes two bytes, so a cut at 80 bytes would leave 40 letters where 80
    // are expected.
    for (int k = 0; k < 100; ++k) b.text += "\u00E9";
    std::string eighty;
    for (int k = 0; k < 80; ++k) eighty += "\u00E9";
    EXPECT_EQ(blocks::step_split_trace_line("words-changed", b), "STEP-SPLIT words-changed | " + eighty + "\n");
}

TEST(StepSplits, ReassemblyIgnoresHyphenBreaksAndSpaces) {
    // A hyphen followed by a space goes together with the space, as at a line end; the one in
    // "well-known" stands between letters and stays.
    EXPECT_EQ(blocks::step_split_reassembles("inter- national  use\n"), U"internationaluse");
    EXPECT_EQ(blocks::step_split_reassembles("well-known"), U"well-known");
    EXPECT_EQ(blocks::step_split_reassembles(""), U"");
}

}  // namespace

}  // namespace step_splits_test
