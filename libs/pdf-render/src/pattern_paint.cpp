// Pattern paints: a shading evaluated per device pixel over the area a draw
// covers, and a tiling pattern's cell recorded once, rasterised into a
// buffer and repeated across the area.
#include <algorithm>
#include <cmath>
#include <limits>

#include "folivane_support/num.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/pattern.hpp"
#include "pdf_render/renderer.hpp"

namespace pdf_render::renderer {

namespace {

using folivane_support::num::saturating_cast;
using pdf_interpret::encode::EncodedShadingPattern;
using pdf_interpret::encode::Rgba;

double pattern_column_x(const Affine& t) { return std::hypot(t.a, t.b); }
double pattern_column_y(const Affine& t) { return std::hypot(t.c, t.d); }

std::uint8_t to_byte(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

// A shading as the rasteriser asks for it: the colour at each device pixel
// centre inside the draw's box, computed when a tile needs it. Evaluation
// only reads the encoded shading, so tiles may run on several threads.
class ShadingSource final : public raster::PixelSource {
public:
    ShadingSource(EncodedShadingPattern encoded, int x0, int y0, int x1, int y1)
        : encoded_(std::move(encoded)), x0_(x0), y0_(y0), x1_(x1), y1_(y1) {}

    void generate(int x0, int y0, int width, int height, std::uint8_t* rgba, std::size_t stride) const override {
        const Affine& e = encoded_.base_transform;
        for (int j = 0; j < height; ++j) {
            std::uint8_t* row = rgba + static_cast<std::size_t>(j) * stride;
            const int y = y0 + j;
            for (int i = 0; i < width; ++i) {
                const int x = x0 + i;
                std::uint8_t* px = row + 4 * static_cast<std::size_t>(i);
                px[0] = px[1] = px[2] = px[3] = 0;
                if (x < x0_ || x >= x1_ || y < y0_ || y >= y1_) continue;
                const double dx = x + 0.5;
                const double dy = y + 0.5;
                const double sx = e.a * dx + e.c * dy + e.e;
                const double sy = e.b * dx + e.d * dy + e.f;
                const std::optional<Rgba> c = encoded_.eval(sx, sy);
                if (!c) continue;
                Rgba v = *c;
                v[3] *= encoded_.opacity;
                if (encoded_.transfer_function) v = encoded_.transfer_function->apply(v);
                const float a = std::isnan(v[3]) ? 0.0f : std::clamp(v[3], 0.0f, 1.0f);
                px[0] = to_byte(v[0] * a);
                px[1] = to_byte(v[1] * a);
                px[2] = to_byte(v[2] * a);
                px[3] = to_byte(a);
            }
        }
    }

private:
    EncodedShadingPattern encoded_;
    int x0_, y0_, x1_, y1_;
};

}  // namespace

std::optional<BezPath> Renderer::shading_paint(const pdf_interpret::pattern::ShadingPattern& pattern,
                                               const BezPath& path, bool stroke) {
    const Affine t = context_.transform();
    // 1. The device box of the path, widened by the pen for strokes.
    Rect box = path.transformed(t).bounding_box();
    if (stroke) {
        const double grow = context_.stroke().width * std::max(pattern_column_x(t), pattern_column_y(t));
        if (std::isfinite(grow)) box = Rect{box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
    }
    // 2. Clamped to the canvas (meshes are then sampled only there).
    const double cw = context_.width();
    const double ch = context_.height();
    auto clamp = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
    const double x0 = clamp(box.x0, 0, cw);
    const double y0 = clamp(box.y0, 0, ch);
    const double x1 = std::max(clamp(box.x1, 0, cw), x0);
    const double y1 = std::max(clamp(box.y1, 0, ch), y0);
    // 3. and 4. The encoded shading over whole pixels of that box.
    const int px0 = saturating_cast<int>(std::floor(x0));
    const int py0 = saturating_cast<int>(std::floor(y0));
    const int px1 = std::max(saturating_cast<int>(std::ceil(x1)), px0 + 1);
    const int py1 = std::max(saturating_cast<int>(std::ceil(y1)), py0 + 1);
    EncodedShadingPattern encoded = pattern.encode(
        Rect{static_cast<double>(px0), static_cast<double>(py0), static_cast<double>(px1), static_cast<double>(py1)});
    // 5. and 6. Pixels are computed in device space as tiles need them.
    context_.set_paint(raster::GeneratedPaint{std::make_shared<ShadingSource>(std::move(encoded), px0, py0, px1, py1)});
    context_.set_paint_transform(Affine::identity());
    // 7. The shading's BBox, from pattern space to the device.
    if (pattern.shading && pattern.shading->clip_path) return pattern.shading->clip_path->transformed(pattern.matrix);
    return std::nullopt;
}

std::optional<BezPath> Renderer::tiling_paint(const pdf_interpret::pattern::TilingPattern& pattern, const BezPath& path,
                                              bool stroke) {
    auto nothing = [&] {
        context_.set_paint(raster::SolidPaint{0, 0, 0, 0});
        return std::nullopt;
    };
    const Affine& m = pattern.matrix;
    const Rect& bbox = pattern.bbox;
    const double w = static_cast<float>(bbox.x1 - bbox.x0);
    const double h = static_cast<float>(bbox.y1 - bbox.y0);
    // 1. Cell scale: the BBox spans 1 to 3000 pixels along each axis.
    auto scale_for = [](double length, double size) {
        const double s = std::max(std::fabs(size), 0.001);
        if (!std::isfinite(length)) return 1 / s;
        return std::clamp(length, 1 / s, 3000 / s);
    };
    double sx = scale_for(pattern_column_x(m), w);
    double sy = scale_for(pattern_column_y(m), h);
    // 2. The cell holds one step. A step far larger than the BBox would ask
    // for a huge, mostly empty cell: it is drawn at a coarser scale and
    // stretched back by the paint transform.
    const double step_x = std::fabs(static_cast<double>(pattern.x_step));
    const double step_y = std::fabs(static_cast<double>(pattern.y_step));
    if (!(step_x * sx <= MAX_CELL_SIDE)) sx = step_x > 0 ? MAX_CELL_SIDE / step_x : sx;
    if (!(step_y * sy <= MAX_CELL_SIDE)) sy = step_y > 0 ? MAX_CELL_SIDE / step_y : sy;
    auto side = [](double v) {
        const double c = std::ceil(v);
        if (!(c >= 1)) return std::uint32_t{1};
        return static_cast<std::uint32_t>(std::min(c, static_cast<double>(MAX_CELL_SIDE)));
    };
    if (!(step_x * sx > 0) || !(step_y * sy > 0) || !std::isfinite(step_x * sx) || !std::isfinite(step_y * sy)) {
        return nothing();
    }
    const std::uint32_t cell_w = side(step_x * sx);
    const std::uint32_t cell_h = side(step_y * sy);
    // The content is drawn at the scale that makes one step exactly the
    // whole cell: squeezing a rounded-up cell onto the step instead would
    // shift content by up to a pixel across the cell.
    if (cell_w > 1 || step_x * sx >= 1) sx = cell_w / step_x;
    if (cell_h > 1 || step_y * sy >= 1) sy = cell_h / step_y;
    const double px_x = step_x * sx;
    const double px_y = step_y * sy;
    // C maps pattern space to cell pixels; one cell pixel is one buffer
    // pixel of a whole cell.
    const Affine c = Affine::scale(sx, sy) * Affine::translate(-bbox.x0, -bbox.y0);
    const auto t_inv = context_.transform().inverse();
    const auto c_inv = c.inverse();
    if (!t_inv || !c_inv) return nothing();
    const Affine cell_to_device = m * *c_inv;
    const auto device_to_cell = cell_to_device.inverse();
    if (!device_to_cell) return nothing();

    // The part of the tiling that can be seen: the draw's device box cut to
    // the open clips (the canvas at most), in cell pixels. Along an axis
    // where it spans less than a step, only that window is rasterised (one
    // pixel of margin for the bilinear sampling) instead of a whole cell, so
    // a step far larger than the page costs no more than the page.
    Rect area = path.transformed(context_.transform()).bounding_box();
    if (stroke) {
        const Affine& t = context_.transform();
        const double grow = context_.stroke().width * std::max(pattern_column_x(t), pattern_column_y(t));
        area = std::isfinite(grow) ? Rect{area.x0 - grow, area.y0 - grow, area.x1 + grow, area.y1 + grow}
                                   : context_.clip_bounds();
    }
    const Rect clip = context_.clip_bounds();
    area = Rect{std::max(area.x0, clip.x0), std::max(area.y0, clip.y0), std::min(area.x1, clip.x1),
                std::min(area.y1, clip.y1)};
    // A draw that is not finite or covers nothing: its fill changes no pixel.
    if (!(area.x1 > area.x0) || !(area.y1 > area.y0)) return nothing();
    const Rect seen = pdf_interpret::geometry::rect_path(area).transformed(*device_to_cell).bounding_box();
    struct Axis {
        double origin = 0;       // cell pixels before the buffer's first
        std::uint32_t size = 1;  // buffer pixels
        double per_pixel = 1;    // cell pixels per buffer pixel
        raster::Extend extend = raster::Extend::Repeat;
    };
    auto axis = [](double lo, double hi, std::uint32_t cell, double step) {
        Axis a;
        const double from = std::floor(lo) - 1;
        const double to = std::ceil(hi) + 1;
        if (std::isfinite(from) && std::isfinite(to) && to - from < cell) {
            a.origin = from;
            a.size = static_cast<std::uint32_t>(to - from);
            a.extend = raster::Extend::Pad;
        } else {
            a.size = cell;
            a.per_pixel = step / cell;
        }
        return a;
    };
    const Axis ax = axis(seen.x0, seen.x1, cell_w, px_x);
    const Axis ay = axis(seen.y0, seen.y1, cell_h, px_y);

    // 3. The renderer of the buffer.
    Renderer cell(static_cast<std::uint16_t>(ax.size), static_cast<std::uint16_t>(ay.size), nested_settings());
    cell.set_warnings(warnings_);
    cell.in_pattern_cell = true;

    // 4. The content is recorded once at the first copy's place; the copies
    // that reach the buffer replay that recording moved by whole steps, so
    // content lying beyond its first step shows in every step it reaches.
    // Copy k along an axis lies at k steps less the buffer's origin.
    auto copies = [](const Axis& a, double extent, double step) {
        const double lo = std::floor((a.origin - extent) / step) + 1;
        const double hi = std::ceil((a.origin + a.size * a.per_pixel) / step) - 1;
        if (!(hi >= lo)) return std::pair{0, -1};
        const double first = std::max(lo, hi - (MAX_CELL_COPIES - 1));
        return std::pair{saturating_cast<int>(first), saturating_cast<int>(hi)};
    };
    const auto [kx0, kx1] = copies(ax, w * sx, px_x);
    const auto [ky0, ky1] = copies(ay, h * sy, px_y);
    if (kx1 >= kx0 && ky1 >= ky0) {
        const auto content = pattern.stream.decoded_shared();
        if (content) {
            // Recorded over the whole BBox (at most 3000 pixels each way), so
            // the parts beyond the first step are kept for the other copies.
            const auto once_w = std::max<std::uint32_t>(cell_w, side(w * sx));
            const auto once_h = std::max<std::uint32_t>(cell_h, side(h * sy));
            Renderer once(static_cast<std::uint16_t>(once_w), static_cast<std::uint16_t>(once_h), nested_settings());
            once.set_warnings(warnings_);
            once.in_pattern_cell = true;
            once.push_clip_path(pdf_interpret::geometry::rect_path(bbox).transformed(c),
                                pdf_interpret::types::FillRule::NonZero);
            // The clip box of the cell's content: where the BBox lies in the cell.
            const Rect visible = pdf_interpret::geometry::rect_path(bbox).transformed(c).bounding_box();
            auto ctx = pdf_interpret::context::Context::new_with(
                c, visible, pattern.cache, pattern.xref, pattern.settings, pdf_interpret::context::initial_state(c),
                pattern.nesting_depth + 1);
            const pdf_syntax::xref::SharedBuffer& buffer = *content;
            pdf_syntax::content::TypedIter ops(pdf_syntax::SharedBytes(buffer, pdf_syntax::Bytes(*buffer)));
            if (pattern.is_color) {
                pdf_interpret::interpret::interpret(std::move(ops), pattern.resources, ctx, once);
            } else {
                const auto& color = stroke ? pattern.stroke_color : pattern.fill_color;
                pdf_interpret::pattern::StencilPatternDevice stencil(once, Paint{color});
                pdf_interpret::interpret::interpret(std::move(ops), pattern.resources, ctx, stencil);
            }
            once.pop_clip_path();
            const auto recording = once.context().take_recording();
            for (int ky = ky0; ky <= ky1; ++ky) {
                for (int kx = kx0; kx <= kx1; ++kx) {
                    cell.context().draw_recording(*recording, kx * px_x - ax.origin, ky * px_y - ay.origin);
                }
            }
        }
    }

    // 5. The buffer's pixels, freed with the paint once the page is drawn.
    std::vector<std::uint8_t> rgba(std::size_t{ax.size} * ay.size * 4, 0);
    if (cell.context().open_entries() != 0 || !cell.context().rasterise(rgba)) return nothing();
    auto pixmap = raster::Pixmap::from_rgba(ax.size, ay.size, rgba);
    if (!pixmap) return nothing();

    // 6. Buffer pixels to cell pixels to the device; a whole cell covers
    // exactly one step of pattern space.
    const Affine placement =
        *t_inv * cell_to_device * Affine::translate(ax.origin, ay.origin) * Affine::scale(ax.per_pixel, ay.per_pixel);
    const float opacity = pattern.is_color ? pattern.opacity : 1.0f;
    context_.set_paint(raster::ImagePaint{std::move(pixmap), opacity, ax.extend, ay.extend, raster::Quality::Bilinear});
    context_.set_paint_transform(placement);
    // 7. No clip.
    return std::nullopt;
}

}  // namespace pdf_render::renderer
