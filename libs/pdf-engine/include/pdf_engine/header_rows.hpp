// Finding the tables again among finished blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::header_rows {

// One (first index, end index) pair per table, end exclusive: maximal runs of
// table-cell blocks on one page whose (row, col) strictly rise.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> tables_in(
    std::span<const pdf_engine::blocks::Block> blocks);

}  // namespace pdf_engine::header_rows
