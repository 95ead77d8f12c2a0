/*
 * Turns bands of text into blocks, reading side-by-side columns one after the other and everything
 * else row by row. From each band that has gaps, a run of following bands with matching gap
 * midpoints is grown, then accepted as a column region only if it does not look like a list, a
 * ruled table or a grid. Both public overloads end in the same walk and differ in where the bands
 * and the column gap come from. Blocks are first collected as pointers into the bands and filled
 * by moving the spans out at the end, so the bands' span lists must stay put until then.
 */
#include "pdf_engine/text/band_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "band_refs.hpp"
#include "layout_chars.hpp"
#include "pdf_engine/text/bands.hpp"
#include "pdf_engine/text/cut_guards.hpp"
#include "pdf_engine/text/table_rows.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

struct Run {
    // Column boundaries, averaged over the gapped rows; n of them separate n + 1 columns.
    std::vector<double> midpoints;
    // Band indices, consecutive and ascending from the band that started the run.
    std::vector<std::size_t> rows;
    // How many rows have shaped the averages. It starts at 1 for the first band, and rows that sit
    // in a single column do not raise it.
    std::size_t gapped = 1;
};

double smallest_x(const TextBand& b) {
    double v = INF;
    for (const auto& s : b.spans) v = fmin2(v, s.x);
    return v;
}

// Grows a run downwards from band i and stops at the first band that does not fit. The caller
// passes a band with at least one midpoint, since the columns are defined by it.
Run collect_run(std::span<const TextBand> bands, const std::vector<std::vector<double>>& all_midpoints, std::size_t i,
                double tolerance) {
    Run run;
    run.midpoints = all_midpoints[i];
    run.rows.push_back(i);
    double left = smallest_x(bands[i]);
    double right = bands[i].right();
    const std::size_t n = run.midpoints.size();
    for (std::size_t j = i + 1; j < bands.size(); ++j) {
        const auto& band = bands[j];
        const auto& m2 = all_midpoints[j];
        // A band without gaps may still belong, as when one column is longer than its neighbour.
        // It has to lie wholly inside one column, and it changes neither the averages nor the
        // run's left and right edges.
        if (m2.empty()) {
            if (band.spans.empty()) break;
            std::optional<std::size_t> column;
            bool ok = true;
            double lo = INF;
            double hi = -INF;
            for (const auto& s : band.spans) {
                const double l = s.x;
                const double r = right_of(s);
                lo = fmin2(lo, l);
                hi = fmax2(hi, r);
                for (const double p : run.midpoints) {
                    // Both comparisons are strict, so a span that only touches a boundary does not
                    // cross it.
                    if (l < p && p < r) ok = false;
                }
                if (!ok) break;
                const double centre = l + (r - l) / 2.0;
                // Starting from n means right of every boundary, the last column. With midpoints
                // 200 and 400, a centre of 300 gives column 1 and a centre of 450 gives column 2.
                std::size_t k = n;
                for (std::size_t q = 0; q < n; ++q) {
                    if (run.midpoints[q] > centre) {
                        k = q;
                        break;
                    }
                }
                if (column && *column != k) {
                    ok = false;
                    break;
                }
                column = k;
            }
            if (!ok || !column) break;
            // The outer columns have no boundary on their far side, so the extent of the gapped
            // rows seen so far closes them.
            const double lower = *column == 0 ? left : run.midpoints[*column - 1];
            const double upper = *column == n ? right : run.midpoints[*column];
            const double w = fmax2(upper - lower, 0.0);
            if (!(w > 0.0)) break;
            const double extent = fmax2(hi - lo, 0.0);
            // A line filling over four fifths of its column ends the run: in a column from 100 to
            // 200, an extent of 85 is too wide.
            if (extent > 0.8 * w) break;
            run.rows.push_back(j);
            continue;
        }
        if (m2.size() != n) break;
        bool near = true;
        for (std::size_t k = 0; k < n; ++k)
            if (!(std::abs(run.midpoints[k] - m2[k]) <= tolerance)) near = false;
        if (!near) break;
        const auto g = static_cast<double>(run.gapped);
        // Running mean, weighted by the rows already in it: an average of 200 over two rows and a
        // new midpoint of 206 give 202. Later bands are compared with this mean and not with the
        // first band.
        for (std::size_t k = 0; k < n; ++k) run.midpoints[k] = (run.midpoints[k] * g + m2[k]) / (g + 1.0);
        run.rows.push_back(j);
        left = fmin2(left, smallest_x(band));
        right = fmax2(right, band.right());
        ++run.gapped;
    }
    return run;
}

