// Tables drawn as ruled grids: cells from the grid's rules.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "pdf_engine/tables/drawn_lattice.hpp"
#include "pdf_engine/tables/tables.hpp"

namespace pdf_engine::tables {

namespace {

namespace lattice = pdf_engine::tables::drawn_lattice;

// How far text may stand past the grid's outer lines.
constexpr double SLACK = 1.0;
// More lines than this in one cell is a frame round running text.
constexpr std::size_t MAX_CELL_LINES = 8;
// More header rows than this is no header but a column of merged labels.
constexpr std::size_t MAX_HEADER_ROWS = 3;

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Where a span stands: the middle of its extent and a little above its
// baseline (descenders reach below the cell's text, never above it).
std::pair<double, double> centre(const pdf_engine::text::TextSpan& span) {
    return {(span.x + span_right(span)) / 2.0, span.y + 0.3 * span.font_size};
}

bool upright(const pdf_engine::text::TextSpan& span) {
    if (!span.transform) return true;
    const auto& m = *span.transform;
    return m[0] > 0.0 && m[3] > 0.0 && std::abs(m[1]) <= 1e-3 * m[0] && std::abs(m[2]) <= 1e-3 * m[3];
}

// The interval [k, k + 1) of ascending `edges` that holds x.
std::optional<std::size_t> interval_of(std::span<const double> edges, double x, bool descending) {
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double a = descending ? edges[k + 1] : edges[k];
        const double b = descending ? edges[k] : edges[k + 1];
        if (a <= x && x <= b) return k;
    }
    return std::nullopt;
}

std::size_t words_in(std::string_view s) {
    std::size_t n = 0;
    bool in_word = false;
    for (const char c : s) {
        const bool space = c == ' ' || c == '\t';
        if (!space && !in_word) ++n;
        in_word = !space;
    }
    return n;
}

std::optional<DrawnTable> table_of(const lattice::Lattice& grid, Lines lines, std::vector<bool>& taken) {
    const std::vector<lattice::LatticeCell> boxes = grid.cells();
    if (boxes.empty() || !lattice::clean_cells(grid, boxes)) return std::nullopt;
    const std::size_t nr = grid.rows.size() - 1;
    const std::size_t nc = grid.columns.size() - 1;
    if (nr > MAX_CELL_INDEX || nc > MAX_CELL_INDEX) return std::nullopt;
    // A table's top and bottom rules run across it; boxes drawn round runs
    // of text (highlights) that happen to touch do not.
    if (grid.row_line_share(0) < 0.9 || grid.row_line_share(nr) < 0.9) return std::nullopt;
    std::vector<std::size_t> cell_of(nr * nc, 0);
    for (std::size_t c = 0; c < boxes.size(); ++c) {
        for (std::size_t j = boxes[c].r0; j < boxes[c].r1; ++j)
            for (std::size_t k = boxes[c].c0; k < boxes[c].c1; ++k) cell_of[j * nc + k] = c;
    }
    const double left = grid.columns.front() - SLACK;
    const double right = grid.columns.back() + SLACK;
    const double top = grid.rows.front() + SLACK;
    const double bottom = grid.rows.back() - SLACK;
    const auto inside = [&](std::pair<double, double> p) {
        return left <= p.first && p.first <= right && bottom <= p.second && p.second <= top;
    };

    // The lines inside the grid; a line only partly inside leaves the grid
    // to the other finders.
    std::vector<std::size_t> held;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (taken[l]) continue;
        std::size_t in = 0;
        std::size_t out = 0;
        for (const auto& span : lines[l]->spans) {
            if (blank(span.text)) continue;
            const bool here = inside(centre(span));
            // Text set along a path or turned inside a drawing.
            if (here && !upright(span)) return std::nullopt;
            (here ? in : out) += 1;
        }
        if (in > 0 && out > 0) return std::nullopt;
        if (in > 0) held.push_back(l);
    }
    if (held.empty()) return std::nullopt;

