/*
 * Turns a PDF document model into a DOCX, PPTX or XLSX file on disk. Each public entry point pairs
 * a converter with its message texts and hands both to one shared routine, which converts, then
 * writes. Errors of either step come back as display text, so callers need not know the
 * converters' own error types.
 */
#include "folivane_lib/office_export.hpp"

#include <fmt/format.h>

#include <utility>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/save_error.hpp"
#include "pdf_docx/docx.hpp"
#include "pdf_pptx/pptx.hpp"
#include "pdf_xlsx/xlsx.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;

// The first text is a fmt pattern filled at run time: it needs its one {} for the converter's
// error, and any other literal brace must be doubled.
const OfficeFormat DOCX_FORMAT{"Failed to convert to DOCX: {}", "DOCX",
                               "The document may not contain extractable content."};
const OfficeFormat PPTX_FORMAT{"Failed to convert to PPTX: {}", "PPTX",
                               "The document may not contain extractable content."};
const OfficeFormat XLSX_FORMAT{"Failed to convert to XLSX: {}", "XLSX",
                               "The document may not contain structured tables."};

namespace {

// A converter's bytes or its error's display text.
template <auto Convert>
std::expected<std::vector<std::uint8_t>, std::string> displayed(const Document& document) {
    auto bytes = Convert(document);
    if (!bytes) return std::unexpected(bytes.error().display());
    return std::move(*bytes);
}

}  // namespace

// Nothing is written to the path when the converter fails. With DOCX_FORMAT and a converter error
// "no pages", the caller gets "Failed to convert to DOCX: no pages".
std::expected<void, std::string> convert_doc_with(const Document& document, const std::filesystem::path& path,
                                                  const OfficeFormat& format, const OfficeConverter& converter) {
    auto bytes = converter(document);
    if (!bytes) return std::unexpected(fmt::format(fmt::runtime(format.failure), bytes.error()));
    // The package can be large: it goes as soon as it is written.
    const std::vector<std::uint8_t> package = std::exchange(*bytes, {});
    auto written = write_export_bytes(package, path, format.kind, format.hint);
    // A write error keeps its own message; the format's failure pattern covers conversion only.
    if (!written) return std::unexpected(written.error().message());
    return {};
}

std::expected<void, std::string> convert_doc_to_docx(Document document, const std::filesystem::path& path) {
    return convert_doc_with(document, path, DOCX_FORMAT, displayed<pdf_docx::pdf_to_docx>);
}

std::expected<void, std::string> convert_doc_to_pptx(Document document, const std::filesystem::path& path) {
    return convert_doc_with(document, path, PPTX_FORMAT, displayed<pdf_pptx::pdf_to_pptx>);
}

std::expected<void, std::string> convert_doc_to_xlsx(Document document, const std::filesystem::path& path) {
    return convert_doc_with(document, path, XLSX_FORMAT, displayed<pdf_xlsx::pdf_to_xlsx>);
}

}  // namespace folivane_lib::pdf_session