std::string cell_text(const std::vector<TextSpan>& cell) {
    std::string t;
    for (const auto& s : cell) t += s.text;
    return t;
}

// Dashes, arrows, bullets, boxes and check marks, plus the Unicode private use ranges, where
// symbol fonts commonly place their bullets.
bool is_list_glyph(char32_t c) {
    switch (c) {
        case '-':
        case '>':
        case 0x00B7:
        case 0x00BB:
        case 0x2013:
        case 0x2014:
        case 0x2022:
        case 0x2023:
        case 0x203A:
        case 0x2043:
        case 0x2219:
        case 0x25A0:
        case 0x25A1:
        case 0x25AA:
        case 0x25AB:
        case 0x25C6:
        case 0x25C7:
        case 0x25CB:
        case 0x25CF:
        case 0x25E6:
        case 0x2713:
        case 0x2714:
        case 0x2756:
            return true;
        default:
            return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
    }
}

// A single character has to be a list glyph, so a bare "1" is no marker. Two to five characters
// pass on their brackets or full stop alone, as "12." and "(iv)" do, whatever stands between.
bool is_marker_cell(std::string_view t) {
    const auto chars = decode(t);
    if (chars.size() == 1) return is_list_glyph(chars[0].c);
    if (chars.size() >= 2 && chars.size() <= 5) {
        return t.back() == ')' || t.back() == '.' || t.front() == '(';
    }
    return false;
}

bool has_letter(std::string_view t) {
    for (const auto& ch : decode(t)) {
        if (ch.c < 0x80 ? is_alphabetic(ch.c) : (ch.c >= 0xAA && is_alphabetic(ch.c))) return true;
    }
    return false;
}

using Cells = std::vector<std::vector<TextSpan>>;

// Whether the run is a list: every row with a non-blank first cell opens with
// a marker followed by words, at least two of them.
bool run_is_a_list(const std::vector<Cells>& rows) {
    std::size_t list_rows = 0;
    for (const auto& cells : rows) {
        const auto first_text = cell_text(cells[0]);
        const auto first = trim(first_text);
        if (first.empty()) continue;
        bool letter = false;
        // Only the first non-blank cell after the marker decides. A marker followed by "42" and
        // then by words fails, and so does a marker with nothing after it; one such row refuses
        // the whole run.
        for (std::size_t k = 1; k < cells.size(); ++k) {
            const auto t = cell_text(cells[k]);
            const auto tt = trim(t);
            if (tt.empty()) continue;
            letter = has_letter(tt);
            break;
        }
        if (!(is_marker_cell(first) && letter)) return false;
        ++list_rows;
    }
    return list_rows >= 2;
}

// Tells a table without rules from columns of prose. It is a grid when every column is filled in
// at least three quarters of the rows, 6 of 8 for example, and the median filled cell covers at
// most 60% of its column's width.
bool region_is_a_grid(const std::vector<Cells>& rows, const std::vector<double>& midpoints) {
    double x0 = INF;
    double x1 = -INF;
    for (const auto& cells : rows)
        for (const auto& cell : cells)
            for (const auto& s : cell) {
                x0 = fmin2(x0, s.x);
                x1 = fmax2(x1, s.x + s.width);
            }
    // Without any spans x0 is still infinite, and without width there are no columns to measure.
    if (!std::isfinite(x0) || !(x1 > x0)) return false;
    std::vector<double> edges;
    edges.push_back(x0);
    edges.insert(edges.end(), midpoints.begin(), midpoints.end());
    edges.push_back(x1);
    const std::size_t columns = midpoints.size() + 1;
    std::vector<std::size_t> filled(columns, 0);
    std::vector<double> fills;
    for (const auto& cells : rows) {
        for (std::size_t k = 0; k < columns; ++k) {
            if (cells[k].empty()) continue;
            ++filled[k];
            double cmin = INF;
            double cmax = -INF;
            for (const auto& s : cells[k]) {
                cmin = fmin2(cmin, s.x);
                cmax = fmax2(cmax, s.x + s.width);
            }
            const double cw = edges[k + 1] - edges[k];
            // A cell without measurable width still counts as filled above but adds no ratio here.
            if (cmax > cmin && cw > 0.0) fills.push_back(fmin2((cmax - cmin) / cw, 1.0));
        }
    }
    const double need = 0.75 * static_cast<double>(rows.size());
    for (const auto f : filled)
        if (static_cast<double>(f) < need) return false;
    if (fills.empty()) return false;
    std::sort(fills.begin(), fills.end(), LessNanLast{});
    // With an even count this takes the upper of the two middle values, the third of four.
    return fills[fills.size() / 2] <= 0.6;
}

