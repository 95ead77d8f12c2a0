// The block record and its kinds: what every stage that makes or reads
// blocks hands on. They stand apart from the block assembly so that the text
// stage, which makes the raw and paragraph blocks of a page, names them
// without reaching into the block stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {

using pdf_engine::text::Box;
using pdf_engine::text::TextSpan;

// What a block is, with the kind's payload. The variant index is the kind's
// tag byte (Paragraph 0 … Other 7).
struct Paragraph {
    bool operator==(const Paragraph&) const = default;
};
struct Heading {
    std::uint8_t level = 1;
    bool operator==(const Heading&) const = default;
};
struct ListItem {
    std::uint8_t level = 0;  // nesting depth 0 to 4
    std::optional<std::uint32_t> number;
    bool operator==(const ListItem&) const = default;
};
struct TableCell {
    bool header = false;
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t row_span = 1;
    std::uint16_t col_span = 1;
    bool operator==(const TableCell&) const = default;
};
struct Header {  // page header
    bool operator==(const Header&) const = default;
};
struct Footer {  // page footer
    bool operator==(const Footer&) const = default;
};
struct Caption {
    bool operator==(const Caption&) const = default;
};
// Also figures: empty text, no spans, the figure's box.
struct Other {
    bool operator==(const Other&) const = default;
};
using BlockKind = std::variant<Paragraph, Heading, ListItem, TableCell, Header, Footer, Caption, Other>;

// The five measures of the table a cell came from, carried unchanged.
using TableMeasures = std::array<double, 5>;

// Where a block came from, carried unchanged by block assembly.
struct Provenance {
    std::uint8_t variant = 0;
    std::array<std::uint64_t, 2> words{};
    bool operator==(const Provenance&) const = default;
};

// Why the learned table rebuild forced a cell's table.
enum class LearnedForced : std::uint8_t { lattice = 0, judged_not_one_table = 1 };
// What the learned table rebuild writes on the cells it makes.
struct LearnedTable {
    std::optional<double> score;
    std::optional<LearnedForced> forced;
    bool operator==(const LearnedTable&) const = default;
};

struct Block {
    BlockKind kind = Paragraph{};
    std::string text;
    std::vector<TextSpan> spans;
    std::size_t page = 0;
    // x0 left, y0 bottom, x1 right, y1 top.
    Box bbox{};
    std::size_t reading_index = 0;
    bool continues_previous = false;
    std::uint8_t table_origin = 0;
    std::optional<TableMeasures> table_measures;
    std::optional<double> score;
    std::optional<Provenance> provenance;
    std::optional<LearnedTable> learned_table;
};

// The union of the spans' boxes ((0, 0, 0, 0) when it is not finite, e.g.
// without spans).
void recompute_bbox(Block& block);

}  // namespace pdf_engine::blocks
