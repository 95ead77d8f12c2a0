// The page rendering entry: page size from boxes, rotation and scale, the
// background, the two environment switches and the pixel budget.
#include "pdf_render/render.hpp"

#include <gtest/gtest.h>

#include "render_test_util.hpp"

namespace render_test {

namespace {

using namespace render_test;
using pdf_render::RenderOptions;

// One row of the size table. The box and the extra entries are pasted into the page dictionary as
// PDF text, and the scale is used on both axes. Only the width can be set outright, so the height
// expected is the computed one in each row.
struct SizeCase {
    const char* name;
    std::string media_box;
    std::string page_extra;
    float scale;
    // Empty and 0 differ: empty keeps the computed width, while 0 replaces it and is then raised
    // to 1.
    std::optional<std::uint16_t> width;
    int expect_w;
    int expect_h;
};

TEST(PageGeometry, SizeFromBoxesRotationAndScale) {
    // The first row cuts [-50 0 100 100] to [0 0 100 100], hence 100 x 100. A crop box without
    // width falls back to 612 x 792, not to the 200 x 100 media box. At half scale 595 gives
    // 297.5, rounded to 298. At scale 1000 both sides stop at 65535, the largest 16-bit value.
    const SizeCase cases[] = {
        {"crop box partly left of the media box is cut to it",
         "[0 0 200 100]",
         "/CropBox [-50 0 100 100]",
         1,
         {},
         100,
         100},
        {"crop box around the media box is cut to it", "[39 39 696 759]", "/CropBox [0 0 735 798]", 1, {}, 657, 720},
        {"crop box inside is cut to the media box", "[0 0 200 100]", "/CropBox [50 0 300 100]", 1, {}, 150, 100},
        {"zero-width crop box", "[0 0 200 100]", "/CropBox [10 10 10 50]", 1, {}, 612, 792},
        {"rotation 90 exchanges the sides", "[0 0 612 792]", "/Rotate 90", 1, {}, 792, 612},
        {"half scale rounds halves up", "[0 0 595 842]", "", 0.5f, {}, 298, 421},
        {"huge scale saturates", "[0 0 612 792]", "", 1000, {}, 65535, 65535},
        {"negative scale gives 1", "[0 0 612 792]", "", -2, {}, 1, 1},
        {"zero scale gives 1", "[0 0 612 792]", "", 0, {}, 1, 1},
        {"explicit width 0 gives 1", "[0 0 612 792]", "", 1, std::uint16_t{0}, 1, 792},
        {"explicit width replaces the computed one", "[0 0 612 792]", "", 1, std::uint16_t{100}, 100, 792},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pdf = open(page_doc(PageSpec{"", "", c.media_box, c.page_extra}));
        ASSERT_TRUE(pdf);
        RenderOptions options;
        options.x_scale = options.y_scale = c.scale;
        options.width = c.width;
        // Asks for the geometry alone: a render of the saturated 65535 x 65535 row would be
        // refused by the default pixel budget.
        const auto g = pdf_render::page_geometry(pdf->pages()[0], options);
        EXPECT_EQ(g.width, c.expect_w);
        EXPECT_EQ(g.height, c.expect_h);
    }
}

TEST(RenderEntry, PaintsTheBackgroundAndTheContent) {
    // A red square in the lower left quarter of a 100 x 100 page: y grows
    // downwards in pixels, so it shows in the lower left of the image.
    const Image img = render_content("1 0 0 rg 0 0 50 50 re f");
    // The size must hold before any pixel is read, because at() does not check its coordinates.
    ASSERT_EQ(img.width, 100);
    ASSERT_EQ(img.height, 100);
    // Row 90 lies about 9.5 units above the page's bottom edge, inside the square; row 10 lies
    // about 89.5 units up, above it.
    EXPECT_EQ(img.at(10, 90), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(img.at(10, 10), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(img.at(90, 90), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(RenderEntry, BlendingInsideANonIsolatedGroupMeetsTheBackdrop) {
    // Cyan multiplied onto the yellow page inside a group: green when the
    // group is not isolated (knockout or not), cyan when it is.
    struct Case {
        const char* name;
        const char* group;
        std::array<int, 4> centre;
    };
    // Multiply works per channel: cyan (0, 1, 1) times yellow (1, 1, 0) is (0, 1, 0), green. An
    // isolated group starts out transparent, so the cyan finds nothing to multiply with and stays
    // cyan.
    const Case cases[] = {
        {"non-isolated knockout", "/S /Transparency /I false /K true", {0, 255, 0, 255}},
        {"non-isolated by default", "/S /Transparency", {0, 255, 0, 255}},
        {"isolated", "/S /Transparency /I true", {0, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        // The blend mode is set inside the form, so it applies to the square within the group and
        // not to the group as it is laid on the page.
        const auto gs = b.add("<< /Type /ExtGState /BM /Multiply >>");
        const auto form =
            b.add_stream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << ") + c.group +
                             " >> /Resources << /ExtGState << /M " + PdfBuilder::ref(gs) + " >> >>",
                         "/M gs 0 1 1 rg 25 25 50 50 re f");
        // The yellow has to be painted before the group is drawn, as it is the backdrop under
        // test.
        const Image img = render(
            finish(b, PageSpec{"1 1 0 rg 0 0 100 100 re f /G Do", "/XObject << /G " + PdfBuilder::ref(form) + " >>"}));
        EXPECT_EQ(img.at(50, 50), c.centre);
        // A pixel outside the 25 to 75 square shows that the group leaves the page alone where it
        // paints nothing.
        EXPECT_EQ(img.at(5, 5), (std::array<int, 4>{255, 255, 0, 255}));
    }
}

TEST(RenderEntry, TransparentBackgroundLeavesUnpaintedPixelsClear) {
    RenderOptions options;
    options.background = {0, 0, 0, 0};
    const Image img = render(page_doc(PageSpec{"0 0 1 rg 0 0 10 10 re f"}), options);
    ASSERT_EQ(img.width, 100);
    EXPECT_EQ(img.at(50, 50), (std::array<int, 4>{0, 0, 0, 0}));
    // The 10 x 10 square covers columns 0 to 9 and rows 90 to 99, and it stays fully opaque on the
    // clear background.
    EXPECT_EQ(img.at(5, 95), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(RenderEntry, ScaleAndRotationPlaceTheContent) {
    RenderOptions options;
    options.x_scale = options.y_scale = 2;
    // Rotated 90 degrees clockwise: the page's lower left corner shows at
    // the upper left.
    const Image img = render(page_doc(PageSpec{"0 g 0 0 20 20 re f", "", "[0 0 100 50]", "/Rotate 90"}), options);
    // The 100 x 50 page turns into 50 x 100 and is then doubled to 100 x 200. The black square
    // becomes 40 x 40 pixels.
    ASSERT_EQ(img.width, 100);
    ASSERT_EQ(img.height, 200);
    EXPECT_EQ(img.at(5, 5), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(img.at(95, 195), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(RenderEntry, PixelBudgetRefusesLargePages) {
    auto pdf = open(page_doc(PageSpec{"", "", "[0 0 65535 65535]"}));
    ASSERT_TRUE(pdf);
    RenderOptions options;
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    // Called directly because the render() helper would record a refusal as a test failure.
    auto result = pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, options, cache);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, pdf_render::RenderError::Kind::TooManyPixels);
    // 65535 * 65535 is 4294836225, which still fits in 32 unsigned bits but not in a signed int.
    EXPECT_EQ(result.error().message(), "page of 4294836225 pixels is above the limit of 268435456 pixels");
    // The caller may raise or lower the budget.
    options.x_scale = options.y_scale = 2.0f / 65535.0f;
    // The scale brings each side to 2 pixels, 4 in all. A page of exactly the limit is accepted,
    // and one pixel less refuses it.
    options.max_pixels = 4;
    EXPECT_TRUE(pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, options, cache));
    options.max_pixels = 3;
    EXPECT_FALSE(pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, options, cache));
}

// Only "1" and "true" in any of these letter cases switch tracing on; spaces are not trimmed, and
// an unset value means off.
TEST(RenderSwitches, TraceValue) {
    EXPECT_TRUE(pdf_render::parse_trace_value("1"));
    EXPECT_TRUE(pdf_render::parse_trace_value("true"));
    EXPECT_TRUE(pdf_render::parse_trace_value("TRUE"));
    EXPECT_TRUE(pdf_render::parse_trace_value("True"));
    EXPECT_FALSE(pdf_render::parse_trace_value("yes"));
    EXPECT_FALSE(pdf_render::parse_trace_value(" 1"));
    EXPECT_FALSE(pdf_render::parse_trace_value("0"));
    EXPECT_FALSE(pdf_render::parse_trace_value(std::nullopt));
}

TEST(RenderSwitches, ThreadsValue) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<unsigned> cpus;
        std::uint16_t expect;
    };
    // A number that fits 16 bits is taken as given, except that 1 becomes 0. Text that does not
    // parse, such as "-4", "4 " or "70000", counts as unset and gives the processor count: 8 stays
    // 8, 1 or unknown becomes 0, and 100000 is capped at 65535.
    const Case cases[] = {
        {"1", 8, 0},          {"0", 8, 0},          {"+4", 8, 4},         {"4", 8, 4},
        {"-4", 8, 8},         {"4 ", 8, 8},         {"", 8, 8},           {"70000", 8, 8},
        {"65535", 8, 65535},  {std::nullopt, 8, 8}, {std::nullopt, 1, 0}, {std::nullopt, std::nullopt, 0},
        {"x", 100000, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
        EXPECT_EQ(pdf_render::parse_threads_value(c.value, c.cpus), c.expect);
    }
}

}  // namespace

}  // namespace render_test
