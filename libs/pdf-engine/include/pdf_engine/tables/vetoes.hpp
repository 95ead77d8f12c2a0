// The text tests and vetoes of the table finder: lines that announce another
// table or read as running prose end a run of rows; a gridded candidate that
// is only a list set out in two columns, or text scattered over a figure, is
// refused.
//
// All are pure functions of their inputs. Lines are the group's text lines as
// the finder receives them; cells and rows address them by index, and an
// index outside the lines is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/text/table_announcements.hpp"

namespace pdf_engine::tables {

// `announces_a_table` on the texts of lines [start, end) joined with one
// space.
[[nodiscard]] bool announces_another_table(Lines lines, std::size_t start, std::size_t end);

// The texts of lines [start, end), joined with one space, read as running
// text: at least 8 words, at least 80 % of them holding two letters or more.
[[nodiscard]] bool prose(Lines lines, std::size_t start, std::size_t end);

// The text reads as a figure caption: "figure" or "fig" followed by a word
// with a letter or digit, or the words "chemical formula".
[[nodiscard]] bool is_figure_caption(std::string_view text);

// The list veto: true when a two-column candidate is only a list whose first
// column holds nothing but markers. Writes a LISTVETO trace line to standard
// error while FOLIVANE_TABLE_TRACE is set.
[[nodiscard]] bool a_list_set_as_a_table(std::span<const Cell> cells, Lines lines);

// The bend veto: true when a cell holds a line that bends, two of its
// spans turned from one another by more than half a degree and at most 60
// degrees. Text set along a curve is a drawing's label; gridded with what
// stands level beside it, its glyphs were read back in rows ("it se o D").
// A turned heading (a quarter turn) or a mirrored letter of a logo is no
// bend.
[[nodiscard]] bool a_bent_line_in_a_cell(std::span<const Cell> cells, Lines lines);

// The upper median, over rows holding both, of the gap between the right
// edge of the column-c0 cell and the left edge of the column-c1 cell, in
// type sizes of the c0 cell; 0 when no row gives one.
[[nodiscard]] double index_tab(std::span<const Cell> cells, Lines lines, std::uint16_t c0, std::uint16_t c1);

// The figure veto: true when the candidate is text scattered over a figure
// (sparse short cells near a figure caption, continued-panel labels in the
// first row, or short cells beside a "continued" line).
[[nodiscard]] bool figure_fragment_veto(const Table& table, Lines lines, std::span<const Row> rows);

// Sparse short cells with a figure caption within twelve type sizes above or
// below the table.
[[nodiscard]] bool fragmentary_cells(const Table& table, Lines lines, std::span<const Row> rows);

// Short cells with one of the two rows above or below the table opening with
// "continu".
[[nodiscard]] bool continued_panel_fragments(const Table& table, Lines lines, std::span<const Row> rows);

}  // namespace pdf_engine::tables
