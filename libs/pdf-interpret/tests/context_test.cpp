// The context's stacks and the path helpers.
#include "pdf_interpret/context.hpp"

#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "pdf_interpret/recording_device.hpp"
#include "test_util.hpp"

namespace context_test {

namespace {

using namespace interp_test;
using pdf_interpret::context::Context;
using pdf_interpret::context::fast_bounding_box;
using pdf_interpret::context::path_as_rect;
using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::Point;
using pdf_interpret::geometry::Rect;

// The first point becomes a move, the others lines, so four points and a close make five elements:
// one move, three lines, one close.
BezPath poly(std::initializer_list<Point> points, bool close) {
    BezPath p;
    bool first = true;
    for (Point pt : points) {
        if (first) {
            p.move_to(pt);
            first = false;
        } else {
            p.line_to(pt);
        }
    }
    if (close) p.close_path();
    return p;
}

// A rectangle is five elements whose sides run along the axes and alternate in direction; start
// corner and winding don't matter, and the Rect comes back with its minimum first. Instead of a
// close, a last line may end near the start: 0.003 off passes, 0.01 off doesn't.
TEST(PathHelpers, RectangleRecognition) {
    struct Case {
        BezPath path;
        std::optional<Rect> rect;
    } cases[] = {
        {poly({{0, 0}, {5, 0}, {5, 3}, {0, 3}}, true), Rect{0, 0, 5, 3}},
        {poly({{5, 3}, {5, 0}, {0, 0}, {0, 3}}, true), Rect{0, 0, 5, 3}},
        {poly({{0, 0}, {5, 0}, {5, 3}, {0, 3}, {0.003, 0.003}}, false), Rect{0, 0, 5, 3}},
        {poly({{0, 0}, {5, 0}, {5, 3}, {0, 3}, {0.01, 0}}, false), std::nullopt},
        // A rotated square, four and six elements, a repeated direction.
        {poly({{0, 1}, {1, 0}, {2, 1}, {1, 2}}, true), std::nullopt},
        {poly({{0, 0}, {5, 0}, {5, 3}}, true), std::nullopt},
        {poly({{0, 0}, {5, 0}, {5, 3}, {0, 3}, {0, 0}}, true), std::nullopt},
        {poly({{0, 0}, {2, 0}, {5, 0}, {5, 3}}, true), std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(path_as_rect(cases[i].path), cases[i].rect) << "case " << i;
    }
}

TEST(PathHelpers, BoundingBoxes) {
    EXPECT_EQ(fast_bounding_box(BezPath{}), (Rect{0, 0, 0, 0}));
    BezPath curve;
    curve.move_to({1, 1});
    curve.curve_to({5, -2}, {0, 0}, {3, 3});
    // Minimum and maximum over all four points, control points included: x of 1, 5, 0, 3 gives 0
    // to 5, y of 1, -2, 0, 3 gives -2 to 3.
    EXPECT_EQ(fast_bounding_box(curve), (Rect{0, -2, 5, 3}));
    // The tight box holds the curve itself, not its control points.
    const Rect tight = curve.bounding_box();
    // The curve is only pulled towards (5, -2): at its halfway parameter it is at (2.375, -0.25).
    EXPECT_GT(tight.y0, -2);
    EXPECT_LT(tight.x1, 5);
    EXPECT_LE(tight.x0, 1);
    // Exact, because the end point (3, 3) lies on the curve and is its highest.
    EXPECT_EQ(tight.y1, 3);
}

TEST(ContextStacks, SaveRestoreAndBoxes) {
    folivane_support::log::ScopedCapture cap;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(page_doc({})));
    ASSERT_TRUE(pdf);
    Context ctx(Affine::identity(), Rect{0, 0, 10, 10}, pdf->xref(), {});
    pdf_interpret::recording::RecordingDevice device;

    // Restoring the last state keeps it and hands its soft mask to the device.
    ctx.restore_state(device);
    EXPECT_EQ(ctx.num_states(), 1u);
    EXPECT_EQ(device.lines(), std::vector<std::string>{"set_soft_mask none"});

    // Two nested saves with a clip each: two pops, the box stack back to its start.
    device.clear();
    ctx.save_state();
    ctx.push_clip_path(poly({{1, 1}, {9, 1}, {9, 9}, {1, 9}}, true), pdf_interpret::types::FillRule::NonZero, device);
    ctx.save_state();
    ctx.push_clip_path(poly({{2, 2}, {20, 2}, {20, 20}, {2, 20}}, true), pdf_interpret::types::FillRule::EvenOdd,
                       device);
    // The start box 0 to 10, cut by 1 to 9 and then by 2 to 20, leaves 2 to 9.
    EXPECT_EQ(ctx.bbox(), (Rect{2, 2, 9, 9}));
    ctx.restore_state(device);
    ctx.restore_state(device);
    // Counted since device.clear(): two clip pushes, and for each restore one clip pop and one
    // soft mask, 2 + 2 * 2 = 6. The saves send nothing.
    EXPECT_EQ(device.count(), 6u);
    EXPECT_EQ(ctx.bboxes().size(), 1u);

    // A box outside the current one intersects to an empty box, never an inverted one.
    ctx.push_bbox(Rect{20, 20, 30, 30});
    // The low edge is max(0, 20) = 20 and the high one min(10, 30) = 10, which is then raised to
    // 20.
    EXPECT_EQ(ctx.bbox(), (Rect{20, 20, 20, 20}));
}

TEST(ContextStacks, BrokenColourSpacesAreParsedOnce) {
    PdfBuilder b;
    const auto cs = b.add("[/Foo]");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(
        finish(b, {"", "/ColorSpace << /CS0 " + PdfBuilder::ref(cs) + " /CS1 [/DeviceRGB] >>", "", ""})));
    ASSERT_TRUE(pdf);
    Context ctx(Affine::identity(), Rect{0, 0, 10, 10}, pdf->xref(), {});
    const auto& resources = pdf->pages()[0].resources();
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(ctx.get_color_space(resources, pdf_syntax::object::Name("CS0")));
    // The failed parse is remembered too: the second lookup returns nothing without parsing again,
    // so the warning is logged once.
    EXPECT_FALSE(ctx.get_color_space(resources, pdf_syntax::object::Name("CS0")));
    EXPECT_EQ(cap->count("unsupported color space: Foo"), 1u);
    auto rgb = ctx.get_color_space(resources, pdf_syntax::object::Name("CS1"));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->num_components(), 3u);
    EXPECT_FALSE(ctx.get_color_space(resources, pdf_syntax::object::Name("Missing")));

