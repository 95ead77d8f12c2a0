// Patterns: what `scn`/`SCN` with a pattern name selects. A shading pattern
// keeps its shading and matrix; a tiling pattern keeps its cell stream,
// geometry and enough of the interpreter context to run the cell again when a
// painter builds the paint. Both are captured when the pattern is set.
//
// A painter receives a pattern through a `types::Paint` made by
// `Pattern::for_paint`, whose matrix then maps pattern space to device space.
// Shading patterns are prepared with `ShadingPattern::encode` (encode.hpp);
// tiling-pattern cells are run with `interpret::interpret` in a context made
// by `Context::new_with`, through a `StencilPatternDevice` when uncoloured.
#pragma once

#include <absl/numeric/int128.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/encode.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "pdf_interpret/shading.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_interpret::context {
class Context;
}

namespace pdf_interpret::pattern {

struct ShadingPattern {
    // The graphics state's transfer function (set for paints and by `sh`).
    std::optional<interpret::state::ActiveTransferFunction> transfer_function;
    std::shared_ptr<const shading::Shading> shading;
    // Pattern space to the target space (device space once made a paint).
    geometry::Affine matrix;
    // The alpha the shading is painted with: the fill alpha when the pattern
    // was set; `for_paint` puts the stroke alpha here for strokes.
    float opacity = 1;
    // The stroke alpha when the pattern was set.
    float stroke_opacity = 1;

    // The shading prepared for painting. With `region` (a rectangle of the
    // target space, e.g. the device box being filled), meshes are sampled
    // only there; without it, over their whole extent (within the limits of
    // encode.hpp).
    encode::EncodedShadingPattern encode(const std::optional<geometry::Rect>& region = std::nullopt) const;
};

struct TilingPattern {
    TilingPattern(pdf_syntax::object::Stream stream, interpret::InterpreterSettings settings, cache::Cache cache,
                  pdf_syntax::xref::XRef xref)
        : stream(std::move(stream)), settings(std::move(settings)), cache(std::move(cache)), xref(std::move(xref)) {}

    // Key of the pattern stream's dictionary.
    absl::uint128 cache_key = 0;
    // "BBox" in pattern space.
    geometry::Rect bbox;
    float x_step = 0;
    float y_step = 0;
    // PaintType 1 (coloured); every other PaintType is uncoloured.
    bool is_color = true;
    // Pattern space to the target space (device space once made a paint).
    geometry::Affine matrix;
    // The colours an uncoloured cell is painted with: the current stroking
    // and non-stroking colours when the pattern was set, in the Pattern
    // space's underlying space (DeviceGray when there is none), with alpha.
    color::Color stroke_color;
    color::Color fill_color;
    // Alpha of a coloured cell: the fill alpha when set; `for_paint` puts the
    // stroke alpha here for strokes.
    float opacity = 1;
    float stroke_opacity = 1;
    pdf_syntax::page::Resources resources;
    pdf_syntax::object::Stream stream;
    // The interpreter context's clip box (device space) when the pattern was set.
    geometry::Rect context_bbox;
    interpret::InterpreterSettings settings;
    cache::Cache cache;
    pdf_syntax::xref::XRef xref;
    // Nesting depth of the content that set the pattern: the cell runs one deeper.
    std::uint32_t nesting_depth = 0;
};

class Pattern {
public:
    using Value = std::variant<ShadingPattern, std::shared_ptr<const TilingPattern>>;

    explicit Pattern(ShadingPattern shading) : value(std::move(shading)) {}
    explicit Pattern(std::shared_ptr<const TilingPattern> tiling) : value(std::move(tiling)) {}

    // A pattern resource (references already resolved): a dictionary is a
    // shading pattern, a stream a tiling pattern; anything unusable gives none.
    // Reads the current graphics state and context of `context`.
    static std::optional<Pattern> create(const pdf_syntax::object::Object& object, const context::Context& context);

    const ShadingPattern* as_shading() const { return std::get_if<ShadingPattern>(&value); }
    const TilingPattern* as_tiling() const {
        const auto* p = std::get_if<std::shared_ptr<const TilingPattern>>(&value);
        return p ? p->get() : nullptr;
    }
    const geometry::Affine& matrix() const;

    // The pattern as one paint uses it: its matrix placed after
    // `root_transform` (the base transform of the content that set it), the
    // graphics state's transfer function (shading patterns), and the stroke
    // alpha recorded with it when `for_stroke`.
    std::shared_ptr<const Pattern> for_paint(const geometry::Affine& root_transform,
                                             const std::optional<interpret::state::ActiveTransferFunction>& transfer,
                                             bool for_stroke) const;

    Value value;
};

// The shading of a shading resource or of a pattern's "Shading" entry (a
// dictionary, or a stream for meshes), built once per cache; null when it
// cannot be used.
std::shared_ptr<const shading::Shading> cached_shading(const pdf_syntax::object::Object& object,
                                                       const cache::Cache& cache, const interpret::WarningSink& sink);

// Wraps the device an uncoloured tiling cell is drawn into: paths, rectangles
// and image masks are painted with one paint, raster images are dropped,
// glyphs keep their own paint, clips pass through, and soft masks, blend
// modes, groups and marked content are ignored.
class StencilPatternDevice : public device::Device {
public:
    StencilPatternDevice(device::Device& inner, types::Paint paint) : paint_(std::move(paint)), inner_(inner) {}

    void draw_path(const geometry::BezPath& path, const geometry::Affine& transform, const types::Paint& paint,
                   const types::PathDrawMode& mode) override;
    void draw_rect(const geometry::Rect& rect, const geometry::Affine& transform, const types::Paint& paint,
                   const types::PathDrawMode& mode) override;
    void draw_glyph(const font::Glyph& glyph, const geometry::Affine& transform,
                    const geometry::Affine& glyph_transform, const types::Paint& paint,
                    const types::GlyphDrawMode& mode) override;
    void draw_image(const types::Image& image, const geometry::Affine& transform) override;
    void push_clip_path(const geometry::BezPath& path, types::FillRule rule) override;
    void pop_clip_path() override;

    void set_soft_mask(const std::optional<soft_mask::SoftMask>&) override {}
    void set_blend_mode(types::BlendMode) override {}
    void push_transparency_group(float, const std::optional<soft_mask::SoftMask>&, types::BlendMode) override {}
    void pop_transparency_group() override {}
    void begin_marked_content(std::string_view, std::optional<std::int32_t>,
                              const std::optional<std::string>&) override {}
    void end_marked_content() override {}

private:
    types::Paint paint_;
    device::Device& inner_;
};

}  // namespace pdf_interpret::pattern
