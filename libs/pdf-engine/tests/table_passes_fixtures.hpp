// Cells and paragraphs placed by hand for the document-wide table passes:
// one span per text, 5 units per character at type size 10.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace folivane_test::table_passes {

using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;
using pdf_engine::text::TextSpan;

inline TextSpan text_span(std::string text, double x, double y, double size = 10.0) {
    TextSpan s;
    s.width = 5.0 * static_cast<double>(text.size());
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.height = size;
    s.font_size = size;
    return s;
}

// A cell in a grid of 100-unit columns from x = 50 and 20-unit rows down
// from y = 700, its text in one span.
inline Block grid_cell(std::uint16_t row, std::uint16_t col, std::string text, std::size_t page = 0) {
    Block b;
    b.kind = TableCell{row == 0, row, col, 1, 1};
    const double x = 50.0 + 100.0 * col;
    const double y = 700.0 - 20.0 * row;
    if (!text.empty()) b.spans.push_back(text_span(text, x, y));
    b.bbox = {x, y - 2.0, x + 90.0, y + 10.0};
    b.text = std::move(text);
    b.page = page;
    return b;
}

inline Block paragraph(std::string text, double x = 50.0, double y = 500.0, std::size_t page = 0) {
    Block b;
    b.spans.push_back(text_span(text, x, y));
    b.bbox = {x, y - 2.0, x + 5.0 * static_cast<double>(text.size()), y + 10.0};
    b.text = std::move(text);
    b.page = page;
    return b;
}

inline bool is_cell(const Block& b) { return std::holds_alternative<TableCell>(b.kind); }
inline const TableCell& cell_at(const Block& b) { return std::get<TableCell>(b.kind); }

using Grid = std::vector<std::tuple<int, int, std::string>>;
// (row, col, text) of every cell, in list order.
inline Grid grid_of(const std::vector<Block>& blocks) {
    Grid out;
    for (const auto& b : blocks)
        if (const auto* c = std::get_if<TableCell>(&b.kind)) out.emplace_back(c->row, c->col, b.text);
    return out;
}

// Texts of the blocks that are not cells, in list order.
inline std::vector<std::string> paragraphs_of(const std::vector<Block>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks)
        if (!is_cell(b)) out.push_back(b.text);
    return out;
}

}  // namespace folivane_test::table_passes
