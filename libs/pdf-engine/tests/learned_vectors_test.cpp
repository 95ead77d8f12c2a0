// Line vectors, page style, line rows and caption rows of the learned
// stages, value by value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "learned/captions.hpp"
#include "learned/heading_lines.hpp"
#include "learned/line_vectors.hpp"
#include "learned/style.hpp"
#include "learned/support.hpp"
#include "learned/vectors.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace learned_vectors_test {

namespace {

namespace lines = pdf_engine::learned::lines;
namespace style = pdf_engine::learned::style;
namespace hl = pdf_engine::learned::heading_lines;
namespace captions = pdf_engine::learned::captions;
using pdf_engine::learned::BlockVectors;
using pdf_engine::learned::features::PageWord;

// EXPECT_EQ can't match this value, since NaN compares unequal to itself, so expectations that may
// be NaN go through same() or std::isnan. Some tables also use it as a mark for "absent".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Leaves font, colour and block index as PageWord sets them; tests that depend on one assign it
// afterwards. The default size of 10 makes a gap of 4 units equal to 0.4 sizes.
PageWord word(std::string text, double x0, double y0, double x1, double y1, double size = 10) {
    PageWord w;
    w.text = std::move(text);
    w.bbox = {x0, y0, x1, y1};
    w.size = size;
    return w;
}

// The line holds pointers into the caller's vector, not copies. That vector has to outlive the
// line and must not grow after this call, or the pointers dangle.
lines::TextLine refs(const std::vector<PageWord>& words) {
    lines::TextLine l;
    for (const auto& w : words) l.push_back(&w);
    return l;
}

lines::LineContext context(std::string_view kind = "paragraph", double block_size = 10, double page_size = 10) {
    return lines::LineContext{.kind = kind,
                              .block_box = {0, 0, 200, 100},
                              .block_size = block_size,
                              .page_size = page_size,
                              .previous_ends_colon = std::nullopt};
}

// Exact equality, with two NaNs counted as a match. There is no tolerance, so expected values have
// to be written with arithmetic that rounds the same way.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(LineVectors, Markers) {
    using M = lines::LineMarker;
    // The near misses set the limits. "12)" is ordered but the four digits of "1234." are too
    // many; "[12]" passes but "[a]" doesn't; "xiv." passes while "mix." is refused although its
    // letters are all Roman digits. "(b." shows that an opening bracket needs no matching close,
    // and a bullet may repeat but may not run into a word.
    const struct {
        const char* text;
        std::optional<M> marker;
    } cases[] = {
        {"\u2022", M::bullet},
        {"\u2022Item", std::nullopt},
        {"\u2014", M::bullet},
        {"\u2013", M::bullet},
        {"-", M::bullet},
        {"(a)", M::ordered},
        {"(iv)", M::ordered},
        {"[12]", M::ordered},
        {"3.", M::ordered},
        {"12)", M::ordered},
        {"xiv.", M::ordered},
        {"[a]", std::nullopt},
        {"1234.", std::nullopt},
        {"mix.", std::nullopt},
        {"$12", M::figure},
        {"\u20AC", M::figure},
        {"(12", std::nullopt},
        {"(1234)", std::nullopt},
        {"a)", M::ordered},
        {"(b.", M::ordered},
        {"\u25CF\u25CF", M::bullet},
        {"Word", std::nullopt},
        {"()", std::nullopt},
        {"(ab)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lines::line_marker(c.text), c.marker) << c.text;
}

TEST(LineVectors, MarkerFlagsAndLead) {
    const struct {
        const char* first;
        // The first word ends at x 10 and the size is 10, so 14 means a gap of (14 - 10) / 10 =
        // 0.4 sizes.
        double second_left;  // NaN: a one-word line
        // Elements 0 to 2 of the vector, one each for the bullet, ordered and figure markers; at
        // most one is set in these cases.
        std::array<double, 3> flags;
        // Element 18. A bullet sets it even when it stands alone on the line. A single letter
        // needs a following gap wider than 0.3 sizes, while "ab", "a." and "$12" leave it at 0
        // whatever the gap.
        double lead;
    } cases[] = {
        {"\u2022", 14, {1, 0, 0}, 1.0},  // one non-alphanumeric character
        {"a", 14, {0, 0, 0}, 1.0},       // gap 0.4 sizes
        {"a", 13, {0, 0, 0}, 0.0},       // gap 0.3 sizes
        {"a", NaN, {0, 0, 0}, 0.0},      // one word: no gap
        {"a.", 14, {0, 1, 0}, 0.0},     {"\u2022", NaN, {1, 0, 0}, 1.0},
        {"ab", 14, {0, 0, 0}, 0.0},     {"$12", 20, {0, 0, 1}, 0.0},
    };
    for (const auto& c : cases) {
        std::vector<PageWord> ws{word(c.first, 0, 0, 10, 10)};
        if (!std::isnan(c.second_left)) ws.push_back(word("next", c.second_left, 0, c.second_left + 20, 10));
        const auto l = refs(ws);
        // A span over the single line makes it a block of one line, and the empty last argument
        // supplies no head counts.
        const auto v = lines::line_vectors_on_lines(std::span(&l, 1), context(), {});
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0][0], c.flags[0]) << c.first;
        EXPECT_EQ(v[0][1], c.flags[1]) << c.first;
        EXPECT_EQ(v[0][2], c.flags[2]) << c.first;
        EXPECT_EQ(v[0][18], c.lead) << c.first << " " << c.second_left;
        // Elements 4 and 21 both measure gaps between words, so a line of one word has no value
        // for them and gets NaN, not 0.
        EXPECT_EQ(std::isnan(v[0][4]), std::isnan(c.second_left));
        EXPECT_EQ(std::isnan(v[0][21]), std::isnan(c.second_left));
    }
}

