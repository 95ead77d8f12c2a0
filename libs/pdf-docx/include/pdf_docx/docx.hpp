// The DOCX export: the first 1,000 pages of a document as a flowing Word
// document, each page's text as paragraphs and tables (ruled grids and
// column tables), its images as inline pictures after its text, a page
// break between pages. Positions on the page are not kept.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_docx/error.hpp"

namespace pdf_docx {

using error::DocxError;

// Pages after this one are left out.
inline constexpr std::uint32_t MAX_PAGES = 1000;

// The package and what went into it.
struct DocxExport {
    std::vector<std::uint8_t> bytes;
    std::uint32_t pages = 0;
    std::size_t paragraphs = 0;
    std::size_t tables = 0;
    std::size_t images = 0;
    // Images that could not be embedded (each logged under "pdf_docx").
    std::size_t skipped_images = 0;
};

std::expected<std::vector<std::uint8_t>, DocxError> pdf_to_docx(const folivane_objkit::document::Document& document);
std::expected<DocxExport, DocxError> export_docx(const folivane_objkit::document::Document& document);

}  // namespace pdf_docx
