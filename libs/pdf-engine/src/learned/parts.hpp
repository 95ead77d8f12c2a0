// Cutting a block at line boundaries: its words and lines, the test that
// every part of a planned cut keeps some text, the parts themselves, and a
// block turned into a list item. A span goes whole into one part, so a cut
// falls only where the block's lines fall between spans.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learned/features.hpp"
#include "learned/lines.hpp"
#include "pdf_engine/blocks.hpp"

namespace pdf_engine::learned {

// The page words of the spans (block 0, span index k), span by span; words
// of different spans are never glued. Their font names are the spans' own.
[[nodiscard]] std::vector<features::PageWord> words_of_block(std::span<const text::TextSpan> spans);

// The lines of `words` (all of one block) in reading order.
[[nodiscard]] lines::BlockLines lines_of_words(std::span<const features::PageWord> words);

[[nodiscard]] bool every_part_has_text(std::span<const text::TextSpan> spans, std::span<const std::size_t> cuts);
// The same on the block's lines already made (lines_of_words of
// words_of_block), for a caller that cuts the block next.
[[nodiscard]] bool every_part_has_text(const lines::BlockLines& lines, std::span<const std::size_t> cuts);

// The parts of `block` cut before the lines in `cuts`, each with its part
// number (counting empty parts too); a part without spans gives no block.
[[nodiscard]] std::vector<std::pair<std::size_t, blocks::Block>> numbered_parts_of(const blocks::Block& block,
                                                                                   std::span<const std::size_t> cuts);
// The same on the block's lines already made.
[[nodiscard]] std::vector<std::pair<std::size_t, blocks::Block>> numbered_parts_of(const blocks::Block& block,
                                                                                   const lines::BlockLines& lines,
                                                                                   std::span<const std::size_t> cuts);
// The same on a block given up to it: its spans move into the parts. With
// `rebuilt`, the parts' texts as their spans rebuild them, one per part, as
// item_of_part reads them.
[[nodiscard]] std::vector<std::pair<std::size_t, blocks::Block>> numbered_parts_of(blocks::Block&& block,
                                                                                   const lines::BlockLines& lines,
                                                                                   std::span<const std::size_t> cuts,
                                                                                   std::vector<std::string>* rebuilt);
[[nodiscard]] std::vector<blocks::Block> parts_of(const blocks::Block& block, std::span<const std::size_t> cuts);

[[nodiscard]] std::optional<text::Box> bbox_of(std::span<const text::TextSpan> spans);
[[nodiscard]] std::string text_of_spans(std::span<const text::TextSpan> spans);

// `block` as a list item of level 0 whose text is `text` after its leading
// marker, trimmed.
[[nodiscard]] blocks::Block as_item(blocks::Block block, std::string text);

// A part of a cut block as a list item of level 0: the marker is the one
// that leads the part's spans, taken off its text only where the text still
// holds it (block assembly may have taken it off a list item already).
[[nodiscard]] blocks::Block item_of_part(blocks::Block part);
// The same with the part's text as its spans rebuild it (text_of_spans)
// already made.
[[nodiscard]] blocks::Block item_of_part(blocks::Block part, std::string_view rebuilt);
// The same on the part where it stands.
void make_item_of_part(blocks::Block& part, std::string_view rebuilt);

}  // namespace pdf_engine::learned
