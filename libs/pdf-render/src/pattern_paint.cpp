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

std::optional<BezPath> Renderer::tiling_paint(const pdf_interpret::pattern::TilingPattern& pattern, bool stroke) {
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
    // 2. The cell buffer holds one step. A step far larger than the BBox
    // would ask for a huge, mostly empty buffer: it is drawn at a coarser
    // scale and stretched back by the paint transform.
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
    // whole buffer: squeezing a rounded-up buffer onto the step instead
    // would shift content by up to a pixel across the cell.
    if (cell_w > 1 || step_x * sx >= 1) sx = cell_w / step_x;
    if (cell_h > 1 || step_y * sy >= 1) sy = cell_h / step_y;
    const double px_x = step_x * sx;
    const double px_y = step_y * sy;

    // 3. The cell renderer.
    Renderer cell(static_cast<std::uint16_t>(cell_w), static_cast<std::uint16_t>(cell_h), nested_settings());
    cell.set_warnings(warnings_);
    cell.in_pattern_cell = true;

    // 4. The content is recorded once at the first copy's place; the other
    // copies replay that recording moved by whole steps.
    const Affine c = Affine::scale(sx, sy) * Affine::translate(-bbox.x0, -bbox.y0);
    const double nxf = std::ceil((w * sx) / px_x);
    const double nyf = std::ceil((h * sy) / px_y);
    const int nx = std::min(std::isnan(nxf) ? 0 : saturating_cast<int>(nxf), MAX_CELL_COPIES);
    const int ny = std::min(std::isnan(nyf) ? 0 : saturating_cast<int>(nyf), MAX_CELL_COPIES);
    if (nx > 0 && ny > 0) {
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
            for (int j = ny - 1; j >= 0; --j) {
                for (int i = nx - 1; i >= 0; --i) {
                    cell.context().draw_recording(*recording, -i * px_x, -j * px_y);
                }
            }
        }
    }

    // 5. The cell's pixels.
    std::vector<std::uint8_t> rgba(std::size_t{cell_w} * cell_h * 4, 0);
    if (cell.context().open_entries() != 0 || !cell.context().rasterise(rgba)) return nothing();
    auto pixmap = raster::Pixmap::from_rgba(cell_w, cell_h, rgba);
    if (!pixmap) return nothing();

    // 6. One buffer covers one step of pattern space.
    const auto t_inv = context_.transform().inverse();
    const auto c_inv = c.inverse();
    if (!t_inv || !c_inv) return nothing();
    const Affine placement = *t_inv * m * *c_inv * Affine::scale(px_x / cell_w, px_y / cell_h);
    const float opacity = pattern.is_color ? pattern.opacity : 1.0f;
    context_.set_paint(raster::ImagePaint{std::move(pixmap), opacity, raster::Extend::Repeat, raster::Extend::Repeat,
                                          raster::Quality::Bilinear});
    context_.set_paint_transform(placement);
    // 7. No clip.
    return std::nullopt;
}

}  // namespace pdf_render::renderer
