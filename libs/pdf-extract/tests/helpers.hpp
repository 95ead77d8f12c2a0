// Fixtures shared by the extraction tests.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace extract_test {

using folivane_objkit::document::Document;
using folivane_test::PdfBuilder;

inline Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : Document();
}

// One page with the given content and resources entries.
// `extra` objects go in under their own numbers (use 50 and up); `catalog`
// adds entries to the catalog.
inline std::string one_page(std::string_view content, std::string_view resources = "",
                            const std::vector<std::pair<std::uint32_t, std::string>>& extra = {},
                            std::string_view catalog = "") {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto c = b.add_stream("", content);
    const auto p =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << {} >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(c), resources));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(p)));
    const auto root = b.add(fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), catalog));
    for (const auto& [number, body] : extra) b.set(number, body);
    b.trailer("/Root " + PdfBuilder::ref(root));
    return b.build();
}

}  // namespace extract_test
