// The decoder behind both object models' JBIG2Decode filters, installed
// through the hook as the programs install it, with and without globals.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "encoder/symbol_encoder.hpp"
#include "folivane_jbig2/jbig2.hpp"
#include "folivane_jbig2/pdf_backend.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_syntax/object/stream.hpp"
#include "pdf_syntax/pdf.hpp"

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
    params.jbig2_globals =
        std::make_shared<const hook::Globals>(std::make_shared<const std::vector<std::uint8_t>>(s.globals));
    const auto r = hook::decode(s.stream, params);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, inverted_rows(s.page));
    // Without the globals there is no page.
    EXPECT_FALSE(hook::decode(s.stream, pdf_syntax::filter::DecodeParms{}));
}

// Pages of text over one symbol dictionary (segment 3 of the globals) as a
// book's encoder writes them; the last page's page information is numbered
// below the dictionary.
struct Book {
    std::vector<std::uint8_t> globals;
    std::vector<std::vector<std::uint8_t>> pages;
};
constexpr std::uint32_t BOOK_W = 120, BOOK_H = 60;

Book text_book() {
    std::vector<Pixels> symbols;
    for (std::uint32_t i = 0; i < 9; ++i) symbols.push_back(text_like(3 + i % 5, 4 + i % 3, i));
    const EncodedDictionary dict = encode_dictionary(symbols, DictionaryOptions{});
    std::vector<Pixels> exported;
    for (auto k : dict.exported) exported.push_back(symbols[k]);
    Book b;
    b.globals = write_segments({{3, 0, {}, 0, false, dict.data}});
    for (const std::uint32_t first : {6u, 11u, 1u}) {
        const std::uint32_t region = first == 1 ? 4 : first + 1;
        std::vector<Instance> instances;
        for (std::uint32_t k = 0; k < 12; ++k)
            instances.push_back({(k + first) % 9,
                                 static_cast<std::int32_t>(4 + 9 * k),
                                 static_cast<std::int32_t>(5 + 3 * first + k % 3),
                                 {},
                                 0,
                                 0});
        b.pages.push_back(write_segments(
            {{first, 48, {}, 1, false, page_information(BOOK_W, BOOK_H, 0)},
             {region, 6, {3}, 1, false, text_region_data(BOOK_W, BOOK_H, 0, 0, 0, exported, instances, {})},
             {region + 1, 49, {}, 1, false, {}}}));
    }
    return b;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A document of the book's pages as images over one globals object, and
// the object numbers of the images.
std::string book_pdf(const std::vector<std::uint8_t>& globals, const Book& b, std::vector<std::uint32_t>& images) {
    folivane_test::PdfBuilder builder;
    const std::uint32_t g = builder.add_stream("", text_of(globals));
    for (const auto& page : b.pages)
        images.push_back(builder.add_stream(
            "/Type /XObject /Subtype /Image /Width 120 /Height 60 /ColorSpace /DeviceGray /BitsPerComponent 1 "
            "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " +
                folivane_test::PdfBuilder::ref(g) + " >>",
            text_of(page)));
    const std::uint32_t pages = builder.reserve();
    builder.set(pages, "<< /Type /Pages /Kids [] /Count 0 >>");
    const std::uint32_t catalog =
        builder.add("<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
    builder.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));
    return builder.build();
}

// The read side reads a globals object once for all the images that name it
// and decodes its dictionary once; each image gets the page it gets with the
// globals decoded along with it, from any number of threads at once, and an
// image numbered into the globals is decoded along with them. Globals that
// cannot be read or decoded fail every image, each time it is asked for.
TEST(Jbig2PdfFilters, ReadSideSharesOneDecodeOfTheGlobals) {
    Installed installed;
    const Book b = text_book();
    std::vector<std::vector<std::uint8_t>> want;
    for (const auto& page : b.pages) {
        auto image = folivane_jbig2::Image::new_embedded(page, b.globals);
        ASSERT_TRUE(image);
        auto bitmap = image->decode_page();
        ASSERT_TRUE(bitmap);
        Pixels p(BOOK_W, BOOK_H);
        for (std::uint32_t y = 0; y < BOOK_H; ++y)
            for (std::uint32_t x = 0; x < BOOK_W; ++x) p.set(x, y, bitmap->pixel(x, y));
        want.push_back(inverted_rows(p));
    }
    ASSERT_NE(want[0], want[1]);
    ASSERT_NE(want[0], std::vector<std::uint8_t>(want[0].size(), 0xFF)) << "the page shows its symbols";

    std::vector<std::uint8_t> garbled = b.globals;  // the dictionary's data after its header
    for (std::size_t i = 11 + 20; i < garbled.size(); ++i) garbled[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    std::vector<std::uint8_t> cut(b.globals.begin(), b.globals.begin() + b.globals.size() / 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> globals;
        bool decodes;
    };
    for (const Case& c : {Case{"readable", b.globals, true}, Case{"garbled dictionary", garbled, false},
                          Case{"cut globals", cut, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> images;
        const std::string file = book_pdf(c.globals, b, images);
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
        ASSERT_TRUE(pdf);
        auto decode = [&](std::size_t k) {
            auto stream = pdf->xref().get<pdf_syntax::object::Stream>({static_cast<std::int32_t>(images[k]), 0});
            return stream ? stream->decoded() : std::unexpected(pdf_syntax::filter::DecodeFailure::stream_filter());
        };
        constexpr int ROUNDS = 3;
        std::vector<std::vector<std::uint8_t>> got(ROUNDS * 3 * 4);
        std::vector<char> failed(got.size(), 0);  // one byte each: the threads write side by side
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    for (std::size_t i = 0; i < ROUNDS * 3; ++i) {
                        const std::size_t slot = t * ROUNDS * 3 + i;
                        auto r = decode(i % 3);
                        if (r)
                            got[slot] = std::move(*r);
                        else
                            failed[slot] = r.error().kind == pdf_syntax::filter::DecodeFailure::Kind::ImageFilter;
                    }
                });
        }
        for (std::size_t slot = 0; slot < got.size(); ++slot) {
            if (c.decodes) {
                EXPECT_EQ(got[slot], want[slot % 3]) << slot;
            } else {
                EXPECT_TRUE(failed[slot]) << slot;
            }
        }
        // One entry; the readable globals keep their decoded dictionary.
        const auto& cache = pdf->xref().inner()->jbig2_globals;
        EXPECT_EQ(cache.len(), 1u);
        EXPECT_EQ(cache.total_bytes() > c.globals.size(), c.decodes);
        if (!c.decodes) {  // as with the globals decoded along with each image
            auto image = folivane_jbig2::Image::new_embedded(b.pages[0], c.globals);
            EXPECT_FALSE(image && image->decode_page());
        }
    }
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
