// The lines of a finished block, the text of a line and the block's type size.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {
struct Block;
}

namespace pdf_engine::text {

// The block's spans grouped into lines, top line first, each as span indices
// left to right.
[[nodiscard]] std::vector<std::vector<std::size_t>> lines_of_block(const blocks::Block& block);

// The text of the spans of one line (indices from lines_of_block).
[[nodiscard]] std::string line_text(const blocks::Block& block, std::span<const std::size_t> line);

// Upper median of the font sizes, one entry per character box; 0 without spans.
[[nodiscard]] double block_size(const blocks::Block& block);

// The same three operations on a bare span list.
[[nodiscard]] std::vector<std::vector<std::size_t>> lines_of_spans(std::span<const TextSpan> spans);
[[nodiscard]] double size_of_spans(std::span<const TextSpan> spans);

}  // namespace pdf_engine::text
