/*
 * Measures the lines of table rows and turns the cells of a found table into blocks. Baselines are
 * merged and sorted from the top down, and their differences give the line gaps. A row of several
 * baselines can be split back into lines when each later line looks like a row of its own, and a
 * row can be summed up as one record of edges, size and weight. For a finished table, span
 * references are resolved against the page's lines, sorted into visual lines and joined into one
 * block per cell. The functions keep no state between calls.
 */
#include "pdf_engine/blocks/builder_rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "blocks/span_measures.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::blocks::table_rows {

using detail::fold_max;
using detail::fold_min;
using detail::INF;
using pdf_engine::text::less_nan_last;
using pdf_engine::text::TextBlock;

namespace {

// Baselines this close are one baseline.
constexpr double SAME_BASELINE = 1e-6;

// Descending with NaN last: a strict weak order.
bool higher(double a, double b) {
    // With a bare `a > b`, NaN would count as equal to every number, which breaks the ordering the
    // sorts rely on.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

}  // namespace

// Sorting first puts equal baselines side by side, so comparing with the last one kept is enough
// to drop repeats. NaN values fail the closeness test and are all kept, at the end. The range is
// clipped to the metrics.
std::vector<double> baselines(std::span<const LineMetrics> metrics, LineRange range, bool only_gapped) {
    std::vector<double> values;
    for (std::size_t i = range.first; i < range.end && i < metrics.size(); ++i)
        if (!only_gapped || !metrics[i].gaps.empty()) values.push_back(metrics[i].baseline);
    std::stable_sort(values.begin(), values.end(), higher);
    std::vector<double> kept;
    kept.reserve(values.size());
    for (double v : values)
        if (kept.empty() || !(std::abs(kept.back() - v) <= SAME_BASELINE)) kept.push_back(v);
    return kept;
}

// Expects baselines from high to low, as `baselines` returns them, so the gaps come out positive:
// 700, 688, 664 give 12 and 24. The result is in ascending order of size, not in page order, and
// is empty for fewer than two baselines.
std::vector<double> gaps(std::span<const double> baselines) {
    std::vector<double> out;
    if (baselines.size() < 2) return out;
    out.reserve(baselines.size() - 1);
    for (std::size_t k = 0; k + 1 < baselines.size(); ++k) out.push_back(baselines[k] - baselines[k + 1]);
    std::stable_sort(out.begin(), out.end(), less_nan_last);
    return out;
}

// Splits a row into one range per baseline, but all or nothing: a single later line that fails
// both tests below returns the row unchanged.
std::vector<LineRange> unfold_whole_lines(LineRange row, std::span<const LineMetrics> metrics) {
    const std::size_t end = std::min(row.end, metrics.size());
    if (row.first >= end) return {row};
    std::vector<LineRange> subs;
    for (std::size_t i = row.first; i < end; ++i) {
        if (!subs.empty() && std::abs(metrics[i].baseline - metrics[subs.back().first].baseline) <= SAME_BASELINE)
            subs.back().end = i + 1;
        else
            subs.push_back({i, i + 1});
    }
    if (subs.size() < 2) return {row};

    // Half the first line's size, so 5 at size 10. The tiny floor keeps the tolerance a positive
    // number when the size is 0 or NaN.
    const double tol = 0.5 * std::fmax(metrics[row.first].size, std::numeric_limits<double>::min());
    std::vector<double> all;
    for (std::size_t i = row.first; i < end; ++i) {
        const auto starts = cell_starts(metrics[i]);
        all.insert(all.end(), starts.begin(), starts.end());
    }
    double first_left = INF;
    for (std::size_t i = subs.front().first; i < subs.front().end; ++i)
        for (double v : cell_starts(metrics[i])) first_left = fold_min(first_left, v);

    const auto near = [tol](double a, double b) { return std::abs(a - b) <= tol; };
    for (std::size_t k = 1; k < subs.size(); ++k) {
        std::vector<double> s;
        for (std::size_t i = subs[k].first; i < subs[k].end; ++i) {
            const auto starts = cell_starts(metrics[i]);
            s.insert(s.end(), starts.begin(), starts.end());
        }
        // Each cell start found anywhere in the row must have a near start in this line, so the
        // line fills all the columns by itself.
        const bool lines_up = !s.empty() && std::all_of(all.begin(), all.end(), [&](double a) {
            return std::any_of(s.begin(), s.end(), [&](double b) { return near(a, b); });
        });
        // The other accepted shape is a line with one cell, standing at the left edge of the first
        // line's cells.
        const bool label = s.size() == 1 && near(s.front(), first_left);
        if (!lines_up && !label) return {row};
    }
    return subs;
}

// The record keeps the row's own start and end, while the measuring is clipped to the metrics.
// With no lines the edges stay inverted (x0 at INF, x1 at -INF).
pdf_engine::tables::Row row_record(LineRange row, std::span<const LineMetrics> metrics) {
    pdf_engine::tables::Row out;
    out.start = row.first;
    out.end = row.end;
    out.x0 = INF;
    out.x1 = -INF;
    out.top = -INF;
    out.bottom = INF;
    const std::size_t end = std::min(row.end, metrics.size());
    const std::size_t first = std::min(row.first, end);
    std::size_t bold = 0;
    for (std::size_t i = first; i < end; ++i) {
        out.x0 = fold_min(out.x0, metrics[i].left);
        out.x1 = fold_max(out.x1, metrics[i].right);
        out.top = fold_max(out.top, metrics[i].top);
        out.bottom = fold_min(out.bottom, metrics[i].bottom);
        if (metrics[i].bold) ++bold;
    }
    out.size = dominant_size(metrics.subspan(first, end - first));
    // Bold needs a strict majority: two bold lines of four do not make the row bold, three do. An
    // empty row is not bold.
    out.bold = 2 * bold > end - first;
    return out;
}

std::vector<TextSpan> cell_spans(std::span<const pdf_engine::tables::SpanRef> refs, pdf_engine::tables::Lines lines) {
    std::vector<TextSpan> out;
    out.reserve(refs.size());
    for (const auto& [line, span] : refs) {
        // The finder only names spans of the lines it was given; a reference
        // outside them is skipped rather than read.
        if (line >= lines.size() || lines[line] == nullptr || span >= lines[line]->spans.size()) continue;
        out.push_back(lines[line]->spans[span]);
    }
    return out;
}

std::string cell_line_text(std::vector<TextSpan> spans, bool cell_path_words) {
    TextBlock block{std::move(spans)};
    return block.text_with_cell_path_words(cell_path_words);
}

// Each cell yields one block, in the table's order, even when it has no spans. The measures
// describe the whole table and are repeated on each of its cells.
std::vector<Block> cell_blocks(const pdf_engine::tables::Table& table, pdf_engine::tables::Lines lines,
                               std::size_t page, bool cell_path_words) {
    const TableMeasures measures{static_cast<double>(table.lone_rows), table.fill,
                                 static_cast<double>(table.skipped_rows), static_cast<double>(table.full_rows),
                                 static_cast<double>(table.columns)};
    std::vector<Block> out;
    out.reserve(table.cells.size());
    for (const pdf_engine::tables::Cell& cell : table.cells) {
        std::vector<TextSpan> spans = cell_spans(cell.spans, lines);
        // Top to bottom, then left to right.
        std::stable_sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
            // Asking in both directions leaves x to decide only when neither baseline is higher,
            // which keeps the order strict with NaN as well.
            if (higher(a.y, b.y)) return true;
            if (higher(b.y, a.y)) return false;
            return less_nan_last(a.x, b.x);
        });
        std::vector<std::string> texts;
        std::size_t open = 0;  // first span of the current visual line
        // Runs one step past the last span so that the last visual line is closed by the same
        // code.
        for (std::size_t i = 1; i <= spans.size(); ++i) {
            // Spans are measured against the line's first span, so small shifts cannot add up. At
            // sizes 10 and 6 the tolerance is 5, which keeps a slightly raised small span on its
            // line.
            if (i < spans.size() &&
                std::abs(spans[i].y - spans[open].y) <= 0.5 * std::max(spans[i].font_size, spans[open].font_size))
                continue;
            if (i > open)
                texts.push_back(cell_line_text(std::vector<TextSpan>(spans.begin() + static_cast<std::ptrdiff_t>(open),
                                                                     spans.begin() + static_cast<std::ptrdiff_t>(i)),
                                               cell_path_words));
            open = i;
        }
        Block block;
        block.kind = TableCell{cell.header, cell.row, cell.col, cell.row_span, cell.col_span};
        block.page = page;
        block.text = join_lines(texts);
        // The spans may be moved only now, after the texts were built from copies; the box is
        // computed from them afterwards.
        block.spans = std::move(spans);
        block.table_measures = measures;
        block.table_origin = table.source;
        recompute_bbox(block);
        out.push_back(std::move(block));
    }
    return out;
}

}  // namespace pdf_engine::blocks::table_rows
