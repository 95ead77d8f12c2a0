/*
 * Closes up table rows and columns that hold no filled cell. For each table, drop_axis runs once
 * for rows and once for columns, marks the cells on empty lines in `remove` and renumbers the
 * rest, while edit_tables supplies the ranges and receives the marks.
 */
#include "pdf_engine/tables/empty_lines.hpp"

#include <algorithm>
#include <cstdint>

#include "pdf_engine/tables/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::empty_lines {

using namespace table_cells;

namespace {

// One axis of one table: rows when `rows` is set, else columns. Returns
// whether any line was removed.
bool drop_axis(std::vector<Block>& blocks, std::size_t first, std::size_t end, bool rows, std::vector<bool>& remove) {
    // Returns a reference, so the assignment through `p` at the end writes to the cell itself.
    auto pos = [rows](TableCell& c) -> std::uint16_t& { return rows ? c.row : c.col; };
    auto span = [rows](const TableCell& c) { return span_of(rows ? c.row_span : c.col_span); };
    std::uint32_t n = 0;
    for (std::size_t i = first; i < end; ++i)
        if (auto* c = cell_of(blocks[i])) n = std::max(n, std::uint32_t{pos(*c)} + span(*c));
    std::vector<bool> filled(n, false);
    for (std::size_t i = first; i < end; ++i) {
        auto* c = cell_of(blocks[i]);
        if (!c) continue;
        const std::uint32_t p = pos(*c);
        if (is_filled(blocks[i])) filled[p] = true;
        // Further lines under a span count as filled even if the cell is empty, so the span need
        // not be shortened.
        for (std::uint32_t k = p + 1; k < p + span(*c); ++k) filled[k] = true;
    }
    const auto kept = static_cast<std::size_t>(std::count(filled.begin(), filled.end(), true));
    // An entirely empty table is left alone, as is one without gaps.
    if (kept == 0 || kept == filled.size()) return false;
    // removed[k]: empty lines among 0..k.
    std::vector<std::uint32_t> removed(n, 0);
    std::uint32_t running = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!filled[k]) ++running;
        removed[k] = running;
    }
    for (std::size_t i = first; i < end; ++i) {
        auto* c = cell_of(blocks[i]);
        if (!c) continue;
        auto& p = pos(*c);
        if (!filled[p])
            remove[i] = true;
        else
            p = static_cast<std::uint16_t>(p - removed[p]);
    }
    return true;
}

}  // namespace

void drop_empty_lines(std::vector<Block>& blocks) {
    header_rows::edit_tables(blocks, [&](std::size_t first, std::size_t end, std::vector<bool>& remove) {
        // Both axes always run: the second must see the first one's marks.
        const bool rows = drop_axis(blocks, first, end, true, remove);
        const bool cols = drop_axis(blocks, first, end, false, remove);
        return rows || cols;
    });
}

}  // namespace pdf_engine::empty_lines
