// Small AcroForm documents made in code, opened on both object models.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_forms::testing {

// One page; the catalog's /AcroForm is `acroform` as written (a dictionary,
// or "N 0 R" of an object the caller added); the page's /Annots is `annots`.
inline std::string form_document(folivane_test::PdfBuilder& b, const std::string& acroform,
                                 const std::string& annots = "") {
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792]" +
                            (annots.empty() ? "" : " /Annots [" + annots + "]") + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + acroform + " >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

inline pdf_syntax::pdf::Pdf open_read(const std::string& bytes) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    EXPECT_TRUE(pdf.has_value());
    return std::move(*pdf);
}

inline folivane_objkit::document::Document open_write(const std::string& bytes) {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value());
    return std::move(*doc);
}

}  // namespace folivane_forms::testing
