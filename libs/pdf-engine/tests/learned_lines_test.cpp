// Text lines of the learned stages: grouping by vertical overlap, column
// gaps, reading order by column band, line heads and line measures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "learned/limits.hpp"
#include "learned/lines.hpp"
#include "learned/support.hpp"

namespace learned_lines_test {

namespace {

namespace lines = pdf_engine::learned::lines;
using pdf_engine::learned::features::PageWord;

// Only the values a case depends on are passed; block 0 and size 10 fill in the rest. The box runs
// from (x0, y0) to (x1, y1) with y growing upwards, so a larger y stands higher on the page.
PageWord word(std::string text, double x0, double y0, double x1, double y1, std::size_t block = 0, double size = 10) {
    PageWord w;
    w.text = std::move(text);
    w.bbox = {x0, y0, x1, y1};
    w.block = block;
    w.size = size;
    return w;
}

// Turns lines of word pointers into lines of strings, so that a failed comparison prints the
// words. It reads through the pointers, so the words must still be alive.
std::vector<std::vector<std::string>> texts(const lines::BlockLines& ls) {
    std::vector<std::vector<std::string>> out;
    for (const auto& l : ls) {
        out.emplace_back();
        for (const auto* w : l) out.back().push_back(w->text);
    }
    return out;
}

using Lines = std::vector<std::vector<std::string>>;

// The limits are tested from both sides. For words 10 high, a gap of 25 - 10 = 15 is 1.5 heights
// and splits, while 24.9 - 10 = 14.9 does not. Words at 0 to 10 and 5 to 15 overlap by 5, just
// half a height, and stay two lines. In the column case L2 at 680 comes before R1 at 720, because
// the band counts before the height.
TEST(LearnedLines, Grouping) {
    const struct {
        const char* name;
        std::vector<PageWord> words;
        Lines expected;
    } cases[] = {
        {"no words", {}, {}},
        {"one word", {word("a", 0, 0, 10, 10)}, {{"a"}}},
        {"one line, any input order",
         {word("c", 24, 0, 34, 10), word("a", 0, 0, 10, 10), word("b", 12, 1, 22, 11)},
         {{"a", "b", "c"}}},
        {"a gap of 1.5 heights splits into two bands, left first",
         {word("right", 25, 0, 35, 10), word("left", 0, 0, 10, 10)},
         {{"left"}, {"right"}}},
        {"a gap just under 1.5 heights stays one line",
         {word("a", 0, 0, 10, 10), word("b", 24.9, 0, 35, 10)},
         {{"a", "b"}}},
        {"overlap of exactly half the smaller height: two lines",
         {word("upper", 0, 5, 10, 15), word("lower", 0, 0, 10, 10)},
         {{"upper"}, {"lower"}}},
        {"a zero-height word touching a line: reference height 1, no overlap, a line of its own",
         {word("a", 0, 0, 10, 10), word("flat", 12, 10, 20, 10)},
         {{"a"}, {"flat"}}},
        {"two column bands: the left band first, each top to bottom",
         {word("L1", 0, 700, 100, 710), word("R1", 300, 720, 400, 730), word("L2", 0, 680, 100, 690),
          word("R2", 300, 690, 400, 700)},
         {{"L1"}, {"L2"}, {"R1"}, {"R2"}}},
    };
    for (const auto& c : cases) {
        std::vector<const PageWord*> refs;
        // The loop variable must be a reference, as the pointers have to lead into the case's own
        // words and not to a copy that ends with each turn.
        for (const auto& w : c.words) refs.push_back(&w);
        EXPECT_EQ(texts(lines::group_sorted_words(refs)), c.expected) << c.name;
    }
}

TEST(LearnedLines, PageGroupingAndLimits) {
    // x and y have the same box, so only the block number can keep them apart.
    const std::vector<PageWord> words = {word("x", 0, 0, 10, 10, 1), word("y", 0, 0, 10, 10, 5),
                                         word("z", 12, 0, 20, 10, 1)};
    // With 3 blocks asked for, y in block 5 lies outside the list and is left out. Blocks 0 and 2
    // have no words but keep their empty entries, so an index is still a block number.
    const auto page = lines::grouped_lines(words, 3);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_TRUE(page[0].empty());
    EXPECT_EQ(texts(page[1]), (Lines{{"x", "z"}}));
    EXPECT_TRUE(page[2].empty());
    EXPECT_EQ(texts(lines::lines_of(words, 5)), (Lines{{"y"}}));

    // A hostile block fails the page instead of costing quadratic time.
    std::vector<PageWord> many(pdf_engine::learned::limits::MAX_WORDS_PER_BLOCK + 1, word("w", 0, 0, 1, 1));
    EXPECT_THROW((void)lines::grouped_lines(many, 1), pdf_engine::learned::PageFailure);
}

TEST(LearnedLines, HeadCountsAgreeWithAMap) {
    // Enough heads to grow the table several times, texts repeated at other
    // left edges and edges repeated under other texts, counted against a map.
    std::vector<std::string> texts;
    // All strings are in place before counting starts, so no later push_back moves the ones the
    // keys are built from.
    for (int k = 0; k < 300; ++k) texts.push_back("w" + std::to_string(k % 97));
    lines::HeadCounts counts;
    std::map<std::pair<std::string, std::int64_t>, std::uint32_t> expected;
    for (int k = 0; k < 300; ++k) {
        // Texts repeat every 97 steps and edges every 13, so a pair could return only after 97 *
        // 13 = 1261 steps. All 300 keys therefore differ: w5 has edge 9 at k = 5 and edge 12 at k
        // = 102.
        const std::int64_t left = (k * 7) % 13;
        ++counts[{texts[static_cast<std::size_t>(k)], left}];
        ++expected[{texts[static_cast<std::size_t>(k)], left}];
    }
    EXPECT_EQ(counts.size(), expected.size());
    for (const auto& [key, n] : expected) {
        EXPECT_EQ(counts.at({key.first, key.second}), n) << key.first << " " << key.second;
        const auto* found = counts.find({key.first, key.second});
        // Stops the test here on a miss, since the next line reads through the result.
        ASSERT_NE(found, counts.end());
        EXPECT_EQ(found->second, n);
    }
    EXPECT_EQ(counts.find({"absent", 0}), counts.end());
    // w1 is in the table but edges only run from 0 to 12, so a key has to match in both parts.
    EXPECT_EQ(counts.find({"w1", 99}), counts.end());
    EXPECT_THROW((void)counts.at({"absent", 0}), std::out_of_range);
    const lines::HeadCounts none;
    EXPECT_EQ(none.find({"w1", 1}), none.end());
    lines::HeadCounts reserved;
    reserved.reserve(1000);
    reserved[{"a", 1}] = 3;
    EXPECT_EQ(reserved.at({"a", 1}), 3u);
}

TEST(LearnedLines, HeadsSizesRomanText) {
    // Left edges are rounded to whole numbers, halves to the even one: 72.4 and 71.6 both give 72
    // and share a head, 72.5 gives 72 and 73.5 gives 74. NaN counts as 0, and 1e300 is held at the
    // largest 64-bit integer.
    const std::vector<PageWord> words = {word("Item", 72.4, 700, 90, 710),
                                         word("Item", 71.6, 680, 90, 690),
                                         word("Note", 72.5, 660, 90, 670),
                                         word("Note", 73.5, 640, 90, 650),
                                         word("Nan", std::numeric_limits<double>::quiet_NaN(), 620, 90, 630),
                                         word("Far", 1e300, 600, 2e300, 610)};
    std::vector<lines::BlockLines> page(1);
    // Each word becomes a line of its own in block 0, which makes it the head of that line.
    for (const auto& w : words) page[0].push_back({&w});
    const auto heads = lines::heads_on_grouped(page);
    EXPECT_EQ(heads.at({"Item", 72}), 2u);
    EXPECT_EQ(heads.at({"Note", 72}), 1u);
    EXPECT_EQ(heads.at({"Note", 74}), 1u);
    EXPECT_EQ(heads.at({"Nan", 0}), 1u);
    EXPECT_EQ(heads.at({"Far", std::numeric_limits<std::int64_t>::max()}), 1u);

    const PageWord zero = word("z", 0, 0, 1, 1, 0, 0);
    const PageWord* zeros[] = {&zero, &zero};
    // A line whose sizes are all 0 reports 1.0, so callers do not get a zero size from it.
    EXPECT_EQ(lines::line_size(zeros), 1.0);
    const PageWord a = word("a", 0, 0, 1, 1, 0, 9), b = word("b", 0, 0, 1, 1, 0, 12);
    const PageWord* two[] = {&a, &b};
    // Two sizes give the larger one, 12, and not their mean of 10.5.
    EXPECT_EQ(lines::line_size(two), 12.0);

    for (const char* yes : {"xii", "IV"}) EXPECT_TRUE(lines::is_roman(yes)) << yes;
    // Roman letters alone are not enough: "mix" reads as 1009 and "D" as 500, yet both are
    // refused, as are the empty text and a run of seven letters.
    for (const char* no : {"", "mix", "iiiiiii", "D"}) EXPECT_FALSE(lines::is_roman(no)) << no;

    const std::vector<lines::TextLine> ls = {{&a, &b}};
    EXPECT_EQ(pdf_engine::learned::text_of(ls), (std::vector<std::string>{"a b"}));
    const auto boxes = lines::line_boxes_on_lines(ls);
    EXPECT_EQ(boxes.at(0).second, 12.0);

    // Touching words of one style join; colour does not matter here.
    PageWord hel = word("Hel", 0, 0, 15, 10), lo = word("lo", 15, 0, 25, 10);
    lo.color = std::array<std::uint8_t, 3>{255, 0, 0};
    // The words are listed right to left, so "Hello" comes out only if the join goes by position
    // and not by list order.
    const std::vector<lines::TextLine> glued = {{&lo, &hel}};
    const auto joined = pdf_engine::learned::stitch::join_line_words(glued);
    ASSERT_EQ(joined.at(0).size(), 1u);
    EXPECT_EQ(joined[0][0].text, "Hello");
    EXPECT_EQ(joined[0][0].bbox, (pdf_engine::blocks::Box{0, 0, 25, 10}));
}

}  // namespace
}  // namespace learned_lines_test