TEST(LineVectors, EveryValueOfATwoLineBlock) {
    // Line 1: "Intro of" at x 10..60, y 80..90; line 2: "A b" at x 20..50, y 60..70.
    std::vector<PageWord> one{word("Intro", 10, 80, 40, 90), word("of", 45, 80, 60, 90)};
    // Two different gaps keep two elements apart: the first, 32 - 28 = 4, gives 0.4 in element 4,
    // and the widest, 46 - 36 = 10, gives 1.0 in element 21.
    std::vector<PageWord> two{word("A", 20, 60, 28, 70), word("b", 32, 60, 36, 70), word("c", 46, 60, 50, 70)};
    // One bold word of three gives the 1.0 / 3 expected in element 12.
    two[1].bold = true;
    const std::vector<lines::TextLine> block{refs(one), refs(two)};
    lines::HeadCounts heads;
    heads[lines::head_key(two[0])] = 3;
    auto ctx = context("list_item", 0, 0);
    ctx.previous_ends_colon = true;
    const auto v = lines::line_vectors_on_lines(block, ctx, heads);
    ASSERT_EQ(v.size(), 2u);
    const double n = NaN;
    // Line sizes are 10; page size 0 reads as 1; block size 0 uses the line's.
    const lines::LineVector first{0, 0, 0, 5, 0.5, 1.0, n, n, n, n, 50.0 / 200, 10, 0, 0, 2, n, 1, 10, 0, 0, 0, 0.5, 1};
    const lines::LineVector second{0,       0, 0, 1,   0.4, 2.0, 1.0, 14.0, 0, 1,   30.0 / 200, 10,
                                   1.0 / 3, 1, 2, 1.0, 1,   10,  1,   3,    0, 1.0, 1};
    for (std::size_t i = 0; i < 23; ++i) {
        EXPECT_TRUE(same(v[0][i], first[i])) << "line 0 element " << i << ": " << v[0][i];
        EXPECT_TRUE(same(v[1][i], second[i])) << "line 1 element " << i << ": " << v[1][i];
    }
}

