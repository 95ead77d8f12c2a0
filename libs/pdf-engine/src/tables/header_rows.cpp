#include "pdf_engine/tables/header_rows.hpp"

#include <variant>

namespace pdf_engine::header_rows {

std::vector<std::pair<std::size_t, std::size_t>> tables_in(std::span<const pdf_engine::blocks::Block> blocks) {
    using pdf_engine::blocks::TableCell;
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The first cell of the table being walked, when one is open.
    bool open = false;
    std::size_t first = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* cell = std::get_if<TableCell>(&blocks[i].kind);
        if (cell == nullptr) {
            if (open) out.emplace_back(first, i);
            open = false;
            continue;
        }
        if (open) {
            const auto* prev = std::get_if<TableCell>(&blocks[i - 1].kind);
            // A table's cells come in row-major order; a step back starts the
            // next table, and so does a page break.
            if (prev != nullptr && blocks[i - 1].page == blocks[i].page &&
                std::pair{cell->row, cell->col} > std::pair{prev->row, prev->col})
                continue;
        }
        if (open) out.emplace_back(first, i);
        open = true;
        first = i;
    }
    if (open) out.emplace_back(first, blocks.size());
    return out;
}

void edit_tables(std::vector<pdf_engine::blocks::Block>& blocks,
                 const std::function<bool(std::size_t, std::size_t, std::vector<bool>&)>& pass) {
    const auto tables = tables_in(blocks);
    std::vector<bool> remove(blocks.size(), false);
    bool any = false;
    for (const auto& [first, end] : tables) any |= pass(first, end, remove);
    if (!any) return;
    std::vector<pdf_engine::blocks::Block> kept;
    kept.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (!remove[i]) kept.push_back(std::move(blocks[i]));
    blocks = std::move(kept);
}

}  // namespace pdf_engine::header_rows
