// The output interface of the content interpreter. The page renderer, the
// text-span device, the marked-content evidence device and the wrapper devices
// of patterns and Type 3 glyphs implement it.
//
// Call order a device may rely on:
// - every push_clip_path is matched by one pop_clip_path, issued when the
//   graphics state current at the push is restored (or, for a form's bounding
//   box, when the form ends);
// - push_transparency_group and pop_transparency_group come in pairs around a
//   group's content;
// - begin_marked_content and end_marked_content are balanced within every
//   content stream: a stray EMC reaches no device, and sequences a stream
//   leaves open are closed at its end;
// - begin_annotation and end_annotation bracket each annotation appearance;
// - set_soft_mask and set_blend_mode are set again before every paint, and the
//   soft mask after every restore, so they are current values, not a stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/soft_mask.hpp"
#include "pdf_interpret/types.hpp"

namespace pdf_interpret::font {
class Glyph;
}

namespace pdf_interpret::device {

using geometry::Affine;
using geometry::BezPath;
using geometry::Rect;
using types::BlendMode;
using types::FillRule;
using types::GlyphDrawMode;
using types::Image;
using types::Paint;
using types::PathDrawMode;

class Device {
public:
    virtual ~Device() = default;

    // A path in user space, its transform to device space, the paint and how to draw it.
    virtual void draw_path(const BezPath& path, const Affine& transform, const Paint& paint,
                           const PathDrawMode& mode) = 0;
    // An axis-aligned rectangle in user space. By default the closed path
    // (x0, y0), (x1, y0), (x1, y1), (x0, y1) goes to draw_path.
    virtual void draw_rect(const Rect& rect, const Affine& transform, const Paint& paint, const PathDrawMode& mode);
    // One glyph: `transform` is the CTM, `glyph_transform` maps glyph space to user space.
    virtual void draw_glyph(const font::Glyph& glyph, const Affine& transform, const Affine& glyph_transform,
                            const Paint& paint, const GlyphDrawMode& mode) = 0;
    virtual void draw_image(const Image& image, const Affine& transform) = 0;

    virtual void set_soft_mask(const std::optional<soft_mask::SoftMask>& mask) { (void)mask; }
    virtual void set_blend_mode(BlendMode mode) { (void)mode; }
    virtual void push_transparency_group(float opacity, const std::optional<soft_mask::SoftMask>& mask,
                                         BlendMode mode) {
        (void)opacity;
        (void)mask;
        (void)mode;
    }
    virtual void pop_transparency_group() {}
    // A clip path already in device space.
    virtual void push_clip_path(const BezPath& path, FillRule rule) {
        (void)path;
        (void)rule;
    }
    virtual void pop_clip_path() {}
    virtual void begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                                      const std::optional<std::string>& actual_text) {
        (void)tag;
        (void)mcid;
        (void)actual_text;
    }
    virtual void end_marked_content() {}
    // A number of a TJ array as written (thousandths of a text space unit),
    // before the text position moves by it.
    virtual void add_tj_adjustment(float amount) { (void)amount; }
    // The annotation's rectangle in device space, before its appearance is drawn.
    virtual void begin_annotation(const Rect& region) { (void)region; }
    virtual void end_annotation() {}
    // The value text of a form-field widget that has no appearance stream, with
    // the widget's rectangle in device space.
    virtual void place_widget_text(std::string_view text, const Rect& region) {
        (void)text;
        (void)region;
    }
};

}  // namespace pdf_interpret::device
