// Heading joins: subtitles set tight under a heading, heading lines wrapped
// over several blocks, and the text tests they use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "pdf_engine/blocks/heading_joins.hpp"

namespace heading_joins_test {

namespace {

using block_fixtures::block;
using block_fixtures::kinds;
using block_fixtures::LineSpec;
using block_fixtures::texts;
using pdf_engine::blocks::Block;
namespace blocks = pdf_engine::blocks;

// A one-line block whose box top lies exactly `gap` below `above`'s bottom.
Block under(const Block& above, LineSpec l, double gap) {
    // The baseline is placed so that the text agrees with the box: the top lies 0.8 of the size
    // above it. With `above` ending at 100, a gap of 2 and size 14, the baseline is 100 - 2 - 11.2
    // = 86.8 and the box runs from 98 down to 84. Coordinates grow upwards, with the bottom in
    // bbox[1] and the top in bbox[3].
    l.y = above.bbox[1] - gap - 0.8 * l.size;
    Block b = block(l);
    // The edges are set again from the gap itself, so that rounding in the baseline sum cannot
    // shift a case that sits right on a limit, such as a gap of 0 or of 0.3 * 14.
    b.bbox[3] = above.bbox[1] - gap;
    b.bbox[1] = b.bbox[3] - l.size;
    return b;
}

// Two lines made with the defaults agree in size, weight and width, so a case that changes one
// argument tests that property alone.
LineSpec heading_line(std::string text, double size = 14, std::uint8_t level = 1) {
    return {.text = std::move(text), .size = size, .width = 200, .bold = true, .kind = blocks::Heading{level}};
}

// The rows fix the edges of the marker test. Leading spaces are skipped; two digits count but four
// do not; a letter must be lower case; a bullet needs white space after it. "1.5 million" does
// count as a marker, so a line opening with a decimal number is treated as a list item. "(" and
// the empty text check that nothing is read past the end.
TEST(HeadingJoins, ListMarkerAtTheStart) {
    const struct {
        const char* text;
        bool marker;
    } cases[] = {
        {"12) Item", true},    {"1234. Item", false}, {"(a) item", true},      {"a.b", false},    {"\u2022 item", true},
        {"\u2022item", false}, {"1.5 million", true}, {"  - dash", true},      {"(", false},      {"", false},
        {"b) ", true},         {"A) Upper", false},   {"\u2014\tquote", true}, {"*bold*", false}, {"7", false},
    };
    for (const auto& c : cases) EXPECT_EQ(blocks::opens_with_a_list_marker(c.text), c.marker) << c.text;
}

// Trailing spaces are skipped, but a closing bracket is not looked through: "(note.)" does not
// count as an end. headings::ends_sentence differs on both points that matter here, accepting a
// bracketed end and refusing a colon, so the two cannot stand in for each other.
TEST(HeadingJoins, SentenceOrLabelEndAndMedianSize) {
    const struct {
        const char* text;
        bool ends;
    } cases[] = {{"Done. ", true}, {"Name:", true}, {"What?", true},    {"go;", true},       {"Wow!", true},
                 {"Open", false},  {"", false},     {"(note.)", false}, {"Fin\u3002", false}};
    for (const auto& c : cases) EXPECT_EQ(blocks::ends_like_a_sentence_or_a_label(c.text), c.ends) << c.text;

    std::vector<blocks::TextSpan> spans;
    // The sizes are given out of order, so the median has to sort them: 9, 10, 12, 14 gives (10 +
    // 12) / 2 = 11. Removing the last one added, 10, leaves three sizes with 12 in the middle.
    for (double s : {14.0, 9.0, 12.0, 10.0}) spans.push_back(block_fixtures::span_at("x", 0, 0, s, 5));
    EXPECT_EQ(blocks::median_span_size(spans), 11.0);
    spans.pop_back();
    EXPECT_EQ(blocks::median_span_size(spans), 12.0);
    // No spans give 0 instead of a read from an empty list.
    EXPECT_EQ(blocks::median_span_size({}), 0.0);
}

// Most rows change one property of a subtitle that would otherwise join. The limits shown are a
// gap from 0 to below 0.3 * 14 = 4.2, a size no larger than the heading's, and at most ten words.
// The centred row starts at 112 and is 120 wide, so its middle is 172, that of a heading running
// from 72 to 272; starting at 90 it matches neither the left edge nor the middle.
TEST(HeadingJoins, SubtitleUnderAHeading) {
    const Block head = block(heading_line("Annual report"));
    const struct {
        const char* name;
        LineSpec sub;
        double gap;
        bool joins;
    } cases[] = {
        {"same style, 2 below", {.text = "and accounts", .size = 14, .width = 200, .bold = true}, 2, true},
        {"touching", {.text = "and accounts", .size = 12, .width = 120}, 0, true},
        {"0.3 of the size below", {.text = "and accounts", .size = 12, .width = 120}, 0.3 * 14, false},
        {"overlapping", {.text = "and accounts", .size = 12, .width = 120}, -1, false},
        {"1 point larger", {.text = "and accounts", .size = 15, .width = 200}, 2, false},
        {"ten words", {.text = "one two three four five six seven eight nine ten", .size = 12}, 2, true},
        {"eleven words", {.text = "one two three four five six seven eight nine ten eleven", .size = 12}, 2, false},
        {"ends with a colon", {.text = "and accounts:", .size = 12}, 2, false},
        {"a list item", {.text = "1. and accounts", .size = 12}, 2, false},
        {"centred", {.text = "and accounts", .x = 112, .size = 12, .width = 120}, 2, true},
        {"neither aligned nor centred", {.text = "and accounts", .x = 90, .size = 12, .width = 120}, 2, false},
        {"a table cell", {.text = "and accounts", .size = 12, .kind = blocks::TableCell{}}, 2, false},
        {"next page", {.text = "and accounts", .size = 12, .page = 1}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> list{head, under(head, c.sub, c.gap)};
        // Numbers that do not match the positions make renumbering visible: a join must bring the
        // first to 0, and a list without a join must keep its 7.
        list[0].reading_index = 7;
        list[1].reading_index = 8;
        blocks::join_heading_subtitles(list);
        // A wrong block count ends the test here, since the checks below presume the right
        // outcome.
        ASSERT_EQ(list.size(), c.joins ? 1u : 2u);
        if (c.joins) {
            EXPECT_EQ(list[0].text, std::string("Annual report ") + c.sub.text);
            EXPECT_EQ(list[0].kind, blocks::BlockKind(blocks::Heading{1}));
            EXPECT_EQ(list[0].spans.size(), 2u);
            EXPECT_EQ(list[0].reading_index, 0u);  // renumbered after a join
        } else {
            EXPECT_EQ(list[0].reading_index, 7u);  // untouched otherwise
        }
    }

    // A heading that ends with a full stop takes no subtitle.
    std::vector<Block> closed{block(heading_line("Annual report."))};
    // Size and gap would both allow a join, so the full stop alone prevents it. under() returns a
    // finished block before push_back can move the list's storage, so passing closed[0] by
    // reference holds.
    closed.push_back(under(closed[0], {.text = "and accounts", .size = 12}, 1));
    blocks::join_heading_subtitles(closed);
    EXPECT_EQ(closed.size(), 2u);
}

// A heading takes in at most three lines, and the fourth starts a block of its own. All four
// together have 14 words, below the limit of twenty, so it is the line count that stops the join.
// Both blocks keep level 2, and the second is numbered 1 after the three merged ones have become
// one.
TEST(HeadingJoins, FourWrappedLinesGiveAThreeLineHeadingAndABlock) {
    std::vector<Block> list{block(heading_line("The long title of", 14, 2))};
    for (const char* t : {"a report that wraps", "over four lines of", "heading text"})
        list.push_back(under(list.back(), heading_line(t, 14, 2), 2));
    blocks::join_heading_lines(list);
    EXPECT_EQ(texts(list),
              (std::vector<std::string>{"The long title of a report that wraps over four lines of", "heading text"}));
    EXPECT_EQ(kinds(list), (std::vector<std::string>{"heading2", "heading2"}));
    EXPECT_EQ(list[0].spans.size(), 3u);
    EXPECT_EQ(list[1].reading_index, 1u);
}

// At least one of the two blocks must already be a heading, and the result takes its level, as
// with the paragraph over a level 3 heading. Sizes are compared after rounding to half points:
// 14.2 becomes 14 and matches, 14.3 becomes 14.5 and does not. The word limit covers both lines
// together, 10 + 11 = 21 in the last row. Unlike a subtitle, a line may overlap slightly, here by
// 0.5.
TEST(HeadingJoins, HeadingLineRules) {
    const struct {
        const char* name;
        LineSpec first;
        LineSpec second;
        double gap;
        std::vector<std::string> kinds;
    } cases[] = {
        {"colon does not stop a line join", heading_line("Chapter one:"), heading_line("the start"), 2, {"heading1"}},
        {"full stop does", heading_line("Chapter one."), heading_line("the start"), 2, {"heading1", "heading1"}},
        {"paragraph line over a heading takes its level",
         {.text = "Chapter one", .size = 14, .width = 200, .bold = true},
         heading_line("the start", 14, 3),
         2,
         {"heading3"}},
        {"two paragraphs never join",
         {.text = "Chapter one", .size = 14, .width = 200, .bold = true},
         {.text = "the start", .size = 14, .width = 200, .bold = true},
         2,
         {"paragraph", "paragraph"}},
        {"a paragraph ending like a sentence stays",
         heading_line("Chapter one"),
         {.text = "the start.", .size = 14, .width = 200, .bold = true},
         2,
         {"heading1", "paragraph"}},
        {"other weight",
         heading_line("Chapter one"),
         {.text = "the start", .size = 14, .width = 200},
         2,
         {"heading1", "paragraph"}},
        {"half a point apart in size rounds apart",
         heading_line("Chapter one", 14),
         heading_line("the start", 14.3),
         2,
         {"heading1", "heading1"}},
        {"a quarter point rounds together",
         heading_line("Chapter one", 14),
         heading_line("the start", 14.2),
         2,
         {"heading1"}},
        {"too far below", heading_line("Chapter one"), heading_line("the start"), 7.5, {"heading1", "heading1"}},
        {"slight overlap", heading_line("Chapter one"), heading_line("the start"), -0.5, {"heading1"}},
        {"a list item below", heading_line("Chapter one"), heading_line("2. the start"), 2, {"heading1", "heading1"}},
        {"more than twenty words",
         heading_line("one two three four five six seven eight nine ten"),
         heading_line("one two three four five six seven eight nine ten eleven"),
         2,
         {"heading1", "heading1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> list{block(c.first)};
        list.push_back(under(list[0], c.second, c.gap));
        blocks::join_heading_lines(list);
        // The list of kinds checks the join and the level at once: one entry means that the blocks
        // joined, two that they stayed apart.
        EXPECT_EQ(kinds(list), c.kinds);
    }
}

}  // namespace

}  // namespace heading_joins_test
