// The caller's window over a finished block list: heading overrides, the
// invisible-text filter and the page selection.
#pragma once

#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::blocks {

// Text drawn in render mode 3 or with a fully transparent fill.
[[nodiscard]] bool is_invisible(const TextSpan& span);

// 1. Heading overrides: the first override whose text equals a block's text
//    byte for byte makes it a heading (level clamped to 1..3) or, without a
//    level, a paragraph. Table cells keep their kind.
// 2. Unless `window_pages_only`: on pages with any visible span, invisible
//    spans go unless they carry the keep flag; a block left without spans
//    goes, one that lost some is rebuilt from the rest.
// 3. The page selection; a kept block keeps `continues_previous` only when
//    the block before it was kept too. Reading indices are not renumbered.
[[nodiscard]] std::vector<Block> window(std::vector<Block> blocks, const ExtractOptions& options);

}  // namespace pdf_engine::blocks
