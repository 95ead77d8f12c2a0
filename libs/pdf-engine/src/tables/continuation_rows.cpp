/*
 * Folds a row of a two-column table into the row above when its first column is empty and its
 * second runs on as text. For each range that edit_tables hands over, join_table checks the shape,
 * indexes the cells by row, merges downwards and renumbers the rows that remain. It only flags
 * blocks in remove and erases none itself, so the indices it holds stay valid while it works.
 */
#include "pdf_engine/tables/continuation_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "pdf_engine/tables/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::continuation_rows {

using namespace table_cells;
namespace chars = text::chars;

namespace {

bool eligible(std::span<const Block> table) {
    std::uint32_t width = 0;
    for (const auto& b : table) {
        const auto* c = cell_of(b);
        // Precondition: every block in the range is a cell.
        if (c->col > 1 || span_of(c->row_span) != 1 || span_of(c->col_span) != 1) return false;
        width = std::max(width, std::uint32_t{c->col} + 1);
    }
    return width == 2;
}

// Joins the continuation rows of one table; returns whether any was joined.
bool join_table(std::vector<Block>& blocks, std::size_t first, std::size_t end, std::vector<bool>& remove) {
    if (!eligible(std::span<const Block>(blocks).subspan(first, end - first))) return false;
    std::uint32_t rows = 0;
    for (std::size_t i = first; i < end; ++i) rows = std::max(rows, std::uint32_t{cell_of(blocks[i])->row} + 1);
    std::vector<std::optional<std::size_t>> left(rows), right(rows);
    std::vector<bool> doubled(rows, false);
    // The row that each row's text ends up in; a row that was not joined is its own target.
    std::vector<std::uint32_t> target(rows);
    for (std::uint32_t r = 0; r < rows; ++r) target[r] = r;
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        auto& slot = c->col == 0 ? left[c->row] : right[c->row];
        // With two cells in one place the slot keeps the later one, and the flag bars the row from
        // joining or being joined to.
        if (slot) doubled[c->row] = true;
        slot = i;
    }
    bool joined = false;
    for (std::uint32_t r = 1; r < rows; ++r) {
        if (left[r] && is_filled(blocks[*left[r]])) continue;
        if (!right[r] || doubled[r]) continue;
        Block& c = blocks[*right[r]];
        if (!has_letter(c.text)) continue;
        // If row 2 was joined to row 1, row 3 is tested against row 1 as well.
        const std::uint32_t p = target[r - 1];
        if (!right[p] || doubled[p]) continue;
        Block& a = blocks[*right[p]];
        if (!has_letter(a.text)) continue;
        const double h = std::max(c.bbox[3] - c.bbox[1], 1.0);
        // y grows upwards. For a cell from y 100 to 112, h is 12: left edges may differ by 6, and
        // the upper cell's bottom may stand at 124 at most. Written negated so that a NaN here
        // means no join.
        if (!(std::fabs(c.bbox[0] - a.bbox[0]) <= 0.5 * h && a.bbox[1] - c.bbox[3] <= h && a.bbox[3] >= c.bbox[3]))
            continue;
        const auto more = trimmed(c.text);
        if (!more.empty()) {
            if (!a.text.empty()) a.text.push_back(' ');
            a.text.append(more);
        }
        // The grown box lets the next row measure its gap from the last line joined.
        union_into(a.bbox, c.bbox);
        a.spans.insert(a.spans.end(), c.spans.begin(), c.spans.end());
        remove[*right[r]] = true;
        if (left[r]) remove[*left[r]] = true;
        target[r] = p;
        joined = true;
    }
    if (!joined) return false;
    std::vector<std::uint16_t> number(rows, 0);
    std::uint32_t next = 0;
    // With row 2 joined to row 1, rows 0, 1 and 3 become 0, 1 and 2.
    for (std::uint32_t r = 0; r < rows; ++r)
        if (target[r] == r) number[r] = static_cast<std::uint16_t>(next++);
    for (std::size_t i = first; i < end; ++i) {
        if (remove[i]) continue;
        auto* c = cell_of(blocks[i]);
        c->row = number[c->row];
    }
    return true;
}

}  // namespace

void join_continuation_rows(std::vector<Block>& blocks) {
    header_rows::edit_tables(blocks, [&](std::size_t first, std::size_t end, std::vector<bool>& remove) {
        return join_table(blocks, first, end, remove);
    });
}

}  // namespace pdf_engine::continuation_rows
