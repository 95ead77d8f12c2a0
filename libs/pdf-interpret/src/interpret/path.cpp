#include "pdf_interpret/interpret/path.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "folivane_support/num.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/pattern.hpp"

namespace pdf_interpret::interpret::path {

using geometry::BezPath;
using geometry::Point;

namespace {

// Alpha as a device takes it: 0 to 1, NaN as 0.
float clamp_alpha(float alpha) {
    if (std::isnan(alpha)) return 0;
    return std::fmin(std::fmax(alpha, 0.0f), 1.0f);
}

void set_mask_and_blend(const context::Context& context, device::Device& device) {
    const auto& gs = context.get().graphics_state;
    device.set_soft_mask(gs.soft_mask);
    device.set_blend_mode(gs.blend_mode);
}

// Length in device space of the user-space vector (x, y) under the CTM's linear part.
double device_length(const geometry::Affine& ctm, double x, double y) {
    return std::hypot(ctm.a * x + ctm.c * y, ctm.b * x + ctm.d * y);
}

}  // namespace

types::StrokeProps hairline_props() {
    types::StrokeProps props;
    props.line_width = 0.001f;
    props.miter_limit = 10;
    props.dash_offset = 0;
    props.line_cap = types::StrokeCap::Butt;
    props.line_join = types::StrokeJoin::Bevel;
    return props;
}

types::StrokeProps stroke_props(const context::Context& context) {
    const auto& gs = context.get().graphics_state;
    types::StrokeProps props;
    props.dash_array = gs.dash_array;
    // A negative width strokes as wide as its absolute value.
    props.line_width = std::fabs(gs.line_width);
    props.miter_limit = gs.miter_limit;
    props.dash_offset = gs.dash_phase;
    props.line_cap = gs.line_cap;
    props.line_join = gs.line_join;
    return props;
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] types::Paint get_paint(const context::Context& context, bool is_stroke) {
    const auto& gs = context.get().graphics_state;
    const color::ColorSpace& cs = is_stroke ? gs.stroke_cs : gs.fill_cs;
    const color::Components& components = is_stroke ? gs.stroke_color : gs.fill_color;
    const float alpha = clamp_alpha(is_stroke ? gs.stroke_alpha : gs.fill_alpha);
    const auto& pattern = is_stroke ? gs.stroke_pattern : gs.fill_pattern;
    if (cs.is_pattern()) {
        if (!pattern) return types::Paint{color::Color{{0}, color::ColorSpace::device_gray(), 0}};
        // The painter gets the pattern placed on the base transform of the
        // content that uses it, with this state's transfer function, and for
        // strokes the stroke alpha.
        const auto& roots = context.root_transforms();
        const geometry::Affine root = roots.empty() ? geometry::Affine::identity() : roots.back();
        return types::Paint{pattern->for_paint(root, gs.transfer_function, is_stroke)};
    }
    if (!gs.transfer_function) return types::Paint{color::Color{components, cs, alpha}};
    // With a transfer function the colour is resolved to RGB here, so that
    // the function applies to the colour the device will paint.
    const std::array<float, 4> rgba = gs.transfer_function->apply(
        cs.to_rgba(std::span<const float>(components.data(), components.size()), alpha, false));
    return types::Paint{color::Color{{rgba[0], rgba[1], rgba[2]}, color::ColorSpace::device_rgb(), rgba[3]}};
}

[[gnu::hot]] bool fill_paint_still_holds(const context::Context& context, const types::Paint& paint) {
    const auto& gs = context.get().graphics_state;
    const color::Color* made = paint.as_color();
    if (!made || gs.transfer_function || gs.fill_cs.is_pattern() || !made->space.same_as(gs.fill_cs)) return false;
    const auto same_bits = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    if (!same_bits(made->alpha, clamp_alpha(gs.fill_alpha))) return false;
    const std::size_t n = gs.fill_color.size();
    if (made->components.size() != n) return false;
    // Read through the storage once: indexing an inlined vector asks where
    // its elements are for each one.
    const float* a = made->components.data();
    const float* b = gs.fill_color.data();
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same = same && same_bits(a[i], b[i]);
    return same;
}

void fill_path_impl(context::Context& context, device::Device& device, types::FillRule rule, const BezPath* path) {
    if (!context.ocg().is_visible()) return;
    const types::Paint paint = get_paint(context, false);
    set_mask_and_blend(context, device);
    const BezPath& p = path ? *path : context.path();
    const geometry::Affine& ctm = context.get().ctm;
    const geometry::Rect box = context::fast_bounding_box(p);
    // Thinness is judged in device space: a box thin in user space may be
    // wide on the page under a large scale, and the reverse.
    const double device_w = std::fabs(box.width()) * device_length(ctm, 1, 0);
    const double device_h = std::fabs(box.height()) * device_length(ctm, 0, 1);
    constexpr float LIMIT = 1.0f / 256.0f;
    const bool thin = !(std::fabs(folivane_support::num::to_f32(device_w)) > LIMIT) ||
                      !(std::fabs(folivane_support::num::to_f32(device_h)) > LIMIT);
    if (thin) {
        BezPath line;
        line.move_to(Point{box.x0, box.y0});
        line.line_to(Point{box.x1, box.y1});
        device.draw_path(line, ctm, paint, types::PathDrawMode{hairline_props()});
        return;
    }
    if (auto rect = context::path_as_rect(p)) {
        device.draw_rect(*rect, ctm, paint, types::PathDrawMode{rule});
        return;
    }
    device.draw_path(p, ctm, paint, types::PathDrawMode{rule});
}

void stroke_path_impl(context::Context& context, device::Device& device) {
    if (!context.ocg().is_visible()) return;
    const types::StrokeProps props = stroke_props(context);
    set_mask_and_blend(context, device);
    const types::Paint paint = get_paint(context, true);
    const geometry::Affine& ctm = context.get().ctm;
    if (auto rect = context::path_as_rect(context.path())) {
        device.draw_rect(*rect, ctm, paint, types::PathDrawMode{props});
        return;
    }
    device.draw_path(context.path(), ctm, paint, types::PathDrawMode{props});
}

}  // namespace pdf_interpret::interpret::path
