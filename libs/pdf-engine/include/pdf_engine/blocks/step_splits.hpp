// Paragraphs that stack separate chunks (numbered steps, short entries,
// label lines) with more space between the chunks than between their lines
// are split into one block per chunk.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::blocks {

// Replaces every such paragraph by its pieces, in place; a split renumbers
// the reading indices of the whole list.
void split_paragraphs_on_steps(std::vector<Block>& blocks);

// One piece of `block`: its lines first to last - 1 (each line a list of
// span indices of the block).
[[nodiscard]] Block piece_of(const Block& block, std::span<const std::vector<std::size_t>> lines, std::size_t first,
                             std::size_t last);

// The trace line of a refused split: "STEP-SPLIT " + reason + " | " + the
// first 80 characters of the block's text, ending in a line feed.
[[nodiscard]] std::string step_split_trace_line(std::string_view reason, const Block& block);

// Writes the trace line to standard error while the block trace is on.
void step_split_trace(std::string_view reason, const Block& block);

// The upper median of the lines' visible character counts is below 3:
// glyphs stacked one per line (vertical text).
[[nodiscard]] bool step_split_stacked(const Block& block, std::span<const std::vector<std::size_t>> lines);

// The text with every "- " removed and then all white space, as characters:
// what must stay equal when a block is cut into pieces.
[[nodiscard]] std::u32string step_split_reassembles(std::string_view text);

}  // namespace pdf_engine::blocks
