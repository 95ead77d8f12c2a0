// Page words and block feature records of the learned stages: the values
// the models read by position.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "learned/features.hpp"
#include "learned/support.hpp"
#include "pdf_engine/text/leader_regions.hpp"
#include "text/char_props.hpp"

namespace learned_features_test {

namespace {

namespace features = pdf_engine::learned::features;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::Box;
using pdf_engine::text::TextSpan;

// A span at (x, y) whose characters are 5 wide and 10 high, with one box
// per character when `boxed`.
TextSpan span(std::string text, double x, double y, bool boxed = true) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.height = 10;
    s.font_size = 10;
    s.font_name = "Serif";
    // The count is of characters, not bytes, so "Über" is 20 wide although it takes five bytes.
    // Tests that place a word after non-ASCII text rely on this.
    const auto n = pdf_engine::text::chars::count(s.text);
    s.width = 5.0 * static_cast<double>(n);
    // Without boxes the span still has its position and full width, so words_of can fall back to
    // the box of the whole span.
    if (boxed)
        for (std::size_t k = 0; k < n; ++k)
            s.char_bounds.push_back(
                {x + 5.0 * static_cast<double>(k), y, x + 5.0 * static_cast<double>(k + 1), y + 10});
    return s;
}

// Joins spans into a block whose box is the union of theirs. The block's text is passed separately
// and is not checked against the spans, so a caller has to keep the two in step.
Block block_of(std::vector<TextSpan> spans, std::string text) {
    Block b;
    b.text = std::move(text);
    b.spans = std::move(spans);
    // The box starts inside out so that the first span replaces all four edges. With no spans it
    // stays inverted, which the random pages below do produce.
    b.bbox = {1e9, 1e9, -1e9, -1e9};
    for (const auto& s : b.spans) {
        b.bbox[0] = std::min(b.bbox[0], s.x);
        b.bbox[1] = std::min(b.bbox[1], s.y);
        b.bbox[2] = std::max(b.bbox[2], s.x + s.width);
        b.bbox[3] = std::max(b.bbox[3], s.y + s.height);
    }
    return b;
}

std::vector<std::string> word_texts(const std::vector<features::PageWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

TEST(LearnedFeatures, SizesAsTheMediansOfEveryGlyph) {
    // The page's body size and each block's glyph size are the upper
    // medians of glyph_sizes' lists, bit for bit: sizes repeated, signed
    // zeros, NaN, spans with no boxes and with many.
    std::uint32_t seed = 7;
    // Returns a number from 0 to n - 1 and advances the shared seed; n must not be zero. The seed
    // is fixed, so a failing round can be run again, but adding or removing a draw changes the
    // pages that follow it.
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // The value 10 appears twice to make ties common, and 10.000001 sits close enough to it to
    // show any rounding or merging of near sizes.
    const double sizes[] = {10, 10, 12, 9.5, 0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 24, 10.000001};
    // Comparing bits rather than values matters in two cases: NaN never equals itself, and 0.0
    // equals -0.0 although their bits differ.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (int round = 0; round < 300; ++round) {
        std::vector<Block> page;
        // From 0 to 5 blocks, each with 0 to 4 spans, so pages without blocks and blocks without
        // spans are covered too.
        const std::size_t n = next(6);
        for (std::size_t k = 0; k < n; ++k) {
            std::vector<TextSpan> spans;
            const std::size_t m = next(5);
            for (std::size_t j = 0; j < m; ++j) {
                // About two spans in three get boxes. The text has 1 to 7 characters, so the
                // number of glyphs a span contributes varies as well.
                auto s = span(std::string(1 + next(7), 'x'), 72, 700 - 14.0 * static_cast<double>(j), next(3) != 0);
                s.font_size = sizes[next(std::size(sizes))];
                spans.push_back(std::move(s));
            }
            page.push_back(block_of(std::move(spans), "x"));
        }
        // The pointers are taken only once the page is complete, because a push_back that
        // reallocates would leave earlier ones dangling.
        std::vector<const Block*> refs;
        std::vector<TextSpan> every;
        for (const auto& b : page) {
            refs.push_back(&b);
            every.insert(every.end(), b.spans.begin(), b.spans.end());
        }
        const auto got = features::page_features(refs, 612, 792);
        // The body size is checked against one list over the spans of the whole page, not against
        // a median of the block medians.
        EXPECT_EQ(bits(got.body_size), bits(features::median(features::glyph_sizes(every)))) << round;
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_EQ(bits(got.blocks[k].size), bits(features::median(features::glyph_sizes(page[k].spans))))
                << round << " " << k;
    }
}

TEST(LearnedFeatures, WordsOfASpan) {
    const auto boxed = features::words_of(span("Annual report", 100, 700));
    ASSERT_EQ(boxed.size(), 2u);
    EXPECT_EQ(boxed[0].text, "Annual");
    // Six characters of width 5 run from 100 to 130. The space takes 130 to 135 and belongs to no
    // word, so "report" starts at 135.
    EXPECT_EQ(boxed[0].bbox, (Box{100, 700, 130, 710}));
    EXPECT_EQ(boxed[1].text, "report");
    EXPECT_EQ(boxed[1].bbox, (Box{135, 700, 165, 710}));
    // Texts outside ASCII, and a tab and a no-break space between words.
    const auto wide = features::words_of(span("Über\tstraße\u00A0ﬁn", 0, 0));
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0].text, "Über");
    EXPECT_EQ(wide[1].text, "straße");
    EXPECT_EQ(wide[2].text, "ﬁn");
    // Four letters and the tab come first, so the word starts at 5 * 5 = 25, and its six
    // characters end at 55. Counting bytes would shift both edges.
    EXPECT_EQ(wide[1].bbox, (Box{25, 0, 55, 10}));
    // A malformed byte reads as U+FFFD, written out as its three bytes; the
    // words beside it keep their own bytes.
    const auto broken = features::words_of(span("caf\xC3 \xC3\xA9t\xC3\xA9", 0, 0));
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0].text, "caf\uFFFD");
    EXPECT_EQ(broken[1].text, "\u00E9t\u00E9");
    // The malformed byte counts as one character: with "caf" and the space that makes five, so
    // this word starts at 25 and its three characters end at 40.
    EXPECT_EQ(broken[1].bbox, (Box{25, 0, 40, 10}));
    const auto plain = features::words_of(span("Annual report", 100, 700, false));
    ASSERT_EQ(plain.size(), 2u);
    // With no boxes to divide, both words take the span's box, 13 * 5 = 65 wide.
    EXPECT_EQ(plain[0].bbox, (Box{100, 700, 165, 710}));
    EXPECT_EQ(plain[1].bbox, plain[0].bbox);

    // Four characters, two boxes: the space maps to the second box but
    // belongs to no word, so "c" gets it.
    auto two = span("ab c", 0, 0, false);
    two.char_bounds = {{0, 0, 10, 10}, {20, 0, 25, 10}};
    const auto cut = features::words_of(two);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].bbox, (Box{0, 0, 10, 10}));
    EXPECT_EQ(cut[1].bbox, (Box{20, 0, 25, 10}));

    // Inserted word spaces have no box: one box per other character, in order.
    auto spaced = span("ab cd ef", 0, 0, false);
    // Six boxes for eight characters, exactly the number that are not spaces, so the boxes can be
    // dealt out in order: "cd" takes the third and fourth.
    spaced.char_bounds = {{0, 0, 1, 1}, {1, 0, 2, 1}, {3, 0, 4, 1}, {4, 0, 5, 1}, {6, 0, 7, 1}, {7, 0, 8, 1}};
    const auto by_word = features::words_of(spaced);
    ASSERT_EQ(by_word.size(), 3u);
    EXPECT_EQ(by_word[0].bbox, (Box{0, 0, 2, 1}));
    EXPECT_EQ(by_word[1].bbox, (Box{3, 0, 5, 1}));
    EXPECT_EQ(by_word[2].bbox, (Box{6, 0, 8, 1}));

    // Some word spaces drawn (a box where the glyph before ends), others
    // inserted (no box, a gap): each word keeps its own characters' boxes.
    // Without an upright transform, or when the walk cannot take every box,
    // the boxes are spread over the characters.
    auto mixed = span("ab cd ef", 0, 0, false);
    mixed.transform = pdf_engine::text::Matrix{10, 0, 0, 10, 0, 0};
    // Seven boxes for eight characters. The third box starts at 2, where "b" ends, so it is the
    // first space. The sixth starts at 6 while "d" ends at 5, so the second space has no box. That
    // leaves boxes four and five for "cd".
    mixed.char_bounds = {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 4, 1},
                         {4, 0, 5, 1}, {6, 0, 7, 1}, {7, 0, 8, 1}};
    const auto by_glyph = features::words_of(mixed);
    ASSERT_EQ(by_glyph.size(), 3u);
    EXPECT_EQ(by_glyph[0].bbox, (Box{0, 0, 2, 1}));
    EXPECT_EQ(by_glyph[1].bbox, (Box{3, 0, 5, 1}));
    EXPECT_EQ(by_glyph[2].bbox, (Box{6, 0, 8, 1}));
    auto turned = mixed;
    turned.transform = pdf_engine::text::Matrix{0, 10, -10, 0, 0, 0};
    // Spread evenly, character k gets box k * 7 / 8 rounded down. For "cd", characters 3 and 4,
    // that gives boxes 2 and 3, so the word begins with the box of the drawn space.
    EXPECT_EQ(features::words_of(turned)[1].bbox, (Box{2, 0, 4, 1}));
    auto gaps = mixed;
    // Now a gap stands before both the third and the fifth box, so both spaces look inserted. Six
    // characters then remain for seven boxes, one is left over, and the spread applies.
    gaps.char_bounds[2][0] = 2.6;
    gaps.char_bounds[4][0] = 4.6;
    EXPECT_EQ(features::words_of(gaps)[1].bbox, (Box{2.6, 0, 4, 1}));

    // More boxes than characters, and no text at all.
    auto many = span("ab", 0, 0, false);
    many.char_bounds = {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 4, 1}, {4, 0, 5, 1}};
    ASSERT_EQ(features::words_of(many).size(), 1u);
    // The single word covers all five boxes; none of the surplus is dropped.
    EXPECT_EQ(features::words_of(many)[0].bbox, (Box{0, 0, 5, 1}));
    auto empty = span("", 0, 0, false);
    empty.char_bounds = {{0, 0, 1, 1}};
    EXPECT_TRUE(features::words_of(empty).empty());
}

