// Page pictures and thumbnails: sizes, the pixel budget, alpha and colour.
#include "pdf_engine/render.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "engine_fixtures.hpp"
#include "pdf_engine/document.hpp"

namespace render_test {

namespace {

using namespace engine_test;
using pdf_engine::document::PdfDocument;
using pdf_engine::document::RenderedImage;
using pdf_engine::document::RenderOptions;
using pdf_engine::render::MAX_RENDER_PIXELS;
using pdf_engine::render::planned_size;
using pdf_engine::render::planned_thumbnail_size;
namespace error = pdf_engine::error;
namespace limits = pdf_engine::limits;

using Size = std::pair<std::uint32_t, std::uint32_t>;

RenderOptions at_dpi(double dpi) {
    RenderOptions o;
    o.dpi = dpi;
    return o;
}

const std::uint8_t* pixel(const RenderedImage& img, std::uint32_t x, std::uint32_t y) {
    return img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
}

TEST(EngineRenderTest, ResolutionGivesPixelSize) {
    const PdfDocument doc = open_doc(page_doc({.content = "0 0 1 rg 0 0 306 792 re f"}));
    for (const auto& [dpi, size] : {std::pair{144.0, Size{1224, 1584}}, std::pair{72.0, Size{612, 792}}}) {
        const auto img = doc.render_page(0, at_dpi(dpi));
        ASSERT_TRUE(img) << img.error().message();
        EXPECT_EQ((Size{img->width, img->height}), size) << dpi;
        EXPECT_EQ(img->pixels.size(), std::size_t{size.first} * size.second * 4);
        EXPECT_EQ(img->format, pdf_engine::render::PixelFormat::Rgba8);
    }
    // Left half blue, right half white.
    const auto img = doc.render_page(0, at_dpi(72));
    ASSERT_TRUE(img);
    const std::uint8_t* left = pixel(*img, 100, 400);
    const std::uint8_t* right = pixel(*img, 500, 400);
    EXPECT_EQ((std::array{left[0], left[1], left[2], left[3]}), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ((std::array{right[0], right[1], right[2], right[3]}), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(EngineRenderTest, FitToBudgetScalesDown) {
    const PdfDocument doc = open_doc(page_doc({}));
    RenderOptions o = at_dpi(300);
    o.fit_to_budget = true;
    o.max_pixels = 1'000'000;
    const auto img = doc.render_page(0, o);
    ASSERT_TRUE(img) << img.error().message();
    // 2550 × 3300 is over the budget; rounding may pass it by a little.
    EXPECT_EQ((Size{img->width, img->height}), (Size{879, 1138}));

    // A fixed width ignores the budget.
    o.width = 100;
    EXPECT_EQ(planned_size(doc.pdf().pages()[0], o), (Size{100, 3300}));
    // A budget the picture fits leaves it unchanged.
    o.width.reset();
    o.max_pixels = 9'000'000;
    EXPECT_EQ(planned_size(doc.pdf().pages()[0], o), (Size{2550, 3300}));
}

// No render path accepts any scale: above the ceiling a request is fitted
// when it asks for that, and refused otherwise.
TEST(EngineRenderTest, CeilingOnEveryRequest) {
    const PdfDocument doc = open_doc(page_doc({}));
    const auto& page = doc.pdf().pages()[0];

    const auto refused = doc.render_page(0, at_dpi(72 * 30));
    ASSERT_FALSE(refused);
    const auto* hit = refused.error().get_if<error::LimitExceeded>();
    ASSERT_NE(hit, nullptr) << refused.error().debug();
    EXPECT_EQ(hit->error, limits::LimitError(limits::ImageTooLarge{18360, 23760, 436'233'600, MAX_RENDER_PIXELS}));
    EXPECT_EQ(refused.error().message(),
              "resource limit exceeded: Image too large: 18360\u00D723760 (436 MP, limit: 268 MP)");

    RenderOptions fixed;
    fixed.width = 65535;
    fixed.height = 65535;
    const auto fixed_refused = planned_size(page, fixed);
    ASSERT_FALSE(fixed_refused);
    EXPECT_TRUE(fixed_refused.error().is<error::LimitExceeded>());
    // Even with fit_to_budget: a fixed size is not scaled.
    fixed.fit_to_budget = true;
    EXPECT_FALSE(planned_size(page, fixed));

    // fit_to_budget with no budget of its own, or one above the ceiling,
    // fits to the ceiling.
    for (const std::uint32_t budget : {0u, std::numeric_limits<std::uint32_t>::max()}) {
        RenderOptions fit = at_dpi(72 * 60);
        fit.fit_to_budget = true;
        fit.max_pixels = budget;
        const auto size = planned_size(page, fit);
        ASSERT_TRUE(size) << budget;
        EXPECT_LE(std::uint64_t{size->first} * size->second, MAX_RENDER_PIXELS) << budget;
        EXPECT_GT(std::uint64_t{size->first} * size->second, MAX_RENDER_PIXELS / 100 * 99) << budget;
    }
}

TEST(EngineRenderTest, BadResolutionIsRefused) {
    const PdfDocument doc = open_doc(page_doc({}));
    for (const double dpi : {std::nan(""), -72.0, std::numeric_limits<double>::infinity()}) {
        const auto r = doc.render_page(0, at_dpi(dpi));
        ASSERT_FALSE(r) << dpi;
        EXPECT_TRUE(r.error().is<error::RenderError>()) << r.error().debug();
    }
    // A resolution of 0 gives the smallest picture.
    const auto tiny = doc.render_page(0, at_dpi(0));
    ASSERT_TRUE(tiny);
    EXPECT_EQ((Size{tiny->width, tiny->height}), (Size{1, 1}));
}

// Pictures leave the engine with straight alpha: a half-transparent red on
// a transparent background stays full red at half alpha.
TEST(EngineRenderTest, StraightAlpha) {
    PdfBuilder b;
    const auto gs = b.add("<< /Type /ExtGState /ca 0.5 >>");
    const std::string file = build_pages(b, {{.media_box = "[0 0 10 10]",
                                              .content = "/G gs 1 0 0 rg 0 0 10 10 re f",
                                              .resources = "/ExtGState << /G " + PdfBuilder::ref(gs) + " >>"}});
    RenderOptions o;
    o.background = {0, 0, 0, 0};
    const auto img = open_doc(file).render_page(0, o);
    ASSERT_TRUE(img) << img.error().message();
    const std::uint8_t* p = pixel(*img, 5, 5);
    EXPECT_NEAR(p[3], 128, 1);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}

// Opaque, half-transparent and untouched pixels side by side in one row, so
// that runs of opaque pixels end at every position within a group of four.
TEST(EngineRenderTest, StraightAlphaAcrossOpaqueRuns) {
    PdfBuilder b;
    const auto gs = b.add("<< /Type /ExtGState /ca 0.5 >>");
    const std::string file =
        build_pages(b, {{.media_box = "[0 0 23 4]",
                         .content = "0 0 1 rg 0 0 3 4 re f 5 0 1 4 re f 7 0 6 4 re f /G gs 1 0 0 rg 3 0 2 4 re f "
                                    "13 0 3 4 re f 18 0 5 4 re f",
                         .resources = "/ExtGState << /G " + PdfBuilder::ref(gs) + " >>"}});
    RenderOptions o;
    o.background = {0, 0, 0, 0};
    const auto img = open_doc(file).render_page(0, o);
    ASSERT_TRUE(img) << img.error().message();
    ASSERT_EQ(img->width, 23u);
    // o opaque blue, h half-transparent red, - nothing drawn.
    const std::string row = "ooohho-oooooohhh--hhhhh";
    for (std::uint32_t y = 0; y < img->height; ++y) {
        for (std::uint32_t x = 0; x < img->width; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const std::uint8_t* p = pixel(*img, x, y);
            const std::array<int, 4> got{p[0], p[1], p[2], p[3]};
            switch (row[x]) {
                case 'o':
                    EXPECT_EQ(got, (std::array<int, 4>{0, 0, 255, 255}));
                    break;
                case 'h':
                    EXPECT_EQ((std::array<int, 3>{got[0], got[1], got[2]}), (std::array<int, 3>{255, 0, 0}));
                    EXPECT_NEAR(got[3], 128, 1);
                    break;
                default:
                    EXPECT_EQ(got, (std::array<int, 4>{0, 0, 0, 0}));
            }
        }
    }
}

TEST(EngineThumbnailTest, LongerSideGetsTheSize) {
    const struct {
        PageSpec page;
        Size size;
    } cases[] = {
        {{}, {216, 280}},
        {{.extra = "/Rotate 90"}, {280, 216}},
        {{.media_box = "[0 0 792 612]"}, {280, 216}},
        // A degenerate box is laid out as 612 × 792.
        {{.extra = "/CropBox [0 0 0 0]"}, {216, 280}},
    };
    for (const auto& c : cases) {
        const PdfDocument doc = open_doc(page_doc(c.page));
        const auto img = pdf_engine::render::render_thumbnail(doc.pdf().pages()[0], 280, doc.settings());
        ASSERT_TRUE(img) << img.error().message();
        EXPECT_EQ((Size{img->width, img->height}), c.size) << c.page.media_box << c.page.extra;
        EXPECT_EQ(img->pixels.size(), std::size_t{c.size.first} * c.size.second * 4);
        // Opaque white background.
        EXPECT_EQ(pixel(*img, 0, 0)[3], 255);
        EXPECT_EQ(pixel(*img, 0, 0)[0], 255);
    }
    // A huge thumbnail keeps to the ceiling too.
    const PdfDocument square = open_doc(page_doc({.media_box = "[0 0 500 500]"}));
    const auto big = planned_thumbnail_size(square.pdf().pages()[0], 65535);
    EXPECT_LE(std::uint64_t{big.first} * big.second, MAX_RENDER_PIXELS);
    EXPECT_EQ(big.first, big.second);
}

}  // namespace

}  // namespace render_test
