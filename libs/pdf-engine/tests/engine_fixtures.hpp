// Documents the engine tests open: pages with chosen boxes, rotation and
// content, and a copy protected by a user password.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_engine/document.hpp"

namespace engine_test {

using folivane_test::PdfBuilder;

struct PageSpec {
    std::string media_box = "[0 0 612 792]";
    // Further entries of the page dictionary ("/CropBox [...]", "/Rotate 90").
    std::string extra{};
    std::string content{};
    // Entries of the page's Resources dictionary.
    std::string resources{};
};

// One document holding the given pages; `b` may already hold objects the
// pages refer to. `catalog_extra` goes into the catalog.
inline std::string build_pages(PdfBuilder& b, const std::vector<PageSpec>& specs, const std::string& catalog_extra = "",
                               const std::string& trailer_extra = "") {
    const auto pages = b.reserve();
    std::string kids;
    for (const auto& spec : specs) {
        const auto content = b.add_stream("", spec.content);
        const auto page =
            b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox " + spec.media_box + " /Contents " +
                  PdfBuilder::ref(content) + " /Resources << " + spec.resources + " >> " + spec.extra + " >>");
        kids += PdfBuilder::ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(specs.size()) + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + catalog_extra + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog) + " " + trailer_extra);
    return b.build();
}

inline std::string page_doc(const PageSpec& spec) {
    PdfBuilder b;
    return build_pages(b, {spec});
}

inline pdf_syntax::SharedBytes shared(const std::string& file) { return pdf_syntax::SharedBytes::copy_of(file); }

inline pdf_engine::document::PdfDocument open_doc(const std::string& file) {
    auto doc = pdf_engine::document::PdfDocument::open(shared(file));
    if (!doc) {
        ADD_FAILURE() << "the fixture does not open: " << doc.error().message();
        std::abort();
    }
    return std::move(*doc);
}

// The file protected with AES-256: user password "user", owner "owner".
inline std::string encrypt(const std::string& file, std::string_view user = "user", std::string_view owner = "owner") {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    if (!doc) {
        ADD_FAILURE() << "the writable model does not load the fixture";
        return {};
    }
    auto state = folivane_objkit::encryption::aes256_encryption_state(owner, user, -4);
    if (!state || !doc->encrypt(*state)) {
        ADD_FAILURE() << "the fixture does not encrypt";
        return {};
    }
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc->save_internal(sink)) {
        ADD_FAILURE() << "the encrypted fixture does not save";
        return {};
    }
    return std::string(out.begin(), out.end());
}

}  // namespace engine_test
