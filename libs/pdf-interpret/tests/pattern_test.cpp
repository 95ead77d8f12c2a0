// Pattern resources, pattern matrices and alphas as paints use them, the
// stencil device of uncoloured cells, and patterns and shadings in content.
#include "pdf_interpret/pattern.hpp"

#include <gtest/gtest.h>

#include <folivane_support/log.hpp>

#include "pdf_interpret/context.hpp"
#include "shading_test_util.hpp"
#include "test_util.hpp"

namespace pattern_test {

using namespace pdf_interpret;
using geometry::Affine;
using shading_test::Doc;
using shading_test::stream_body;

namespace {

// Gray rises linearly from 0 at x = 0 to 1 at x = 10, so the gradient parameter at a point is x /
// 10 and does not depend on y. Being a direct dictionary, it can be spliced into a pattern or a
// resource dictionary without an object of its own.
const std::string AXIAL =
    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";

// The identity transform keeps pattern space and context space the same. The 612 by 792 box is the
// one a tiling pattern is later expected to report as its context_bbox.
context::Context context_for(const Doc& doc) {
    return context::Context(Affine::identity(), geometry::Rect{0, 0, 612, 792}, doc.xref, {});
}

// The body becomes object 1 of a throwaway document. That document, and the fallback context when
// no `ctx` is passed, are destroyed on return, so callers should look just at values the pattern
// holds itself.
std::optional<pattern::Pattern> pattern_of(const std::string& body, context::Context* ctx = nullptr) {
    Doc doc({{1, body}});
    if (ctx) return pattern::Pattern::create(doc.get(1), *ctx);
    auto own = context_for(doc);
    return pattern::Pattern::create(doc.get(1), own);
}

// The cell content is the three bytes "0 g", which set a gray and draw nothing. These tests look
// at the dictionary entries, so a cell that paints is not needed.
std::string tiling(const std::string& entries) { return stream_body("/PatternType 1 " + entries, {'0', ' ', 'g'}); }

// Records the paint of every call that carries one.
class PaintLog : public device::Device {
public:
    // The element count tells shapes apart in the log. There is no draw_rect override in this
    // class, so a rectangle sent through the stencil device shows up here as a path of 5 elements.
    void draw_path(const geometry::BezPath& path, const Affine&, const types::Paint& paint,
                   const types::PathDrawMode&) override {
        log.push_back("path " + std::to_string(path.size()) + " " + describe(paint));
    }
    void draw_glyph(const font::Glyph&, const Affine&, const Affine&, const types::Paint& paint,
                    const types::GlyphDrawMode&) override {
        log.push_back("glyph " + describe(paint));
    }
    // A stencil image carries a paint that can be checked. A raster image has none, so it leaves a
    // bare word that a test can look for or rule out.
    void draw_image(const types::Image& image, const Affine&) override {
        if (const auto* s = std::get_if<types::StencilImage>(&image)) {
            log.push_back("stencil " + describe(s->paint));
        } else {
            log.push_back("raster");
        }
    }
    // Soft masks and clips are logged by name so that a test can tell which of these state calls
    // were passed on and which were held back.
    void set_soft_mask(const std::optional<soft_mask::SoftMask>&) override { log.push_back("soft mask"); }
    void push_clip_path(const geometry::BezPath&, types::FillRule) override { log.push_back("push clip"); }
    void pop_clip_path() override { log.push_back("pop clip"); }

