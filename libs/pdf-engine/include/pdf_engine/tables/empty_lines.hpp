// Removes the rows and columns of a table in which no cell holds text.
#pragma once

#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::empty_lines {

// For every table of the list (runs found by `tables_in`), drops the rows,
// then the columns, that no cell fills, and closes the gaps. A line that a
// spanning cell reaches into is never empty. Other blocks are untouched.
void drop_empty_lines(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::empty_lines