    // The same cache through the settings serves the next context.
    InterpreterSettings settings;
    settings.cache = pdf_interpret::cache::Cache();
    Context first(Affine::identity(), Rect{0, 0, 10, 10}, pdf->xref(), settings);
    first.get_color_space(resources, pdf_syntax::object::Name("CS0"));
    // Uses up first, which must not be used afterwards; the cache it filled travels on in the
    // settings.
    InterpreterSettings back = std::move(first).into_settings();
    Context second(Affine::identity(), Rect{0, 0, 10, 10}, pdf->xref(), back);
    EXPECT_TRUE(second.cache().same_as(*settings.cache));
    second.get_color_space(resources, pdf_syntax::object::Name("CS0"));
    // One warning came from ctx and one from first, which started with a new cache; second finds
    // the failure already stored and adds none.
    EXPECT_EQ(cap->count("unsupported color space: Foo"), 2u);
}

// An unknown space name selects DeviceGray, so the single operand of sc fits. Setting a space also
// resets the colour to that space's initial value, which is why 0.5 doesn't carry over to the
// DeviceRGB fill. The capital CS sets the stroke space alone and shows only in the last line.
TEST(ContextStacks, ColourOperatorsFallBackToDeviceGray) {
    const Recorded run = run_content(
        "/Nope cs 0.5 sc 0 0 1 1 re f /DeviceRGB cs 0 0 1 1 re f /Pattern cs 0 0 1 1 re f "
        "/CS1 CS 0 0 m 1 1 l S",
        "/ColorSpace << /CS1 [/CalRGB << /WhitePoint [0.95 1 1.09] >>] >>");
    const std::vector<std::string> expected = {
        "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0.5) a=1 fill=nonzero",
        "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceRGB(0 0 0) a=1 fill=nonzero",
        // A Pattern space without a pattern paints nothing visible.
        "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=0 fill=nonzero",
        "draw_path [M 0 0 L 1 1] ctm=[1 0 0 1 0 0] paint=CalRGB(0 0 0) a=1 stroke(w=1 ml=10 off=0 cap=butt "
        "join=miter dash=[])",
    };
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

}  // namespace context_test