    std::vector<std::vector<SpanRef>> spans_of(boxes.size());
    std::size_t total = 0;
    std::size_t placed = 0;
    std::size_t words = 0;
    for (const std::size_t l : held) {
        const auto& spans = lines[l]->spans;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            if (blank(spans[s].text)) continue;
            ++total;
            words += words_in(spans[s].text);
            // A centre within the slack outside the outer lines counts as
            // inside them.
            const auto [cx, cy] = centre(spans[s]);
            const double x = std::clamp(cx, grid.columns.front(), grid.columns.back());
            const double y = std::clamp(cy, grid.rows.back(), grid.rows.front());
            const auto k = interval_of(grid.columns, x, false);
            const auto j = interval_of(grid.rows, y, true);
            if (!k || !j) continue;
            spans_of[cell_of[*j * nc + *k]].push_back({l, s});
            ++placed;
        }
    }
    // The lines leave the paragraphs for the table: every span must find
    // its cell, or its text would be lost.
    if (words < 4 || placed < total) return std::nullopt;

    std::set<std::size_t> first_rows;
    std::set<std::size_t> first_cols;
    for (std::size_t c = 0; c < boxes.size(); ++c) {
        if (spans_of[c].empty()) continue;
        first_rows.insert(boxes[c].r0);
        first_cols.insert(boxes[c].c0);
        // Visual lines of the cell: baselines more than half a type size
        // apart.
        std::vector<std::pair<double, double>> baselines;
        for (const auto& [l, s] : spans_of[c]) {
            const auto& span = lines[l]->spans[s];
            baselines.emplace_back(span.y, span.font_size);
        }
        std::sort(baselines.begin(), baselines.end());
        std::size_t visual = 0;
        double last = -std::numeric_limits<double>::infinity();
        for (const auto& [y, size] : baselines) {
            if (!(y - last <= 0.5 * size)) ++visual;
            last = y;
        }
        if (visual > MAX_CELL_LINES) return std::nullopt;
    }
    if (first_rows.size() < 2 || first_cols.size() < 2) return std::nullopt;
    // A table's rules run through most of its text: boxes drawn round single
    // words or runs of text (highlights, buttons) make a grid whose lines
    // stop after a box or two, and its filled cells cover many boxes each.
    std::size_t filled = 0;
    std::size_t covered_boxes = 0;
    for (std::size_t c = 0; c < boxes.size(); ++c) {
        if (spans_of[c].empty()) continue;
        ++filled;
        covered_boxes += (boxes[c].r1 - boxes[c].r0) * (boxes[c].c1 - boxes[c].c0);
    }
    if (10 * filled < 6 * covered_boxes) return std::nullopt;
    // A few labels in a large drawing (a diagram, a button) are no table.
    if (filled < 3 || 3 * filled < boxes.size()) return std::nullopt;
    // Rows far taller than the text they hold frame pictures: a grid of
    // figures with their captions.
    std::vector<double> need(nr, 0.0);
    for (std::size_t c = 0; c < boxes.size(); ++c) {
        if (spans_of[c].empty()) continue;
        double top = -std::numeric_limits<double>::infinity();
        double bottom = std::numeric_limits<double>::infinity();
        for (const auto& [l, s] : spans_of[c]) {
            const auto& span = lines[l]->spans[s];
            top = std::max(top, span.y + 0.8 * span.font_size);
            bottom = std::min(bottom, span.y - 0.2 * span.font_size);
        }
        const double share = (top - bottom) / static_cast<double>(boxes[c].r1 - boxes[c].r0);
        for (std::size_t j = boxes[c].r0; j < boxes[c].r1; ++j) need[j] = std::max(need[j], share);
    }
    for (std::size_t j = 0; j < nr; ++j) {
        if (need[j] > 0.0 && grid.rows[j] - grid.rows[j + 1] > 4.0 * need[j] + 12.0) return std::nullopt;
    }

    std::vector<Cell> cells;
    for (std::size_t c = 0; c < boxes.size(); ++c) {
        if (spans_of[c].empty()) continue;
        std::sort(spans_of[c].begin(), spans_of[c].end());
        cells.push_back(Cell{std::move(spans_of[c]), static_cast<std::uint16_t>(boxes[c].r0),
                             static_cast<std::uint16_t>(boxes[c].c0),
                             static_cast<std::uint16_t>(boxes[c].r1 - boxes[c].r0),
                             static_cast<std::uint16_t>(boxes[c].c1 - boxes[c].c0), false});
    }
    if (a_numbered_listing(cells, lines)) return std::nullopt;

    // A drawn grid's header is its first band: its rules frame every row
    // alike, so a rule under the header tells nothing, and a sheet's header
    // is set in the weight of its figures. A box of the first band drawn
    // over the bands below it (the corner over a header of two rows, filled
    // or not) takes them into the header, while a body row stays.
    std::size_t header_rows = 1;
    for (const auto& box : boxes)
        if (box.r0 == 0) header_rows = std::max(header_rows, box.r1);
    if (header_rows > MAX_HEADER_ROWS || header_rows >= nr) header_rows = 1;
    for (Cell& cell : cells) cell.header = cell.row < header_rows;

    std::size_t covered = 0;
    std::vector<std::size_t> per_row(nr, 0);
    for (const Cell& cell : cells) {
        covered += cell.col_span;
        per_row[cell.row] += cell.col_span;
    }
    DrawnTable out;
    out.table.cells = std::move(cells);
    out.table.first_row = 0;
    out.table.end_row = nr;
    out.table.fill = static_cast<double>(covered) / static_cast<double>(std::max<std::size_t>(nr * nc, 1));
    out.table.full_rows =
        static_cast<std::size_t>(std::count_if(per_row.begin(), per_row.end(), [&](std::size_t s) { return s >= nc; }));
    out.table.columns = nc;
    out.table.source = 2;
    out.lines = std::move(held);
    for (const std::size_t l : out.lines) taken[l] = true;
    return out;
}

