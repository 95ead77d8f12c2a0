// The part of a page a reader shows, and the text blocks within it that the
// exports read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_extract/text.hpp"
#include "helpers.hpp"

namespace visible_blocks_test {

namespace {

using namespace extract_test;
using folivane_extract::text::Box;

// One page whose dictionary holds `page` and whose parent node holds `node`.
std::string boxed_page(std::string_view page, std::string_view node, std::string_view content = "") {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto c = b.add_stream("", content);
    const auto p = b.add(fmt::format(
        "<< /Type /Page /Parent {} {} /Contents {} /Resources << /Font << /H << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica >> >> >> >>",
        PdfBuilder::ref(pages), page, PdfBuilder::ref(c)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 {} >>", PdfBuilder::ref(p), node));
    const auto root = b.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(root));
    return b.build();
}

TEST(VisibleBlocks, TheCropBoxWithinTheMediaBox) {
    struct Case {
        const char* page;
        const char* node;
        Box expected;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 200 300]", "", {0, 0, 200, 300}},
        {"/MediaBox [200 300 0 0]", "", {0, 0, 200, 300}},  // corners in any order
        {"/MediaBox [0 0 200 300] /CropBox [10 20 100 200]", "", {10, 20, 100, 200}},
        {"/MediaBox [0 0 200 300] /CropBox [-50 100 100 400]", "", {0, 100, 100, 300}},
        {"/MediaBox [0 0 200 300] /CropBox [500 500 600 600]", "", {0, 0, 200, 300}},      // wholly outside
        {"/MediaBox [0 0 200 300] /CropBox [10 20 100]", "", {0, 0, 200, 300}},            // no box
        {"", "/MediaBox [0 0 400 500] /CropBox [357 490 612 631]", {357, 490, 400, 500}},  // inherited
        {"/CropBox [1 2 3 4]", "/MediaBox [0 0 400 500]", {1, 2, 3, 4}},
        {"", "", {0, 0, 612, 792}},
        {"/MediaBox [0 0 0 300]", "", {0, 0, 612, 792}},  // empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.node);
        const Document doc = load(boxed_page(c.page, c.node));
        const auto pages = doc.get_pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(folivane_extract::text::visible_page_box(doc, pages.begin()->second), c.expected);
    }
}

// A voucher's page showing the upper right part of the drawing, and a line
// running off the page's right edge: blocks and glyphs beyond the box are
// left out, a glyph the edge cuts stays (the line reads up to the edge, as
// pdftotext and mutool read it). Turned text, whose glyphs are not matched
// to their characters, goes by its centre.
TEST(VisibleBlocks, WhatLiesBeyondTheBoxIsLeftOut) {
    const std::string content =
        "BT /H 10 Tf 20 20 Td (Lower left) Tj ET BT /H 10 Tf 320 320 Td (Upper right) Tj ET "
        "BT /H 10 Tf 320 360 Td (Running off the edge here) Tj ET BT /H 10 Tf 0 1 -1 0 50 40 Tm (Turned) Tj ET";
    struct Case {
        const char* page;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 612 792]", {"Lower left", "Upper right", "Running off the edge here", "Turned"}},
        {"/MediaBox [300 300 400 400]", {"Upper right", "Running off the ed"}},
        {"/MediaBox [0 0 612 792] /CropBox [0 0 100 100]", {"Lower left", "Turned"}},
        {"/MediaBox [0 0 612 792] /CropBox [0 0 100 50]", {"Lower left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Document doc = load(boxed_page(c.page, "", content));
        const auto id = doc.get_pages().begin()->second;
        std::vector<std::string> texts;
        for (const auto& b : folivane_extract::text::extract_visible_blocks_from_page_id(doc, id, 1))
            texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts);
        // Everything stays for the readers that must see all of the text.
        EXPECT_EQ(folivane_extract::text::extract_blocks_from_page_id(doc, id, 1).size(), 4u);
    }
}

}  // namespace

}  // namespace visible_blocks_test
