// Repairs of the builder's line list. A list bullet or dash that the
// segmentation left as a line of its own is fused into the text line to its
// right at the same height; a line that runs across a column gutter (two list
// items of side-by-side columns set on one baseline) is split at the gutter.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "blocks/span_measures.hpp"
#include "pdf_engine/blocks/builder_state.hpp"
#include "pdf_engine/blocks/lists.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::blocks {

using detail::fold_max;
using detail::fold_min;
using detail::INF;
using detail::right_edge;
using pdf_engine::text::less_nan_last;
using pdf_engine::text::TextBlock;

namespace {

// The span with the most visible characters; the later one on ties.
const TextSpan& main_span(const TextBlock& line) {
    const TextSpan* best = &line.spans.front();
    std::size_t best_count = 0;
    for (const TextSpan& s : line.spans) {
        const std::size_t n = char_count(s);
        if (n >= best_count) {
            best = &s;
            best_count = n;
        }
    }
    return *best;
}

void sort_by_x(std::vector<TextSpan>& spans) {
    std::stable_sort(spans.begin(), spans.end(),
                     [](const TextSpan& a, const TextSpan& b) { return less_nan_last(a.x, b.x); });
}

}  // namespace

void fuse_lone_markers(BuilderState& st) {
    const std::size_t n = st.lines.size();
    std::vector<bool> lone(n, false);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        lone[i] = !st.lines[i]->spans.empty() && lone_marker_glyph(st.lines[i]->spans).has_value();
        any = any || lone[i];
    }
    if (!any) return;

    // A line takes a marker only when its text is no list item already; the
    // text is built only for lines that stand in the right place.
    std::vector<std::optional<bool>> may_take(n);
    const auto takes_a_marker = [&](std::size_t i) {
        if (!may_take[i]) {
            const std::string text = st.lines[i]->text_with_cell_path_words(st.cell_path_words);
            const std::string_view trimmed = pdf_engine::text::chars::trim(text);
            may_take[i] = !trimmed.empty() && !lists::marker_at(trimmed).has_value();
        }
        return *may_take[i];
    };

    // Where each line stands: its main span's baseline and its left edge.
    std::vector<double> main_y(n), left_of(n, INF);
    for (std::size_t i = 0; i < n; ++i) {
        // A line without spans (the builder never keeps one) stands nowhere.
        main_y[i] = st.lines[i]->spans.empty() ? std::nan("") : main_span(*st.lines[i]).y;
        for (const TextSpan& s : st.lines[i]->spans) left_of[i] = fold_min(left_of[i], s.x);
    }

    std::vector<bool> used(n, false);
    std::vector<std::optional<std::vector<TextSpan>>> replacement(n);
    bool changed = false;
    for (std::size_t m = 0; m < n; ++m) {
        if (!lone[m]) continue;
        const TextBlock& mark = *st.lines[m];
        const TextSpan& mark_main = main_span(mark);
        const double reach = 2.0 * std::fmax(mark_main.font_size, 1.0);
        const double mark_y = main_y[m];
        double mark_right = -INF;
        for (const TextSpan& s : mark.spans) mark_right = fold_max(mark_right, right_edge(s));

        std::optional<std::size_t> best;
        double best_distance = INF;
        for (std::size_t l = 0; l < n; ++l) {
            if (l == m || used[l] || replacement[l] || lone[l]) continue;
            if (!(std::abs(main_y[l] - mark_y) <= 1.0)) continue;
            const double distance = left_of[l] - mark_right;
            if (!(left_of[l] > mark_right && distance <= reach)) continue;
            if (best && !(distance < best_distance)) continue;
            if (!takes_a_marker(l)) continue;
            best = l;
            best_distance = distance;
        }
        if (!best) continue;
        std::vector<TextSpan> spans = mark.spans;
        spans.insert(spans.end(), st.lines[*best]->spans.begin(), st.lines[*best]->spans.end());
        sort_by_x(spans);
        replacement[*best] = std::move(spans);
        used[m] = true;
        changed = true;
    }
    if (!changed) return;

    std::vector<const TextBlock*> lines;
    std::vector<std::size_t> groups;
    lines.reserve(n);
    groups.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        if (replacement[i]) {
            st.made_lines.push_back(TextBlock{std::move(*replacement[i])});
            lines.push_back(&st.made_lines.back());
        } else {
            lines.push_back(st.lines[i]);
        }
        groups.push_back(st.line_group[i]);
    }
    st.lines = std::move(lines);
    st.line_group = std::move(groups);
    rebuild_ranges(st);
}

namespace {

struct GapEntry {
    std::size_t line;
    double left;
    double right;
};

// The pieces of one line cut at gutter gaps, each measured on its own.
struct Pieces {
    std::vector<TextBlock> blocks;
    std::size_t opening_items = 0;
};

}  // namespace

