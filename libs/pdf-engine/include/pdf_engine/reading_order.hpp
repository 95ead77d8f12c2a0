// The final reading order of a block list: body first, page furniture last.
#pragma once

#include <cstddef>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::reading_order {

// Whether a paragraph ending in this character is finished.
[[nodiscard]] bool is_closing_char(char32_t c);

// Body blocks (everything but page headers and footers) in their order, then
// the furniture in its order; reading indices numbered from `first` in that
// order. A body paragraph on the page after the previous body block's
// paragraph, or at the top of the next column of the same page, gets
// `continues_previous` when that one ends open, this one starts with a
// lowercase letter and their dominant sizes lie within 10 %.
[[nodiscard]] std::vector<blocks::Block> arrange(std::vector<blocks::Block> blocks, std::size_t first);

}  // namespace pdf_engine::reading_order
