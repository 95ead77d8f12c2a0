#include "pdf_engine/text/letter_spacing.hpp"

#include <gtest/gtest.h>

namespace pdf_engine::text::letter_spacing_test {
namespace {

// One box per character; letters 5 wide with `gap` between them.
std::vector<Box> boxes(std::size_t n, double gap = 1.0) {
    std::vector<Box> out;
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back({x, 0, x + 5, 10});
        x += 5 + gap;
    }
    return out;
}

TextSpan spaced(std::string text, std::vector<Box> char_bounds, double size = 10.0) {
    TextSpan s;
    s.text = std::move(text);
    s.font_size = size;
    s.char_bounds = std::move(char_bounds);
    return s;
}

TEST(UntrackSpacedLetters, SpacedCapitalsInOneSpanCloseUp) {
    // Every character has a box, spaces included: the boxes do not give the
    // letters, so the spaces decide.
    TextSpan s = spaced("T H E  E N D", boxes(12));
    s.advances.assign(12, 1.0);
    s.bounds_sources.assign(12, BoundsSource::Outline);
    s.bounds_sources[1] = BoundsSource::Advance;  // a removed space's source
    s.bounds_source = BoundsSource::Advance;
    s.ink_bounds = boxes(3);  // another length: left alone
    untrack_spaced_letters(s);
    EXPECT_EQ(s.text, "THE END");
    EXPECT_EQ(s.char_bounds.size(), 7u);
    EXPECT_EQ(s.char_bounds[3], (boxes(12)[5]));  // the first of the two spaces stays
    EXPECT_EQ(s.advances.size(), 7u);
    EXPECT_EQ(s.bounds_sources.size(), 7u);
    EXPECT_EQ(s.bounds_source, BoundsSource::Outline);
    EXPECT_EQ(s.ink_bounds.size(), 3u);
}

TEST(UntrackSpacedLetters, BoxesPerLetterRebuildTheSpacing) {
    // Letter gaps 2, 2, 6, 2, 2: median 2, threshold 2.7.
    std::vector<Box> b;
    double x = 0;
    for (double gap : {2.0, 2.0, 6.0, 2.0, 2.0, 0.0}) {
        b.push_back({x, 0, x + 5, 10});
        x += 5 + gap;
    }
    TextSpan s = spaced("T H E  E N D", b);
    EXPECT_TRUE(retrack_a_finished_span(s));
    EXPECT_EQ(s.text, "THE END");
    EXPECT_EQ(s.char_bounds.size(), 6u);

    TextSpan again = spaced("T H E  E N D", b);
    untrack_spaced_letters(again);
    EXPECT_EQ(again.text, "THE END");
    EXPECT_EQ(again.char_bounds.size(), 6u);
}

TEST(UntrackSpacedLetters, LeftAloneCases) {
    struct Case {
        const char* text;
        std::vector<Box> bounds;
    };
    const Case cases[] = {
        {"A B C D", boxes(7)},              // single spaces only: no double space in the run
        {"U S A  I", boxes(8)},             // the tail I is trimmed; U S A has three capitals
        {"A B  CD", boxes(7)},              // fewer than four single capitals
        {"A B  C", boxes(6)},               // six characters
        {"T\tH\tE\t\tE\tN\tD", boxes(12)},  // no U+0020 at all
        {"T h e  E n d", boxes(6)},         // small letters
    };
    for (const Case& c : cases) {
        TextSpan s = spaced(c.text, c.bounds);
        untrack_spaced_letters(s);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.char_bounds.size(), c.bounds.size());
    }
    // Median letter gap at most 4 % of the size: retracking refuses.
    TextSpan tight = spaced("T H E  E N D", boxes(6, 0.3));
    EXPECT_FALSE(retrack_a_finished_span(tight));
}

TEST(UntrackSpacedLetters, OnlyArraysOfMatchingLengthShrink) {
    TextSpan s = spaced("T H E  E N D", boxes(5));  // neither letters nor characters
    s.advances.assign(12, 1.0);
    untrack_spaced_letters(s);
    EXPECT_EQ(s.text, "THE END");
    EXPECT_EQ(s.advances.size(), 7u);
    EXPECT_EQ(s.char_bounds.size(), 5u);
}