void split_fused_lines(BuilderState& st) {
    const std::size_t n = st.lines.size();
    const auto consumed = [&](std::size_t i) { return i < st.consumed.size() && st.consumed[i]; };

    std::vector<GapEntry> entries;
    for (std::size_t i = 0; i < n && i < st.metrics.size(); ++i) {
        if (consumed(i)) continue;
        for (const WideGap& g : st.metrics[i].gaps) entries.push_back({i, g.left, g.right});
    }
    if (entries.size() < 3) return;

    // Gutters: clusters of overlapping gaps from at least three lines. Sorted
    // by left end, an entry overlaps some member of the open cluster exactly
    // when it starts before the cluster's farthest right end (a wide gap
    // always ends right of where it starts).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const GapEntry& a, const GapEntry& b) { return less_nan_last(a.left, b.left); });
    std::vector<std::vector<GapEntry>> gutter_gaps_of_line(n);
    {
        std::size_t begin = 0;
        double reach = -INF;
        const auto close = [&](std::size_t end) {
            std::vector<std::size_t> distinct;
            for (std::size_t k = begin; k < end; ++k) distinct.push_back(entries[k].line);
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            if (distinct.size() < 3) return;
            for (std::size_t k = begin; k < end; ++k) gutter_gaps_of_line[entries[k].line].push_back(entries[k]);
        };
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const GapEntry& e = entries[k];
            const bool joins = k > begin && reach >= e.left && e.right >= entries[begin].left;
            if (!joins && k > 0) {
                close(k);
                begin = k;
                reach = -INF;
            }
            reach = fold_max(reach, e.right);
        }
        close(entries.size());
    }

    std::vector<std::optional<Pieces>> pieces(n);
    bool any_pieces = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (consumed(i) || gutter_gaps_of_line[i].empty()) continue;
        std::vector<TextSpan> spans = st.lines[i]->spans;
        sort_by_x(spans);
        std::vector<std::size_t> cuts;  // a piece starts at each
        for (std::size_t k = 0; k + 1 < spans.size(); ++k) {
            const double a_right = right_edge(spans[k]);
            const double b_x = spans[k + 1].x;
            if (!(a_right < b_x)) continue;
            const auto& gaps = gutter_gaps_of_line[i];
            if (std::any_of(gaps.begin(), gaps.end(),
                            [&](const GapEntry& g) { return g.left == a_right && g.right == b_x; }))
                cuts.push_back(k + 1);
        }
        if (cuts.empty()) continue;
        Pieces p;
        std::size_t from = 0;
        cuts.push_back(spans.size());
        bool long_enough = true;
        for (std::size_t to : cuts) {
            TextBlock piece{
                std::vector<TextSpan>(std::make_move_iterator(spans.begin() + static_cast<std::ptrdiff_t>(from)),
                                      std::make_move_iterator(spans.begin() + static_cast<std::ptrdiff_t>(to)))};
            const LineMetrics m = LineMetrics::of(piece);
            if (pdf_engine::text::inked_chars(m.text) < 8) {
                long_enough = false;
                break;
            }
            if (m.marker_class) ++p.opening_items;
            p.blocks.push_back(std::move(piece));
            from = to;
        }
        if (!long_enough) continue;
        pieces[i] = std::move(p);
        any_pieces = true;
    }
    if (!any_pieces) return;

    std::vector<bool> split(n, false);
    bool any_split = false;
    for (const LineRange& stack : column_stacks(st.metrics, st.ranges)) {
        std::size_t opening = 0;
        for (std::size_t i = stack.first; i < stack.end && i < n; ++i)
            if (pieces[i]) opening += pieces[i]->opening_items;
        if (opening < 2) continue;
        for (std::size_t i = stack.first; i < stack.end && i < n; ++i) {
            if (!pieces[i]) continue;
            split[i] = true;
            any_split = true;
        }
    }
    if (!any_split) return;

    std::vector<const TextBlock*> lines;
    std::vector<std::size_t> groups;
    std::vector<bool> new_consumed;
    std::vector<std::size_t> new_index(n);
    for (std::size_t i = 0; i < n; ++i) {
        new_index[i] = lines.size();
        if (split[i]) {
            for (TextBlock& piece : pieces[i]->blocks) {
                st.made_lines.push_back(std::move(piece));
                lines.push_back(&st.made_lines.back());
                groups.push_back(st.line_group[i]);
                new_consumed.push_back(false);
            }
        } else {
            lines.push_back(st.lines[i]);
            groups.push_back(st.line_group[i]);
            new_consumed.push_back(consumed(i));
        }
    }
    // Tables only hold lines that were not split, so their span references
    // stay valid once their line indices move.
    const auto remap = [&](std::size_t i) { return i < n ? new_index[i] : i; };
    for (GroupEntry& entry : st.groups) {
        entry.first = remap(entry.first);
        if (auto* table = std::get_if<pdf_engine::tables::Table>(&entry.second))
            for (pdf_engine::tables::Cell& cell : table->cells)
                for (auto& ref : cell.spans) ref.first = remap(ref.first);
    }
    st.lines = std::move(lines);
    st.line_group = std::move(groups);
    st.consumed = std::move(new_consumed);
    rebuild_ranges(st);
    measure_lines(st);
}

}  // namespace pdf_engine::blocks
