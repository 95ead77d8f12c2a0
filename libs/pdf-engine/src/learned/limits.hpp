// Per-page limits of the learned stages. A page beyond one of them is handed
// back unrefined: a hostile page (tens of thousands of words in one block, a
// ruling per pixel) must not cost the whole document quadratic work.
#pragma once

#include <cstddef>

namespace pdf_engine::learned::limits {

// Text lines built from one page's words.
inline constexpr std::size_t MAX_TEXT_LINES = 5'000;
// Words in one block.
inline constexpr std::size_t MAX_WORDS_PER_BLOCK = 20'000;
// Drawn rulings of one page.
inline constexpr std::size_t MAX_RULINGS = 4'000;
// Table-cell blocks of one page.
inline constexpr std::size_t MAX_TABLE_CELLS = 20'000;

}  // namespace pdf_engine::learned::limits
