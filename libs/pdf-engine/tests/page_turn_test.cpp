#include "pdf_engine/text/page_turn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace pdf_engine::text::page_turn_test {
namespace {

// A span of `n` characters whose baseline runs at `degrees`.
TextSpan run_at(double degrees, std::size_t n = 1, double x = 0, double y = 0) {
    TextSpan s;
    s.text = std::string(n, 'a');
    s.x = x;
    s.y = y;
    s.font_size = 12;
    s.height = 12;
    const double r = degrees * M_PI / 180.0;
    const double c = std::cos(r), si = std::sin(r);
    s.transform = Matrix{12 * c, 12 * si, -12 * si, 12 * c, x, y};
    return s;
}

TEST(PageTurn, UpwardTextIsAQuarterTurnAndTurnsBack) {
    std::vector<TextSpan> spans;
    for (int i = 0; i < 3; ++i) {
        TextSpan s;
        s.text = "word";
        s.x = 100 + 20 * i;
        s.y = 50;
        s.font_size = 12;
        s.width = 30;
        s.transform = Matrix{0, 12, -12, 0, s.x, s.y};
        // As the device makes them: each glyph's origin, then its advance
        // and size; the second glyph starts 10 up the baseline.
        s.char_bounds = {{s.x, 50, s.x + 10, 62}, {s.x, 60, s.x + 20, 72}};
        spans.push_back(s);
    }
    const PageTurn turn = page_turn_of(spans);
    ASSERT_EQ(turn, PageTurn::Turned90);

    const Vec2 n = normalise_rotation(turn);
    std::vector<TextSpan> upright = spans;
    for (TextSpan& s : upright) turn_span(s, n[0], n[1]);
    EXPECT_EQ(upright[0].x, 50);  // (x, y) becomes (y, -x)
    EXPECT_EQ(upright[0].y, -100);
    EXPECT_EQ(baseline_direction(upright[0]), (Vec2{1, 0}));
    EXPECT_EQ(page_turn_of(upright), PageTurn::Upright);

    blocks::Block block;
    block.spans = upright;
    const auto back = back_blocks(turn, {block});
    ASSERT_EQ(back.size(), 1u);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_DOUBLE_EQ(back[0].spans[i].x, spans[i].x);
        EXPECT_DOUBLE_EQ(back[0].spans[i].y, spans[i].y);
    }
    // The width now comes from the box that reaches farthest along the
    // baseline (10 up, 20 long), not from the boxes' x extents, and the block
    // has a box.
    EXPECT_DOUBLE_EQ(back[0].spans[0].width, 30.0);
    EXPECT_NE(back[0].bbox, (Box{0, 0, 0, 0}));
}

TEST(PageTurn, MajorityMustExceedOneHalf) {
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{run_at(90, 6), run_at(0, 4)}), PageTurn::Turned90);
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{run_at(90, 5), run_at(0, 5)}), PageTurn::Upright);
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{run_at(180, 3)}), PageTurn::Turned180);
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{run_at(270, 3)}), PageTurn::Turned270);
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{run_at(45, 3)}), PageTurn::Upright);  // skewed
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{}), PageTurn::Upright);
}

TEST(PageTurn, MirroredSpansCountButDoNotVote) {
    TextSpan mirrored = run_at(90, 6);
    (*mirrored.transform)[2] = 12;  // a·d − b·c < 0
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{mirrored}), PageTurn::Upright);
    // 5 upward of 11: not a majority once the mirrored weight counts.
    EXPECT_EQ(page_turn_of(std::vector<TextSpan>{mirrored, run_at(90, 5)}), PageTurn::Upright);
}

TEST(PageDirection, ClustersWithinHalfADegree) {
    const std::vector<TextBlock> near{TextBlock{{run_at(10, 1), run_at(10.5, 2)}}};
    EXPECT_NEAR(angle_between({1, 0}, *page_direction(near)), 10 * M_PI / 180, 1e-12);  // one cluster of 3
    const std::vector<TextBlock> apart{TextBlock{{run_at(10, 2), run_at(10.51, 1), run_at(10.51, 2)}}};
    EXPECT_NEAR(angle_between({1, 0}, *page_direction(apart)), 10.51 * M_PI / 180, 1e-12);
    // Equal weights: the first cluster wins.
    const std::vector<TextBlock> tie{TextBlock{{run_at(30, 2)}}, TextBlock{{run_at(0, 2)}}};
    EXPECT_NEAR(angle_between({1, 0}, *page_direction(tie)), 30 * M_PI / 180, 1e-12);
    EXPECT_FALSE(page_direction(std::vector<TextBlock>{TextBlock{}}));
}

