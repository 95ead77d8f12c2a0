// The heuristic table finder: rows of a group of text lines cut into
// segments at wide gaps, runs of rows laid out on a grid of columns.
//
// Geometry is page space with y growing upward: a row's top is above its
// bottom, and the white space below row i is rows[i].bottom - rows[i+1].top.
// Nothing here points into the caller's data: cells name spans by
// (line index, span index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pdf_engine/tables/records.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::tables {

// Tables among the lines of a group that the segmentation cut out as a table
// region; falls back to `find` when no run grids.
// With `borders`, rows closed in by vertical borders are cut into cells at
// them, and a run whose rows change their inner borders altogether is two
// tables.
// `cuts` (ascending x positions from `aligned_cuts`) part segments and
// bound columns where the white space between them is too narrow to show.
[[nodiscard]] std::vector<Table> find_whole(Lines lines, std::span<const Row> rows, Rules rules, Borders borders = {},
                                            Cuts cuts = {});

// Tables among the lines of any other group, in ascending row order, with
// row ranges that never overlap.
[[nodiscard]] std::vector<Table> find(Lines lines, std::span<const Row> rows, Rules rules, Borders borders = {},
                                      Cuts cuts = {});

// The segments of one row, left to right.
[[nodiscard]] std::vector<Segment> segments(Lines lines, const Row& row);
// The same, also cut wherever one of `walls` (ascending x positions of
// vertical borders crossing the row) stands between two spans.
[[nodiscard]] std::vector<Segment> segments(Lines lines, const Row& row, std::span<const double> walls);

// The vertical borders crossing a row, as ascending x positions (1 point
// apart at least), within [left, right]; empty unless the row's segments
// stand between the first and the last of them.
[[nodiscard]] std::vector<double> row_walls(const Row& row, std::span<const Segment> segments, Borders borders,
                                            double left, double right);

// A copy of the line whose spans are cut at the word spaces that a vertical
// border crosses, when the line stands between borders on both sides; none
// when nothing is cut. Glyph intake reads the narrow padding between two
// bordered cells as a word space, so one span may hold two cells' texts.
[[nodiscard]] std::optional<pdf_engine::text::TextBlock> split_at_borders(const pdf_engine::text::TextBlock& line,
                                                                          Borders borders);

// Column boundaries that white space does not show. A figure set flush
// right in its column stands only the two cell paddings away from a word
// set flush left in the next one, which glyph intake reads as a word space:
// where a figure's right edge lines up with figures of two other rows that
// end a cell there too (or, in two other rows, run into a word starting
// where this row's does, the words holding letters and mostly no units, the
// figures not opening their rows, no fixed-pitch face), and the rows leave
// the space after it white, a column boundary runs through that space, in
// the middle of the word space.
// Likewise where words start at one edge in three quarters of four rows or
// more and some row runs its text up closer than 1.5 type sizes: a boundary
// just before that edge (a sheet sets every cell flush left). No start cut
// where every such row stands a word space away (running text, units,
// repeated phrases), in fixed-pitch text (declared, or every glyph box as
// wide as the next), after whole numbers counting up (line numbers) or list
// markers, before flush-right figures of one width, or within 1.5 type
// sizes of another cut. Likewise between figures of two rows or more that
// end at one edge, each ending its cell, and a word of another row opening
// a cell within 1.5 type sizes after that edge, when most rows leave the
// strip between empty (a borderless table's figure column beside a column
// of words): not when the figures only open their rows or one closely
// follows a dot leader. Ascending x positions.
[[nodiscard]] std::vector<double> aligned_cuts(Lines lines, std::span<const Row> rows);

// A copy of the line whose spans are cut at the word spaces that `cuts`
// cross; none when nothing is cut.
[[nodiscard]] std::optional<pdf_engine::text::TextBlock> split_at_cuts(const pdf_engine::text::TextBlock& line,
                                                                       std::span<const double> cuts);

// The tables that the page's ruled grids hold, top to bottom. A grid is a
// table when rules run along its top and bottom (nine tenths of its
// width), the lines inside it stand wholly inside it, each of their
// spans falls in a cell (the lines leave the paragraphs), its filled cells start in two rows and
// two columns at least, its filled cells are six in ten of the boxes they
// cover (rules run through most of the text: boxes round single words make
// no table), they are three at least and a third of the grid's cells, its
// text is upright, no row is far taller than its text (a frame round
// pictures), no cell holds more than a few lines of text (a frame round
// running text is no table), and it is no numbered listing.
// Row 0 is the header: a drawn grid frames every row alike.
[[nodiscard]] std::vector<DrawnTable> drawn_tables(Lines lines, Borders rulings, Rules rules);