// A contents line cut at its dot leader: the layout reads both parts without
// boxes, yet each word keeps its own characters' box, not the label's.
TEST(LearnedFeatures, WordsOfAContentsLineCutAtItsLeader) {
    const auto parts = pdf_engine::text::split_at_leader(span("Scope ........ 12", 100, 700));
    ASSERT_EQ(parts.size(), 2u);
    // This is the premise of the test: the parts have no char_bounds, so the narrow word boxes
    // below cannot come from there.
    ASSERT_TRUE(parts[0].char_bounds.empty());
    const auto label = features::words_of(parts[0]);
    ASSERT_EQ(label.size(), 2u);
    EXPECT_EQ(label[0].text, "Scope");
    EXPECT_EQ(label[0].bbox, (Box{100, 700, 125, 710}));
    EXPECT_EQ(label[1].text, "........");
    EXPECT_EQ(label[1].bbox, (Box{130, 700, 170, 710}));
    const auto page = features::words_of(parts[1]);
    ASSERT_EQ(page.size(), 1u);
    // The label's 14 characters end at 170 and the space before the number takes 170 to 175, so
    // the two digits run from 175 to 185.
    EXPECT_EQ(page[0].bbox, (Box{175, 700, 185, 710}));
    // One glyph size per kept box, as for a span that holds its boxes.
    EXPECT_EQ(features::glyph_sizes(parts).size(), 16u);
}

