// Table rows and cells of the paragraph builder: the distinct baselines of a
// range of lines and their steps, the splitter that unfolds a row whose
// lines each hold a whole table row, the row record the table finder reads,
// and the cell blocks made from the tables it returns.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/line_metrics.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"
#include "pdf_engine/tables/records.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks::table_rows {

// Baselines of the range's lines (with `only_gapped`, only of lines with wide
// gaps), highest first; nearly equal values (within 1e-6 of the last kept)
// are kept once.
[[nodiscard]] std::vector<double> baselines(std::span<const LineMetrics> metrics, LineRange range, bool only_gapped);

// The steps between consecutive baselines (highest first), ascending.
[[nodiscard]] std::vector<double> gaps(std::span<const double> baselines);

// The row's sub-rows (lines on one baseline) as rows of their own when each
// later sub-row's cell starts line up with the whole row's, or it is a single
// label at the first sub-row's left edge; otherwise the row unchanged.
[[nodiscard]] std::vector<LineRange> unfold_whole_lines(LineRange row, std::span<const LineMetrics> metrics);

// The finder's record of a row of lines.
[[nodiscard]] pdf_engine::tables::Row row_record(LineRange row, std::span<const LineMetrics> metrics);

// Copies of the referenced spans, in reference order.
[[nodiscard]] std::vector<pdf_engine::text::TextSpan> cell_spans(std::span<const pdf_engine::tables::SpanRef> refs,
                                                                 pdf_engine::tables::Lines lines);

// The text of one visual line of a cell.
[[nodiscard]] std::string cell_line_text(std::vector<pdf_engine::text::TextSpan> spans, bool cell_path_words);

// One TableCell block per cell of the table, in the table's cell order: the
// cell's spans sorted top to bottom and left to right, its text the joined
// texts of its visual lines, the table's measures and origin, and the box of
// its spans. reading_index is left 0.
[[nodiscard]] std::vector<Block> cell_blocks(const pdf_engine::tables::Table& table, pdf_engine::tables::Lines lines,
                                             std::size_t page, bool cell_path_words);

}  // namespace pdf_engine::blocks::table_rows
