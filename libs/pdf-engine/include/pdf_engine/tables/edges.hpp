// Text at a table's edges that is not part of its grid goes back to
// paragraphs: captions in the first row, one-row tables, a column of running
// prose, and a caption or note alone in the first or last row. Tables built
// as a single column are regridded on the way.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::blocks {

// Rewrites every table of the list in place and renumbers the reading
// indices when the number of blocks changed.
void peel_table_edges(std::vector<Block>& blocks);

// Opens with a numbered table caption ("Table 4:", "TABLE IV", "Tab. 3",
// "Table S2").
[[nodiscard]] bool is_numbered_caption(std::string_view text);

// The edge-row test: a caption or a note at either edge, running prose only
// at the bottom. `text` is trimmed.
[[nodiscard]] bool reads_as_caption_or_note(std::string_view text, bool at_bottom);

// The caption-row and single-row step on one table's cells: the paragraph it
// takes out (if any); the cells that remain are left in `cells`.
[[nodiscard]] std::optional<Block> caption_row_or_single_row(std::vector<Block>& cells, bool continues);

// Moves a last column of running prose out of the grid as paragraphs, which
// it returns.
[[nodiscard]] std::vector<Block> split_prose_column(std::vector<Block>& grid);

// Turns a caption or note alone in the first or last row into a paragraph
// where it stands; in a table that opens its page, also a title set apart
// over it across its columns.
void peel_run(std::vector<Block>& grid, bool opens_page = false);

}  // namespace pdf_engine::blocks
