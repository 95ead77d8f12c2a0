#include "pdf_engine/blocks/paragraph_blocks.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

// Where a finished text page reaches the block stage: the page is cut into
// regions by the text stage's helpers and the paragraph builder makes the
// blocks of them, so this sits with the builder and reads down into text.
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/paragraphs.hpp"
#include "pdf_engine/text/block_lines.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_engine/text/layout.hpp"
#include "pdf_engine/text/leader_regions.hpp"
#include "pdf_engine/text/markers.hpp"
#include "pdf_engine/text/page_turn.hpp"
#include "pdf_engine/text/segment.hpp"
#include "pdf_engine/text/table_cut.hpp"
#include "text/layout_chars.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// The span of the line with the most inked characters; the later one on a tie.
const TextSpan& chosen_span(const std::vector<TextSpan>& spans, const std::vector<std::size_t>& line) {
    std::size_t best = line.front();
    std::size_t most = 0;
    for (const auto k : line) {
        const std::size_t ink = inked_chars(spans[k].text);
        if (ink >= most) {
            most = ink;
            best = k;
        }
    }
    return spans[best];
}

double right_edge(const TextSpan& s) {
    if (s.width > 0.0) return s.x + s.width;
    return s.x + 0.5 * s.font_size * static_cast<double>(span_char_count(s));
}

// Bottom and top of the span's ink: its character boxes, or an estimate from
// the font size.
std::pair<double, double> ink_extent(const TextSpan& s) {
    double low = INF, high = -INF;
    for (const auto& b : s.char_bounds) {
        low = fmin2(low, b[1]);
        high = fmax2(high, b[3]);
    }
    if (s.char_bounds.empty() || !(high > low) || !std::isfinite(low) || !std::isfinite(high))
        return {s.y - 0.2 * s.font_size, s.y + 0.8 * s.font_size};
    return {low, high};
}

}  // namespace

bool marker_line_hangs_onto(const blocks::Block& previous, const blocks::Block& current) {
    if (previous.page != current.page) return false;
    const auto p_lines = lines_of_block(previous);
    const auto c_lines = lines_of_block(current);
    if (p_lines.empty() || c_lines.empty()) return false;
    const auto& p_first = p_lines.front();
    const auto& p_last = p_lines.back();
    const auto& c_first = c_lines.front();
    if (p_first.empty() || p_last.empty() || c_first.empty()) return false;

    const auto marker = marker_prefix(line_text(previous, p_first));
    if (!marker || marker_prefix(line_text(current, c_first))) return false;
    const std::string last_text = line_text(previous, p_last);
    const std::string_view last = trim_end(last_text);
    if (!last.empty() && last.back() == ':') return false;

    const TextSpan& p_span = chosen_span(previous.spans, p_last);
    const TextSpan& c_span = chosen_span(current.spans, c_first);
    const double s = p_span.font_size;
    if (!std::isfinite(s) || !(s > 0.0) || !(c_span.y < p_span.y)) return false;

    double left_p = INF, right_p = -INF, left_c = INF, right_c = -INF;
    for (const auto k : p_first) left_p = fmin2(left_p, previous.spans[k].x);
    for (const auto k : p_last) right_p = fmax2(right_p, right_edge(previous.spans[k]));
    for (const auto k : c_first) {
        left_c = fmin2(left_c, current.spans[k].x);
        right_c = fmax2(right_c, right_edge(current.spans[k]));
    }
    if (!std::isfinite(left_p) || !std::isfinite(right_p) || !std::isfinite(left_c) || !std::isfinite(right_c))
        return false;

    if (const auto t = text_left_after_marker(previous.spans, p_first, marker->chars)) {
        if (!(std::abs(left_c - *t) <= 0.5 * s)) return false;
    } else if (!(left_p + 0.3 * s < left_c && left_c < left_p + 6.0 * s)) {
        return false;
    }
    if (!(right_c <= right_p + 1.5 * s)) return false;

    double bottom_p = INF, top_c = -INF;
    for (const auto k : p_last) bottom_p = fmin2(bottom_p, ink_extent(previous.spans[k]).first);
    for (const auto k : c_first) top_c = fmax2(top_c, ink_extent(current.spans[k]).second);
    if (!std::isfinite(bottom_p) || !std::isfinite(top_c)) return false;
    return (bottom_p - top_c) / s < 0.5;
}

