// Moves a currency sign that ends a cell in front of the figure in the cell
// to its right ("Price $" | "12.00" -> "Price" | "$12.00").
#pragma once

#include <span>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::trailing_sign {

void move_trailing_signs(std::span<blocks::Block> blocks);

}  // namespace pdf_engine::trailing_sign