// Two rules closer than this are one stroke drawn twice, not two borders.
constexpr double SAME_STROKE = 0.1;
// As far apart as two line positions of one grid may be (the lattice's own
// nearness).
constexpr double NEAR = 1.5;
constexpr std::size_t MAX_STACKED = 64;

// A table set straight under another, with no caption or text between them,
// draws its top border just under the other's bottom border: the two rules
// stand less than a line position apart and the lattice reads one line
// there. The grids are apart all the same when no vertical line runs
// through that line. Returns the rulings of each table, top to bottom, or
// nothing when the grid is one table.
std::vector<std::vector<pdf_engine::text::Ruling>> stacked_parts(const lattice::Lattice& grid) {
    std::vector<double> ys;
    ys.reserve(grid.horizontal.size());
    for (const auto& h : grid.horizontal) ys.push_back(h.y0);
    std::sort(ys.begin(), ys.end());
    std::vector<double> cuts;
    std::size_t doubled = 0;
    for (std::size_t k = 1; k + 1 < grid.rows.size(); ++k) {
        const double y = grid.rows[k];
        const auto lo = std::lower_bound(ys.begin(), ys.end(), y - NEAR);
        const auto hi = std::upper_bound(ys.begin(), ys.end(), y + NEAR);
        if (hi - lo < 2) continue;
        const double low = *lo;
        const double high = *(hi - 1);
        if (!(high - low > SAME_STROKE)) continue;
        // No page stacks this many tables in one drawing; the bound keeps a
        // drawing of doubled lines from costing its rows times its segments.
        if (++doubled > MAX_STACKED) return {};
        const bool crossed = std::any_of(grid.vertical.begin(), grid.vertical.end(), [&](const auto& v) {
            return std::min(v.y0, v.y1) < low - NEAR && std::max(v.y0, v.y1) > high + NEAR;
        });
        if (!crossed) cuts.push_back((low + high) / 2.0);
    }
    if (cuts.empty()) return {};
    // Cuts run top to bottom; a ruling goes to the band its middle stands in.
    std::vector<std::vector<pdf_engine::text::Ruling>> parts(cuts.size() + 1);
    const auto band_of = [&](double y) {
        std::size_t b = 0;
        while (b < cuts.size() && y < cuts[b]) ++b;
        return b;
    };
    for (const auto& h : grid.horizontal) parts[band_of(h.y0)].push_back(h);
    for (const auto& v : grid.vertical) parts[band_of((v.y0 + v.y1) / 2.0)].push_back(v);
    return parts;
}

// The tables of one grid: one per stacked part when every part holds one,
// else the grid read whole.
void read_grid(const lattice::Lattice& grid, Lines lines, std::vector<bool>& taken, std::vector<DrawnTable>& out) {
    const auto parts = stacked_parts(grid);
    if (!parts.empty()) {
        std::vector<bool> tried = taken;
        std::vector<DrawnTable> found;
        for (const auto& part : parts) {
            const auto grids = lattice::lattices(part);
            if (grids.size() != 1) break;
            auto table = table_of(grids.front(), lines, tried);
            if (!table) break;
            found.push_back(std::move(*table));
        }
        if (found.size() == parts.size()) {
            taken = std::move(tried);
            for (auto& t : found) out.push_back(std::move(t));
            return;
        }
    }
    if (auto table = table_of(grid, lines, taken)) out.push_back(std::move(*table));
}

}  // namespace

// The page's horizontal rules say nothing a drawn grid's own lines do not.
std::vector<DrawnTable> drawn_tables(Lines lines, Borders rulings, Rules /*rules*/) {
    std::vector<DrawnTable> out;
    if (rulings.empty() || lines.empty()) return out;
    std::vector<bool> taken(lines.size(), false);
    for (const lattice::Lattice& grid : lattice::lattices(rulings)) read_grid(grid, lines, taken, out);
    return out;
}

}  // namespace pdf_engine::tables