TEST(LearnedFeatures, GluedFragmentsJoin) {
    const struct {
        const char* name;
        std::string first;
        bool other_colour;
        std::vector<std::string> words;
    } cases[] = {
        {"touching, same style", "Hel", false, {"Hello"}},
        {"a space ends the first span", "Hel ", false, {"Hel", "lo"}},
        {"another colour", "Hel", true, {"Hel", "lo"}},
    };
    for (const auto& c : cases) {
        auto a = span(c.first, 100, 700);
        // The second span starts exactly where the first ends, also when the first ends in a
        // space. Distance is therefore the same in all cases, and only the space or the colour can
        // keep the words apart. Using size() as the character count holds because the texts are
        // ASCII.
        auto b = span("lo", 100 + 5.0 * static_cast<double>(c.first.size()), 700);
        if (c.other_colour) b.color = std::array<std::uint8_t, 4>{255, 0, 0, 255};
        const Block blk = block_of({a, b}, c.first + "lo");
        const Block* list[] = {&blk};
        const auto page = features::page_features(list, 612, 792);
        EXPECT_EQ(word_texts(page.words), c.words) << c.name;
        if (c.words.size() == 1) {
            EXPECT_EQ(page.words[0].bbox, (Box{100, 700, 125, 710})) << c.name;
        }
    }
}

