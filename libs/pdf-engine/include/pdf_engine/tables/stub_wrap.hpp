// Joins a row label that wrapped onto a second line, leaving a row that
// holds only the label's first words, into the label of the row below.
#pragma once

#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::stub_wrap {

// First joins the lines of cells that wrapped below their row (see
// join_wrapped_lines).
void join_wrapped_stubs(std::vector<blocks::Block>& blocks);

// A cell whose text wraps keeps its row's other cells on its first line, so
// its further lines arrive as a row of their own holding text only in
// wrapping columns. Such a row is read as more lines of the row above when
// every filled cell of it holds a letter and stands right under a filled
// cell of the row above (same column and span, sharing its left edge, right
// edge or centre within 1.5 points), some filled column of the row above
// stops at its first line, and its lines stand closer to the lines above
// than 0.95 of the table's usual distance from one row's top to the next
// (the median over its rows, at least three of them). Each cell's text then
// joins the cell above it and the rows close up.
void join_wrapped_lines(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::stub_wrap
