// The structured page segmentation entry: a page's spans into paragraph,
// list-item and table-cell blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// The page's blocks numbered from first_index, in the page's own
// coordinates. table_strategy and cell_path_words go to the paragraph
// builder unchanged. `rulings` are the page's drawn straight segments; the
// table finder reads the vertical ones of an upright page as cell borders.
[[nodiscard]] std::vector<blocks::Block> paragraph_blocks_with_cell_path_words(
    std::vector<TextSpan> spans, std::span<const HorizontalRule> rules, std::size_t page_index, std::size_t first_index,
    std::uint8_t table_strategy, bool cell_path_words, std::span<const Ruling> rulings = {});

// Whether block `current` is the hanging paragraph of the list item
// `previous`: same page, below its last line, indented to the item's text and
// no wider than it, close under it.
[[nodiscard]] bool marker_line_hangs_onto(const blocks::Block& previous, const blocks::Block& current);

}  // namespace pdf_engine::text
