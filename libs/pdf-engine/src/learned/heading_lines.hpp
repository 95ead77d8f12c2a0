// The rows the heading and line-class models read: a line's own vector, its
// block's vector and slices of the two lines before and after it on the
// page; and the line-class probabilities made from them.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "learned/vectors.hpp"

namespace pdf_engine::learned::heading_lines {

using LineRow = std::array<double, 105>;
using ClassProbabilities = std::array<double, 4>;

// The line vector elements a neighbour slice copies, in order; the same-block
// flag follows them.
inline constexpr std::array<std::size_t, 12> NEIGHBOUR_ELEMENTS{0, 1, 3, 5, 8, 10, 11, 12, 15, 16, 20, 21};

// One list of rows per block, one row per line vector of the block.
[[nodiscard]] std::vector<std::vector<LineRow>> page_rows(std::span<const BlockVectors> vectors);

// exp(a_k − m) / Σ with m the largest margin that is not NaN. Only for
// finite margins (the models' sums of finite leaves): an infinite margin
// gives NaN.
[[nodiscard]] ClassProbabilities softmax(const std::array<double, 4>& margins);
// The line-class model's distribution for each row.
[[nodiscard]] std::vector<ClassProbabilities> class_probabilities(std::span<const LineRow> rows);
[[nodiscard]] std::vector<std::vector<ClassProbabilities>> class_probabilities_of_rows(
    std::span<const std::vector<LineRow>> rows);

}  // namespace pdf_engine::learned::heading_lines
