// Table runs of the paragraph builder: each region's lines are cut into
// rows, the heuristic table finder looks for tables among them, and the
// lines of every kept table leave the paragraph walk.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "blocks/span_measures.hpp"
#include "pdf_engine/blocks/builder_rows.hpp"
#include "pdf_engine/blocks/builder_state.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"
#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/tables/trace.hpp"

namespace pdf_engine::blocks {

namespace {

using detail::INF;
constexpr double SAME_BASELINE = 1e-6;

struct OpenRow {
    std::size_t first = 0;
    std::size_t end = 0;
    double baseline = 0.0;
    std::vector<double> starts;
};

// Whether every value lies within `tolerance` of one of the row's starts.
bool lines_up(const std::vector<double>& values, const std::vector<double>& row_starts, double tolerance) {
    if (row_starts.empty()) return false;
    for (const double v : values) {
        bool near = false;
        for (const double s : row_starts) {
            if (std::abs(v - s) <= tolerance) {
                near = true;
                break;
            }
        }
        if (!near) return false;
    }
    return true;
}

// The line pitch of the range splits into a small and a larger one (lines of
// one cell set closer than the rows): the small pitch plus a hair.
std::optional<double> split_gap_of(const std::vector<double>& gaps) {
    const std::size_t n = gaps.size();
    if (n < 3) return std::nullopt;
    // The largest gap is never the upper member of a pair: it is usually the
    // white above a caption or below the table, not a row pitch.
    for (std::size_t i = 1; i + 2 <= n; ++i) {
        if (gaps[i - 1] > 0.0 && gaps[i] / gaps[i - 1] >= 1.4) return gaps[i - 1] + SAME_BASELINE;
    }
    return std::nullopt;
}

// The rows of one range, as line ranges.
std::vector<LineRange> cut_rows(const BuilderState& st, LineRange range) {
    const auto& m = st.metrics;
    std::vector<double> pitch_gaps = table_rows::gaps(table_rows::baselines(m, range, true));
    if (pitch_gaps.empty()) pitch_gaps = table_rows::gaps(table_rows::baselines(m, range, false));
    const double pitch_cut = pitch_gaps.empty() ? INF : 0.75 * pitch_gaps[pitch_gaps.size() / 2];
    const std::optional<double> split_gap = split_gap_of(table_rows::gaps(table_rows::baselines(m, range, false)));

    // b minus the baseline of the first later line of the range set lower.
    const auto next_gap = [&](std::size_t l) {
        const double b = m[l].baseline;
        for (std::size_t k = l + 1; k < range.end; ++k)
            if (m[k].baseline < b - SAME_BASELINE) return b - m[k].baseline;
        return INF;
    };

    std::vector<OpenRow> rows;
    for (std::size_t l = range.first; l < range.end; ++l) {
        const LineMetrics& line = m[l];
        const double b = line.baseline;
        const double d = rows.empty() ? -INF : rows.back().baseline - b;
        bool extend = false;
        if (d <= SAME_BASELINE) {
            extend = !rows.empty();
        } else if (split_gap) {
            extend =
                m[l - 1].baseline - b <= *split_gap && lines_up(cell_starts(line), rows.back().starts, 0.5 * line.size);
        } else {
            extend = d < pitch_cut && line.gaps.empty() && next_gap(l) > d;
        }
        if (extend) {
            OpenRow& row = rows.back();
            row.end = l + 1;
            const std::vector<double> starts = cell_starts(line);
            row.starts.insert(row.starts.end(), starts.begin(), starts.end());
            row.baseline = std::fmax(row.baseline, b);
        } else {
            rows.push_back({l, l + 1, b, cell_starts(line)});
        }
    }

    std::vector<LineRange> out;
    for (const OpenRow& row : rows) {
        if (split_gap) {
            const std::vector<LineRange> pieces = table_rows::unfold_whole_lines({row.first, row.end}, m);
            out.insert(out.end(), pieces.begin(), pieces.end());
        } else {
            out.push_back({row.first, row.end});
        }
    }
    return out;
}

// Some rule runs along the table: it spans the table's width (one unit of
// slack at each end) within two units of its height.
bool ruled(const tables::Table& table, std::span<const tables::Row> rows, std::span<const text::HorizontalRule> rules) {
    double left = INF;
    double right = -INF;
    double top = -INF;
    double bottom = INF;
    for (std::size_t r = table.first_row; r < table.end_row; ++r) {
        left = std::fmin(left, rows[r].x0);
        right = std::fmax(right, rows[r].x1);
        top = std::fmax(top, rows[r].top);
        bottom = std::fmin(bottom, rows[r].bottom);
    }
    for (const auto& rule : rules) {
        if (rule.x0 <= left + 1.0 && rule.x1 >= right - 1.0 && bottom - 2.0 <= rule.y && rule.y <= top + 2.0)
            return true;
    }
    return false;
}

// The finder promises row ranges inside the rows it was given and cells that
// name existing spans; a table that breaks the promise is left out rather
// than trusted with indices.
bool well_formed(const tables::Table& table, std::span<const tables::Row> rows, const BuilderState& st) {
    if (table.first_row >= table.end_row || table.end_row > rows.size()) return false;
    const std::size_t first = rows[table.first_row].start;
    const std::size_t end = rows[table.end_row - 1].end;
    if (first > end || end > st.lines.size()) return false;
    for (const tables::Cell& cell : table.cells) {
        for (const auto& [line, span] : cell.spans) {
            if (line >= st.lines.size() || span >= st.lines[line]->spans.size()) return false;
        }
    }
    return true;
}

// Sets the table trace's page for the finder call and clears it on every way
// out.
class TracePage {
public:
    explicit TracePage(std::size_t page) { table_trace::TRACE_PAGE = page; }
    ~TracePage() { table_trace::TRACE_PAGE.reset(); }
    TracePage(const TracePage&) = delete;
    TracePage& operator=(const TracePage&) = delete;
};

}  // namespace

void find_tables(BuilderState& st) {
    // Texts of neighbouring bordered cells that glyph intake ran into one
    // span are parted at the border first, so that each cell keeps its own.
    if (!st.rulings.empty()) {
        bool cut = false;
        for (const text::TextBlock*& line : st.lines) {
            if (auto parted = tables::split_at_borders(*line, st.rulings)) {
                st.made_lines.push_back(std::move(*parted));
                line = &st.made_lines.back();
                cut = true;
            }
        }
        if (cut) measure_lines(st);
    }
    const tables::Lines lines(st.lines);
    // Ruled grids first: their rules say where the cells are, however the
    // segmentation cut the grid's lines apart and whatever rows the lines of
    // a cell over several rows would make.
    for (tables::DrawnTable& drawn : tables::drawn_tables(lines, st.rulings, st.rules)) {
        for (const std::size_t l : drawn.lines) st.consumed[l] = true;
        st.groups.emplace_back(drawn.lines.front(), Group(std::in_place_index<1>, std::move(drawn.table)));
    }
    // The other finders see each region's lines that no grid took. What a
    // grid leaves of a region set apart as a table is no table region any
    // more: the grid was the table.
    std::vector<std::pair<LineRange, bool>> pieces;
    for (std::size_t r = 0; r < st.ranges.size(); ++r) {
        const LineRange whole = st.ranges[r];
        const bool cut =
            std::any_of(st.consumed.begin() + static_cast<std::ptrdiff_t>(whole.first),
                        st.consumed.begin() + static_cast<std::ptrdiff_t>(whole.end), [](bool c) { return c; });
        std::size_t l = whole.first;
        while (l < whole.end) {
            if (st.consumed[l]) {
                ++l;
                continue;
            }
            const std::size_t first = l;
            while (l < whole.end && !st.consumed[l]) ++l;
            pieces.push_back({{first, l}, st.range_is_table[r] && !cut});
        }
    }
    for (const auto& [range, is_table] : pieces) {
        if (range.first >= range.end) continue;
        std::vector<tables::Row> rows;
        for (const LineRange& row : cut_rows(st, range)) rows.push_back(table_rows::row_record(row, st.metrics));

        // Figures run up against the next column's words are parted where
        // the columns line up; the lines are put back as they were unless a
        // table takes them.
        const std::vector<double> cuts = tables::aligned_cuts(lines, rows);
        std::vector<std::pair<std::size_t, const text::TextBlock*>> parted;
        for (std::size_t l = range.first; l < range.end && !cuts.empty(); ++l) {
            if (auto split = tables::split_at_cuts(*st.lines[l], cuts)) {
                parted.emplace_back(l, st.lines[l]);
                st.made_lines.push_back(std::move(*split));
                st.lines[l] = &st.made_lines.back();
            }
        }
        if (!parted.empty()) {
            measure_lines(st);
            rows.clear();
            for (const LineRange& row : cut_rows(st, range)) rows.push_back(table_rows::row_record(row, st.metrics));
        }

        std::vector<tables::Table> found;
        {
            const TracePage trace(st.page);
            found = is_table ? tables::find_whole(lines, rows, st.rules, st.rulings, cuts)
                             : tables::find(lines, rows, st.rules, st.rulings, cuts);
        }
        if (!cuts.empty() && table_trace::enabled()) {
            std::string xs;
            for (const double x : cuts) xs += fmt::format(" {:.1f}", x);
            fmt::print(stderr, "CUTS page={} lines=[{},{}) rows={} parted={} found={} at{}\n", st.page, range.first,
                       range.end, rows.size(), parted.size(), found.size(), xs);
        }
        if (!parted.empty()) {
            std::vector<bool> kept(range.end - range.first, false);
            for (const tables::Table& table : found) {
                if (!well_formed(table, rows, st)) continue;
                for (std::size_t l = rows[table.first_row].start; l < rows[table.end_row - 1].end; ++l)
                    if (l >= range.first && l < range.end) kept[l - range.first] = true;
            }
            bool restored = false;
            for (const auto& [l, original] : parted) {
                if (kept[l - range.first]) continue;
                st.lines[l] = original;
                restored = true;
            }
            if (restored) measure_lines(st);
        }
        for (tables::Table& table : found) {
            if (!well_formed(table, rows, st)) continue;
            if (st.table_strategy == 0 && !ruled(table, rows, st.rules)) continue;
            const std::size_t first = rows[table.first_row].start;
            const std::size_t end = rows[table.end_row - 1].end;
            for (std::size_t l = first; l < end; ++l) st.consumed[l] = true;
            st.groups.emplace_back(first, Group(std::in_place_index<1>, std::move(table)));
        }
    }
}

}  // namespace pdf_engine::blocks