    // Components are printed as whole hundredths, cut off rather than rounded: {0, 0, 1} gives
    // "color 0 0 100". Values that are not exact in binary may print one lower than expected.
    static std::string describe(const types::Paint& paint) {
        const color::Color* c = paint.as_color();
        if (!c) return "pattern";
        std::string out = "color";
        for (float v : c->components) out += " " + std::to_string(static_cast<int>(v * 100));
        return out;
    }
    std::vector<std::string> log;
};

}  // namespace

// Object kind decides before /PatternType does: a dictionary with a usable /Shading becomes a
// shading pattern even under PatternType 1, and a stream becomes a tiling even under PatternType
// 2.
TEST(PatternCreate, KindsAndRequiredEntries) {
    struct Case {
        const char* name;
        std::string body;
        // 0: no pattern, 1: shading pattern, 2: coloured tiling, 3: uncoloured tiling.
        int want;
    };
    // The box and both steps are valid, but /PaintType is left out on purpose: each case adds its
    // own value, or none to show that the entry is required.
    const std::string cell = "/BBox [0 0 10 10] /XStep 10 /YStep 10";
    // Steps are judged by magnitude: 0.002 and -0.001 are too small, while -20 is accepted. A
    // /PaintType other than 1, such as 7, counts as uncoloured, but an absent one gives no
    // pattern.
    const Case cases[] = {
        {"shading dictionary", "<< /PatternType 1 /Shading " + AXIAL + " >>", 1},
        {"dictionary without Shading", "<< /PatternType 1 >>", 0},
        {"broken shading", "<< /PatternType 2 /Shading << /ShadingType 2 >> >>", 0},
        {"stream with PatternType 2", stream_body("/PatternType 2 " + cell + " /PaintType 1", {}), 2},
        {"tiny XStep", tiling("/BBox [0 0 10 10] /XStep 0.002 /YStep 10 /PaintType 1"), 0},
        {"tiny negative YStep", tiling("/BBox [0 0 10 10] /XStep 10 /YStep -0.001 /PaintType 1"), 0},
        {"negative XStep", tiling("/BBox [0 0 10 10] /XStep -20 /YStep 10 /PaintType 1"), 2},
        {"flat BBox", tiling("/BBox [0 0 10 0] /XStep 10 /YStep 10 /PaintType 1"), 0},
        {"no BBox", tiling("/XStep 10 /YStep 10 /PaintType 1"), 0},
        {"no YStep", tiling("/BBox [0 0 10 10] /XStep 10 /PaintType 1"), 0},
        {"no PaintType", tiling(cell), 0},
        {"PaintType 2", tiling(cell + " /PaintType 2"), 3},
        {"PaintType 7", tiling(cell + " /PaintType 7"), 3},
        {"a number", "42", 0},
    };
    for (const Case& c : cases) {
        auto p = pattern_of(c.body);
        int got = 0;
        // A pattern that is not a shading has to be a tiling, so as_tiling() is dereferenced
        // without a check. `got` stays 0 when creation failed, which matches the "no pattern" code
        // of the table.
        if (p) got = p->as_shading() ? 1 : (p->as_tiling()->is_color ? 2 : 3);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A tiling pattern takes a copy of the graphics state in force when it is created, since an
// uncoloured cell is painted later with the colours that were current at that moment.
TEST(PatternCreate, TilingDefaultsAndCapturedState) {
    Doc doc({{1, tiling("/BBox [0 0 20 10] /XStep 20 /YStep 10 /PaintType 2")},
             {2, tiling("/BBox [0 0 20 10] /XStep 20 /YStep 10 /PaintType 2 /Matrix [2 0 0 2 5 5] "
                        "/Resources << /XObject << /X 3 0 R >> >>")}});
    auto ctx = context_for(doc);
    auto& gs = ctx.get().graphics_state;
    // The fill space is a Pattern space over DeviceRGB. The three fill components belong to that
    // underlying space, so the captured colour has to report DeviceRGB and not Pattern.
    gs.fill_cs = color::ColorSpace(color::Pattern{color::ColorSpace::device_rgb()});
    gs.fill_color = {1, 0, 0};
    gs.fill_alpha = 0.5f;
    // Just the stroke components are changed here. The stroke space keeps the context's initial
    // value, which the check further down expects to be DeviceGray.
    gs.stroke_color = {0.25f};
    ctx.depth = 3;
    auto plain = pattern::Pattern::create(doc.get(1), ctx);
    ASSERT_TRUE(plain);
    // `t` refers into `plain`, so `plain` has to stay alive and unassigned until the last check on
    // `t`.
    const pattern::TilingPattern& t = *plain->as_tiling();
    EXPECT_EQ(t.matrix, Affine::identity());
    EXPECT_TRUE(t.resources.x_objects.is_empty());
    EXPECT_EQ(t.fill_color.space.family(), color::Family::DeviceRGB);
    EXPECT_EQ(t.fill_color.components, (color::Components{1, 0, 0}));
    EXPECT_FLOAT_EQ(t.fill_color.alpha, 0.5f);
    EXPECT_EQ(t.stroke_color.space.family(), color::Family::DeviceGray);
    // The depth is taken over as it stands, 3 for 3; creating the pattern does not add a level.
    EXPECT_EQ(t.nesting_depth, 3u);
    EXPECT_EQ(t.context_bbox, (geometry::Rect{0, 0, 612, 792}));
    EXPECT_EQ(t.bbox, (geometry::Rect{0, 0, 20, 10}));
    auto placed = pattern::Pattern::create(doc.get(2), ctx);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->matrix(), (Affine{2, 0, 0, 2, 5, 5}));
    // Object 3 is not in this document. The /XObject dictionary still counts as non-empty because
    // it has an entry, whether or not the reference leads anywhere.
    EXPECT_FALSE(placed->as_tiling()->resources.x_objects.is_empty());
}

TEST(PatternCreate, ExtGStateOnAShadingPatternIsReported) {
    // The capture has to be in place before the pattern is created, because the warning is logged
    // during creation. The entry is reported and ignored; the pattern itself is still returned.
    folivane_support::log::ScopedCapture cap;
    auto p = pattern_of("<< /PatternType 2 /Shading " + AXIAL + " /ExtGState << /CA 0.5 >> >>");
    EXPECT_TRUE(p);
    EXPECT_TRUE(cap->contains("shading patterns with ext_g_state are not supported yet"));
}

// The pattern matrix is placed on the base transform of the content that
// uses it; strokes take the stroke alpha, fills the fill alpha.
TEST(PatternPaint, MatricesAndAlphas) {
    Doc doc({{1, "<< /PatternType 2 /Shading " + AXIAL + " /Matrix [2 0 0 2 10 0] >>"},
             {2, tiling("/BBox [0 0 10 10] /XStep 10 /YStep 10 /PaintType 1 /Matrix [1 0 0 1 3 4]")}});
    auto ctx = context_for(doc);
    ctx.get().graphics_state.fill_alpha = 0.5f;
    ctx.get().graphics_state.stroke_alpha = 0.25f;
    // Flips y about a 792 high page: (x, y) goes to (x, 792 - y).
    const Affine root{1, 0, 0, -1, 0, 792};
    for (int object : {1, 2}) {
        auto p = pattern::Pattern::create(doc.get(object), ctx);
        ASSERT_TRUE(p);
        auto fill = p->for_paint(root, std::nullopt, false);
        auto stroke = p->for_paint(root, std::nullopt, true);
        // The pattern matrix applies first and the root second. For pattern 1 the point (5, 0)
        // goes to (20, 0) and then to (20, 792); the other order would scale the flipped page.
        EXPECT_EQ(fill->matrix(), root * p->matrix());
        auto opacity = [](const pattern::Pattern& q) {
            return q.as_shading() ? q.as_shading()->opacity : q.as_tiling()->opacity;
        };
        // The pattern as created already carries the fill alpha 0.5. for_paint returns a separate
        // pattern, so asking for a stroke leaves this one unchanged.
        EXPECT_FLOAT_EQ(opacity(*p), 0.5f);
        EXPECT_FLOAT_EQ(opacity(*fill), 0.5f);
        EXPECT_FLOAT_EQ(opacity(*stroke), 0.25f);
    }
    // The axial shading of pattern 1, scaled by 2 and moved by 10 in x, then
    // flipped by the root: device (20, 792 - 7) is halfway along it.
    auto p = pattern::Pattern::create(doc.get(1), ctx);
    interpret::state::ActiveTransferFunction transfer;
    auto painted = p->for_paint(root, transfer, false);
    ASSERT_TRUE(painted->as_shading()->transfer_function);
    const auto e = painted->as_shading()->encode();
    // Undoing the root turns (20, 785) into (20, 7), undoing the matrix gives (5, 3.5), and 5 of
    // the 10 units of the axis is 0.5.
    const auto q = e.base_transform.apply({20, 792 - 7});
    EXPECT_NEAR(q.x, 0.5, 1e-9);
    EXPECT_FLOAT_EQ(e.opacity, 0.5f);
}

TEST(StencilPatternDevice, PaintsShapesInThePatternColour) {
    PaintLog inner;
    const types::Paint blue{color::Color{{0, 0, 1}, color::ColorSpace::device_rgb(), 1}};
    // The shapes below ask for red, but whatever is logged by `inner` has to show the blue given
    // here.
    pattern::StencilPatternDevice stencil(inner, blue);
    const types::Paint red{color::Color{{1, 0, 0}, color::ColorSpace::device_rgb(), 1}};
    geometry::BezPath path;
    path.move_to({0, 0});
    path.line_to({5, 5});
    stencil.draw_path(path, Affine::identity(), red, types::FillRule::NonZero);
    stencil.draw_rect(geometry::Rect{0, 0, 4, 4}, Affine::identity(), red, types::FillRule::EvenOdd);
    // Both images have null sources, so this test depends on their kind and paint alone. The
    // raster leaves no entry in the log, while the stencil arrives recoloured.
    stencil.draw_image(types::Image{types::RasterImage{nullptr}}, Affine::identity());
    stencil.draw_image(types::Image{types::StencilImage{nullptr, red}}, Affine::identity());
    stencil.set_soft_mask(std::nullopt);
    stencil.push_transparency_group(0.5f, std::nullopt, types::BlendMode::Multiply);
    stencil.push_clip_path(path, types::FillRule::EvenOdd);
    stencil.pop_clip_path();
    stencil.pop_transparency_group();
    // PaintLog would record a soft mask, so its absence shows that the call is not passed on.
    // Clips do pass through. Transparency groups have no entry in PaintLog, so this list says
    // nothing about them.
    const std::vector<std::string> want = {"path 2 color 0 0 100", "path 5 color 0 0 100", "stencil color 0 0 100",
                                           "push clip", "pop clip"};
    EXPECT_EQ(inner.log, want);
}

// Content that selects patterns and paints shadings.
TEST(PatternContent, ScnAndSh) {
    // /Bad is a number where a shading is expected. It lets the second run try a name that
    // resolves to an unusable object next to one that does not resolve at all.
    const std::string resources =
        "/Pattern << /P0 << /PatternType 2 /Shading " + AXIAL + " >> >> /Shading << /Sh0 " + AXIAL + " /Bad 5 >>";
    auto run = interp_test::run_content("/Pattern cs /P0 scn 0 0 10 10 re f /Sh0 sh", resources);
    const auto rects = run.with_prefix("draw_rect");
    ASSERT_EQ(rects.size(), 2u) << run.log();
    EXPECT_NE(rects[0].find("paint=pattern"), std::string::npos);
    // sh fills the clip box, the whole page here.
    EXPECT_NE(rects[1].find("paint=pattern"), std::string::npos);
    // 612 is the width of the page, so finding it shows that the rectangle is the clip box and not
    // the 10 by 10 square of the earlier fill.
    EXPECT_NE(rects[1].find("612"), std::string::npos);

    folivane_support::log::ScopedCapture cap;
    auto missing = interp_test::run_content("/Nope sh /Bad sh /Pattern cs /Nope scn 0 0 5 5 re f", resources);
    EXPECT_TRUE(cap->contains("failed to process shading"));
    // An unknown pattern paints nothing visible.
    const auto fills = missing.with_prefix("draw_rect");
    // Both failed sh operators draw nothing, so the single rectangle comes from "re f". The fill
    // is still sent to the device, with an alpha of 0.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_NE(fills[0].find("a=0"), std::string::npos) << fills[0];
}

// A shading pattern used for stroking takes the stroke alpha, for filling the
// fill alpha, and both reach the painter placed on the page's base transform.
TEST(PatternContent, PaintsTakeTheirAlphaAndTheBaseTransform) {
    // /CA is the stroke alpha and /ca the fill alpha. They differ so that a mix-up shows, and the
    // pattern matrix is a plain shift by 5 in x.
    const std::string resources = "/Pattern << /P0 << /PatternType 2 /Matrix [1 0 0 1 5 0] /Shading " + AXIAL +
                                  " >> >> /ExtGState << /G0 << /CA 0.25 /ca 0.5 >> >>";
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(interp_test::page_doc(
        {"/G0 gs /Pattern CS /P0 SCN /Pattern cs /P0 scn 0 0 10 10 re S 0 0 10 10 re f", resources, "", ""})));
    ASSERT_TRUE(pdf);
    // Inherits the other device calls from PaintLog and replaces draw_rect to look inside the
    // pattern. A failed ASSERT leaves just this call, which then adds no entry and trips the size
    // check after the run.
    struct Seen : PaintLog {
        void draw_rect(const geometry::Rect&, const Affine&, const types::Paint& paint,
                       const types::PathDrawMode& mode) override {
            const auto* p = std::get_if<std::shared_ptr<const pattern::Pattern>>(&paint.value);
            ASSERT_TRUE(p && *p && (*p)->as_shading());
            opacity.push_back((*p)->as_shading()->opacity);
            stroked.push_back(std::holds_alternative<types::StrokeProps>(mode));
            matrix = (*p)->matrix();
        }
        std::vector<float> opacity;
        std::vector<bool> stroked;
        Affine matrix;
    } device;
    // Doubles and flips a 612 by 792 page: y goes to 1584 - 2y, and the context box below is the
    // doubled page, 1224 by 1584.
    const Affine page{2, 0, 0, -2, 0, 1584};
    context::Context ctx(page, geometry::Rect{0, 0, 1224, 1584}, pdf->xref(), {});
    interpret::interpret_page(pdf->pages()[0], ctx, device);
    ASSERT_EQ(device.opacity.size(), 2u);
    // The content strokes before it fills, so entry 0 is the stroke and entry 1 the fill.
    EXPECT_TRUE(device.stroked[0]);
    EXPECT_FLOAT_EQ(device.opacity[0], 0.25f);
    EXPECT_FLOAT_EQ(device.opacity[1], 0.5f);
    // `matrix` holds the value from the last rectangle. The pattern origin lands at (10, 1584):
    // the shift by 5 is doubled by the page transform, which shows the order of the product.
    EXPECT_EQ(device.matrix, (page * Affine{1, 0, 0, 1, 5, 0}));
}

}  // namespace pattern_test
