// The table-aware top of the page segmentation: table regions are found
// first and kept whole while the rest of the page is cut recursively.
#pragma once

#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

// Blocks of one region of the cut; is_table marks a group built from a
// table region.
struct BlockGroup {
    std::vector<TextBlock> blocks;
    bool is_table = false;
};

// Cuts the page around its table regions. merge_rotated merges turned runs
// first (an upright page); join_leader_glyphs keeps the per-glyph lists of a
// dot leader that is folded into its label after a space. Groups come in
// reading order.
[[nodiscard]] std::vector<BlockGroup> xy_cut_round_tables(std::vector<TextSpan> spans, const PageStats& stats,
                                                          std::span<const HorizontalRule> rules, bool merge_rotated,
                                                          bool join_leader_glyphs);

}  // namespace pdf_engine::text
