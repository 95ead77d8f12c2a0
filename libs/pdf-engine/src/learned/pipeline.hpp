// The page pipeline's own part: a page's decisions applied to its blocks
// (headings, captions and list items promoted, demoted or cut out of their
// blocks) and the nesting levels of the list items it made.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "learned/decide.hpp"
#include "learned/page.hpp"

namespace pdf_engine::learned {

struct Applied {
    std::vector<blocks::Block> blocks;
    // Per result block, the input block it came from.
    std::vector<std::size_t> origins;
};

// The blocks `block` becomes when cut at the changes of its heading flags
// and at its break lines; the block alone when the cut is refused.
//
// `known`, when given, is the block's text lines as its spans' words make
// them (lines_of_words of words_of_block), already made. A piece that
// becomes a heading keeps the level of a heading cut apart; any other takes
// the level `facts` give its style (1 without them).
[[nodiscard]] std::vector<blocks::Block> by_heading_lines(blocks::Block block, const Decision& d,
                                                          const lines::BlockLines* known = nullptr,
                                                          const features::DocumentFacts* facts = nullptr);
// The same with the caption flags.
[[nodiscard]] std::vector<blocks::Block> by_caption_lines(blocks::Block block, const Decision& d,
                                                          const lines::BlockLines* known = nullptr);
// A list item the models reject, as a paragraph; its marker put back when
// the line's first word is one.
[[nodiscard]] blocks::Block demoted(blocks::Block block, const Decision& d, const lines::BlockLines* known = nullptr);

// Every decision applied, input block by input block, then the levels of the
// list items made here. Throws PageFailure unless there is one decision per
// block. `known` holds, per block, its lines as its spans' words make them,
// or null where they are to be made here. A heading made here takes the
// level `facts` give its style (level 1 without them).
[[nodiscard]] Applied apply_traced(std::vector<blocks::Block> blocks, std::span<const Decision> decisions,
                                   std::span<const lines::BlockLines* const> known = {},
                                   const features::DocumentFacts* facts = nullptr);

// The decision step, its application and the list continuation joins for
// one page (the table phase's passes come with the table stages).
[[nodiscard]] PageResult decide_and_apply(std::vector<blocks::Block> blocks, const features::DocumentFacts& facts,
                                          const StageSwitches& switches,
                                          std::span<const text::HorizontalRule> horizontal_rules,
                                          std::span<const text::Box> figure_regions, double page_width,
                                          double page_height, const DecisionModels& models, PageProgress& progress);

namespace testing {
// The models every page decides with from now on; null restores the
// built-in ones.
void set_decision_models(std::shared_ptr<const DecisionModels> models);
// The models pages decide with now.
[[nodiscard]] std::shared_ptr<const DecisionModels> decision_models();
}  // namespace testing

}  // namespace pdf_engine::learned
