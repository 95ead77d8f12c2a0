#include <fmt/format.h>

#include "folivane_lib/commands/answer_records.hpp"
#include "folivane_lib/open_document.hpp"
#include "pdf_engine/blocks.hpp"

namespace folivane_lib::pdf_session {

std::expected<std::vector<commands::TextBlockDto>, std::string> OpenDocument::page_text_blocks(
    std::uint32_t page) const {
    auto blocks = engine_->extract_paragraph_blocks(page);
    if (!blocks) return std::unexpected(fmt::format("Failed to segment page {}: {}", page, blocks.error().message()));
    std::vector<commands::TextBlockDto> out;
    out.reserve(blocks->size());
    for (const auto& block : *blocks) {
        commands::TextBlockDto dto;
        if (std::holds_alternative<pdf_engine::blocks::Paragraph>(block.kind))
            dto.kind = "paragraph";
        else if (std::holds_alternative<pdf_engine::blocks::Heading>(block.kind))
            dto.kind = "heading";
        else
            dto.kind = "other";
        for (int k = 0; k < 4; ++k) dto.bbox[k] = static_cast<float>(block.bbox[k]);
        out.push_back(std::move(dto));
    }
    return out;
}

}  // namespace folivane_lib::pdf_session
