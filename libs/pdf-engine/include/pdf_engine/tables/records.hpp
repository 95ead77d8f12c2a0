// The table finder's records: rows, segments, cells and tables, and the
// views of a page's lines and rules that the finders take. The block stage
// keeps tables in its groups and reads their cells, so these stand apart
// from the finders themselves.
//
// Geometry is page space with y growing upward. Cells name spans by (line
// index, span index): nothing here points into the caller's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::tables {

// The lines of one group, in the paragraph builder's order. The finders only
// read them; the caller keeps them alive for the call.
using Lines = std::span<const pdf_engine::text::TextBlock* const>;
using Rules = std::span<const pdf_engine::text::HorizontalRule>;
// The page's drawn straight segments; the vertical ones are read as cell
// borders. Empty when the caller has none.
using Borders = std::span<const pdf_engine::text::Ruling>;
// Per row of a run: the x positions of the vertical borders that cross it,
// ascending; empty when the row is not closed in by borders on both sides.
using Walls = std::span<const std::vector<double>>;

// (line index, span index).
using SpanRef = std::pair<std::size_t, std::size_t>;

// One band of consecutive lines, built by the paragraph builder. A row with
// no lines has x0 = +inf, x1 = -inf, top = -inf, bottom = +inf, bold false.
struct Row {
    // Lines [start, end).
    std::size_t start = 0;
    std::size_t end = 0;
    // Smallest left edge and greatest right edge of the lines.
    double x0 = 0.0;
    double x1 = 0.0;
    // Greatest top edge and smallest bottom edge of the lines.
    double top = 0.0;
    double bottom = 0.0;
    // Upper median of the lines' positive type sizes; 0 when none.
    double size = 0.0;
    // More than half of the lines are bold.
    bool bold = false;

    bool operator==(const Row&) const = default;
};

// A horizontal piece of a row, set apart from its neighbours by a wide gap.
struct Segment {
    // Left to right.
    std::vector<SpanRef> spans;
    // Left edge of the first span; greatest right edge of the spans.
    double x0 = 0.0;
    double x1 = 0.0;

    bool operator==(const Segment&) const = default;
};

// The largest row or column index a cell can hold: a grid with more rows or
// columns is not a table.
inline constexpr std::size_t MAX_CELL_INDEX = std::numeric_limits<std::uint16_t>::max();

struct Cell {
    std::vector<SpanRef> spans;
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t row_span = 1;
    std::uint16_t col_span = 1;
    bool header = false;

    bool operator==(const Cell&) const = default;
};

struct Table {
    // Sorted by (row, col).
    std::vector<Cell> cells;
    // Rows [first_row, end_row) of the row list given to the finder.
    std::size_t first_row = 0;
    std::size_t end_row = 0;
    // Rows of the range with fewer than two segments.
    std::size_t lone_rows = 0;
    // Sum of col_span over columns × rows, measured before the row merge.
    double fill = 0.0;
    // Leading rows of the run that `find` left out (0 to 2).
    std::size_t skipped_rows = 0;
    // Rows whose cells span every column, after the row merge.
    std::size_t full_rows = 0;
    std::size_t columns = 0;
    // 0 from `grid`, 1 `find`, 2 `find_whole`.
    std::uint8_t source = 0;

    bool operator==(const Table&) const = default;
};

// Ascending x positions that part segments and bound columns (`aligned_cuts`).
using Cuts = std::span<const double>;

// A table drawn as a ruled grid: the cells are the boxes its rules close
// in, a box whose separating rule is not drawn belonging to its
// neighbour's cell (a cell over several rows or columns), whatever rows
// and gaps the text alone would show.
struct DrawnTable {
    Table table;
    // The lines it holds, ascending.
    std::vector<std::size_t> lines;
};

// A rule interval (x0, x1).
using Interval = std::pair<double, double>;

// A column (x0, x1).
using Column = std::pair<double, double>;

// The columns of a run closed in by borders, as `bordered_columns` finds them.
struct BorderedGrid {
    std::vector<Column> columns;
    // Per row, per segment: (first column, count, the index of the first
    // segment of its box).
    std::vector<std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>> claims;
};

}  // namespace pdf_engine::tables
