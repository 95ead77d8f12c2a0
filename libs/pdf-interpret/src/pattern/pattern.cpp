// Pattern resources read into shading and tiling patterns, and the device
// wrapper that paints an uncoloured tiling cell in one colour.
#include "pdf_interpret/pattern.hpp"

#include <cmath>

#include "folivane_support/log.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::pattern {

using geometry::Affine;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

namespace {

constexpr std::string_view TARGET = "pdf_interpret::pattern";
// Tiling steps must be larger than this in magnitude; negative steps are accepted.
constexpr float EPSILON = 1.0f / 256.0f;

// An absent matrix, or one that cannot be read as six numbers, means identity and does not reject
// the pattern.
Affine matrix_of(const Dict& dict) {
    if (auto m = dict.get<std::array<double, 6>>("Matrix"))
        return Affine{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
    return Affine::identity();
}

// The colour an uncoloured cell is painted with: the components as set, in
// the Pattern space's underlying space.
color::Color stencil_color(const color::Components& components, const color::ColorSpace& space, float alpha) {
    // Gray serves as the fallback when the current space is not a Pattern space, so a colour can
    // be built in either case.
    color::ColorSpace underlying = color::ColorSpace::device_gray();
    if (const auto* p = space.type().get_if<color::Pattern>()) underlying = p->underlying;
    return color::Color{components, std::move(underlying), alpha};
}

// Takes both alphas from the graphics state at the time of the call. Whether the pattern fills or
// strokes is known only in for_paint(), which then picks one.
std::optional<Pattern> shading_pattern(const Dict& dict, const context::Context& context) {
    const auto& gs = context.get().graphics_state;
    ShadingPattern out;
    out.opacity = gs.fill_alpha;
    out.stroke_opacity = gs.stroke_alpha;
    auto object = dict.get<Object>("Shading");
    if (!object) return std::nullopt;
    auto shading = cached_shading(*object, context.cache(), context.settings().warning_sink);
    if (!shading) return std::nullopt;
    out.shading = std::move(shading);
    out.matrix = matrix_of(dict);
    // The entry is reported and otherwise ignored: the pattern is still returned and painted.
    if (dict.contains_key("ExtGState")) {
        folivane_support::log::warn(TARGET, "shading patterns with ext_g_state are not supported yet");
    }
    return Pattern(std::move(out));
}

// A missing or unreadable BBox, XStep, YStep or PaintType rejects the pattern, while Matrix and
// Resources have defaults. The object is filled in while mutable and handed out as shared and
// const, so it must be complete before the final return.
std::optional<Pattern> tiling_pattern(const Stream& stream, const context::Context& context) {
    const Dict& dict = stream.dict();
    auto out = std::make_shared<TilingPattern>(stream, context.settings(), context.cache(), context.xref());
    out->cache_key = dict.cache_key();
    auto bbox = dict.get<pdf_syntax::object::Rect>("BBox");
    if (!bbox) return std::nullopt;
    out->bbox = geometry::Rect{bbox->x0, bbox->y0, bbox->x1, bbox->y1};
    auto x_step = dict.get<float>("XStep");
    if (!x_step) return std::nullopt;
    auto y_step = dict.get<float>("YStep");
    if (!y_step) return std::nullopt;
    // NaN steps fail here too: a comparison with NaN is never true.
    if (!(std::fabs(*x_step) > EPSILON) || !(std::fabs(*y_step) > EPSILON)) return std::nullopt;
    // A cell without width or height has nothing to repeat.
    if (out->bbox.width() * out->bbox.height() == 0) return std::nullopt;
    out->x_step = *x_step;
    out->y_step = *y_step;
    auto paint_type = dict.get<std::uint8_t>("PaintType");
    if (!paint_type) return std::nullopt;
    // Only 1 means a coloured cell; any other readable value is treated as uncoloured.
    out->is_color = *paint_type == 1;
    out->matrix = matrix_of(dict);
    const auto& gs = context.get().graphics_state;
    // Both colours are captured now, together with their spaces and alphas, whether or not the
    // cell turns out to be coloured.
    out->stroke_color = stencil_color(gs.stroke_color, gs.stroke_cs, gs.stroke_alpha);
    out->fill_color = stencil_color(gs.fill_color, gs.fill_cs, gs.fill_alpha);
    auto resources = dict.get<Dict>("Resources");
    out->resources = pdf_syntax::page::Resources::create(resources ? *resources : Dict::empty());
    out->context_bbox = context.bbox();
    out->nesting_depth = context.depth;
    out->opacity = gs.fill_alpha;
    out->stroke_opacity = gs.stroke_alpha;
    return Pattern(std::shared_ptr<const TilingPattern>(std::move(out)));
}

}  // namespace

// Looks the shading up by content and builds it on a miss. Returns null if the object is neither a
// stream nor a dictionary, or if the shading cannot be built. The result is const because several
// patterns may share it.
std::shared_ptr<const shading::Shading> cached_shading(const Object& object, const cache::Cache& cache,
                                                       const interpret::WarningSink& sink) {
    const Stream* stream = object.as_stream();
    const Dict* dict = stream ? &stream->dict() : object.as_dict();
    if (!dict) return nullptr;
    // Streams of equal dictionaries may carry different meshes: the data is
    // part of the key.
    const cache::Key key = stream
                               ? util::hash128(std::string_view("shading"), dict->cache_key(), stream->data().bytes())
                               : util::hash128(std::string_view("shading"), dict->cache_key());
    // The builder reports failure as nullopt, which ends up as a null pointer for the caller.
    auto shared = cache.get_or_insert_with<std::shared_ptr<const shading::Shading>>(
        key, [&]() -> std::optional<std::shared_ptr<const shading::Shading>> {
            auto built = shading::Shading::create(*dict, stream, cache, sink);
            if (!built) return std::nullopt;
            return std::make_shared<const shading::Shading>(std::move(*built));
        });
    return shared ? *shared : nullptr;
}

// The kind is chosen by the object's form alone: a stream becomes a tiling pattern and a plain
// dictionary a shading pattern. Anything else gives nullopt.
std::optional<Pattern> Pattern::create(const Object& object, const context::Context& context) {
    if (const Stream* stream = object.as_stream()) return tiling_pattern(*stream, context);
    if (const Dict* dict = object.as_dict()) return shading_pattern(*dict, context);
    return std::nullopt;
}

// Relies on the pattern holding one of the two kinds: if it is not a shading, the tiling pointer
// is used without a check.
const Affine& Pattern::matrix() const {
    if (const auto* s = as_shading()) return s->matrix;
    return as_tiling()->matrix;
}

// Returns a placed copy and leaves this pattern unchanged, so one pattern can be painted
// repeatedly under different root transforms.
std::shared_ptr<const Pattern> Pattern::for_paint(
    const Affine& root_transform, const std::optional<interpret::state::ActiveTransferFunction>& transfer,
    bool for_stroke) const {
    if (const auto* s = as_shading()) {
        ShadingPattern placed = *s;
        // The pattern's own matrix applies first, then the root. With a root scaling by 2 and a
        // pattern shifted by (10,0), the origin lands at (20,0); the reverse order would put it at
        // (10,0).
        placed.matrix = root_transform * s->matrix;
        placed.transfer_function = transfer;
        // opacity holds the fill alpha from creation, so it needs replacing only for strokes.
        if (for_stroke) placed.opacity = s->stroke_opacity;
        return std::make_shared<const Pattern>(std::move(placed));
    }
    // The tiling pattern is shared and const, so it is copied before its matrix and opacity are
    // changed.
    auto placed = std::make_shared<TilingPattern>(*as_tiling());
    placed->matrix = root_transform * placed->matrix;
    if (for_stroke) placed->opacity = placed->stroke_opacity;
    return std::make_shared<const Pattern>(std::shared_ptr<const TilingPattern>(std::move(placed)));
}

// The paint set inside the cell is ignored and paint_ takes its place, since an uncoloured cell
// supplies only shapes.
void StencilPatternDevice::draw_path(const geometry::BezPath& path, const Affine& transform, const types::Paint&,
                                     const types::PathDrawMode& mode) {
    inner_.draw_path(path, transform, paint_, mode);
}

// Sent on as a path, so the inner device receives draw_path and not draw_rect for a rectangle.
void StencilPatternDevice::draw_rect(const geometry::Rect& rect, const Affine& transform, const types::Paint&,
                                     const types::PathDrawMode& mode) {
    inner_.draw_path(geometry::rect_path(rect), transform, paint_, mode);
}

void StencilPatternDevice::draw_glyph(const font::Glyph& glyph, const Affine& transform, const Affine& glyph_transform,
                                      const types::Paint& paint, const types::GlyphDrawMode& mode) {
    inner_.draw_glyph(glyph, transform, glyph_transform, paint, mode);
}

// A stencil image is only a shape, so it is wrapped again with paint_. Other images carry colours
// of their own, which an uncoloured cell may not set, and are dropped.
void StencilPatternDevice::draw_image(const types::Image& image, const Affine& transform) {
    if (const auto* stencil = std::get_if<types::StencilImage>(&image)) {
        inner_.draw_image(types::Image{types::StencilImage{stencil->image, paint_}}, transform);
    }
}

// Clipping involves no colour, so both clip calls go through unchanged and stay balanced if the
// caller's are.
void StencilPatternDevice::push_clip_path(const geometry::BezPath& path, types::FillRule rule) {
    inner_.push_clip_path(path, rule);
}

void StencilPatternDevice::pop_clip_path() { inner_.pop_clip_path(); }

}  // namespace pdf_interpret::pattern
