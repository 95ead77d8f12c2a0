// What the line models of a page read, block by block: each block's line
// vectors, line boxes and styles beside its block vector, and the page
// preparation that makes them from the page's blocks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "learned/features.hpp"
#include "learned/line_vectors.hpp"
#include "learned/lines.hpp"
#include "learned/style.hpp"

namespace pdf_engine::learned {

struct BlockVectors {
    // One per text line, in line order; `boxes` in step.
    std::vector<lines::LineVector> lines;
    // The line's box and size.
    std::vector<std::pair<blocks::Box, double>> boxes;
    // Empty when the page style has no entry for the block.
    std::vector<style::LineStyle> styles;
    std::string_view kind;
    // The page of the page's first block.
    std::size_t page = 0;
    features::BlockVector block_vector{};
};

// One record per block, in block order. Throws PageFailure when the page
// features hold no record for a block.
[[nodiscard]] std::vector<BlockVectors> vectors_from_parts(std::span<const blocks::Block* const> blocks,
                                                           const features::PageFeatures& page,
                                                           std::span<const lines::BlockLines> grouped,
                                                           const lines::HeadCounts& heads,
                                                           std::span<const std::vector<style::LineStyle>> styles);

// The page's records up to its block vectors. The lines refer into
// `features.words`: keep the value whole (moving it keeps them valid).
struct PreparedPage {
    features::PageFeatures features;
    std::vector<lines::BlockLines> grouped;
    lines::HeadCounts heads;
    // Each block's line styles are its record's (BlockVectors::styles).
    std::vector<BlockVectors> vectors;
    // Per block, 1 when a glued fragment joined one of its page words: the
    // other blocks' lines are also the lines of their spans' own words.
    std::vector<unsigned char> glued;
};

// Page features with the document facts filled in, text lines, line heads,
// page style and block vectors. May throw PageFailure (a page beyond a
// limit).
[[nodiscard]] PreparedPage prepare_page(std::span<const blocks::Block* const> blocks,
                                        const features::DocumentFacts& facts, double page_width, double page_height);

}  // namespace pdf_engine::learned
