// Paragraphs standing directly above or below a table that are really its
// first or last rows (a labelled line with a drawn mark, or labelled lines
// with boxed ticks in the last column) go back into the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::table_row_reclaim {

// The spans of one new cell, its column and its column span.
struct ReclaimedCell {
    std::vector<text::TextSpan> spans;
    std::uint16_t col = 0;
    std::uint16_t col_span = 1;
};

// Rows from top to bottom, each its cells from left to right.
using RowPlan = std::vector<std::vector<ReclaimedCell>>;

// What a table run tells the reclaim.
struct RunFacts {
    std::size_t first = 0;
    std::size_t end = 0;  // exclusive
    std::uint16_t min_row = 0;
    std::uint16_t max_row = 0;
    std::uint16_t min_col = 0;
    std::uint16_t max_col = 0;
    double top = 0.0;     // top edge of the first row
    double bottom = 0.0;  // bottom edge of the last row
    text::Box box{};
    double first_x0 = 0.0, first_x1 = 0.0;  // extent of the first column
    double last_x0 = 0.0, last_x1 = 0.0;    // extent of the last column
};

// A visual line: indices into the paragraph's spans, left to right.
using VisualLine = std::vector<std::size_t>;

// The run of table cells of one page around the cell at `anchor`.
[[nodiscard]] RunFacts table_run(std::span<const blocks::Block> blocks, std::size_t anchor);

// The paragraph's spans in visual lines, top line first.
[[nodiscard]] std::vector<VisualLine> visual_lines(std::span<const text::TextSpan> spans);

// The position in the line of its label span (a short alphanumeric word
// over the first column), or none.
[[nodiscard]] std::optional<std::size_t> label_span_of(std::span<const text::TextSpan> spans, const VisualLine& line,
                                                       double first_x0, double first_x1);

// The rows the paragraph's lines make in the table, or none.
[[nodiscard]] std::optional<RowPlan> plan_rows(std::span<const text::TextSpan> spans,
                                               const std::vector<VisualLine>& lines, const RunFacts& run,
                                               std::span<const text::Ruling> rulings);

// Words of the spans joined by single spaces.
[[nodiscard]] std::string joined_text(std::span<const text::TextSpan> spans);

// Takes such paragraphs back into their tables. `rulings` is indexed by page.
void reclaim_table_edge_rows(std::vector<blocks::Block>& blocks, std::span<const std::vector<text::Ruling>> rulings);

// The same pass scanning again from the first block after every reclaim;
// kept as the reference the resuming scan is checked against.
void reclaim_table_edge_rows_restarting(std::vector<blocks::Block>& blocks,
                                        std::span<const std::vector<text::Ruling>> rulings);

}  // namespace pdf_engine::table_row_reclaim
