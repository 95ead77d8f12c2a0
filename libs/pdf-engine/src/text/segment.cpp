#include "pdf_engine/text/segment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout_chars.hpp"
#include "pdf_engine/text/layout.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_engine/text/page_turn.hpp"
#include "pdf_engine/text/rotated_runs.hpp"
#include "pdf_engine/text/xy_cut.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Whether a span's baseline runs straight to the right, its direction
// exactly (1, 0) (baseline_direction of it, read without the call): nearly
// every span of nearly every page. A page of such spans is upright, has no
// turned run to merge, and its blocks all run its way.
bool plainly_upright(const TextSpan& s) {
    return !s.transform || ((*s.transform)[1] == 0.0 && (*s.transform)[0] > std::numeric_limits<double>::epsilon());
}

// Whether every span of the list is plainly_upright (asked of every span of
// every page: the test is inlined, where handing the function over to a
// loop would call it through a pointer).
template <class Spans>
bool all_plainly_upright(const Spans& spans) {
    for (const TextSpan& s : spans)
        if (!plainly_upright(s)) return false;
    return true;
}

}  // namespace

namespace {

// The boxes that end a span's extent: all but a space drawn last, which has
// no ink (tagged exports draw one at the end of every wrapped line; see the
// page's finish in device_output.cpp).
std::size_t extent_boxes(const TextSpan& s) {
    const std::size_t n = s.char_bounds.size();
    return n >= 2 && !s.text.empty() && s.text.back() == ' ' ? n - 1 : n;
}

// A turned span of an upright page (a table's turned heading beside level
// lines) as its glyphs lie: from the start of its first glyph along its
// baseline to the end of its last. The segmentation measures such spans by
// their upright extent (glyphs of one line joined as they came, the runs
// merge_rotated_runs joins); left so, a piece of two letters going up was as
// long as its wider letter and one going down or leftwards started at its
// end, which put gaps inside words for the copy and the search and laid the
// viewer's selection boxes off the glyphs. A box starts at its glyph's
// origin on the baseline (see reach_along_baseline).
void measure_along_baseline(TextSpan& s) {
    const std::size_t n = extent_boxes(s);
    if (n == 0) return;
    const Vec2 d = baseline_direction(s);
    const auto along = [&](double x, double y) { return x * d[0] + y * d[1]; };
    std::size_t first = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (along(s.char_bounds[k][0], s.char_bounds[k][1]) < along(s.char_bounds[first][0], s.char_bounds[first][1]))
            first = k;
    const Box& start = s.char_bounds[first];
    if (along(start[0], start[1]) < along(s.x, s.y)) {
        s.x = start[0];
        s.y = start[1];
    }
    if (const auto w = reach_along_baseline(s, n)) s.width = *w;
}

}  // namespace

namespace {

// Turns every span of the page by the rotation (cos, sin), each span's width
// then measured along its baseline.
void turn_page(std::vector<TextSpan>& spans, Vec2 rot) {
    for (auto& s : spans) {
        const auto d = direction_of(s);
        const double along = s.x * d.x + s.y * d.y;
        double end = along + s.width;
        if (const std::size_t n = extent_boxes(s); n > 0) {
            const auto& b = s.char_bounds[n - 1];
            end = fmax2(end, (b[2] - b[0]) + b[0] * d.x + b[1] * d.y);
        }
        turn_span(s, rot[0], rot[1]);
        s.width = end - along;
    }
}

// The baseline direction of a page most of whose text runs one way well off
// every axis (a page drawn at a slant), or none. Such a page is grouped in
// its own frame, as a turned page is: grouped upright, the spans of one
// slanted line stood at different heights, one above the other, and were
// read as lines from the top ("words" before "Slanted").
std::optional<Vec2> slanted_page(const std::vector<TextSpan>& spans) {
    const auto d = main_direction(spans);
    if (d && is_slanted_direction(*d)) return d;
    return std::nullopt;
}

}  // namespace

std::optional<Vec2> level_slanted_page(std::vector<TextSpan>& spans) {
    if (all_plainly_upright(spans)) return std::nullopt;
    const auto slant = slanted_page(spans);
    if (slant) turn_page(spans, {(*slant)[0], -(*slant)[1]});
    return slant;
}

PageTurn normalise_page(std::vector<TextSpan>& spans) {
    if (all_plainly_upright(spans)) return PageTurn::Upright;
    const PageTurn turn = page_turn_of(spans);
    if (turn == PageTurn::Upright) return turn;
    turn_page(spans, normalise_rotation(turn));
    return turn;
}

bool PageSpans::grouping_keeps_boxes() const {
    if (!all_plainly_upright(spans)) return false;
    if (keep_ligatures) return true;
    return std::none_of(spans.begin(), spans.end(), [](const TextSpan& s) { return ligatures::has_ligature(s.text); });
}

std::vector<TextBlock> group_spans_into_blocks(std::vector<TextSpan> spans, std::span<const HorizontalRule> rules) {
    if (spans.empty()) return {};
    const PageTurn turn = normalise_page(spans);
    // A slanted page's turn: its direction, by which the spans are turned
    // level and their blocks turned back.
    const std::optional<Vec2> slant = turn == PageTurn::Upright ? level_slanted_page(spans) : std::nullopt;
    const auto stats = PageStats::from_spans(spans);
    const std::vector<DrawnAt> drawn = drawing_order(spans);
    std::vector<HorizontalRule> framed;
    if (slant) {
        // No rule of the page runs along its slanted lines.
    } else if (turn == PageTurn::Upright) {
        if (!all_plainly_upright(spans)) spans = merge_rotated_runs(std::move(spans));
        framed.assign(rules.begin(), rules.end());
    } else {
        framed = rules_in_frame(turn, rules);
    }
    auto groups = xy_cut_recursive(std::move(spans), 0, stats, framed);
    std::vector<TextBlock> blocks;
    std::size_t count = 0;
    for (const auto& g : groups) count += g.size();
    blocks.reserve(count);
    for (auto& g : groups)
        for (auto& b : g) blocks.push_back(std::move(b));
    // Where every span runs straight to the right, the page's direction is
    // theirs and every block stays as it is; only a block without spans
    // goes, as reassembling drops it. Without any span the page has no
    // direction and its blocks stay as they are.
    const bool any_span =
        std::any_of(blocks.begin(), blocks.end(), [](const TextBlock& b) { return !b.spans.empty(); });
    if (any_span &&
        std::all_of(blocks.begin(), blocks.end(), [](const TextBlock& b) { return all_plainly_upright(b.spans); }))
        std::erase_if(blocks, [](const TextBlock& b) { return b.spans.empty(); });
    else if (const auto direction = page_direction(blocks))
        blocks = reassemble_with_direction(std::move(blocks), *direction, drawn);
    if (turn != PageTurn::Upright || slant) {
        const auto back = slant ? *slant : turn_back_rotation(turn);
        for (auto& b : blocks) {
            for (auto& s : b.spans) {
                turn_span(s, back[0], back[1]);
                if (const auto w = reach_along_baseline(s, extent_boxes(s))) s.width = *w;
            }
        }
    } else {
        for (auto& b : blocks)
            for (auto& s : b.spans)
                if (!plainly_upright(s) && is_turned_direction(baseline_direction(s))) measure_along_baseline(s);
    }
    return blocks;
}

}  // namespace pdf_engine::text
