// A list item's wrapped lines that block assembly put into a block of their
// own, joined back into the item when they hang under its text and the line
// network says the item runs on.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/learned/tables.hpp"

namespace pdf_engine::learned {

// The x at which a list item's text starts after its marker, for size `s`.
[[nodiscard]] double text_left(const blocks::Block& item, double s);

struct Joined {
    std::vector<blocks::Block> blocks;
    std::vector<std::size_t> origins;
};

// One pass over the page's blocks after the decisions: a block that comes
// from the input block right after the last one taken into the list item
// above it joins that item when it continues it. `was_item` and `decisions`
// are indexed by input block, `origins` by block.
[[nodiscard]] Joined join_continuations(std::vector<blocks::Block> blocks, std::span<const std::size_t> origins,
                                        const std::vector<bool>& was_item, std::span<const Decision> decisions,
                                        const std::optional<tables::JudgedRegions>& judged);

}  // namespace pdf_engine::learned
