#include "folivane_lib/save_check.hpp"

#include <fmt/format.h>

#include "folivane_support/counted.hpp"

namespace folivane_lib::save_check {

DocumentShape shape_of(const pdf_engine::document::PdfDocument& document) {
    return DocumentShape{document.pdf().xref().root_ref().has_value(), document.page_count()};
}

std::expected<void, std::string> check_written(std::span<const std::uint8_t> bytes, const DocumentShape& expected,
                                               std::string_view password) {
    // Borrowed, not copied: the view read back lives only in this call, and
    // a copy of a whole written file would be the largest block the save
    // holds.
    auto reread = pdf_engine::document::PdfDocument::open_with_password(pdf_syntax::SharedBytes({}, bytes), password);
    if (!reread)
        return std::unexpected(
            fmt::format("the saved file could not be read back ({}); the original file was left as it was",
                        reread.error().message()));
    // The file is written with a fresh cross-reference table: one that has to
    // be rebuilt by a scan means its trailer or table is wrong (a /Root that
    // names no catalog, say), whatever a scan then finds.
    if (reread->pdf().xref_rebuilt())
        return std::unexpected(std::string(
            "the saved file's trailer does not lead to a document catalog; the original file was left as it was"));
    const DocumentShape written = shape_of(*reread);
    if (!written.catalog)
        return std::unexpected(
            std::string("the saved file would have no document catalog; the original file was left as it was"));
    if (written.pages < expected.pages)
        return std::unexpected(
            fmt::format("the saved file would hold {} of the document's {}; the original file was left as it was",
                        written.pages, folivane_support::text::counted(expected.pages, "page", "pages")));
    return {};
}

}  // namespace folivane_lib::save_check