std::vector<TextSpan> letter_spans(std::initializer_list<const char*> texts) {
    std::vector<TextSpan> out;
    for (const char* t : texts) out.push_back(spaced(t, {}));
    return out;
}

std::vector<bool> spaces_of(const std::vector<Join>& joins) {
    std::vector<bool> out;
    for (const Join& j : joins) out.push_back(j.gap() ? j.gap()->space : false);
    return out;
}

TEST(UntrackSpacedSpans, LettersCloseUpAndTheBlankSpanKeepsTheWordGap) {
    const auto spans = letter_spans({"A", "B", "C", "D", " ", "E", "F"});
    std::vector<Join> joins(6, Join{Join::Gap{3.0, true}});
    untrack_spaced_spans(spans, joins);
    EXPECT_EQ(spaces_of(joins), (std::vector<bool>{false, false, false, false, false, false}));
}

TEST(UntrackSpacedSpans, WideGapsStaySpaces) {
    // Letter gaps 1 and one gap of 5 (above 1.5 × the median 1).
    const auto spans = letter_spans({"A", "B", "C", "D", "E", " ", "F", "G"});
    std::vector<Join> joins{Join{Join::Gap{1, true}}, Join{Join::Gap{1, true}}, Join{Join::Gap{5, true}},
                            Join{Join::Gap{1, true}}, Join{Join::Gap{1, true}}, Join{Join::Gap{1, true}},
                            Join{Join::Gap{1, true}}};
    untrack_spaced_spans(spans, joins);
    EXPECT_EQ(spaces_of(joins), (std::vector<bool>{false, false, true, false, false, false, false}));
}

TEST(UntrackSpacedSpans, RunEndsAtAReplacementJoinAndNeedsABlankSpan) {
    // The replacement join after D ends the run before the blank span: A–D
    // alone have no word gap, so nothing changes.
    const auto spans = letter_spans({"A", "B", "C", "D", " ", "E", "F"});
    std::vector<Join> joins(6, Join{Join::Gap{3.0, true}});
    joins[3] = Join{Join::Replace{" "}};
    untrack_spaced_spans(spans, joins);
    EXPECT_EQ(spaces_of(joins), (std::vector<bool>{true, true, true, false, true, true}));

    // No blank span at all: no repair.
    const auto solid = letter_spans({"A", "B", "C", "D", "E"});
    std::vector<Join> solid_joins(4, Join{Join::Gap{3.0, true}});
    untrack_spaced_spans(solid, solid_joins);
    EXPECT_EQ(spaces_of(solid_joins), (std::vector<bool>(4, true)));
}

TEST(SpacedCapitalPiece, Definition) {
    EXPECT_TRUE(is_spaced_capital_piece(" A "));
    EXPECT_TRUE(is_spaced_capital_piece("A."));
    EXPECT_TRUE(is_spaced_capital_piece("\xC3\x89"));  // É
    EXPECT_TRUE(is_spaced_capital_piece("&"));
    EXPECT_FALSE(is_spaced_capital_piece("&-"));  // two characters need a capital
    EXPECT_FALSE(is_spaced_capital_piece("ABC"));
    EXPECT_FALSE(is_spaced_capital_piece("a"));
    EXPECT_FALSE(is_spaced_capital_piece("  "));
}

}  // namespace
}  // namespace pdf_engine::text::letter_spacing_test

namespace pdf_engine::text::letter_spacing_test {
namespace {

TEST(UntrackSpacedSpans, WorksOverJoinsOfAnyShape) {
    // The caller keeps its own join records; only gap joins are handed out.
    struct CallerJoin {
        std::optional<Join::Gap> gap;
        int tag;
    };
    const auto spans = letter_spans({"A", "B", "C", "D", " ", "E", "F"});
    std::vector<CallerJoin> joins(6, CallerJoin{Join::Gap{3.0, true}, 0});
    untrack_spaced_spans(spans, [&](std::size_t q) -> Join::Gap* { return joins[q].gap ? &*joins[q].gap : nullptr; });
    for (const CallerJoin& j : joins) EXPECT_FALSE(j.gap->space);
}

}  // namespace
}  // namespace pdf_engine::text::letter_spacing_test
