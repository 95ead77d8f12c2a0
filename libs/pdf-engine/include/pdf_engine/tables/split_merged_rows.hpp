// Splits a table row whose cells each stack the same number of lines, with
// figures among them, into one row per line.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::split_merged_rows {

// The block's text-bearing spans grouped by baseline, top line first; each
// group holds span indices in ascending order.
[[nodiscard]] std::vector<std::vector<std::size_t>> baselines(std::span<const text::TextSpan> spans);

// A split that would number a row past 65,535 is not made. When a row was
// split, every block's reading index becomes its position in the list.
void split_merged_rows(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::split_merged_rows