TEST(LearnedFeatures, OneBlockPage) {
    const Block blk = block_of({span("Revenue grew.", 72, 600)}, "Revenue grew.");
    const Block* list[] = {&blk};
    const auto page = features::page_features(list, 612, 792);
    ASSERT_EQ(page.blocks.size(), 1u);
    const auto& f = page.blocks[0];
    EXPECT_TRUE(f.first && f.last);
    EXPECT_FALSE(f.prev_kind || f.next_kind || f.prev_size || f.next_left || f.next_size || f.prev_ends_sentence);
    EXPECT_EQ(page.body_size, 10.0);
    // The y axis points up: the block's top is at 600 + 10 = 610 on a page 792 high. Gaps are
    // measured in body sizes, so this one is 182 / 10 = 18.2.
    EXPECT_EQ(f.gap_above, (792.0 - 610.0) / 10.0);
    EXPECT_EQ(f.gap_below, 600.0 / 10.0);
    EXPECT_EQ(f.kind, "paragraph");
    EXPECT_EQ(f.chars, 13u);
    EXPECT_EQ(f.words, 2u);
    EXPECT_EQ(f.lines, 1u);
    EXPECT_TRUE(f.ends_sentence);
    // The only paragraph sets the median width itself, hence exactly 1.
    EXPECT_EQ(f.width_ratio, 1.0);
    const auto v = features::block_vector(f);
    // Values that need a neighbour are NaN in the vector, which keeps them distinct from a real
    // zero. The positions are fixed, so inserting a value earlier in the vector would break these
    // checks.
    for (std::size_t k = 19; k <= 24; ++k) EXPECT_TRUE(std::isnan(v[k])) << k;
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[4], 13.0);
    EXPECT_EQ(v[17], 1.0);
    EXPECT_EQ(v[18], 1.0);

    // Zero-width paragraphs: no median width, width_ratio NaN.
    Block thin = blk;
    // Only the block's box is narrowed while its spans keep their width, so the ratio has to come
    // from the block's box.
    thin.bbox[2] = thin.bbox[0];
    const Block* thins[] = {&thin, &thin};
    for (const auto& r : features::page_features(thins, 612, 792).blocks) EXPECT_TRUE(std::isnan(r.width_ratio));
}

