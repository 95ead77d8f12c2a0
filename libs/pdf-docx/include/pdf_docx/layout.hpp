// What the DOCX export lays a page out into, and how: the page's text
// blocks grouped into lines (letter-spaced characters joined) column by
// column, ruled grids found among its ruling lines and filled with the
// blocks they hold, a page whose lines start in the same columns read as one
// table, and the other lines cut into paragraphs of styled runs. All of it
// is geometry in the page's default user space, y up; nothing here fails,
// and coordinates that are no numbers compare as equal to everything in the
// sorts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_extract/text.hpp"
#include "pdf_docx/rules.hpp"

namespace pdf_docx::layout {

struct Run {
    std::string text;
    // The PDF font's name; may be empty.
    std::string font_name;
    double font_size = 12.0;  // points
    bool bold = false;
    bool italic = false;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Table {
    // One list of cell texts per row.
    std::vector<std::vector<std::string>> rows;
    std::size_t column_count = 0;
    // The size its text is set in on the page, in points (the median of its
    // lines'); 0 for the document's default.
    double font_size = 0.0;
    // How wide each column stands on the page, in points, left to right;
    // empty when the page does not say.
    std::vector<double> column_widths{};
    friend bool operator==(const Table&, const Table&) = default;
};

struct DocxImage {
    // The media file's bytes; empty in a page element, whose bytes live in
    // the document's image list under the same name.
    std::vector<std::uint8_t> data;
    // "image/jpeg" or "image/png".
    std::string content_type;
    // The media file's name, unique in the package.
    std::string name;
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    // The size the page first draws it at, in points (its own width and
    // height, turned or not); none when the page's content does not draw it.
    std::optional<std::pair<double, double>> drawn;
    // The constant opacity the page first draws it with, 0 to 1.
    double opacity = 1.0;
    friend bool operator==(const DocxImage&, const DocxImage&) = default;
};

struct Paragraph {
    std::vector<Run> runs;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

using Image = DocxImage;

using PageElement = std::variant<Paragraph, Table, Image>;

// One of "Times New Roman", "Arial", "Courier New", "Symbol" or "Calibri"
// for a PDF font name (a subset tag before the first "+" dropped); "Symbol"
// only for a name the standard font table reads as the Symbol font.
std::string_view map_font_name(std::string_view name);

using folivane_extract::text::TextBlock;
using rules::Rule;

// The size every rule of the layout reads: the size the block is drawn at
// (the Tf operand alone is 1 for text whose size sits in the text matrix).
double block_size(const TextBlock& block);
// The font's own name (subset tag and all) when the font has one, else the
// resource key: what run fonts and the bold and italic name tests read.
std::string_view block_font_name(const TextBlock& block);

struct Line {
    // Copies of the blocks, left to right, after joining.
    std::vector<TextBlock> blocks;
    // The baseline and size of the block that opened the line.
    double y = 0.0;
    double font_size = 0.0;
};

// How a grid's lines cut it at one position. `Partial`: lines cross only
// some of its cells there (the others are merged across it). `Edge`: no
// line at all, the grid's edge where the lines of the other direction end
// (a table of filled cells on white lines draws no frame).
enum class Cut : std::uint8_t { Whole, Partial, Edge };

struct Grid {
    // The x of its vertical lines, ascending; the y of its horizontal ones,
    // top first. Each also holds the grid's edges where the lines of the
    // other direction run on past the outermost ones.
    std::vector<double> xs;
    std::vector<double> ys;
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    // Per position of `xs` and `ys`, how lines cut the grid there. Empty:
    // every position is crossed by a line.
    std::vector<Cut> x_cuts;
    std::vector<Cut> y_cuts;
};

// Lines top to bottom: a block joins the first line whose baseline is less
// than 2 away; one-character blocks close together join into one.
std::vector<Line> group_into_lines(std::span<const TextBlock> blocks);
std::string line_text(const Line& line);
// The means of the clusters (values within 2 of the running mean), ascending.
std::vector<double> cluster(std::span<const double> values);
// Connected rules with at least three row and three column positions.
std::vector<Grid> find_grids(std::span<const Rule> rules);

struct GridAssignment {
    // The blocks of each grid, in input order.
    std::vector<std::vector<TextBlock>> grid_blocks;
    // The blocks no grid holds, in input order.
    std::vector<TextBlock> free_blocks;
};
// Each block to the first grid whose box, grown by 1, holds its centre.
GridAssignment assign_blocks(std::span<const TextBlock> blocks, std::span<const Grid> grids);
// The grid as a table of its cells' texts; a grid without text still is one.
Table grid_table(const Grid& grid, std::span<const TextBlock> blocks);

// The x at which lines start columns, kept when about three lines in four
// start there (at least two).
std::vector<double> column_positions(std::span<const Line> lines);
// The page as one table when more than 59 % of its lines span columns.
std::optional<Table> try_detect_table(std::span<const Line> lines, std::span<const double> columns);

// Paragraphs of the lines, each keyed by the y of its first line.
std::vector<std::pair<double, PageElement>> group_into_paragraphs(std::span<const Line> lines);
// One page's blocks (in extraction order) and rules to its elements in
// reading order. Where the page's text stands in columns side by side (parted
// by gutters several sizes wide that no text crosses, or as the structured
// extraction's page cut finds them), each column's lines are read before the
// next column's, and no line joins text across a gutter; text side by side
// in rows (most lines of one side on the other's baselines) is no columns,
// but for an index's columns, whose entries end in their page numbers. Keys
// and what they key, which the extraction's cut parts within a column, are
// read as rows of one table.
// Among paragraphs, a stretch of lines in two columns without lines, most of
// its rows holding both cells, is read as a table.
std::vector<PageElement> analyze_page_with_rules(std::span<const TextBlock> blocks, std::span<const Rule> rules);

}  // namespace pdf_docx::layout
