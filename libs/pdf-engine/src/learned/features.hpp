// Document-wide facts of the learned stages: on how many pages each block
// text stands and which font face carries most of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::learned::features {

struct DocumentFacts {
    // The font name carrying the most text; the empty text when no block
    // names a font; absent only in a default-made value.
    std::optional<std::string> dominant_face;
    // Normalised block text -> distinct pages it stands on.
    std::unordered_map<std::string, std::uint32_t> pages_by_text;

    // Pages recorded for the text's normalised form; 0 when that form is
    // empty or was never seen.
    [[nodiscard]] std::uint32_t repeats(std::string_view text) const;
};

// Full Unicode lower-casing, split at White_Space, pieces joined by one space.
[[nodiscard]] std::string normalise(std::string_view text);

// The block indices of each page, ascending, one list per page number from 0
// to the largest one used, but never more than `page_count` lists: a block
// whose page lies beyond is in no list (the page loop passes it through
// unrefined), so a corrupt page number cannot make the lists grow without
// bound.
[[nodiscard]] std::vector<std::vector<std::size_t>> pages_of(std::span<const blocks::Block> blocks,
                                                             std::size_t page_count);

// Repeat counts over the page lists given, dominant face over every block.
[[nodiscard]] DocumentFacts document_facts(std::span<const blocks::Block> blocks,
                                           std::span<const std::vector<std::size_t>> pages);

}  // namespace pdf_engine::learned::features
