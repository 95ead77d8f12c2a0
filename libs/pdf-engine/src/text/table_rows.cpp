#include "pdf_engine/text/table_rows.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "band_refs.hpp"
#include "layout_chars.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

std::vector<double> cell_edges(const TextBand& band) {
    std::vector<double> xs;
    xs.reserve(band.spans.size());
    for (const auto& s : band.spans) xs.push_back(s.x);
    std::sort(xs.begin(), xs.end(), LessNanLast{});
    std::vector<double> edges;
    for (const double x : xs) {
        if (edges.empty() || x - edges.back() > 2.0) edges.push_back(x);
    }
    return edges;
}

namespace {

std::optional<std::size_t> cell_of(const TextSpan& s, const std::vector<double>& edges) {
    // The last edge the span starts at or right of (within 2 points). The
    // edges ascend (cell_edges), so the edges it starts right of are a
    // prefix of them, found by bisection.
    const auto past = std::partition_point(edges.begin(), edges.end(), [&](double edge) { return s.x >= edge - 2.0; });
    if (past == edges.begin()) return std::nullopt;
    const std::optional<std::size_t> e = static_cast<std::size_t>(past - edges.begin()) - 1;
    if (std::abs(s.x - edges[*e]) > 2.0) return std::nullopt;
    if (*e + 1 < edges.size() && s.x + s.width > edges[*e + 1] - 2.0) return std::nullopt;
    return e;
}

// The one cell all of the band's spans fall into, or none; `fits` tells
// whether every span fitted at all, `cells` how many distinct cells there were.
struct BandCells {
    bool fits = true;
    std::vector<std::size_t> cells;
};

BandCells cells_of(const TextBand& band, const std::vector<double>& edges) {
    BandCells out;
    for (const auto& s : band.spans) {
        const auto c = cell_of(s, edges);
        if (!c) {
            out.fits = false;
            return out;
        }
        if (std::find(out.cells.begin(), out.cells.end(), *c) == out.cells.end()) out.cells.push_back(*c);
    }
    return out;
}

// A band's spans by address, sorted by x like TextBand::row_block.
BlockRefs row_refs(const TextBand& band) {
    BlockRefs block;
    block.reserve(band.spans.size());
    for (const auto& s : band.spans) block.push_back(&s);
    sort_stable(block.begin(), block.end(), [](const TextSpan* a, const TextSpan* b) { return x_less(*a, *b); });
    return block;
}

std::size_t emit_row(std::span<const TextBand> bands, std::size_t index, std::vector<BlockRefs>& out) {
    out.push_back(row_refs(bands[index]));
    return index + 1;
}

}  // namespace

std::size_t push_row(std::span<const TextBand> bands, std::size_t index, std::vector<TextBlock>& out) {
    std::vector<BlockRefs> refs;
    const std::size_t next = push_row_refs(bands, index, refs);
    for (const auto& list : refs) {
        TextBlock block;
        block.spans.reserve(list.size());
        for (const TextSpan* s : list) block.spans.push_back(*s);
        out.push_back(std::move(block));
    }
    return next;
}

std::size_t push_row_refs(std::span<const TextBand> bands, std::size_t index, std::vector<BlockRefs>& out) {
    const TextBand& row = bands[index];
    const std::size_t n = row.spans.size();
    if (n <= 2) return emit_row(bands, index, out);
    // Refusals that need no cell edges come first (every refusal puts out
    // the row alone, so their order does not change the answer): a row that
    // is the first, stands no lower than the band above, follows an empty
    // band, or has no band under it with fewer spans (the wrapped lines
    // under a row hold fewer than it does, the first of them at once)
    // wraps no cell, and most rows of running text are one of these.
    if (index == 0 || !(bands[index - 1].y - row.y > 0.0) || bands[index - 1].spans.empty())
        return emit_row(bands, index, out);
    if (index + 1 >= bands.size() || bands[index + 1].spans.empty() || bands[index + 1].spans.size() >= n)
        return emit_row(bands, index, out);
    const auto edges = cell_edges(row);
    const std::size_t k = edges.size();
    if (k < 3) return emit_row(bands, index, out);
    double row_size = 0.0;
    for (const auto& s : row.spans) {
        const double sz = std::isnan(s.font_size) ? s.height : fmax2(s.height, s.font_size);
        row_size = fmax2(row_size, sz);
    }
    if (!(row_size > 0.0)) return emit_row(bands, index, out);
    std::vector<std::size_t> span_cells;
    span_cells.reserve(n);
    for (const auto& s : row.spans) {
        const auto c = cell_of(s, edges);
        if (!c) return emit_row(bands, index, out);
        span_cells.push_back(*c);
    }
    const double pitch = bands[index - 1].y - row.y;
    const double wrap_limit = fmin2(1.8 * row_size, 0.9 * pitch);

    // A table row above, with at most one-cell lines between.
    bool table_above = false;
    for (std::size_t j = index; j-- > 0;) {
        const auto& band = bands[j];
        if (band.spans.empty()) return emit_row(bands, index, out);
        const auto bc = cells_of(band, edges);
        if (bc.fits && bc.cells.size() >= 2) {
            table_above = true;
            break;
        }
        if (bc.fits && bc.cells.size() == 1 && j > 0 && index - j <= 3) continue;
        break;
    }
    if (!table_above) return emit_row(bands, index, out);

    struct Wrapped {
        std::size_t band;
        std::size_t cell;
    };
    std::vector<Wrapped> wrapped;
    std::vector<double> last_y(k, row.y);
    std::size_t next = index + 1;
    for (; next < bands.size(); ++next) {
        const auto& band = bands[next];
        if (band.spans.empty() || band.spans.size() >= n) break;
        const auto bc = cells_of(band, edges);
        if (!bc.fits || bc.cells.size() != 1) break;
        const std::size_t c = bc.cells.front();
        if (std::find(span_cells.begin(), span_cells.end(), c) == span_cells.end()) break;
        const double dy = last_y[c] - band.y;
        if (!(dy > 0.0) || dy > wrap_limit) break;
        last_y[c] = band.y;
        wrapped.push_back({next, c});
    }
    if (wrapped.empty()) return emit_row(bands, index, out);
    bool every_cell_wraps = true;
    for (const auto c : span_cells) {
        if (std::none_of(wrapped.begin(), wrapped.end(), [&](const Wrapped& w) { return w.cell == c; })) {
            every_cell_wraps = false;
            break;
        }
    }
    if (every_cell_wraps) return emit_row(bands, index, out);

    for (std::size_t c = 0; c < k; ++c) {
        BlockRefs cell;
        for (std::size_t i = 0; i < n; ++i)
            if (span_cells[i] == c) cell.push_back(&row.spans[i]);
        if (!cell.empty()) out.push_back(std::move(cell));
        for (const auto& w : wrapped) {
            if (w.cell != c) continue;
            out.push_back(row_refs(bands[w.band]));
        }
    }
    return next;
}

}  // namespace pdf_engine::text
