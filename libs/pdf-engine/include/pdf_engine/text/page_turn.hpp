// Page direction and turned pages. Grouping spans into lines, columns and
// blocks assumes baselines running left to right; these functions find a
// page's dominant direction, turn a page whose text is turned by a quarter,
// half or three-quarter turn upright before grouping and turn its blocks
// back afterwards, and regroup spans that do not follow the dominant
// direction along their own baselines.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/blocks/records.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// The dominant baseline direction of the page's spans (grouped by the
// caller): the heaviest cluster of directions within half a degree, weighted
// by characters; the earlier cluster on a tie. None without any span.
[[nodiscard]] std::optional<Vec2> page_direction(std::span<const TextBlock> groups);
[[nodiscard]] std::optional<Vec2> page_direction(std::span<const std::vector<TextSpan>> groups);

// The direction of the heaviest direction cluster of the unmirrored spans
// when it carries more than half of all character weight; none otherwise.
[[nodiscard]] std::optional<Vec2> main_direction(std::span<const TextSpan> spans);

// The page's turn: the heaviest direction cluster of the unmirrored spans
// must carry more than half of all character weight and point up, left or
// down; otherwise Upright.
[[nodiscard]] PageTurn page_turn_of(std::span<const TextSpan> spans);

// The rotation (cos, sin) that turns a page of this turn upright, and the one
// that turns its results back.
[[nodiscard]] Vec2 normalise_rotation(PageTurn turn);
[[nodiscard]] Vec2 turn_back_rotation(PageTurn turn);

// Rotates the span about the page origin: its origin, the vectors of its
// transform, and each character box by its first corner (boxes keep their
// size). Widths and sizes are unchanged.
void turn_span(TextSpan& span, double cos, double sin);

// How far the first `boxes` character boxes of the span reach along its
// baseline from its origin. A box holds its glyph's origin as its first
// corner and the advance as its width (turn_span keeps that size), so on a
// line that runs along y a box's reach is its origin's distance along the
// line plus that advance, never its x extent. None without a finite box.
[[nodiscard]] std::optional<double> reach_along_baseline(const TextSpan& span, std::size_t boxes);

// Turns finished blocks back into page coordinates: spans rotated back, each
// span's width taken from its farthest character box along its baseline,
// boxes recomputed.
[[nodiscard]] std::vector<pdf_engine::blocks::Block> back_blocks(PageTurn turn,
                                                                 std::vector<pdf_engine::blocks::Block> blocks);
// The same by the rotation (cos, sin) that turns them back.
[[nodiscard]] std::vector<pdf_engine::blocks::Block> back_blocks(Vec2 rotation,
                                                                 std::vector<pdf_engine::blocks::Block> blocks);

// Where a span stands in the page's drawing order, by its baseline origin.
struct DrawnAt {
    double x;
    double y;
    std::size_t place;
};
// The places of a page's spans (in drawing order, in the frame they are
// grouped in), sorted by origin; empty when every span runs straight to
// the right, as no line of such a page turns. A ring of glyphs (text set
// around a whole circle) has no end to start from: it starts at the first
// of its glyphs drawn.
[[nodiscard]] std::vector<DrawnAt> drawing_order(std::span<const TextSpan> spans);

// The segmentation's groups of one page, each regrouped on its own by
// reassemble_with_direction: the spans of a curved line that lie in more
// than one group are gathered into one block, placed after the block of
// its first piece. Cut apart, a label along a bend read as pieces.
void gather_curved_lines(std::span<std::vector<TextBlock>> groups, Vec2 direction,
                         std::span<const DrawnAt> drawing_order = {});

// Where span b starts from where span a ends (step_between), when b may
// come next after a on one line that turns between them (a label set along
// a curve): sizes within a fifth of each other, a turn of at most 60
// degrees, and b starting from 0.3 of the size before to 0.6 after where a
// ends, and at most 0.3 across. None otherwise. On a line whose glyphs
// stand `typical` apart (its own glyph gap: letter-spaced text, or glyphs
// set on the inside of a tight bend, which overlap along their baselines)
// those bounds move by it, and after a word by twice it: a word space of
// letter-spaced text is spaced on both sides.
[[nodiscard]] std::optional<SpanStep> curved_line_step(const TextSpan& a, const TextSpan& b, double typical = 0.0);

// For each two spans in a row of `spans` that turn from one to the next
// and chain as one curved line (curved_line_step), the gap between them
// along the line less the line's own typical glyph gap (the lower median of
// the steps between its single glyphs, of two at least): a word space
// where it is wider than one. None for the others; empty when no two turn.
[[nodiscard]] std::vector<std::optional<double>> curved_line_gaps(std::span<const TextSpan> spans);

// Spans whose direction is not within half a degree of `direction` leave
// their blocks and are regrouped into lines along their own baselines; each
// such line becomes a block placed just before the block of its earliest
// source; the spans a run of blocks holds before or after their own spans
// of the page's way (a label beside a listing's lines) go before the first
// block of the run. A line that turns from span to span (a label set along
// a curve, with any glyph of the page's way at the top of its bend) is one
// such line, its spans in order along it, placed before the block of its
// earliest source. Blocks left empty are dropped.
// A ring of glyphs starts at the first of them in `drawing_order`.
[[nodiscard]] std::vector<TextBlock> reassemble_with_direction(std::vector<TextBlock> blocks, Vec2 direction,
                                                               std::span<const DrawnAt> drawing_order = {});

}  // namespace pdf_engine::text
