// The decoder behind both object models' JBIG2Decode filters, installed
// through the hook as the programs install it, with and without globals.
#include <gtest/gtest.h>

#include <string>

#include "folivane_jbig2/pdf_backend.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"

namespace pdf_filters_test {

namespace {

namespace hook = pdf_syntax::filter::jbig2;
using namespace jbig2_test;

struct Installed {
    Installed() : previous(hook::set_backend(nullptr)) { folivane_jbig2::install_pdf_backend(); }
    ~Installed() { hook::set_backend(previous); }
    hook::Backend previous;
};

// The filters' output: rows of whole bytes, black 0.
std::vector<std::uint8_t> inverted_rows(const Pixels& p) {
    const std::size_t stride = (p.width + 7) / 8;
    std::vector<std::uint8_t> out(stride * p.height, 0);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (!p.at(x, y)) out[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return out;
}

struct Split {
    Pixels page;
    std::vector<std::uint8_t> globals, stream;
};

// Page information in the globals, the region and end of page in the
// stream, as multi-page encoders write them.
Split split_image() {
    Split s;
    s.page = text_like(77, 31, 42);
    s.globals = write_segments({{0, 48, {}, 1, false, page_information(77, 31, 0)}});
    s.stream =
        write_segments({{1, 38, {}, 1, false, generic_region_data(s.page, 0, 0, 0, 0, true, nominal_at(0), false)},
                        {2, 49, {}, 1, false, {}}});
    return s;
}

TEST(Jbig2PdfFilters, ReadSideDecodesWithGlobals) {
    Installed installed;
    const Split s = split_image();
    pdf_syntax::filter::DecodeParms params;
    params.jbig2_globals = std::make_shared<const std::vector<std::uint8_t>>(s.globals);
    const auto r = hook::decode(s.stream, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, inverted_rows(s.page));
    // Without the globals there is no page.
    EXPECT_FALSE(hook::decode(s.stream, pdf_syntax::filter::DecodeParms{}));
}

TEST(Jbig2PdfFilters, WritableModelDecodesThroughTheDocumentWithGlobals) {
    Installed installed;
    const Split s = split_image();
    folivane_test::PdfBuilder b;
    const std::uint32_t globals =
        b.add_stream("", std::string_view(reinterpret_cast<const char*>(s.globals.data()), s.globals.size()));
    const std::uint32_t image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 77 /Height 31 /ColorSpace /DeviceGray /BitsPerComponent 1 "
        "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " +
            folivane_test::PdfBuilder::ref(globals) + " >>",
        std::string_view(reinterpret_cast<const char*>(s.stream.data()), s.stream.size()));
    const std::uint32_t pages = b.reserve();
    const std::uint32_t page =
        b.add("<< /Type /Page /Parent " + folivane_test::PdfBuilder::ref(pages) + " /MediaBox [0 0 77 31] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + folivane_test::PdfBuilder::ref(page) + "] /Count 1 >>");
    const std::uint32_t catalog = b.add("<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));
    const std::string file = b.build();
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(doc) << doc.error().message();
    const auto obj = doc->get_object({image, 0});
    ASSERT_TRUE(obj);
    ASSERT_NE((*obj)->if_stream(), nullptr);
    const auto decoded = doc->decode_stream(*(*obj)->if_stream(), std::nullopt, false);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, inverted_rows(s.page));

    // On bare bytes the globals are out of reach.
    const auto bare = folivane_objkit::object::Stream::decode_jbig2(s.stream);
    ASSERT_FALSE(bare);
    EXPECT_NE(bare.error().message().find("JBIG2Decode failed"), std::string::npos);
    // A stream that holds its own page information decodes on bare bytes.
    const Pixels p = text_like(40, 9, 3);
    const auto whole =
        page_stream(40, 9, 0, {{1, 38, {}, 1, false, generic_region_data(p, 0, 0, 0, 2, false, nominal_at(2), false)}});
    const auto ok = folivane_objkit::object::Stream::decode_jbig2(whole);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(*ok, inverted_rows(p));
}

}  // namespace

}  // namespace pdf_filters_test
