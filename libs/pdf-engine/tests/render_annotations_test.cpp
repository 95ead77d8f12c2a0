// Page pictures with annotations: what `folivane-tool render` and the
// application draw by default is the page content followed by each
// annotation's normal appearance, placed on its Rect.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine_fixtures.hpp"
#include "pdf_engine/document.hpp"

namespace render_annotations_test {

namespace {

using namespace engine_test;
using pdf_engine::document::RenderedImage;
using pdf_engine::document::RenderOptions;

using Rgb = std::array<std::uint8_t, 3>;

Rgb rgb_at(const RenderedImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
    return {p[0], p[1], p[2]};
}

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};

// A 200 x 200 page with a blue square in its lower left quarter and one
// annotation whose appearance (BBox [0 0 10 10], filled red) is stretched
// onto Rect [100 100 200 200], the upper right quarter.
std::string page_with_annotation(const std::string& annotation_extra) {
    PdfBuilder b;
    const auto ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
    const auto annot = b.add("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /AP << /N " +
                             PdfBuilder::ref(ap) + " >> " + annotation_extra + " >>");
    return build_pages(b, {{.media_box = "[0 0 200 200]",
                            .extra = "/Annots [" + PdfBuilder::ref(annot) + "]",
                            .content = "0 0 1 rg 0 0 100 100 re f"}});
}

TEST(EngineRenderAnnotationsTest, AppearancesAreDrawnByDefaultAndCanBeLeftOut) {
    struct Case {
        const char* annotation_extra;
        bool annotations;
        Rgb upper_right;
    };
    const Case cases[] = {
        {"", true, RED},
        {"/F 4", true, RED},
        // Switched off: only the page content.
        {"", false, WHITE},
        // Hidden and NoView annotations are not for the screen.
        {"/F 2", true, WHITE},
        {"/F 32", true, WHITE},
    };
    for (const Case& c : cases) {
        const auto doc = open_doc(page_with_annotation(c.annotation_extra));
        RenderOptions o;
        o.dpi = 72;
        EXPECT_TRUE(o.annotations) << "annotations are drawn unless the caller says otherwise";
        o.annotations = c.annotations;
        const auto img = doc.render_page(0, o);
        ASSERT_TRUE(img) << img.error().message();
        ASSERT_EQ(img->width, 200u);
        ASSERT_EQ(img->height, 200u);
        // Rows run from the top: page point (150, 150) is pixel (150, 49).
        EXPECT_EQ(rgb_at(*img, 150, 49), c.upper_right) << c.annotation_extra << " " << c.annotations;
        EXPECT_EQ(rgb_at(*img, 50, 150), BLUE) << c.annotation_extra;
        EXPECT_EQ(rgb_at(*img, 150, 150), WHITE) << c.annotation_extra;
    }
}

// An annotation without an appearance stream draws nothing: the renderer
// does not make up appearances from the annotation's own entries.
TEST(EngineRenderAnnotationsTest, AnnotationWithoutAppearanceDrawsNothing) {
    PdfBuilder b;
    const auto annot = b.add("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] /IC [1 0 0] >>");
    const auto doc =
        open_doc(build_pages(b, {{.media_box = "[0 0 200 200]", .extra = "/Annots [" + PdfBuilder::ref(annot) + "]"}}));
    RenderOptions o;
    o.dpi = 72;
    const auto img = doc.render_page(0, o);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(rgb_at(*img, 150, 49), WHITE);
}

}  // namespace

}  // namespace render_annotations_test
