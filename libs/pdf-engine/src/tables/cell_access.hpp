// Small helpers the table clean-up passes share: cell access, spans read
// with 0 as 1, trimmed texts and box unions that skip NaN coordinates.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <variant>

#include "pdf_engine/blocks.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::table_cells {

using blocks::Block;
using blocks::TableCell;

inline TableCell* cell_of(Block& b) { return std::get_if<TableCell>(&b.kind); }
inline const TableCell* cell_of(const Block& b) { return std::get_if<TableCell>(&b.kind); }
inline bool is_cell(const Block& b) { return cell_of(b) != nullptr; }

// A span of 0 never comes from our finders; it reads as 1 so that no line
// lookup runs past a table's end.
inline std::uint32_t span_of(std::uint16_t span) { return span == 0 ? 1u : span; }

inline std::string_view trimmed(std::string_view s) { return text::chars::trim(s); }
inline bool is_filled(const Block& b) { return !trimmed(b.text).empty(); }

inline bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = text::chars::decode_at(text, i);
        if (text::chars::is_alphabetic(d.c)) return true;
        i += d.len;
    }
    return false;
}

// Grows `into` by `other`; a NaN coordinate of `other` is ignored.
inline void union_into(text::Box& into, const text::Box& other) {
    for (int i = 0; i < 2; ++i)
        if (!std::isnan(other[i]) && !(into[i] <= other[i])) into[i] = other[i];
    for (int i = 2; i < 4; ++i)
        if (!std::isnan(other[i]) && !(into[i] >= other[i])) into[i] = other[i];
}

// A cell that leaves its table: a paragraph without the table's measures
// (or any other value that only a cell carries).
inline void to_paragraph(Block& b) {
    b.kind = blocks::Paragraph{};
    b.table_measures.reset();
    b.score.reset();
}

// The largest row number a table may hold.
inline constexpr std::uint32_t MAX_ROW = 0xFFFF;

}  // namespace pdf_engine::table_cells
