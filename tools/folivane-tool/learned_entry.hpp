// The blocks as the learned entry receives them, page by page, through its
// page seam: what learned-features dumps and learned-labels labels.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// One page as the learned entry receives it: its blocks, its figure regions
// and its size.
struct EntryPage {
    std::vector<pdf_engine::blocks::Block> blocks;
    std::vector<pdf_engine::text::Box> figures;
    std::pair<double, double> size{0.0, 0.0};
};

// Every page the entry hands to its pipeline; with `images_only` the figure
// regions are the image boxes alone (for measuring what the drawn regions
// add).
inline std::expected<std::map<std::size_t, EntryPage>, std::string> learned_entry_pages(
    const pdf_engine::document::PdfDocument& doc, bool images_only = false) {
    std::map<std::size_t, EntryPage> pages;
    pdf_engine::learned::testing::set_figures_from_images_only(images_only);
    pdf_engine::learned::testing::set_page_inputs_hook(
        [&](std::size_t page, std::span<const pdf_engine::text::Box> figures, std::pair<double, double> size) {
            auto& p = pages[page];
            p.figures.assign(figures.begin(), figures.end());
            p.size = size;
        });
    auto blocks = learned_entry_blocks(doc, [](std::size_t) { return true; });
    pdf_engine::learned::testing::set_page_inputs_hook({});
    pdf_engine::learned::testing::set_figures_from_images_only(false);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    for (auto& [page, list] : *blocks) pages[page].blocks = std::move(list);
    return pages;
}

}  // namespace folivane_tool
