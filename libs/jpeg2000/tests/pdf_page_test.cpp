// JPX images on PDF pages: the renderer asks for a reduced size and the
// decoder skips resolution levels; a broken image fails alone and the rest
// of the page renders; the writable model decodes through the document.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "fixture.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_render/render.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_page_test {

namespace {

using folivane_test::PdfBuilder;
using jpx_fixture::Bytes;
using jpx_fixture::Component;
using jpx_fixture::Geometry;
namespace hook = pdf_syntax::filter::jpx;

// What the last parse through the hook saw: the settings and the size the
// decoder reports (the decoded size).
struct Seen {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> target;
    std::uint32_t width = 0, height = 0;
    int parses = 0;
};
Seen g_seen;
std::mutex g_seen_lock;

std::unique_ptr<hook::Image> recording(hook::Format format, pdf_syntax::filter::ByteView data,
                                       const hook::DecodeSettings& settings) {
    auto image = folivane_jpeg2000::parse_for_pdf(format, data, settings);
    std::lock_guard lock(g_seen_lock);
    ++g_seen.parses;
    g_seen.target = settings.target_size;
    if (image) {
        g_seen.width = image->width();
        g_seen.height = image->height();
    }
    return image;
}

struct Recording {
    Recording() : previous(hook::set_backend(&recording)) { g_seen = {}; }
    ~Recording() { hook::set_backend(previous); }
    hook::Backend previous;
};

std::string text(const Bytes& b) { return std::string(b.v.begin(), b.v.end()); }

// One page of w x h points holding the image XObject drawn over (x, y, iw, ih)
// and, when `mark`, a red square at the lower left corner.
std::string page_with_image(unsigned w, unsigned h, const std::string& image_dict, const std::string& data, unsigned x,
                            unsigned y, unsigned iw, unsigned ih, bool mark = false) {
    PdfBuilder b;
    const std::uint32_t image = b.add_stream(image_dict, data);
    std::string content = "q " + std::to_string(iw) + " 0 0 " + std::to_string(ih) + " " + std::to_string(x) + " " +
                          std::to_string(y) + " cm /Im Do Q";
    if (mark) content += " 1 0 0 rg 0 0 10 10 re f";
    const std::uint32_t contents = b.add_stream("", content);
    const std::uint32_t pages = b.reserve();
    const std::uint32_t page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 " +
                                     std::to_string(w) + " " + std::to_string(h) + "] /Resources << /XObject << /Im " +
                                     PdfBuilder::ref(image) + " >> >> /Contents " + PdfBuilder::ref(contents) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const std::uint32_t catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

struct Rendered {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

Rendered render(const std::string& file) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    EXPECT_TRUE(pdf);
    if (!pdf) return {};
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    pdf_render::RenderOptions options;
    options.num_threads = 1;
    auto pixels = pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, options, cache);
    EXPECT_TRUE(pixels);
    if (!pixels) return {};
    return {pixels->width, pixels->height, std::move(pixels->pixels)};
}

TEST(JpxPages, LargeImageDrawnSmallDecodesWithSkippedLevels) {
    Recording recording;
    // 6000 x 8000 grey in 1024 x 1024 tiles, five decomposition levels; the
    // empty packets decode to 128.
    Geometry g;
    g.xsiz = 6000, g.ysiz = 8000, g.xtsiz = 1024, g.ytsiz = 1024;
    std::vector<unsigned> tiles;
    for (unsigned t = 0; t < 6 * 8; ++t) tiles.push_back(t);
    const Bytes cs = jpx_fixture::codestream(g, 5, {}, tiles);
    const std::string file =
        page_with_image(600, 800, "/Type /XObject /Subtype /Image /Width 6000 /Height 8000 /Filter /JPXDecode",
                        text(cs), 0, 0, 600, 800);
    const Rendered page = render(file);
    ASSERT_EQ(page.width, 600);
    ASSERT_EQ(page.height, 800);
    ASSERT_GE(g_seen.parses, 1);
    // Drawn at 600 x 800 pixels: the renderer passes the size, and the
    // decoder drops three of the five levels (6000 / 8 = 750 >= 600).
    ASSERT_TRUE(g_seen.target);
    EXPECT_EQ(*g_seen.target, (std::pair<std::uint32_t, std::uint32_t>{600, 800}));
    EXPECT_EQ(g_seen.width, 750u);
    EXPECT_EQ(g_seen.height, 1000u);
    for (auto [x, y] : {std::pair{0, 0}, {599, 799}, {300, 400}}) {
        EXPECT_EQ(page.at(x, y), (std::array<int, 3>{128, 128, 128})) << x << "," << y;
    }
}

TEST(JpxPages, BrokenImagesFailAloneAndThePageRenders) {
    Geometry g;
    g.xsiz = 32, g.ysiz = 32;
    g.components.assign(3, Component{7});
    Bytes whole = jpx_fixture::codestream(g, 1);
    struct Case {
        const char* name;
        std::string data;
        std::optional<std::array<int, 3>> image;  // none: nothing drawn (white)
    };
    const std::vector<Case> cases = {
        {"garbage after the signature", std::string("\xFF\x4F\xFF\x51\x00\x01garbage", 13), std::nullopt},
        {"not JPEG 2000 at all", "%PDF-1.7 this is no image", std::nullopt},
        // Cut inside the tile data, without EOC: what the packets hold.
        {"truncated", text(whole).substr(0, whole.size() - 3), std::array<int, 3>{128, 128, 128}},
    };
    folivane_jpeg2000::install_pdf_backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            page_with_image(100, 100, "/Type /XObject /Subtype /Image /Width 32 /Height 32 /Filter /JPXDecode", c.data,
                            40, 40, 32, 32, true);
        const Rendered page = render(file);
        ASSERT_EQ(page.width, 100);
        EXPECT_EQ(page.at(5, 95), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(page.at(55, 45), c.image.value_or(std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(page.at(95, 5), (std::array<int, 3>{255, 255, 255}));
    }
}

// A dictionary /ColorSpace overrides the file's colour specification, so a
// CIELab file (every sample 128) under /DeviceRGB draws its samples as coded;
// without one, or under a space of another channel count that cannot
// describe its samples, the file's own Lab colours are drawn.
TEST(JpxPages, DictionaryColorSpaceReadsTheSamplesAsCoded) {
    folivane_jpeg2000::install_pdf_backend();
    Geometry g;
    g.xsiz = 16, g.ysiz = 16;
    g.components.assign(3, Component{7});
    const std::string lab = text(jpx_fixture::jp2_file(jpx_fixture::colr_enum(14), jpx_fixture::codestream(g)));
    const auto drawn = [&](const std::string& space) {
        const std::string file =
            page_with_image(16, 16, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode " + space,
                            lab, 0, 0, 16, 16);
        const Rendered page = render(file);
        EXPECT_EQ(page.width, 16);
        return page.width == 16 ? page.at(8, 8) : std::array<int, 3>{};
    };
    const std::array<int, 3> own = drawn("");
    EXPECT_NE(own, (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(drawn("/ColorSpace /DeviceRGB"), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(drawn("/ColorSpace /DeviceGray"), own);
    EXPECT_EQ(drawn("/ColorSpace /DeviceCMYK"), own);
}

TEST(JpxPages, WritableModelDecodesTheImageStream) {
    folivane_jpeg2000::install_pdf_backend();
    Geometry g;
    g.components.assign(3, Component{7});
    const std::string file =
        page_with_image(16, 16, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode",
                        text(jpx_fixture::codestream(g)), 0, 0, 16, 16);
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(doc) << doc.error().message();
    const auto obj = doc->get_object({1, 0});
    ASSERT_TRUE(obj);
    ASSERT_NE((*obj)->if_stream(), nullptr);
    const auto decoded = doc->decode_stream(*(*obj)->if_stream(), std::nullopt, false);
    ASSERT_TRUE(decoded) << decoded.error().message();
    // Three 8-bit samples per pixel, interleaved.
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(16 * 16 * 3, 128));
}

}  // namespace

}  // namespace pdf_page_test
