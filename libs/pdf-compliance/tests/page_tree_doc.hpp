// Documents with a page tree of our choosing, for the rules that tell a
// page's own resources from inherited ones: objects numbered from 1 as the
// test gives them, then a content stream and a dictionary per page, the root
// page-tree node with the test's extra entries, and the catalog.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdfa_test {

struct TreePage {
    // Entries of the page dictionary besides /Type, /Parent and /Contents.
    std::string entries;
    // None: the page has no /Contents.
    std::optional<std::string> content;
};

inline std::optional<pdf_syntax::pdf::Pdf> tree_doc(const std::vector<std::string>& objects,
                                                    const std::string& pages_entries,
                                                    const std::vector<TreePage>& pages) {
    using folivane_test::PdfBuilder;
    PdfBuilder b;
    for (const std::string& body : objects) b.add(body);
    const std::uint32_t root = b.reserve();
    std::string kids;
    for (const TreePage& page : pages) {
        const std::string contents =
            page.content ? "/Contents " + PdfBuilder::ref(b.add_stream("", *page.content)) : std::string();
        kids += PdfBuilder::ref(b.add(
                    fmt::format("<< /Type /Page /Parent {} {} {} >>", PdfBuilder::ref(root), contents, page.entries))) +
                " ";
    }
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, pages.size(), pages_entries));
    const std::uint32_t catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    if (!pdf) return std::nullopt;
    return std::move(*pdf);
}

}  // namespace pdfa_test
