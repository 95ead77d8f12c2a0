// One page of learned refinement.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "learned/features.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace pdf_engine::learned {

struct PageResult {
    std::vector<blocks::Block> blocks;
    // Per result block, the position in the page's input of its source.
    std::vector<std::size_t> origins;
    std::optional<tables::PageTableSignals> signals;
};

// Where a page's refinement stands, for the line that names a failed page.
struct PageProgress {
    std::size_t page = 0;
    const char* stage = "page pipeline";
};

// Every stage of one page, in order. May throw PageFailure (or bad_alloc);
// the page loop then keeps the page's input.
[[nodiscard]] PageResult refine_page_traced(std::vector<blocks::Block> blocks, const features::DocumentFacts& facts,
                                            const StageSwitches& switches,
                                            std::span<const text::HorizontalRule> horizontal_rules,
                                            std::span<const text::Ruling> rulings,
                                            std::span<const text::Box> figure_regions, double page_width,
                                            double page_height, const std::optional<tables::TatrContext>& tatr,
                                            bool cell_path_words, PageProgress& progress);

}  // namespace pdf_engine::learned