// Runs the refusal tests one after another. The split argument is scratch space that the caller
// reuses between runs; it is only refilled once the first test has passed.
bool is_column_region(std::span<const TextBand> bands, const Run& run, std::span<const HorizontalRule> rules,
                      std::vector<Cells>& split) {
    const std::size_t n = run.midpoints.size();
    // Four gapped rows out of five pass, three out of four do not. A run always holds its first
    // band, so the division is defined.
    if (run.gapped < 3 || static_cast<double>(run.gapped) / static_cast<double>(run.rows.size()) < 0.8) return false;
    split.clear();
    for (const auto r : run.rows) split.push_back(bands[r].split_by_boundaries(run.midpoints));
    std::size_t non_empty = 0;
    std::size_t substantial = 0;
    std::vector<std::size_t> per_column(n + 1, 0);
    for (const auto& cells : split) {
        for (std::size_t k = 0; k <= n; ++k) {
            const auto& cell = cells[k];
            if (cell.empty()) continue;
            ++non_empty;
            ++per_column[k];
            std::size_t chars = 0;
            for (const auto& s : cell) chars += char_count(s.text);
            // Two spans or eight characters make a cell substantial. At least 35% of the filled
            // cells must be, so 7 of 20 are enough and 6 are not.
            if (cell.size() >= 2 || chars >= 8) ++substantial;
        }
    }
    if (non_empty < n + 2) return false;
    if (std::any_of(per_column.begin(), per_column.end(), [](std::size_t c) { return c == 0; })) return false;
    if (run_is_a_list(split)) return false;
    if (static_cast<double>(substantial) / static_cast<double>(non_empty) < 0.35) return false;
    if (region_is_ruled(bands, run.rows, rules)) return false;
    if (region_is_a_grid(split, run.midpoints)) return false;
    return true;
}

// TextBand::split_by_boundaries by address.
std::vector<BlockRefs> split_refs(const TextBand& band, std::span<const double> boundaries) {
    std::vector<BlockRefs> cells(boundaries.size() + 1);
    for (const auto& s : band.spans) cells[boundary_cell(s, boundaries)].push_back(&s);
    for (auto& c : cells)
        sort_stable(c.begin(), c.end(), [](const TextSpan* a, const TextSpan* b) { return x_less(*a, *b); });
    return cells;
}

// The blocks of a column region, column by column, each cell one block.
void append_column_region_blocks(std::span<const TextBand> bands, const Run& run, std::vector<BlockRefs>& out) {
    // Rows are split first because the output runs the other way: two rows A1 B1 and A2 B2 come
    // out as A1, A2, B1, B2. Empty cells give no block.
    std::vector<std::vector<BlockRefs>> rows;
    rows.reserve(run.rows.size());
    for (const auto r : run.rows) rows.push_back(split_refs(bands[r], run.midpoints));
    const std::size_t columns = run.midpoints.size() + 1;
    for (std::size_t k = 0; k < columns; ++k) {
        for (auto& cells : rows) {
            if (cells[k].empty()) continue;
            out.push_back(std::move(cells[k]));
        }
    }
}

}  // namespace

namespace {

std::vector<TextBlock> blocks_of_bands(std::vector<TextBand> bands, std::span<const HorizontalRule> rules,
                                       std::optional<double> column_gap);

}  // namespace

