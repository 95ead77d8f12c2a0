/*
 * Moves a currency sign stranded at the end of a table cell to the front of the figure in the cell
 * on its right, so that "Total $" and "1,200" become "Total" and "$1,200". move_trailing_signs
 * indexes the unspanned cells of one table at a time by position, and move_sign then judges each
 * pair of neighbours by text alone and edits both in place.
 */
#include "pdf_engine/tables/trailing_sign.hpp"

#include <cstdint>
#include <map>
#include <utility>

#include "pdf_engine/tables/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::trailing_sign {

using namespace table_cells;
namespace chars = text::chars;

namespace {

bool is_currency(char32_t c) { return c == U'$' || c == U'\u00A3' || c == U'\u00A5' || c == U'\u20AC'; }

bool opens_figure(std::string_view q) {
    const char32_t c = chars::decode_at(q, 0).c;
    return c == U'(' || c == U'-' || (c >= U'0' && c <= U'9') || c == U'\u2013' || c == U'\u2014';
}

// Moves the sign ending `a` to the front of `b` when both read as a label
// with its sign and a figure.
void move_sign(std::string& a, std::string& b) {
    const std::string_view t = chars::trim_end(a);
    if (t.empty()) return;
    const auto last = chars::last_of(t);
    // A cell holding nothing but the sign is left alone, and so is "US$", where no space precedes
    // the sign.
    if (!is_currency(last.c) || last.pos == 0) return;
    const std::string_view before = t.substr(0, last.pos);
    if (!chars::is_whitespace(chars::last_of(before).c)) return;
    const std::string_view p = chars::trim_end(before);
    const std::string_view q = chars::trim_start(b);
    if (p.empty() || q.empty() || !opens_figure(q)) return;
    // The new texts are built before either string is assigned, because t, p and q are views into
    // a and b.
    std::string sign(t.substr(last.pos));
    std::string new_b = sign + std::string(q);
    a = std::string(p);
    b = std::move(new_b);
}

}  // namespace

void move_trailing_signs(std::span<Block> blocks) {
    for (const auto& [first, end] : header_rows::tables_in(blocks)) {
        // Wide keys: a cell at column 65535 has no right neighbour.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> singles;
        for (std::size_t i = first; i < end; ++i) {
            const auto* c = cell_of(blocks[i]);
            if (c && span_of(c->row_span) == 1 && span_of(c->col_span) == 1) singles[{c->row, c->col}] = i;
        }
        for (const auto& [pos, a] : singles) {
            const auto right = singles.find({pos.first, pos.second + 1});
            if (right == singles.end()) continue;
            move_sign(blocks[a].text, blocks[right->second].text);
        }
    }
}

}  // namespace pdf_engine::trailing_sign
