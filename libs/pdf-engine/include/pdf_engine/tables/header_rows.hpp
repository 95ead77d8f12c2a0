// Finding the tables again among finished blocks.
#pragma once

#include <cstddef>
#include <functional>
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

// Runs `pass` on every table (its first and end index, and the marks of the
// blocks to drop, shared by all tables); when any pass answers true, the
// marked blocks leave the list, the others keeping their order.
void edit_tables(std::vector<pdf_engine::blocks::Block>& blocks,
                 const std::function<bool(std::size_t first, std::size_t end, std::vector<bool>& remove)>& pass);

}  // namespace pdf_engine::header_rows
