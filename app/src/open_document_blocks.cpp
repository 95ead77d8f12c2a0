/*
 * Segments one page into text blocks through the engine and converts them to the records callers
 * receive; a failure becomes an error string with the page number and the engine's message.
 */
#include <fmt/format.h>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/structured_export.hpp"
#include "pdf_engine/blocks.hpp"

namespace folivane_lib::pdf_session {

std::expected<std::vector<commands::TextBlockDto>, std::string> OpenDocument::page_text_blocks(
    std::uint32_t page) const {
    auto blocks = engine_->extract_page_blocks(page, 0);
    if (!blocks) return std::unexpected(fmt::format("Failed to segment page {}: {}", page, blocks.error().message()));
    return structured_export::text_block_dtos(*blocks);
}

}  // namespace folivane_lib::pdf_session
