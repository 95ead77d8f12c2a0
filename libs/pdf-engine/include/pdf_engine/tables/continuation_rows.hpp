// Folds the rows of a two-column table that only continue the text of the
// right cell above back into that cell.
#pragma once

#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::continuation_rows {

void join_continuation_rows(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::continuation_rows
