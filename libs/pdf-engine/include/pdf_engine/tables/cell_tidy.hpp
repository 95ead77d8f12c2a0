// Tidies the texts of table cells: dot leaders go, a lone currency sign is
// joined to the figure after it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::cell_tidy {

// The tidied form of one cell text (unchanged texts come back equal).
[[nodiscard]] std::string tidy_text(std::string_view text);

// Every table cell of the list, whether or not it belongs to a found table.
void tidy_cells(std::span<blocks::Block> blocks);

}  // namespace pdf_engine::cell_tidy