TEST(LineVectors, PreviousLineEndings) {
    // Elements 8 and 9 of a line describe how the line before it ended. A comma, a hyphen, a dash
    // or a small linking word marks a continuation, and the word test depends on case: "of"
    // counts, "Of" does not. "plain" sets neither.
    const struct {
        const char* last_word;
        double sentence;
        double continuation;
    } cases[] = {
        {"of", 0, 1},   {"Of", 0, 0}, {"end.", 1, 0}, {"why?", 1, 0},    {"so,", 0, 1},
        {"pre-", 0, 1}, {"to", 0, 1}, {"and", 0, 1},  {"x\u2014", 0, 1}, {"plain", 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<PageWord> one{word("Some", 0, 80, 30, 90), word(c.last_word, 35, 80, 60, 90)};
        std::vector<PageWord> two{word("next", 0, 60, 30, 70)};
        const std::vector<lines::TextLine> block{refs(one), refs(two)};
        const auto v = lines::line_vectors_on_lines(block, context(), {});
        EXPECT_EQ(v[1][8], c.sentence) << c.last_word;
        EXPECT_EQ(v[1][9], c.continuation) << c.last_word;
        // With no line above, these are NaN, which keeps "nothing to compare with" distinct from
        // the 0 that a plain ending gives.
        for (const std::size_t i : {6, 7, 8, 9, 15}) EXPECT_TRUE(std::isnan(v[0][i])) << i;
    }
}

TEST(LineVectors, ColonOfThePreviousBlock) {
    // Block texts, with the colon value each block's lines get.
    const struct {
        std::vector<std::string> texts;
        // NaN is for the first block only, which has no predecessor. A blank predecessor gives 0,
        // trailing spaces after a colon are ignored, and only the block directly before counts:
        // after "a:", "b" gets 1 but "c" gets 0.
        std::vector<double> colon;
    } cases[] = {
        {{"First", "Second"}, {NaN, 0.0}},
        {{"Items follow: ", "one"}, {NaN, 1.0}},
        {{"  ", "one"}, {NaN, 0.0}},
        {{"a:", "b", "c"}, {NaN, 1.0, 0.0}},
    };
    for (const auto& c : cases) {
        std::vector<pdf_engine::blocks::Block> blocks(c.texts.size());
        pdf_engine::learned::features::PageFeatures page;
        page.body_size = 10;
        std::vector<PageWord> words;
        words.reserve(c.texts.size());
        for (std::size_t b = 0; b < c.texts.size(); ++b) {
            blocks[b].text = c.texts[b];
            blocks[b].bbox = {0, 0, 100, 100};
            // Each block needs its own record at the same index; a block without one makes
            // vectors_from_parts throw PageFailure.
            auto& f = page.blocks.emplace_back();
            f.kind = "paragraph";
            f.size = 10;
            words.push_back(word("w", 0, 0, 10, 10));
            // The block index is what grouped_lines sorts words by. One word per block gives each
            // block exactly one line, which the size check below relies on.
            words.back().block = b;
        }
        std::vector<const pdf_engine::blocks::Block*> refs_;
        // Pointers into blocks, so the vector must keep its size from here on.
        for (const auto& b : blocks) refs_.push_back(&b);
        const auto grouped = lines::grouped_lines(words, blocks.size());
        const auto v = pdf_engine::learned::vectors_from_parts(refs_, page, grouped, {}, {});
        ASSERT_EQ(v.size(), c.texts.size());
        for (std::size_t b = 0; b < v.size(); ++b) {
            ASSERT_EQ(v[b].lines.size(), 1u);
            EXPECT_TRUE(same(v[b].lines[0][22], c.colon[b])) << c.texts[b];
            // Nothing was passed for the last two arguments, so the blocks carry line vectors but
            // no style records.
            EXPECT_TRUE(v[b].styles.empty());
        }
    }
}

// One block is passed with an empty feature record. The call must throw for the whole page instead
// of returning vectors for the blocks it could handle.
TEST(LineVectors, BlockWithoutRecordFailsThePage) {
    pdf_engine::blocks::Block b;
    const pdf_engine::blocks::Block* list[] = {&b};
    EXPECT_THROW((void)pdf_engine::learned::vectors_from_parts(list, {}, {}, {}, {}), pdf_engine::learned::PageFailure);
}

TEST(PageStyle, Weights) {
    // A weight word in the name beats the bold flag: "Minion-Book" stays 400 with the flag set.
    // The flag decides only when the name says nothing, so "Helvetica" is 400 or 700. Compound
    // words must win over the shorter word inside them, or "SemiBold" would read as 700 and
    // "ExtraLight" as 300. Case is ignored, also after non-ASCII letters.
    const struct {
        const char* font;
        bool bold;
        std::int32_t weight;
    } cases[] = {
        {"Minion-SemiBold", false, 600},
        {"Minion-ExtraLight", false, 200},
        {"Minion-UltraLight", false, 200},
        {"Minion-Light", false, 300},
        {"Minion-DemiBold", false, 600},
        {"Minion-Demi", false, 600},
        {"Minion-ExtraBold", false, 800},
        {"Minion-UltraBlack", false, 900},
        {"Minion-Black", false, 900},
        {"Minion-Bold", false, 700},
        {"Minion-Thin", false, 100},
        {"Minion-Hairline", false, 100},
        {"Minion-Medium", false, 500},
        {"Minion-Heavy", false, 800},
        {"Minion-Book", true, 400},
        {"Minion-Regular", true, 400},
        {"Times-Roman", true, 400},
        {"Helvetica", false, 400},
        {"Helvetica", true, 700},
        {"ABCDEF+Minion-BOLD", false, 700},
        {"\u00C9L\u00C9GANT-BOLD", false, 700},
        {"", true, 700},
    };
    for (const auto& c : cases) {
        PageWord w = word("x", 0, 0, 1, 1);
        // An empty name in the table leaves the font unset, so the last case covers a word with no
        // font at all.
        if (*c.font) w.font = c.font;
        w.bold = c.bold;
        EXPECT_EQ(style::weight(w), c.weight) << c.font;
    }
}

TEST(PageStyle, NamesAndSizeKeys) {
    // The prefix is dropped only when it is exactly six capitals and a plus sign. Five letters, or
    // a lower-case one among six, leave the name whole. An unset font reads as an empty name.
    const struct {
        std::optional<std::string> font;
        const char* stripped;
    } names[] = {{"ABCDEF+Minion-Regular", "Minion-Regular"},
                 {"ABCDE+Minion", "ABCDE+Minion"},
                 {"ABCdEF+Minion", "ABCdEF+Minion"},
                 {"ABCDEF+", ""},
                 {"ABCDEF+X", "X"},
                 {std::nullopt, ""}};
    for (const auto& n : names) EXPECT_EQ(style::stripped_name(n.font), n.stripped) << n.stripped;
    EXPECT_EQ(style::family("Minion-Bold"), "Minion");
    EXPECT_EQ(style::family("Arial,Bold"), "Arial");
    EXPECT_EQ(style::family("Helvetica"), "Helvetica");
    // Keys are tenths, with halves rounded away from zero: 12.25 gives 122.5 and then 123, and
    // -0.05 gives -0.5 and then -1.
    EXPECT_EQ(style::size_key(12.25), 123);
    EXPECT_EQ(style::size_key(-0.05), -1);
    EXPECT_EQ(style::size_key(9.94), 99);
    EXPECT_EQ(style::size_key(NaN), 0);
    // Converting a double beyond the integer range is undefined behaviour in C++, so such sizes
    // are clamped to the nearest limit and NaN maps to 0.
    EXPECT_EQ(style::size_key(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(style::size_key(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
}

struct StyledWord {
    const char* text;
    const char* font;
    bool bold;
    std::size_t line;  // within the one block
};

// Builds a page of one block and returns that block's line styles. Each word's line index must be
// below line_count, since it indexes the block directly.
std::vector<style::LineStyle> styles_of(const std::vector<StyledWord>& spec, std::size_t line_count) {
    std::vector<PageWord> words;
    for (const auto& s : spec) {
        auto w = word(s.text, 0, 0, 1, 1);
        if (*s.font) w.font = s.font;
        w.bold = s.bold;
        words.push_back(w);
    }
    std::vector<lines::BlockLines> page(1);
    page[0].resize(line_count);
    // Runs only once words is complete: push_back can move the elements, which would leave earlier
    // pointers dangling.
    for (std::size_t i = 0; i < spec.size(); ++i) page[0][spec[i].line].push_back(&words[i]);
    return style::page_style_on_grouped(page, words).at(0);
}

TEST(PageStyle, Records) {
    const struct {
        const char* name;
        std::vector<StyledWord> words;
        std::size_t lines;
        std::size_t line;
        // Element 0 is the weight difference from the body font in hundreds, element 2 the share
        // of the line set in another font, element 3 the same for the family, and element 4 the
        // share of the page's characters in the line's style. In the last case the line averages
        // (400 + 700) / 2 = 550 against 400, giving 1.5, and Regular covers 10 of 12 characters.
        style::LineStyle expected;
    } cases[] = {
        {"two prefixes, one font",
         {{"aaaa", "ABCDEF+Minion-Regular", false, 0}, {"bbbb", "Minion-Regular", false, 1}},
         2,
         1,
         {0, 0, 0, 0, 1.0}},
        {"five capitals keep the prefix",
         {{"aaaa", "ABCDEF+Minion-Regular", false, 0}, {"bbb", "ABCDE+Minion", false, 1}},
         2,
         1,
         {0, 0, 1, 1, 3.0 / 7}},
        {"bold against regular: one family",
         {{"aaaaaa", "Minion-Regular", false, 0}, {"bbbb", "Minion-Bold", false, 1}},
         2,
         1,
         {3.0, 0, 1, 0, 0.4}},
        {"a body line",
         {{"aaaa", "Minion-Regular", false, 0}, {"aaaa", "Minion-Regular", false, 0}, {"cc", "Minion-Bold", false, 1}},
         2,
         0,
         {0, 0, 0, 0, 0.8}},
        {"Helvetica-Bold on a Helvetica body",
         {{"aaaaaa", "Helvetica", false, 0}, {"bb", "Helvetica-Bold", false, 1}},
         2,
         1,
         {3.0, 0, 1, 0, 0.25}},
        {"bold flag without a weight word",
         {{"aaaaaa", "Helvetica", false, 0}, {"bb", "Plain", true, 1}},
         2,
         1,
         {3.0, 0, 1, 1, 0.25}},
        {"a tie: the first font met is the body",
         {{"aaaa", "Minion-Bold", false, 0}, {"bbbb", "Minion-Regular", false, 1}},
         2,
         1,
         {-3.0, 0, 1, 0, 0.5}},
        {"half the line off the body",
         {{"aaaa", "Minion-Regular", false, 0},
          {"aaaa", "Minion-Regular", false, 0},
          {"bb", "Minion-Regular", false, 1},
          {"cc", "Minion-Bold", false, 1}},
         2,
         1,
         {1.5, 0, 0.5, 0, 10.0 / 12}},
    };
    for (const auto& c : cases) {
        const auto got = styles_of(c.words, c.lines);
        ASSERT_EQ(got.size(), c.lines) << c.name;
        // Checks one line per case. Shares such as 3.0 / 7 are not exact in binary, hence the
        // comparison that allows a few units of rounding.
        for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(got[c.line][i], c.expected[i]) << c.name << " " << i;
    }
}

TEST(PageStyle, EmptyPagesAndColours) {
    std::vector<lines::BlockLines> page(2);
    // Blocks without lines still get an entry, an empty one, so results keep the index of their
    // block.
    EXPECT_EQ(style::page_style_on_grouped(page, {}), (std::vector<std::vector<style::LineStyle>>(2)));
    // A line in another colour; sizes keyed to a tenth.
    std::vector<PageWord> words{word("aaaa", 0, 0, 1, 1, 10.0), word("bb", 0, 0, 1, 1, 10.04),
                                word("cccc", 0, 0, 1, 1, 12.0)};
    // The six uncoloured characters form the body, so the red line is wholly off it: element 1 is
    // 1.0 and its own share is 4 of 10.
    words[2].color = std::array<std::uint8_t, 3>{255, 0, 0};
    std::vector<lines::BlockLines> one(1);
    one[0] = {lines::TextLine{&words[0], &words[1]}, lines::TextLine{&words[2]}};
    const auto got = style::page_style_on_grouped(one, words);
    EXPECT_DOUBLE_EQ(got[0][0][4], 0.6);  // 10.0 and 10.04 share the key 100
    EXPECT_DOUBLE_EQ(got[0][1][1], 1.0);
    EXPECT_DOUBLE_EQ(got[0][1][4], 0.4);
}

BlockVectors block_of(std::size_t lines_in_block, double first_value, std::size_t boxes = SIZE_MAX) {
    BlockVectors b;
    for (std::size_t i = 0; i < lines_in_block; ++i) {
        lines::LineVector v;
        for (std::size_t j = 0; j < 23; ++j) v[j] = first_value + static_cast<double>(i) + j / 100.0;
        b.lines.push_back(v);
    }
    for (std::size_t j = 0; j < 30; ++j) b.block_vector[j] = 1000 + first_value + j;
    const std::size_t nb = boxes == SIZE_MAX ? lines_in_block : boxes;
    for (std::size_t i = 0; i < nb; ++i) b.boxes.push_back({{0, 0, 100, 10}, 10.0});
    return b;
}

TEST(LineRows, NeighbourSlices) {
    // One line: every slice NaN.
    {
        const std::vector<BlockVectors> page{block_of(1, 0)};
        const auto rows = hl::page_rows(page);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 1u);
        EXPECT_EQ(rows[0][0][0], 0.0);
        EXPECT_EQ(rows[0][0][23], 1000.0);
        EXPECT_EQ(rows[0][0][52], 1029.0);
        // A row has 105 elements: 23 of the line, 30 of its block, then four slices of 13 for the
        // lines two before, one before, one after and two after. A lone line has no neighbours, so
        // all four are NaN.
        for (std::size_t i = 53; i < 105; ++i) EXPECT_TRUE(std::isnan(rows[0][0][i])) << i;
    }
    // Two blocks of two lines each, an empty block between them.
    const std::vector<BlockVectors> page{block_of(2, 10), block_of(0, 50), block_of(2, 20)};
    const auto rows = hl::page_rows(page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].empty());
    const auto& first_of_second = rows[2][0];  // page line 2
    // Two before: page line 0 (block 0, line 0), one before: line 1 of block 0.
    for (std::size_t j = 0; j < 12; ++j) {
        // Exact comparison works because first_value + i is a whole number, and the same fraction
        // is then added to it on both sides.
        EXPECT_EQ(first_of_second[53 + j], 10.0 + hl::NEIGHBOUR_ELEMENTS[j] / 100.0);
        EXPECT_EQ(first_of_second[66 + j], 11.0 + hl::NEIGHBOUR_ELEMENTS[j] / 100.0);
        EXPECT_EQ(first_of_second[79 + j], 21.0 + hl::NEIGHBOUR_ELEMENTS[j] / 100.0);
    }
    // The thirteenth element of each slice tells whether the neighbour is in the same block: 0 for
    // the two lines of the first block, 1 for the line that follows.
    EXPECT_EQ(first_of_second[65], 0.0);
    EXPECT_EQ(first_of_second[78], 0.0);
    EXPECT_EQ(first_of_second[91], 1.0);
    for (std::size_t i = 92; i < 105; ++i) EXPECT_TRUE(std::isnan(first_of_second[i])) << i;
    EXPECT_EQ(first_of_second[23], 1020.0);
    const auto& second = rows[0][1];  // page line 1
    for (std::size_t i = 53; i < 66; ++i) EXPECT_TRUE(std::isnan(second[i])) << i;
    EXPECT_EQ(second[78], 1.0);
    EXPECT_EQ(second[104], 0.0);
}

TEST(CaptionRows, RowsAndFigureValues) {
    // Three line vectors and two line boxes: three rows, two caption rows.
    const std::vector<BlockVectors> page{block_of(3, 0, 2)};
    const auto rows = hl::page_rows(page);
    ASSERT_EQ(rows[0].size(), 3u);
    const std::vector<pdf_engine::text::Box> none;
    const auto caps = captions::page_caption_rows_on_rows(rows, page, none);
    // Caption rows follow the boxes, not the line vectors: the third row has no box to measure
    // from and gets no caption row.
    ASSERT_EQ(caps[0].size(), 2u);
    for (std::size_t i = 0; i < 105; ++i) EXPECT_TRUE(same(caps[0][1][i], rows[0][1][i])) << i;
    // Four figure values follow the 105 row elements: distance, above, below and overlap. With no
    // figures the distance is NaN, while the flags checked here are 0.
    EXPECT_TRUE(std::isnan(caps[0][0][105]));
    EXPECT_EQ(caps[0][0][106], 0.0);
    EXPECT_EQ(caps[0][0][108], 0.0);

    // A figure over the first line, its lower edge 2 line sizes above the
    // line's top (the line box is 0, 0, 100, 10, size 10).
    const std::vector<pdf_engine::text::Box> above{{20, 30, 80, 90}};
    const auto near = captions::page_caption_rows_on_rows(rows, page, above);
    EXPECT_EQ(near[0][0][105], 2.0);
    EXPECT_EQ(near[0][0][106], 1.0);
    EXPECT_EQ(near[0][0][107], 0.0);
    EXPECT_EQ(near[0][0][108], 0.0);

    const pdf_engine::blocks::Box line{100, 100, 200, 110};
    const struct {
        const char* name;
        std::vector<pdf_engine::text::Box> figures;
        double size;
        // Distance runs between the nearest edges, divided by the size. "Beside" is 30 away across
        // and 40 up, so 50 / 10 = 5.0. Above and below need a distance of at most 3 sizes: 3.0
        // counts, 3.01 doesn't. Touching edges count as overlap. With size 0 the divisor is 1, so
        // a gap of 20 stays 20 and sets no flag.
        std::array<double, 4> expected;
    } cases[] = {
        {"lower edge 2 sizes above the top", {{120, 130, 180, 200}}, 10, {2.0, 1, 0, 0}},
        {"upper edge 3 sizes below", {{120, 0, 180, 70}}, 10, {3.0, 0, 1, 0}},
        {"just over 3 sizes below", {{120, 0, 180, 69.9}}, 10, {3.01, 0, 0, 0}},
        {"overlapping", {{150, 105, 300, 300}}, 10, {0.0, 0, 0, 1}},
        {"touching at an edge", {{200, 100, 250, 150}}, 10, {0.0, 0, 0, 1}},
        {"beside, not above", {{230, 150, 300, 200}}, 10, {5.0, 0, 0, 0}},
        {"size 0 normalises by 1", {{120, 130, 180, 200}}, 0, {20.0, 0, 0, 0}},
        {"NaN size normalises by 1", {{120, 102, 180, 200}}, NaN, {0.0, 0, 0, 1}},
        {"nearest of two", {{120, 300, 180, 400}, {120, 115, 180, 200}}, 10, {0.5, 1, 0, 0}},
        {"a NaN corner", {{NaN, 130, 180, 200}}, 10, {2.0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = captions::figure_proximity(line, c.size, c.figures);
        // Edges such as 69.9 have no exact binary form, so (100 - 69.9) / 10 matches 3.01 only
        // within a tolerance.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.name << " " << i;
    }
}

TEST(LineClasses, Softmax) {
    const double inf = std::numeric_limits<double>::infinity();
    // Equal margins all become exp(0) = 1, and 1 / 4 is exact in binary, so plain equality holds.
    for (const double v : hl::softmax({1.5, 1.5, 1.5, 1.5})) EXPECT_EQ(v, 0.25);
    const auto p = hl::softmax({0.0, std::log(3.0), -1.0, 0.0});
    // Each term is exp(margin - log 3), log 3 being the largest margin: the zeros give 1 / 3 and
    // the largest itself gives 1, so its probability is 1 / sum.
    const double sum = 1.0 / 3 + 1.0 + std::exp(-1.0 - std::log(3.0)) + 1.0 / 3;
    EXPECT_NEAR(p[1], 1.0 / sum, 1e-15);
    // A NaN margin is passed over for the maximum, but its share (and so the
    // sum) stays NaN; an infinite margin gives inf − inf. The models' margins
    // are finite sums of finite leaves, so neither reaches the stage.
    const auto with_nan = hl::softmax({NaN, 5.0, 1.0, 0.0});
    EXPECT_TRUE(std::isnan(with_nan[1]));
    EXPECT_TRUE(std::isnan(hl::softmax({inf, 0.0, 0.0, 0.0})[0]));
    // Large margins: the largest is subtracted first, so nothing overflows.
    const auto big = hl::softmax({1000.0, 1000.0, -inf, 999.0});
    // After subtracting 1000 the terms are 1, 1, 0 and exp(-1). Without that step exp(1000) would
    // exceed the range of a double.
    EXPECT_NEAR(big[0], 1.0 / (2.0 + std::exp(-1.0)), 1e-15);
    EXPECT_EQ(big[2], 0.0);
}

}  // namespace

}  // namespace learned_vectors_test

namespace learned_vectors_test {

namespace {

TEST(FigureRegions, ImageBoxesThenDrawnRegionsPerPage) {
    using Boxes = std::vector<std::vector<pdf_engine::text::Box>>;
    // Two pages of image boxes against three of drawn regions: the result is as long as the longer
    // list, and a page missing from one list counts as empty there. Within a page, image boxes
    // come first.
    const Boxes images{{{0, 0, 1, 1}}, {}};
    const Boxes drawn{{{2, 2, 3, 3}}, {{4, 4, 5, 5}}, {{6, 6, 7, 7}}};
    EXPECT_EQ(pdf_engine::learned::figure_regions(images, drawn),
              (Boxes{{{0, 0, 1, 1}, {2, 2, 3, 3}}, {{4, 4, 5, 5}}, {{6, 6, 7, 7}}}));
    // The switch persists between calls, so it has to be turned back off or later tests in the
    // same process would lose the drawn regions. EXPECT_EQ, unlike ASSERT_EQ, carries on after a
    // mismatch, so the reset is still reached.
    pdf_engine::learned::testing::set_figures_from_images_only(true);
    EXPECT_EQ(pdf_engine::learned::figure_regions(images, drawn), images);
    pdf_engine::learned::testing::set_figures_from_images_only(false);
}

}  // namespace

}  // namespace learned_vectors_test