TEST(LearnedFeatures, MarkersCaptionsNumbering) {
    // The last pair is the numbering style and its depth: 1 for digits, 2 for capital Roman
    // numerals, 3 for other single letters. "C. Smith" has style 2 because C is a Roman numeral,
    // yet its marker is still "letter". Depth counts the non-empty parts, so "1..2 x" has depth 2.
    // A number with nothing after it, such as "7.", is a marker without numbering. Captions are
    // case-sensitive and need a digit.
    const struct {
        const char* text;
        std::optional<std::string_view> marker;
        std::optional<std::string_view> caption;
        bool section;
        std::pair<std::uint8_t, std::uint8_t> numbering;
    } cases[] = {
        {"\u2022 item", "bullet", std::nullopt, false, {0, 0}},
        {"3. Results", "number", std::nullopt, false, {1, 1}},
        {"3 Results", std::nullopt, std::nullopt, false, {1, 1}},
        {"b) second", "letter", std::nullopt, false, {3, 1}},
        {"(b) second", std::nullopt, std::nullopt, false, {0, 0}},
        {"ab) second", std::nullopt, std::nullopt, false, {0, 0}},
        {"Table 4 Revenue", std::nullopt, "table", false, {0, 0}},
        {"Fig. 2", std::nullopt, "figure", false, {0, 0}},
        {"TABLE 4", std::nullopt, std::nullopt, false, {0, 0}},
        {"Table A", std::nullopt, std::nullopt, false, {0, 0}},
        {"4.2.1 Scope", std::nullopt, std::nullopt, true, {1, 3}},
        {"12 Results", std::nullopt, std::nullopt, false, {1, 1}},
        {"IV. Results", std::nullopt, std::nullopt, false, {2, 1}},
        {"iv. Results", std::nullopt, std::nullopt, false, {0, 0}},
        {"B) Costs", "letter", std::nullopt, false, {3, 1}},
        {"C. Smith", "letter", std::nullopt, false, {2, 1}},
        {"7.", "number", std::nullopt, false, {0, 0}},
        {"3.1.4. Scope", std::nullopt, std::nullopt, true, {1, 3}},
        {"1..2 x", std::nullopt, std::nullopt, false, {1, 2}},
        {"A.1 x", std::nullopt, std::nullopt, false, {0, 0}},
    };
    for (const auto& c : cases) {
        const Block blk = block_of({span(c.text, 72, 600)}, c.text);
        const Block* list[] = {&blk};
        const auto f = features::page_features(list, 612, 792).blocks.at(0);
        EXPECT_EQ(f.marker, c.marker) << c.text;
        EXPECT_EQ(f.caption, c.caption) << c.text;
        EXPECT_EQ(f.section_number, c.section) << c.text;
        // The extra parentheses are needed because braces do not shield the comma from the macro,
        // which would otherwise see too many arguments.
        EXPECT_EQ((std::pair{f.numbering, f.numbering_depth}), c.numbering) << c.text;
    }
    // A closing dot is allowed, but it does not make a single number a section number: at least
    // two parts are needed.
    EXPECT_TRUE(features::section_number("10.2."));
    EXPECT_FALSE(features::section_number("1."));
}

TEST(LearnedFeatures, TitleCaseMedianAndFacts) {
    EXPECT_TRUE(features::title_case("Annual Report Of The Board"));
    EXPECT_FALSE(features::title_case("ANNUAL REPORT"));
    EXPECT_FALSE(features::title_case("Annual report of the board"));
    EXPECT_FALSE(features::title_case("Annual"));
    // For an even count the upper of the two middle values is taken: 1, 2, 3, 4 gives 3, not 2.5.
    // An empty list gives 0 rather than NaN.
    EXPECT_EQ(features::median({3, 1, 2, 4}), 3.0);
    EXPECT_EQ(features::median({}), 0.0);

    features::DocumentFacts facts;
    facts.dominant_face = "";
    facts.pages_by_text["annual report"] = 3;
    std::vector<features::BlockFeatures> records(2);
    records[1].font = "Serif";
    // Texts and records are matched by index. The doubled space and the capitals still find the
    // key "annual report", so keys in pages_by_text have to be lower case with single spaces.
    const std::vector<std::string> texts = {"Annual  Report", "other"};
    facts.fill(records, texts);
    EXPECT_EQ(records[0].repeats, std::optional<std::uint32_t>(3));
    EXPECT_EQ(records[0].common_font, std::optional<bool>(true));
    // A text that was not counted gets 0, not an unset value.
    EXPECT_EQ(records[1].repeats, std::optional<std::uint32_t>(0));
    EXPECT_EQ(records[1].common_font, std::optional<bool>(false));
    features::DocumentFacts none;
    none.fill(records, texts);
    // The same records are filled again, so a value left from the first call must be cleared. The
    // check is on the optional itself: a stored false would fail it.
    EXPECT_FALSE(records[0].common_font);
}

}  // namespace
}  // namespace learned_features_test
