// The 23 values a line model reads about one text line inside its block:
// its opening marker, its indent and gaps against its block and the line
// above, its size against the page, and how often the page opens a line
// with the same word at the same place.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "learned/lines.hpp"

namespace pdf_engine::learned::lines {

using LineVector = std::array<double, 23>;

// What a block gives the vectors of its lines.
struct LineContext {
    // The block record's kind name; "list_item" and "table_cell" matter.
    std::string_view kind;
    blocks::Box block_box{};
    // The block record's size; may be 0.
    double block_size = 0.0;
    // The page's body size; 0 reads as 1.
    double page_size = 0.0;
    // Absent for the page's first block.
    std::optional<bool> previous_ends_colon;
};

enum class LineMarker { bullet, ordered, figure };

// The marker a line's first word makes, if any.
[[nodiscard]] std::optional<LineMarker> line_marker(std::string_view first_word);
// Whether a line's text (trailing white space trimmed) ends so that the next
// line continues it: a comma, hyphen, colon, semicolon or dash, or one of the
// words "and", "the", "or", "of", "to".
[[nodiscard]] bool ends_in_continuation(std::string_view text);

// One vector per line of one block, in line order.
[[nodiscard]] std::vector<LineVector> line_vectors_on_lines(std::span<const TextLine> lines, const LineContext& context,
                                                            const HeadCounts& heads);
// The same with the lines' boxes and sizes (line_boxes_on_lines) already
// made. Throws PageFailure unless there is one per line.
[[nodiscard]] std::vector<LineVector> line_vectors_on_lines(std::span<const TextLine> lines, const LineContext& context,
                                                            const HeadCounts& heads,
                                                            std::span<const std::pair<blocks::Box, double>> boxes);

}  // namespace pdf_engine::learned::lines
