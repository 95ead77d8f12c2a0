// Span measures, the right edge, word joins and the word-space decisions of
// glyph intake.
#include <gtest/gtest.h>

#include <cmath>

#include "pdf_engine/text/space.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_engine/text/words_join.hpp"
#include "text/layout_chars.hpp"

namespace pdf_engine::text::text_span_test {
namespace {

TextSpan span_at(std::string text, double x, double y, double width, double size) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = size;
    s.font_size = size;
    return s;
}

TEST(SpanMeasures, MeanWidthAndSizeSamples) {
    TextSpan empty = span_at("", 0, 0, 10, 8);
    TextSpan boxed = span_at("a", 0, 0, 0, 12);  // one character, three boxes
    boxed.char_bounds = {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}};
    TextSpan word = span_at("\xC3\xA9t\xC3\xA9", 0, 0, 9, 10);

    EXPECT_FALSE(mean_char_width(empty));
    EXPECT_FALSE(mean_char_width(boxed));   // width 0 is not measured
    EXPECT_EQ(mean_char_width(word), 3.0);  // characters, not bytes

    const std::vector<TextSpan> spans{empty, boxed, word};
    EXPECT_EQ(size_samples(spans), (std::vector<double>{8, 12, 12, 12, 10}));
    EXPECT_EQ(inked_chars(" a\xC2\xA0"
                          "b\t"),
              2u);
}

TEST(SpanMeasures, UnmirroredTest) {
    TextSpan s = span_at("a", 0, 0, 1, 1);
    EXPECT_TRUE(is_unmirrored(s));
    s.transform = Matrix{10, 0, 0, 10, 0, 0};
    EXPECT_TRUE(is_unmirrored(s));
    s.transform = Matrix{-10, 0, 0, 10, 0, 0};
    EXPECT_FALSE(is_unmirrored(s));
    s.transform = Matrix{0, 0, 0, 0, 0, 0};  // equal products fail too
    EXPECT_FALSE(is_unmirrored(s));
}

TEST(SpanRight, UprightUsesEstimateTurnedUsesWidth) {
    TextSpan s = span_at("", 100, 0, 0, 10);
    EXPECT_EQ(s.right(), 105.0);  // empty text counts one character
    s.text = "abcd";
    s.width = 30;
    EXPECT_EQ(s.right(), 130.0);  // measured width beyond the estimate of 20
    s.width = 5;
    EXPECT_EQ(s.right(), 120.0);
    s.width = std::nan("");
    EXPECT_EQ(s.right(), 120.0);
    // A space drawn at the end of a wrapped line (tagged exports draw one)
    // has no ink and adds nothing to the estimate: "abcd " ends where
    // "abcd" does, or a column's lines reach over the gutter beside them.
    s.text = "abcd ";
    s.width = 5;
    EXPECT_EQ(s.right(), 120.0);
    s.text = "abcd  ";
    EXPECT_EQ(s.right(), 120.0);
    s.text = "  ";
    EXPECT_EQ(s.right(), 105.0);
    EXPECT_EQ(layout_detail::right_of(s), 105.0);
    s.text = "abcd ";
    EXPECT_EQ(layout_detail::right_of(s), 120.0);

    TextSpan up = span_at("abcd", 100, 0, 0, 10);
    up.transform = Matrix{0, 12, -12, 0, 100, 0};
    EXPECT_EQ(up.right(), 100.0);
    // Eleven degrees off upright is skewed text: the estimate applies again.
    const double a = 11.0 * M_PI / 180.0;
    up.transform = Matrix{std::cos(a), std::sin(a), 0, 1, 100, 0};
    EXPECT_EQ(up.right(), 120.0);
}

TEST(SpansJoin, GapBoundaryBaselineAndWhiteSpace) {
    const TextSpan a = span_at("foo", 0, 100, 10, 10);
    EXPECT_TRUE(words_join::spans_join(a, span_at("bar", 11.0, 100, 5, 8)));   // 0.1 × 10
    EXPECT_FALSE(words_join::spans_join(a, span_at("bar", 11.5, 100, 5, 8)));  // exactly 0.15 × 10
    EXPECT_TRUE(words_join::spans_join(a, span_at("bar", 7.0, 100, 5, 8)));    // overlap
    EXPECT_TRUE(words_join::spans_join(a, span_at("bar", 10, 102.9, 5, 8)));
    EXPECT_FALSE(words_join::spans_join(a, span_at("bar", 10, 103.0, 5, 8)));  // 0.3 × 10
    EXPECT_FALSE(words_join::spans_join(span_at("foo ", 0, 100, 10, 10), span_at("bar", 10, 100, 5, 10)));
    EXPECT_FALSE(words_join::spans_join(a, span_at("\xC2\xA0"
                                                   "bar",
                                                   10, 100, 5, 10)));
    // The larger size decides; a NaN size gives way to the other.
    EXPECT_TRUE(words_join::spans_join(a, span_at("bar", 12.0, 100, 5, 20)));
    EXPECT_TRUE(words_join::spans_join(a, span_at("bar", 11.0, 100, 5, std::nan(""))));
}

TEST(SpaceConsensus, EitherSignalDecides) {
    struct Case {
        double typical;
        float adjustment;
        double gap;
        bool space;
    };
    const Case cases[] = {
        {0.0, -100.0f, 0.0, true},                          // a tenth of an em of displacement
        {0.0, -99.0f, 0.0, false}, {0.0, 0.0f, 1.6, true},  // 0.16 × size 10, no typical advance yet
        {0.0, 0.0f, 1.5, false},                            // exactly 0.15 × size
        {2.0, 0.0f, 0.61, true},                            // threshold 0.3 × 2.0 whatever the size
        {2.0, 0.0f, 0.6, false},   {2.0, std::nanf(""), std::nan(""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate_space_consensus("ab", "c", c.typical, c.adjustment, c.gap, 10.0), c.space)
            << c.typical << " " << c.adjustment << " " << c.gap;
    }
}

TEST(TrackedSpaces, OnlySpacesBetweenLettersInTheRunWithSimilarGaps) {
    // "x A B1 C " with spaces at 1, 3, 6 and 8.
    const std::string text = "x A B1 C ";
    const std::vector<InsertedSpace> spaces{{1, 2.0}, {3, 2.1}, {6, 2.0}, {8, 2.0}};
    // Take back from position 2: the space at 1 is before the run.
    EXPECT_EQ(tracked_spaces_to_remove(text, spaces, 2, 2.0), (std::vector<bool>{false, true, false, false}));
    // From 0 the first space qualifies; the one after the digit and the one at
    // the end never do.
    EXPECT_EQ(tracked_spaces_to_remove(text, spaces, 0, 2.0), (std::vector<bool>{true, true, false, false}));
    // A gap more than a quarter away from the reference stays.
    const std::vector<InsertedSpace> far{{3, 2.6}};
    EXPECT_EQ(tracked_spaces_to_remove(text, far, 0, 2.0), std::vector<bool>{false});
    // Positions outside the text or not on a space are kept.
    const std::vector<InsertedSpace> odd{{0, 2.0}, {2, 2.0}, {40, 2.0}};
    EXPECT_EQ(tracked_spaces_to_remove(text, odd, 0, 2.0), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace pdf_engine::text::text_span_test
