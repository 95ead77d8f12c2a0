// Double-spaced prose: one-line paragraphs that share their left edge, size
// and a regular gap are joined back into paragraphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "pdf_engine/blocks/double_spaced_runs.hpp"

namespace double_spaced_runs_test {

namespace {

using block_fixtures::block;
using block_fixtures::kinds;
using block_fixtures::LineSpec;
using block_fixtures::texts;
using pdf_engine::blocks::Block;
using pdf_engine::document::join_double_spaced_runs;
namespace blocks = pdf_engine::blocks;

// One-line paragraphs at size 10, baselines 22 apart: box gaps of 12,
// normalised 1.2. Every line reaches the full width but the last.
std::vector<Block> lines(const std::vector<std::string>& texts, double step = 22) {
    // Inside this function `texts` is the parameter and hides the fixture helper of the same name,
    // which the tests below call on join results.
    std::vector<Block> out;
    double y = 700;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The last line is 200 wide because a paragraph may close on a short line. With two texts
        // the first is therefore the full one and the second the short one, which the pairs in
        // JoinTests build on.
        out.push_back(block({.text = texts[k], .y = y, .width = k + 1 == texts.size() ? 200.0 : 400.0}));
        // y grows up the page, so each further line gets a smaller baseline: 700, 678, 656 and so
        // on at the default step.
        y -= step;
    }
    return out;
}

// No line but the last ends a sentence and each later line opens in lower case, so the wording
// gives no reason to split. Tests that change one line or one measure can put any extra block down
// to that change.
const std::vector<std::string> PROSE = {"Running prose set with wide spacing between",
                                        "its lines comes out of the page segmentation",
                                        "as one paragraph block per line because the",
                                        "gap between lines looks like a break between", "paragraphs of the text."};

TEST(DoubleSpacedRuns, ProseJoinsIntoOneBlock) {
    auto out = join_double_spaced_runs(lines(PROSE), 3);
    ASSERT_EQ(out.size(), 1u);
    // The expected text is built from the same lines with one space at each join, so PROSE can be
    // reworded without touching this test, as long as no line ends in a hyphen.
    std::string whole = PROSE[0];
    for (std::size_t k = 1; k < PROSE.size(); ++k) whole += " " + PROSE[k];
    EXPECT_EQ(out[0].text, whole);
    // Joining keeps the spans of all the lines, one from each of the five.
    EXPECT_EQ(out[0].spans.size(), 5u);
    // The second argument is the reading index given to the first block that comes out.
    EXPECT_EQ(out[0].reading_index, 3u);
    // The joined box is the union of the line boxes. Its bottom is that of the fifth line:
    // baseline 700 - 88 = 612, less 2 below the baseline, gives 610.
    EXPECT_DOUBLE_EQ(out[0].bbox[1], 700 - 4 * 22 - 2.0);
    EXPECT_DOUBLE_EQ(out[0].bbox[3], 708);
    // The right edge comes from the full lines, 72 + 400, and not from the last line, which ends
    // at 272.
    EXPECT_DOUBLE_EQ(out[0].bbox[2], 472);
    EXPECT_TRUE(join_double_spaced_runs({}, 0).empty());
}

TEST(DoubleSpacedRuns, LinesThatOpenSomethingNewStartABlock) {
    const struct {
        const char* third;
        // True when the third line must open a block of its own. A leading number alone does not
        // decide it: "12 Methods" and "2.5 million" cut, while "2024 was" reads on.
        bool cut;
    } cases[] = {
        {"2. as one paragraph block per line because", true},
        {"(b) as one paragraph block per line because", true},
        {"\u2022 as one paragraph block per line because", true},
        {"[1234] as one paragraph block per line because", true},
        {"IV. as one paragraph block per line because", true},
        {"\u00A7 4 as one paragraph block per line because", true},
        {"12 Methods as one paragraph block per line", true},
        {"as one paragraph block per line because the", false},
        {"2.5 million as one paragraph block per line", true},
        {"2024 was the year as one paragraph block per", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.third);
        auto texts_in = PROSE;
        texts_in[2] = c.third;
        const auto out = join_double_spaced_runs(lines(texts_in), 0);
        // A cut gives two blocks and not three, since the fourth and fifth lines still join onto
        // the changed third one. That is why the text is checked by its start only.
        ASSERT_EQ(out.size(), c.cut ? 2u : 1u);
        if (c.cut) {
            EXPECT_TRUE(out[1].text.starts_with(c.third));
            EXPECT_EQ(out[1].reading_index, 1u);
        }
    }
}

TEST(DoubleSpacedRuns, JoinTests) {
    const struct {
        const char* name;
        std::string first;
        std::string second;
        // Expected block texts in order: one entry means the pair was joined, two that it was kept
        // apart.
        std::vector<std::string> out;
    } cases[] = {
        {"hyphen break",
         "a long word broken over lines as inter-",
         "national trade goes on and on.",
         {"a long word broken over lines as international trade goes on and on."}},
        {"capital after a hyphen",
         "a long word broken over lines as inter-",
         "National trade goes on and on.",
         {"a long word broken over lines as inter- National trade goes on and on."}},
        {"short line without end mark",
         "the list of those present at the meeting was",
         "John Smith",
         {"the list of those present at the meeting was", "John Smith"}},
        {"short line with a comma",
         "the list of those present at the meeting was",
         "John Smith,",
         {"the list of those present at the meeting was John Smith,"}},
        {"new sentence",
         "the meeting was closed at noon and all left.",
         "Then the rain came down hard.",
         {"the meeting was closed at noon and all left.", "Then the rain came down hard."}},
        {"sentence goes on",
         "the meeting was closed at noon and all left.",
         "then the rain came down hard.",
         {"the meeting was closed at noon and all left. then the rain came down hard."}},
        {"number at the end",
         "the total for the year came to 1,200",
         "and the rest went to the fund.",
         {"the total for the year came to 1,200", "and the rest went to the fund."}},
        {"label and value",
         "Name: the society of friends of the art",
         "and the rest went to the fund.",
         {"Name: the society of friends of the art", "and the rest went to the fund."}},
        {"next line a label",
         "the meeting was closed at noon and all",
         "agreed on the following points:",
         {"the meeting was closed at noon and all", "agreed on the following points:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole list checks the number of blocks and the wording at the join
        // together, such as "inter-" and "national" closing up without hyphen or space, while a
        // capital keeps both.
        EXPECT_EQ(texts(join_double_spaced_runs(lines({c.first, c.second}), 0)), c.out);
    }
}

// Ragged-right lines end wherever the next word would not fit: such a line
// is full even far from the run's right edge, and a line after which the
// next word would have fitted is the end of a paragraph.
TEST(DoubleSpacedRuns, RaggedLinesAreFullWhenTheNextWordWouldNotFit) {
    // Right edge 472; "continues" (9 characters) is about 82 wide in a span
    // of 44 characters 400 wide.
    const std::string next = "continues the text of the paragraph further";
    const struct {
        const char* name;
        // From the left edge at 72, a width of 365 ends at 437 and leaves 35 up to the right edge,
        // too little for the next word. A width of 300 ends at 372 and leaves 100, which is
        // enough, so the paragraph ends there.
        double first_width;
        std::size_t blocks;
    } cases[] = {{"word would not fit", 365, 1}, {"word would have fitted", 300, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> list;
        list.push_back(block({.text = "A ragged line of prose that ends early and", .y = 700, .width = c.first_width}));
        // This line and the next reach 472 and so set the run's right edge. They join each other
        // in both cases, so a count of 2 means that the first line alone was split off.
        list.push_back(block({.text = next, .y = 678, .width = 400}));
        list.push_back(block({.text = "and a last line of the run reaching the edge", .y = 656, .width = 400}));
        const auto out = join_double_spaced_runs(list, 0);
        EXPECT_EQ(out.size(), c.blocks);
    }
}

// Where the gaps tell the paragraphs apart (a wider gap after each
// paragraph), a full line that ends a sentence before a capital and a
// justified line of three words stay inside their paragraph; without
// paragraph gaps both still end one.
TEST(DoubleSpacedRuns, ParagraphGapsOverruleSentenceEnds) {
    // Builds the same six lines each time and varies only the step after the fourth, where the
    // first paragraph closes.
    const auto run = [](double paragraph_step) {
        const char* const texts_in[] = {"The first paragraph runs over the line here.",
                                        "It goes on with a second sentence that ends in the",
                                        "middle.   Of   nowhere",
                                        "and closes on this short line.",
                                        "The second paragraph follows after a wider gap",
                                        "and closes on its own short line."};
        // The third line has few words but is 400 wide, as justified text is; the 200s are the
        // closing lines of the two paragraphs.
        const double widths[] = {400, 400, 400, 200, 400, 200};
        std::vector<Block> list;
        double y = 700;
        for (std::size_t k = 0; k < 6; ++k) {
            list.push_back(block({.text = texts_in[k], .y = y, .width = widths[k]}));
            y -= k == 3 ? paragraph_step : 22;
        }
        return texts(join_double_spaced_runs(list, 0));
    };
    // A step of 30 leaves a gap of 20, normalised 2.0. That is still within the range that joins
    // when it is regular, as WhatEndsARun shows, so the split comes from its being wider than the
    // 1.2 of the other gaps.
    EXPECT_EQ(run(30), (std::vector<std::string>{
                           "The first paragraph runs over the line here. It goes on with a second sentence that "
                           "ends in the middle.   Of   nowhere and closes on this short line.",
                           "The second paragraph follows after a wider gap and closes on its own short line."}));
    // With even gaps the run breaks after the first line (sentence end before a capital), after
    // the three-word line and after the short closing line, which makes four blocks.
    EXPECT_EQ(run(22).size(), 4u);
}

TEST(DoubleSpacedRuns, WhatEndsARun) {
    // A short line in the middle of a run does not reach the full width.
    {
        auto list = lines(PROSE);
        // Only the box is shortened, to end at 300 instead of 472. The first two lines stay
        // together and the other three form the second block.
        list[1].bbox[2] = 300;
        EXPECT_EQ(join_double_spaced_runs(list, 0).size(), 2u);
    }
    const struct {
        const char* name;
        // The normalised gap is the step less the box height of 10, divided by the size of 10: 16
        // gives 0.6 and 40 gives 3.0. Both limits still join; just beyond them all five lines stay
        // apart.
        double step;
        std::size_t blocks;
    } steps[] = {
        {"normalised 0.55", 15.5, 5}, {"normalised 0.6", 16, 1}, {"normalised 3.0", 40, 1}, {"normalised 3.1", 41, 5}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(join_double_spaced_runs(lines(PROSE, s.step), 0).size(), s.blocks);
    }
    const struct {
        const char* name;
        void (*change)(Block&);
        // The change is made to the middle line of five. A count of 3 means that it stands alone
        // between two joined pairs, and 1 that the change was tolerated.
        std::size_t blocks;
    } changes[] = {
        {"two baselines",
         [](Block& b) {
             // The copy is added first and then moved, so the block holds two spans whose
             // baselines are 3 apart.
             b.spans.push_back(b.spans.front());
             b.spans.back().y += 3;
         },
         3},
        {"a heading", [](Block& b) { b.kind = blocks::Heading{2}; }, 3},
        {"next page", [](Block& b) { b.page = 1; }, 3},
        {"other size", [](Block& b) { b.spans.front().font_size = 11; }, 3},
        {"indented", [](Block& b) { b.bbox[0] += 6; }, 3},
        {"half a point off", [](Block& b) { b.spans.front().font_size = 10.5; }, 1},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case keeps one change from carrying over into the next.
        auto list = lines(PROSE);
        c.change(list[2]);
        const auto out = join_double_spaced_runs(list, 10);
        EXPECT_EQ(out.size(), c.blocks);
        // Indices run on without gaps from the start value, through blocks that were left alone,
        // such as the heading, as well as joined ones.
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].reading_index, 10 + i);
    }
}

}  // namespace

}  // namespace double_spaced_runs_test