TEST(TurnSpan, BoxMovesWithItsFirstCornerAndKeepsItsSize) {
    TextSpan s;
    s.x = 1;
    s.y = 2;
    s.char_bounds = {{1, 2, 3, 5}};
    s.transform = Matrix{10, 0, 0, 10, 1, 2};
    turn_span(s, -1, 0);
    EXPECT_EQ(s.char_bounds[0], (Box{-1, -2, 1, 1}));
    EXPECT_EQ(*s.transform, (Matrix{-10, 0, 0, -10, -1, -2}));
    EXPECT_EQ(s.x, -1);
    EXPECT_EQ(s.y, -2);
}

TEST(ReassembleWithDirection, OffDirectionSpansBecomeLineBlocks) {
    // Block 0: two horizontal spans and one vertical; block 1: only vertical
    // spans on two lines; block 2: horizontal.
    const TextSpan h1 = run_at(0, 3, 0, 700);
    const TextSpan h2 = run_at(0, 3, 50, 700);
    const TextSpan v1 = run_at(90, 3, 500, 100);
    const TextSpan v2 = run_at(90, 3, 540, 100);  // another line (offset across the direction)
    const TextSpan v3 = run_at(90, 3, 540, 60);   // on v2's line, lower along it
    const TextSpan h3 = run_at(0, 3, 0, 600);
    std::vector<TextBlock> blocks{TextBlock{{h1, v1, h2}}, TextBlock{{v2, v3}}, TextBlock{{h3}}};
    const auto out = reassemble_with_direction(blocks, {1, 0});
    ASSERT_EQ(out.size(), 4u);
    // v1 stands just before the block it came from.
    ASSERT_EQ(out[0].spans.size(), 1u);
    EXPECT_EQ(out[0].spans[0].x, 500);
    EXPECT_EQ(out[1].spans.size(), 2u);  // h1, h2
    // Block 1 vanished; its line reappears in its place, sorted along the line.
    ASSERT_EQ(out[2].spans.size(), 2u);
    EXPECT_EQ(out[2].spans[0].y, 60);
    EXPECT_EQ(out[2].spans[1].y, 100);
    EXPECT_EQ(out[3].spans[0].y, 600);

    // Nothing off direction: blocks unchanged.
    const auto same = reassemble_with_direction({TextBlock{{h1, h2}}}, {1, 0});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].spans.size(), 2u);
}

TEST(ReassembleWithDirection, ALabelCutIntoTheLinesOfAListingGoesBeforeThemAll) {
    // A picture's label set along a curve left of a three-line listing, its
    // glyphs level with the lines, so the cut gave each line the glyphs
    // beside it; below, a paragraph that runs the page's way only.
    std::vector<TextBlock> blocks;
    for (int i = 0; i < 3; ++i) {
        const double y = 700 - 10.0 * i;
        blocks.push_back(TextBlock{{run_at(-30.0 * (i + 1), 1, 160, y), run_at(0, 12, 200, y), run_at(0, 5, 260, y)}});
    }
    blocks.push_back(TextBlock{{run_at(0, 40, 60, 640)}});
    blocks.push_back(TextBlock{{run_at(20, 4, 100, 600), run_at(0, 20, 200, 600)}});
    const auto out = reassemble_with_direction(blocks, {1, 0});
    std::vector<std::pair<double, double>> starts;
    for (const TextBlock& b : out) starts.emplace_back(b.spans.front().x, b.spans.front().y);
    // The label's glyphs first (each at its own angle a line of its own),
    // then the listing's lines one after another; a run ends at a block of
    // the page's way only, so the last label stays with its own line.
    const std::vector<std::pair<double, double>> want{{160, 700}, {160, 690}, {160, 680}, {200, 700}, {200, 690},
                                                      {200, 680}, {60, 640},  {100, 600}, {200, 600}};
    EXPECT_EQ(starts, want);

    // A letter drawn mirrored among the words of its line (a logo's) stays
    // just before its own line.
    const auto word = [](double x, double y) {
        TextSpan s = run_at(0, 4, x, y);
        s.width = 40;
        return s;
    };
    const auto inline_out =
        reassemble_with_direction({TextBlock{{word(0, 700), run_at(180, 1, 50, 700), word(60, 700)}},
                                   TextBlock{{word(0, 690), run_at(180, 1, 50, 690), word(60, 690)}}},
                                  {1, 0});
    std::vector<std::pair<double, double>> inline_starts;
    for (const TextBlock& b : inline_out) inline_starts.emplace_back(b.spans.front().x, b.spans.front().y);
    EXPECT_EQ(inline_starts, (std::vector<std::pair<double, double>>{{50, 700}, {0, 700}, {50, 690}, {0, 690}}));
}

}  // namespace
}  // namespace pdf_engine::text::page_turn_test
