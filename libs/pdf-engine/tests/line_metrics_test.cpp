#include "pdf_engine/blocks/line_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "layout_fixtures.hpp"

namespace pdf_engine::blocks::line_metrics_test {
namespace {

using layout_fixtures::span;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

TextBlock line_of(std::vector<TextSpan> spans) { return TextBlock{std::move(spans)}; }

TEST(LineMetrics, EdgesSizeWeightAndBaselineOfTheMainSpan) {
    TextSpan bold = span("Bold words here", 120, 401, 10);
    bold.is_bold = true;
    const auto m = LineMetrics::of(line_of({span("plain", 72, 400, 10), bold, span("x", 60, 399, 10)}));
    EXPECT_EQ(m.left, 60);
    EXPECT_EQ(m.start, 60);
    EXPECT_EQ(m.right, 120 + 75);
    EXPECT_EQ(m.baseline, 401);  // the span with most visible characters
    EXPECT_DOUBLE_EQ(m.bottom, 399 - 2);
    EXPECT_DOUBLE_EQ(m.top, 401 + 8);
    EXPECT_EQ(m.size, 10);
    EXPECT_TRUE(m.bold);  // 13 of 19 visible characters
    EXPECT_FALSE(m.displaced);
    EXPECT_FALSE(m.tabular);
    EXPECT_EQ(m.marker_kind, MarkerKind::None);

    // Equal counts: the later span in x order is the main span.
    const auto tie = LineMetrics::of(line_of({span("abc", 200, 300, 10), span("def", 100, 310, 10)}));
    EXPECT_EQ(tie.baseline, 300);

    // No span measures a size: the main span's font size.
    TextSpan unsized = span("ab", 0, 0, 0);
    const auto zero = LineMetrics::of(line_of({unsized}));
    EXPECT_EQ(zero.size, 0);
    EXPECT_EQ(LineMetrics::of(TextBlock{}).size, 0);
}

TEST(LineMetrics, WideGapsNeedThreeTypeSizes) {
    struct Case {
        double next_x;
        bool gap;
    };
    for (const Case c : {Case{136, true}, Case{135, false}, Case{200, true}}) {
        // Ends at 100 with size 12: three sizes are 36 points.
        const auto m = LineMetrics::of(line_of({span("Total", 70, 500, 12, 30), span("12", c.next_x, 500, 12)}));
        if (c.gap) {
            ASSERT_EQ(m.gaps.size(), 1u) << c.next_x;
            EXPECT_EQ(m.gaps[0], (WideGap{100, c.next_x}));
        } else {
            EXPECT_TRUE(m.gaps.empty()) << c.next_x;
        }
    }
}

TEST(LineMetrics, DropInitialIsSetAsideButStaysInTheText) {
    TextSpan initial = span("T", 50, 100, 36);
    const TextBlock with_initial = line_of({initial, span("he quick brown fox", 80, 100, 10)});
    const auto m = LineMetrics::of_with(with_initial, true, false);
    EXPECT_TRUE(m.displaced);
    EXPECT_EQ(m.displaced_span, 0u);
    EXPECT_EQ(m.left, 80);
    EXPECT_EQ(m.size, 10);
    EXPECT_TRUE(m.text.starts_with("T")) << m.text;

    // Not displaced without the flag, for a lone span, or below 1.8 × the
    // dominant size.
    EXPECT_FALSE(LineMetrics::of_with(with_initial, false, false).displaced);
    EXPECT_FALSE(LineMetrics::of(line_of({initial})).displaced);
    EXPECT_FALSE(LineMetrics::of(line_of({span("T", 50, 100, 17), span("he quick brown fox", 80, 100, 10)})).displaced);
    // Three letters are a word, not an initial.
    EXPECT_FALSE(LineMetrics::of(line_of({span("THE", 20, 100, 36), span("quick brown fox", 80, 100, 10)})).displaced);
}

TEST(ConfirmInitials, AnInitialWithoutLinesBesideItIsMeasuredAgain) {
    const std::vector<TextBlock> lines{line_of({span("T", 50, 100, 36), span("he quick brown fox", 80, 100, 10)}),
                                       // Above, but starting left of the initial's right edge.
                                       line_of({span("Heading", 50, 124, 10)})};
    std::vector<LineMetrics> metrics{LineMetrics::of(lines[0]), LineMetrics::of(lines[1])};
    ASSERT_TRUE(metrics[0].displaced);
    confirm_initials(metrics, lines, false);
    EXPECT_FALSE(metrics[0].displaced);
    EXPECT_EQ(metrics[0].left, 50);
    EXPECT_EQ(metrics[0].start, 50);
    EXPECT_EQ(metrics[0].size, 10);
}

TEST(ConfirmInitials, LinesBesideAConfirmedInitialStartAtItsEdge) {
    // A three-line initial sitting on the third baseline: its box runs from
    // 92.8 to 128.8 and ends at x 68.
    const std::vector<TextBlock> lines{
        line_of({span("first line of the text", 70, 124, 10)}),
        line_of({span("second line of the text", 70, 112, 10)}),
        line_of({span("W", 50, 100, 36), span("third line of the text", 70, 100, 10)}),
        line_of({span("a line below the initial", 70, 88, 10)}),
    };
    std::vector<const TextBlock*> refs;
    std::vector<LineMetrics> metrics;
    for (const TextBlock& l : lines) {
        refs.push_back(&l);
        metrics.push_back(LineMetrics::of(l));
    }
    confirm_initials(metrics, refs, false);
    EXPECT_TRUE(metrics[2].displaced);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(metrics[i].start, 50) << i;
        EXPECT_EQ(metrics[i].left, 70) << i;
    }
    EXPECT_EQ(metrics[3].start, 70);  // its baseline lies below the initial
}

TEST(LineMetrics, BodyEdgeAfterTheProposedMarker) {
    // Number and text in separate spans: the text span's x.
    const auto split = LineMetrics::of(line_of({span("1.", 72, 600, 10), span("Install the tools", 90, 600, 10)}));
    ASSERT_TRUE(split.marker_class.has_value());
    EXPECT_TRUE(std::holds_alternative<lists::Number>(split.marker_class->kind));
    EXPECT_GT(split.prefix_len, 0u);
    EXPECT_EQ(split.body_x, 90.0);

    // The marker ends inside a span: no body edge.
    const auto shared = LineMetrics::of(line_of({span("1. Install the", 72, 600, 10), span("tools", 150, 600, 10)}));
    ASSERT_TRUE(shared.marker_class.has_value());
    EXPECT_FALSE(shared.body_x.has_value());

    // Blank spans after the marker are passed over.
    const auto blank = LineMetrics::of(
        line_of({span("\u2022", 72, 600, 10), span(" ", 77, 600, 10), span("Bullet text", 90, 600, 10)}));
    ASSERT_TRUE(blank.marker_class.has_value());
    EXPECT_EQ(blank.body_x, 90.0);

    const auto plain = LineMetrics::of(line_of({span("Plain text", 72, 600, 10), span("more", 130, 600, 10)}));
    EXPECT_FALSE(plain.marker_class.has_value());
    EXPECT_FALSE(plain.body_x.has_value());
    EXPECT_EQ(plain.prefix_len, 0u);
}

TEST(LineMetrics, MarkerHintsFromTheFirstSpan) {
    // A raised, smaller number right against the text reads as a footnote
    // number only because of how it was drawn.
    TextSpan raised = span("3", 72, 604, 6);
    const auto note = LineMetrics::of(line_of({raised, span("Footnote text here", 75, 600, 10)}));
    ASSERT_TRUE(note.marker_class.has_value()) << note.text;
    EXPECT_EQ(note.marker_class->value(false), 3u);
    TextSpan level = span("3", 72, 600, 10);
    EXPECT_FALSE(LineMetrics::of(line_of({level, span("Footnote text here", 77, 600, 10)})).marker_class.has_value());

    // A dingbat letter in a symbol font is a bullet.
    TextSpan dingbat = span("n", 72, 600, 10);
    dingbat.font_name = "ZapfDingbats";
    const auto bullet = LineMetrics::of(line_of({dingbat, span("Item text", 90, 600, 10)}));
    ASSERT_TRUE(bullet.marker_class.has_value()) << bullet.text;
    EXPECT_FALSE(bullet.marker_class->is_numbered());
    EXPECT_EQ(bullet.body_x, 90.0);
    TextSpan letter = span("n", 72, 600, 10);
    letter.font_name = "Helvetica";
    EXPECT_FALSE(LineMetrics::of(line_of({letter, span("Item text", 77, 600, 10)})).marker_class.has_value());
}

TEST(LineMetrics, EndsSentence) {
    struct Case {
        const char* text;
        bool ends;
    };
    for (const Case c : {Case{"It ends here.)", true}, Case{"a list;   ", true}, Case{"as follows:", true},
                         Case{"he said \"stop!\u201D", true}, Case{"Really?", true}, Case{"and so on,", false},
                         Case{"page 12", false}, Case{"", false}, Case{"\")", false}}) {
        LineMetrics m;
        m.text = c.text;
        EXPECT_EQ(m.ends_sentence(), c.ends) << c.text;
    }
}

TEST(DominantSize, UpperMedianOfPositiveSizes) {
    std::vector<LineMetrics> metrics(4);
    metrics[0].size = 9;
    metrics[1].size = 0;
    metrics[2].size = std::nan("");
    metrics[3].size = 12;
    EXPECT_EQ(dominant_size(metrics), 12);
    EXPECT_EQ(dominant_size(std::span<const LineMetrics>(metrics).subspan(1, 2)), 0);
}

}  // namespace
}  // namespace pdf_engine::blocks::line_metrics_test
