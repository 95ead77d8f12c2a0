// The final reading order of a block list: body first, page furniture last.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::reading_order {

// Whether a paragraph ending in this character is finished.
[[nodiscard]] bool is_closing_char(char32_t c);

// Body blocks (everything but page headers and footers) in their order, then
// the furniture in its order; reading indices numbered from `first` in that
// order. A body paragraph on the page after the previous body block's
// paragraph, or at the top of the next column of the same page, gets
// `continues_previous` when that one ends open, this one starts with a
// lowercase letter and their dominant sizes lie within 10 %.
[[nodiscard]] std::vector<blocks::Block> arrange(std::vector<blocks::Block> blocks, std::size_t first);

// Footnotes set under a rule at the foot of a page, in smaller type, stand
// between a paragraph and its continuation on the next page, so `arrange`
// sees no neighbours to flag. Here the first body block of a page gets
// `continues_previous` when it continues, by the same tests, the body
// paragraph that stands before the previous page's footnotes; it is moved
// up to follow that paragraph, the footnotes after it, so that a consumer
// joining a flagged block to the block before it joins the two halves of
// the paragraph. `rules` holds the horizontal rules drawn on each page (by
// page index). Reading indices are renumbered from the first block's when
// anything moved.
void continue_past_footnotes(std::vector<blocks::Block>& blocks,
                             std::span<const std::vector<text::HorizontalRule>> rules);

}  // namespace pdf_engine::reading_order
