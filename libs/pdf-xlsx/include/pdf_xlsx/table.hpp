// Tables in the text of one page: blocks grouped into lines by their
// baseline, column positions from the blocks' left edges (or, for figures
// set flush right, their right edges), and runs of lines that start in at
// least two columns. Cells that read as numbers become numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_extract/text.hpp"

namespace pdf_xlsx::table {

using folivane_extract::text::TextBlock;

struct Line {
    // Copies of the blocks, left to right.
    std::vector<TextBlock> blocks;
    // The baseline of the block that opened the line; it never changes.
    double y = 0.0;
};

struct CellValue {
    enum class Kind : std::uint8_t { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0.0;
    std::string text;

    static CellValue empty() { return {}; }
    static CellValue of_number(double v) { return {Kind::Number, v, {}}; }
    static CellValue of_text(std::string t) { return {Kind::Text, 0.0, std::move(t)}; }

    // The value of one cell's text. Numbers: amounts with "$", "£", "¥" or
    // "€", thousands commas (every comma followed by exactly three digits,
    // before any "."), "50%" (0.5), "(42)" (-42). Stays text: a decimal
    // comma ("1.234,56", "12,50"), a leading zero ("007"), "inf", "nan",
    // anything that is not finite. Blank text is empty.
    static CellValue from_text(std::string_view text);

    friend bool operator==(const CellValue&, const CellValue&) = default;
};

// A column of the page: the left edge of the block that opened it, and the
// right edge figures align with (that block's, when it is a cell among
// others of its line; NaN otherwise). Neither moves once found.
struct ColumnPosition {
    double x = 0.0;
    double right = 0.0;
    // Opened by a block of white space alone.
    bool blank = false;
    // Some figure joined it (or opened it) as the page's columns were found.
    bool figures = false;
};

struct DetectedTable {
    // `column_count` cells a row.
    std::vector<std::vector<CellValue>> rows;
    // The column positions of the whole page.
    std::size_t column_count = 0;
    std::uint32_t page = 0;
};

// The tables of one page's blocks, top to bottom.
std::vector<DetectedTable> detect_tables(std::span<const TextBlock> blocks, std::uint32_t page);

// One row: a cell per column position (ascending), each block in the column
// whose position lies within 5 of its left edge, else in the one whose right
// edge lies within 5 of its own (column 0 when none does).
std::vector<CellValue> map_line_to_cells(const Line& line, std::span<const ColumnPosition> columns);

}  // namespace pdf_xlsx::table
