// Grid helpers shared by the cell repairs: cell access, spans read with 0 as
// 1, folding one cell into another and removing a row.
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "cell_chars.hpp"
#include "pdf_engine/learned/cell_merge.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::learned::cell_merge::detail {

using table_cells::cell_of;
using table_cells::is_filled;
using table_cells::span_of;

// Rows and columns of the table: the largest row + row_span and col +
// col_span, counted without wrapping.
struct Extent {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
};
inline Extent extent_of(const std::vector<Block>& blocks) {
    Extent e;
    for (const auto& b : blocks) {
        if (const auto* c = cell_of(b)) {
            e.rows = std::max(e.rows, std::uint32_t{c->row} + span_of(c->row_span));
            e.cols = std::max(e.cols, std::uint32_t{c->col} + span_of(c->col_span));
        }
    }
    return e;
}

// The lower box grows the upper one; a NaN coordinate of the lower box
// leaves the upper value.
inline void union_box(text::Box& upper, const text::Box& lower) {
    for (int i = 0; i < 2; ++i)
        if (!std::isnan(lower[i]) && !(upper[i] <= lower[i])) upper[i] = lower[i];
    for (int i = 2; i < 4; ++i)
        if (!std::isnan(lower[i]) && !(upper[i] >= lower[i])) upper[i] = lower[i];
}

// Moves the lower cell's spans and box into the upper cell; the caller has
// set the upper text.
inline void fold_spans_and_box(Block& upper, Block& lower) {
    auto spans = std::move(lower.spans);
    lower.spans.clear();
    upper.spans.insert(upper.spans.end(), std::make_move_iterator(spans.begin()), std::make_move_iterator(spans.end()));
    union_box(upper.bbox, lower.bbox);
}

// Removes the blocks at `indices` (each once) and moves the rows below
// `removed_row` up by one, storing a zero row span as 1.
inline void remove_row(std::vector<Block>& blocks, const std::set<std::size_t>& indices, std::uint16_t removed_row) {
    std::vector<Block> kept;
    kept.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (!indices.contains(i)) kept.push_back(std::move(blocks[i]));
    blocks = std::move(kept);
    for (auto& b : blocks) {
        auto* c = cell_of(b);
        if (!c || c->row <= removed_row) continue;
        c->row = static_cast<std::uint16_t>(c->row - 1);
        if (c->row_span == 0) c->row_span = 1;
    }
}

}  // namespace pdf_engine::learned::cell_merge::detail
