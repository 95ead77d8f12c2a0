// Tables delivered as one column of whole-row cells rebuilt into a grid;
// column comparison of two tables; cells turned back into paragraphs; and
// the marking of tables that continue on the next page.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::blocks {

struct Regridded {
    std::vector<Block> before;  // paragraphs from the lines above the grid
    std::vector<Block> grid;
    std::vector<Block> after;  // paragraphs from the lines below the grid
};

// Splits the spans of each cell of a one-column table at wide gaps and lays
// the pieces out on the column edges the rows share. A table that is not
// such a column comes back unchanged in `grid`.
[[nodiscard]] Regridded regrid_one_column(std::vector<Block> cells);

// The left edges of the column groups: sorted values cluster while they stay
// within 6 points of their cluster's first value; the clusters holding at
// least `min_count` values give their first value, ascending.
[[nodiscard]] std::vector<double> column_anchors(std::vector<double> lefts, std::size_t min_count);

// Per column number, the smallest left edge of its single-column cells.
[[nodiscard]] std::vector<std::optional<double>> column_lefts(std::span<const Block> blocks);

// Same column count (at least 2), at least two columns measured on both
// sides, and every such pair of left edges within 6 points.
[[nodiscard]] bool same_columns(std::span<const Block> a, std::span<const Block> b);

// The page segmentation may cut one table into parts stacked one right
// under the other. A part that follows the table before it in the list on
// the same page, starts within 1.5 of that table's mean row heights below
// it, marks no header and has the same columns (their left edges agree, or
// column by column their left or right edges) takes the next row numbers,
// so that both read as one table. Nothing else changes; a part whose rows
// would pass 65,535 stays apart.
void join_cut_tables(std::span<Block> blocks);

// Marks the first cell of a table that opens its page (nothing but page
// furniture before it on its page) and continues, with the same columns,
// the table that closed the previous page. Columns agree on their left
// edges, or, column by column, on their left or their right edges (figures
// set flush right move their left edges with their widths). Before that, a
// running head found between the two parts is set apart as a page header
// (see release_running_heads).
void tables_across_pages(std::span<Block> blocks);

// A page's running head sits above a table continued from the previous
// page, as a line of its own or taken in as the table's first row. When
// that line repeats, at the same height, a page header found elsewhere in
// the document or a line at the top of a neighbouring page, it becomes a
// page header placed after the table's part on its page, the part's rows
// moving up when it was the part's first row. Reading indexes stay with
// the positions, so the order of the list stays a rising one.
void release_running_heads(std::span<Block> blocks);

// The non-empty cells as paragraphs, in order; a cell joins the paragraph
// above unless a wide gap follows a sentence end.
[[nodiscard]] std::vector<Block> join_as_paragraphs(std::vector<Block> cells);

}  // namespace pdf_engine::blocks