std::vector<blocks::Block> paragraph_blocks_with_cell_path_words(std::vector<TextSpan> spans,
                                                                 std::span<const HorizontalRule> rules,
                                                                 std::size_t page_index, std::size_t first_index,
                                                                 std::uint8_t table_strategy, bool cell_path_words,
                                                                 std::span<const Ruling> rulings) {
    if (spans.empty()) return {};
    const PageTurn turn = normalise_page(spans);
    // A page drawn at a slant is read in its own frame, as a turned one:
    // read upright, one slanted line's words stood one above the other. No
    // rule or ruling of the page runs along its lines, and its table cells
    // are not looked for.
    const std::optional<Vec2> slant = turn == PageTurn::Upright ? level_slanted_page(spans) : std::nullopt;
    const bool upright = turn == PageTurn::Upright && !slant;
    const PageStats stats = PageStats::from_spans(spans);
    const std::vector<HorizontalRule> framed = slant ? std::vector<HorizontalRule>{} : rules_in_frame(turn, rules);

    const std::vector<DrawnAt> drawn = drawing_order(spans);
    std::vector<TextSpan> split;
    split.reserve(spans.size());
    for (auto& s : spans) {
        for (auto& part : split_at_leader(std::move(s))) split.push_back(std::move(part));
    }
    spans = {};

    auto cut = xy_cut_round_tables(std::move(split), stats, framed, upright, cell_path_words);
    std::vector<std::vector<TextBlock>> groups;
    std::vector<bool> is_table;
    groups.reserve(cut.size());
    is_table.reserve(cut.size());
    for (auto& g : cut) {
        groups.push_back(std::move(g.blocks));
        is_table.push_back(g.is_table);
    }

    // The page's direction over all blocks: move them into one list and back.
    std::vector<TextBlock> all;
    for (auto& g : groups)
        for (auto& b : g) all.push_back(std::move(b));
    const auto direction = page_direction(all);
    {
        std::size_t at = 0;
        for (auto& g : groups)
            for (auto& b : g) b = std::move(all[at++]);
    }
    all = {};
    if (direction) {
        gather_curved_lines(groups, *direction, drawn);
        for (auto& g : groups) g = reassemble_with_direction(std::move(g), *direction, drawn);
    }

    std::vector<blocks::Block> built = blocks::paragraphs_with_cell_path_words(
        page_index, first_index, groups, is_table, stats.line_pitch, framed, table_strategy, cell_path_words,
        upright ? rulings : std::span<const Ruling>());

    // A paragraph set under a list item's text belongs to the item.
    std::vector<blocks::Block> out;
    out.reserve(built.size());
    for (auto& c : built) {
        if (!out.empty() && marker_line_hangs_onto(out.back(), c)) {
            blocks::Block& p = out.back();
            const std::string texts[2] = {std::move(p.text), c.text};
            p.text = blocks::join_lines(texts);
            for (auto& s : c.spans) p.spans.push_back(std::move(s));
            blocks::recompute_bbox(p);
            continue;
        }
        out.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < out.size(); ++i) out[i].reading_index = first_index + i;
    if (slant) return back_blocks(*slant, std::move(out));
    return back_blocks(turn, std::move(out));
}

// The device's structured output: its finished page through the page
// segmentation above.
std::vector<blocks::Block> TextExtractionDevice::into_paragraph_blocks(std::size_t page_index,
                                                                       std::size_t first_ordinal) && {
    return std::move(*this).into_paragraph_blocks_and_rules_with_strategy(page_index, first_ordinal, 2, false).first;
}

std::pair<std::vector<blocks::Block>, std::vector<HorizontalRule>>
TextExtractionDevice::into_paragraph_blocks_and_rules_with_strategy(std::size_t page_index, std::size_t first_ordinal,
                                                                    std::uint8_t strategy, bool cell_path_words) && {
    finish_page();
    std::vector<HorizontalRule> rules = std::move(horizontal_rules);
    std::vector<TextSpan> list = std::move(spans);
    std::vector<blocks::Block> blocks = paragraph_blocks_with_cell_path_words(
        std::move(list), rules, page_index, first_ordinal, strategy, cell_path_words, rulings);
    return {std::move(blocks), std::move(rules)};
}

}  // namespace pdf_engine::text
