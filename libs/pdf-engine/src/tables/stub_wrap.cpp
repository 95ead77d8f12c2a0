#include "pdf_engine/stub_wrap.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "pdf_engine/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::stub_wrap {

using namespace table_cells;
namespace chars = text::chars;

namespace {

bool join_table(std::vector<Block>& blocks, std::size_t first, std::size_t end, std::vector<bool>& remove) {
    std::uint32_t rows = 0;
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        rows = std::max(rows, std::uint32_t{c->row} + span_of(c->row_span));
    }
    if (rows < 2) return false;
    std::vector<std::optional<std::size_t>> stub(rows);
    std::vector<bool> spanned(rows, false), body(rows, false), merged(rows, false);
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        if (c->row_span > 1 || c->col_span > 1) spanned[c->row] = true;
        if (c->col != 0 && is_filled(blocks[i])) body[c->row] = true;
        if (c->col == 0 && !stub[c->row]) stub[c->row] = i;
    }
    bool any = false;
    for (std::uint32_t r = 1; r < rows; ++r) {
        const std::uint32_t u = r - 1;
        if (spanned[u] || spanned[r] || body[u] || !body[r] || !stub[u] || !stub[r]) continue;
        Block& upper = blocks[*stub[u]];
        Block& lower = blocks[*stub[r]];
        const auto upper_text = trimmed(upper.text);
        const auto lower_text = chars::trim_start(lower.text);
        if (upper_text.empty() || lower_text.empty() || !chars::is_lowercase(chars::decode_at(lower_text, 0).c))
            continue;
        lower.text = std::string(upper_text) + " " + std::string(lower_text);
        union_into(lower.bbox, upper.bbox);
        std::vector<text::TextSpan> spans = upper.spans;
        spans.insert(spans.end(), std::make_move_iterator(lower.spans.begin()),
                     std::make_move_iterator(lower.spans.end()));
        lower.spans = std::move(spans);
        remove[*stub[u]] = true;
        merged[u] = true;
        any = true;
    }
    if (!any) return false;
    std::vector<std::uint16_t> number(rows, 0);
    std::uint32_t next = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        if (!merged[r]) number[r] = static_cast<std::uint16_t>(next++);
    for (std::size_t i = first; i < end; ++i) {
        auto* c = cell_of(blocks[i]);
        if (merged[c->row])
            remove[i] = true;
        else if (!remove[i])
            c->row = number[c->row];
    }
    return true;
}

}  // namespace

void join_wrapped_stubs(std::vector<Block>& blocks) {
    header_rows::edit_tables(blocks, [&](std::size_t first, std::size_t end, std::vector<bool>& remove) {
        return join_table(blocks, first, end, remove);
    });
}

}  // namespace pdf_engine::stub_wrap
