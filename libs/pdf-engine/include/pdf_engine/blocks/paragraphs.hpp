// The paragraph builder: the lines of one page, already cut into regions,
// become paragraph, list-item and table-cell blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {

// `groups` holds one list of lines per region in reading order (each
// TextBlock is one line); `group_is_table` flags the regions the segmentation
// kept whole as tables (a missing entry counts as false). Blocks come back in
// line order, numbered from `first_index`. With `table_strategy` 0 a table
// found by the heuristic finder survives only when a rule runs along it.
// Never fails; a page without any non-empty line gives an empty list.
[[nodiscard]] std::vector<Block> paragraphs_with_cell_path_words(
    std::size_t page, std::size_t first_index, std::span<const std::vector<text::TextBlock>> groups,
    const std::vector<bool>& group_is_table, double default_leading, std::span<const text::HorizontalRule> rules,
    std::uint8_t table_strategy, bool cell_path_words, std::span<const text::Ruling> rulings = {});

}  // namespace pdf_engine::blocks
