// The raw extraction mode: spans in content order cut into raw lines and
// groups, without segmentation.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::blocks {
struct Block;
}

namespace pdf_engine::text {

// (x, y + descent × size, x + width, y + ascent × size).
[[nodiscard]] Box raw_tall_box(const TextSpan& span);

// One raw line number per span: a new line starts when the tall boxes stop
// overlapping, the direction changes or a span does not start near the end of
// the previous one.
[[nodiscard]] std::vector<std::size_t> raw_line_of(std::span<const TextSpan> spans);

struct RawTextAndBox {
    std::string text;
    Box box;
};

// The spans' texts, a line feed between raw lines, and their box.
[[nodiscard]] RawTextAndBox raw_text_and_box(std::span<const TextSpan> spans);

// Appends the group as one paragraph block; an empty group is dropped.
void push_raw_block(std::vector<blocks::Block>& blocks, TextBlock group, std::size_t page, std::size_t reading_index);

}  // namespace pdf_engine::text
