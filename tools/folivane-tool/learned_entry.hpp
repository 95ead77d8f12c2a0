// The blocks as the learned entry receives them, page by page, through its
// page seam: what learned-features dumps and learned-labels labels.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace folivane_tool {

// Every page `keep` accepts (page index from 0), or the extraction's error.
inline std::expected<std::map<std::size_t, std::vector<pdf_engine::blocks::Block>>, std::string> learned_entry_blocks(
    const pdf_engine::document::PdfDocument& doc, const std::function<bool(std::size_t)>& keep) {
    std::map<std::size_t, std::vector<pdf_engine::blocks::Block>> pages;
    pdf_engine::learned::testing::set_page_hook(
        [&](std::size_t page,
            std::vector<pdf_engine::blocks::Block>& blocks) -> std::optional<std::vector<std::size_t>> {
            if (keep(page)) pages[page] = blocks;
            return std::nullopt;
        });
    pdf_engine::blocks::ExtractOptions options;
    options.stages = pdf_engine::learned::StageSwitches{};
    auto blocks = doc.extract_blocks(options);
    pdf_engine::learned::testing::set_page_hook({});
    if (!blocks) return std::unexpected(blocks.error().message());
    return pages;
}

}  // namespace folivane_tool
