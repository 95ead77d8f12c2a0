// Repairs of a finished table's grid from its text: rows holding several
// stacked lines are split, rows that only continue the text above are folded
// back, section labels inside a table span its width, and the cells end in
// row-major order. Plain text and geometry rules, no model.
//
// A table is its block list: only `TableCell` blocks take part, other blocks
// keep their places. A span of 0 reads as 1. A cell is filled when its text,
// trimmed of Unicode white space, is not empty. With `figure_guard` set, two
// complete figure lines never count as running on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::learned::cell_merge {

using blocks::Block;
using text::TextSpan;

// ---- figure and amount tokens

// Digits and at most one full stop, at least one digit.
[[nodiscard]] bool is_decimal_base(std::string_view text);
// An optional sign, a decimal mantissa and an optional exponent; nothing else.
[[nodiscard]] bool is_plain_number_core(std::string_view text);
// An amount: currency and percent affixes, commas as group separators.
[[nodiscard]] bool is_single_paren_amount(std::string_view text);
// One end of a range.
[[nodiscard]] bool is_range_part(std::string_view text);
// Two range parts around one range separator (en dash, else one hyphen).
[[nodiscard]] bool is_paren_range(std::string_view text);
// Two plain numbers around one comma (an interval).
[[nodiscard]] bool is_paren_pair(std::string_view text);
// What may stand between parentheses as a figure.
[[nodiscard]] bool is_paren_inner_figure(std::string_view text);
// A word in parentheses holding such a figure.
[[nodiscard]] bool is_parenthesised_figure_token(std::string_view text);
// Holds a comma or a currency symbol.
[[nodiscard]] bool has_separator_or_currency(std::string_view text);
// Every word is a figure, or the line is one parenthesised figure.
[[nodiscard]] bool is_complete_figure_line(std::string_view text);
// The parenthesised token reads as the spread of the figure above, not as a
// negative amount.
[[nodiscard]] bool is_spread_token(std::string_view token, std::string_view above);
// Per word of the lower line: is it the spread of the figure above. None
// when the two lines cannot be compared.
[[nodiscard]] std::optional<std::vector<bool>> lower_spread_flags(std::string_view upper, std::string_view lower);
// Figures with their spreads under them: every compared lower line is all
// spreads, and at least one was compared. A stack is a cell's lines, top first.
[[nodiscard]] bool is_statistics_stack(std::span<const std::vector<std::string>> stacks);

// ---- labels, section rows and run-on texts

// Begins like a row label or an enumerated item.
[[nodiscard]] bool starts_labelled(std::string_view text);
// One label word followed by at least four full stops.
[[nodiscard]] bool is_single_label_stub(std::string_view text);
// Row `row` holds only a label in its first column that belongs across the
// table (never the top row).
[[nodiscard]] bool is_section_row(std::span<const Block> blocks, std::uint16_t row);
// The lower text continues the upper text.
[[nodiscard]] bool runs_on(std::string_view upper, std::string_view lower, bool figure_guard);

// ---- stacked row splits

// The block's text-bearing spans grouped into visual lines, top line first,
// each ordered left to right.
[[nodiscard]] std::vector<std::vector<TextSpan>> line_bands(const Block& block);
// The text of one line band, spaced and ordered as the page segmentation
// reads it.
[[nodiscard]] std::string line_text(std::span<const TextSpan> spans);
// Splits every row whose cells hold the same number (two or more) of level
// lines into one row per line; ends with the cells in row-major order.
void split_stacked_rows(std::vector<Block>& blocks, bool figure_guard);

// ---- run-on row joins

// Folds rows that continue the row above into it: a lexical pass, then a
// pass over wrapped rows measured against the median line pitch.
void join_rows_that_run_on(std::vector<Block>& blocks, bool figure_guard);
// The median distance between the tops of neighbouring rows; none without
// two distinct tops.
[[nodiscard]] std::optional<double> median_line_pitch(std::span<const Block> blocks);

// ---- section rows, empty columns and cell order

// Joins a section label printed on two rows, then makes every section row
// one cell spanning the table width.
void span_section_rows(std::vector<Block>& blocks);
// Fuses neighbouring rows that each hold a dotted-leader label and complete
// figures, unless they form a statistics stack.
void join_stacked_figure_rows(std::vector<Block>& blocks);
// Stable sort of the cells by (row, col) into the places cells hold; other
// blocks keep their positions.
void in_row_major_order(std::span<Block> blocks);

// A cell of a rebuilt table with two indices it carries along unchanged.
struct IndexedCell {
    Block block;
    std::array<std::size_t, 2> indices{};
};
// Removes the columns in which no cell has text and renumbers the others.
void drop_empty_columns(std::vector<IndexedCell>& items);

}  // namespace pdf_engine::learned::cell_merge
