// Ruled grids: the lattices that a page's drawn straight segments form.
//
// Geometry is page space with y growing upward. A lattice's column lines
// run left to right and its row lines top to bottom; its cells say which of
// the grid's boxes the drawing closes in together (a box whose separating
// rule is not drawn belongs to its neighbour's cell).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::tables::drawn_lattice {

// A cell of a lattice: rows [r0, r1) counted from the top line, columns
// [c0, c1) from the left line.
struct LatticeCell {
    std::size_t r0 = 0;
    std::size_t r1 = 0;
    std::size_t c0 = 0;
    std::size_t c1 = 0;

    bool operator==(const LatticeCell&) const = default;
};

struct Lattice {
    // Vertical line positions, left to right (at least two).
    std::vector<double> columns;
    // Horizontal line positions, top to bottom (at least two).
    std::vector<double> rows;
    // The segments of the drawing, horizontal ones with y0 == y1 and
    // vertical ones with x0 == x1.
    std::vector<pdf_engine::text::Ruling> horizontal;
    std::vector<pdf_engine::text::Ruling> vertical;

    // The grid's boxes grouped into cells: two neighbouring boxes share a
    // cell when no segment draws most of the line between them. Ordered by
    // (r0, c0). A group of boxes that is not a rectangle gives its bounding
    // rectangle, so cells may overlap; `clean_cells` tells.
    [[nodiscard]] std::vector<LatticeCell> cells() const;

    // The share of the grid's width, from the first column line to the
    // last, that segments draw along row line k (0 for no such line).
    [[nodiscard]] double row_line_share(std::size_t k) const;
};

// The ruled grids that the rulings form: connected drawings of horizontal
// and vertical segments with at least two column and two row lines. Empty
// when there are none.
[[nodiscard]] std::vector<Lattice> lattices(std::span<const pdf_engine::text::Ruling> rulings);

// The cells cover each box of the grid exactly once.
[[nodiscard]] bool clean_cells(const Lattice& lattice, std::span<const LatticeCell> cells);

}  // namespace pdf_engine::tables::drawn_lattice