// Lays a run of rows out on a grid of columns; none when the run is not a
// table. `segments` holds one list per row; `first_row` is the index of
// rows[0] in the finder's row list.
// `walls` (one list per row, or empty) lets a run whose every row is closed in
// by borders take its columns from the borders instead of the white space.
[[nodiscard]] std::optional<Table> grid(std::span<const Row> rows, std::span<const std::vector<Segment>> segments,
                                        std::size_t first_row, Rules rules, Walls walls = {},
                                        std::span<const double> cuts = {});

// The merged extents of the best cluster of rules lying between an upper and
// a lower row, sorted and non-overlapping; none unless they cover at least
// half of the two rows' joint width.
[[nodiscard]] std::optional<std::vector<Interval>> row_rule(const Row& upper, const Row& lower, Rules rules);

// The columns of a run whose every row with text is closed in by borders,
// with each segment's cell as (first column, count), segments of one box
// sharing a cell; none when the borders do not make a grid of at least two
// columns.
[[nodiscard]] std::optional<BorderedGrid> bordered_columns(std::span<const Row> rows,
                                                           std::span<const std::vector<Segment>> segments, Walls walls);

// At a ruled row boundary, lets a cell above continue downward through a
// column that the rule leaves open and the lower row leaves empty.
void merge_rows(std::vector<Cell>& cells, std::span<const Row> rows, std::span<const Column> columns, Rules rules);

// Inner steps of `grid`, open for tests and diagnostics.

// Some two neighbouring rows have wide gaps (three type sizes) that overlap.
[[nodiscard]] bool gutters_agree(std::span<const Row> rows, std::span<const std::vector<Segment>> segments);
// Two cuts at least each stand in the white between two segments of each
// of two neighbouring rows (taken for gutters when white space is too
// narrow; one boundary alone is no evidence).
[[nodiscard]] bool cuts_agree(std::span<const std::vector<Segment>> segments, std::span<const double> cuts);

// The columns of a run, left to right and contiguous; empty when the run
// does not split into at least two columns. A white run holding one of
// `cuts` bounds two columns however narrow it is.
[[nodiscard]] std::vector<Column> column_bounds(std::span<const Row> rows,
                                                std::span<const std::vector<Segment>> segments,
                                                std::span<const double> cuts = {});

// The columns a row's only segment overlaps, as (first column, count).
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> covered(const Segment& segment,
                                                                         std::span<const Column> columns);

// The columns each segment of a row claims, as (first column, count) per
// segment; none when a segment claims none or claims columns apart. When
// overlap alone leaves a segment without a column, a row of segments none
// wider than half the table claims again with each column in which some
// segment's centre lies kept for those (a centred header cell reaching
// into the next column), unless a segment covers half of a column it is
// not centred in.
[[nodiscard]] std::optional<std::vector<std::pair<std::size_t, std::size_t>>> claim_columns(
    std::span<const Segment> segments, std::span<const Column> columns);

// Marks the cells of row 0 as header cells when a sole rule sets it apart or
// when it alone is bold.
void mark_header(std::vector<Cell>& cells, std::span<const Row> rows, Rules rules);

// The text of a cell: each span's text trimmed, joined with one space; span
// references outside the lines are skipped.
[[nodiscard]] std::string cell_text(Lines lines, std::span<const SpanRef> spans);

// A program listing with its line numbers, which no finder keeps as a table:
// two filled columns, the first holding line numbers in at least four fifths
// of its rows (at least three, each mostly one more than the number before)
// and the second fixed-pitch text (declared, or glyph boxes of one width) in
// at least three fifths of its cells. Numbered rows of a real table are
// rarely set in a fixed-pitch face.
[[nodiscard]] bool a_numbered_listing(std::span<const Cell> cells, Lines lines);

// The text of lines [start, end): the lines' texts joined with one space.
[[nodiscard]] std::string row_text(Lines lines, std::size_t start, std::size_t end);

// A span's right edge: x + width, or an estimate of half the font size per
// character when no width was measured.
[[nodiscard]] double span_right(const pdf_engine::text::TextSpan& span);

}  // namespace pdf_engine::tables
