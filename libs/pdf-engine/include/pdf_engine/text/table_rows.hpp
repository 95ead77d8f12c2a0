// Bands that are table rows with wrapped cells.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

// The distinct span starts of a band, ascending, more than 2 points apart.
[[nodiscard]] std::vector<double> cell_edges(const TextBand& band);

// Emits band `index` as one block, or, when it is a table row whose cells
// wrap onto the lines below it, as one block per cell followed by its
// wrapped lines. Returns the index of the next band to emit (> index).
std::size_t push_row(std::span<const TextBand> bands, std::size_t index, std::vector<TextBlock>& out);

}  // namespace pdf_engine::text