std::vector<TextBlock> band_based_blocks(std::vector<TextSpan> spans, std::span<const HorizontalRule> rules,
                                         double body_size) {
    // Without a given gap, blocks_of_bands measures one from the bands themselves.
    return blocks_of_bands(group_spans_into_bands_with_stats(std::move(spans), body_size), rules, std::nullopt);
}

std::vector<TextBlock> band_based_blocks(std::span<TextSpan> spans, const BandRefs& grouped,
                                         std::span<const HorizontalRule> rules) {
    // The gap is the bands' own, whether measured by address or owned.
    const double gap = column_gap_of(grouped);
    return blocks_of_bands(take_bands(grouped, spans), rules, gap);
}

namespace {

std::vector<TextBlock> blocks_of_bands(std::vector<TextBand> bands, std::span<const HorizontalRule> rules,
                                       std::optional<double> column_gap) {
    std::vector<TextBlock> out;
    if (bands.empty()) return out;
    // The blocks are collected by address into the bands and filled at the
    // end: every span of the bands lands in exactly one block, so each is
    // moved there instead of copied.
    std::vector<BlockRefs> made;
    const double gap = column_gap ? *column_gap : compute_adaptive_column_gap(bands);
    // One and a half gaps, held between 12 and 60: a gap of 20 allows 30, a gap of 5 still allows
    // 12, and a gap of 50 only 60.
    const double tolerance = fmin2(60.0, fmax2(12.0, 1.5 * gap));
    // Each band's column boundaries, computed once: runs that are refused
    // are collected again from their next band.
    std::vector<std::vector<double>> midpoints(bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b) midpoints[b] = bands[b].gap_midpoints(gap);
    std::vector<Cells> split;
    std::size_t i = 0;
    while (i < bands.size()) {
        // A band without gaps has no columns to start a run with, and the last band has nothing
        // below it to join.
        if (midpoints[i].empty() || i + 1 == bands.size()) {
            i = push_row_refs(bands, i, made);
            continue;
        }
        const auto run = collect_run(bands, midpoints, i, tolerance);
        if (is_column_region(bands, run, rules, split)) {
            append_column_region_blocks(bands, run, made);
            // The run's rows are consecutive, so this is the first band it did not take.
            i = run.rows.back() + 1;
            continue;
        }
        // After a refusal the walk goes on as for a plain row and does not skip the run, so a
        // column region that starts further down can still be found.
        i = push_row_refs(bands, i, made);
    }
    out.reserve(made.size());
    // Most blocks are one whole band in its order (a line read as a row):
    // such a block takes the band's list as it is. The bands by where their
    // spans are stored find the band a block starts in.
    std::vector<std::pair<const TextSpan*, std::size_t>> starts;
    starts.reserve(bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b)
        if (!bands[b].spans.empty()) starts.emplace_back(bands[b].spans.data(), b);
    // std::less orders pointers into different arrays consistently, which a plain < does not
    // promise; the search below has to use the same order.
    std::sort(starts.begin(), starts.end(),
              [](const auto& a, const auto& b) { return std::less<>{}(a.first, b.first); });
    // Returns the band whose spans the block lists completely and in stored order, or null. An
    // exact hit on a band's first span is enough to look for, since a block that starts anywhere
    // else cannot be the whole band.
    const auto whole_band = [&](const BlockRefs& refs) -> TextBand* {
        if (refs.empty()) return nullptr;
        const auto at = std::lower_bound(starts.begin(), starts.end(), refs.front(),
                                         [](const auto& e, const TextSpan* p) { return std::less<>{}(e.first, p); });
        if (at == starts.end() || at->first != refs.front()) return nullptr;
        TextBand& band = bands[at->second];
        if (band.spans.size() != refs.size()) return nullptr;
        for (std::size_t k = 0; k < refs.size(); ++k)
            if (refs[k] != &band.spans[k]) return nullptr;
        return &band;
    };
    for (const auto& refs : made) {
        TextBlock block;
        if (TextBand* band = whole_band(refs)) {
            block.spans = std::move(band->spans);
        } else {
            block.spans.reserve(refs.size());
            // The bands are this function's own: the spans are not const.
            for (const TextSpan* s : refs) block.spans.push_back(std::move(*const_cast<TextSpan*>(s)));
        }
        out.push_back(std::move(block));
    }
    return out;
}

}  // namespace

}  // namespace pdf_engine::text
