// Filling and stroking paths through the device, and the paint of the current
// fill or stroke colour.
#pragma once

#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/types.hpp"

namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::interpret::path {

// Stroke properties of the hairline that stands in for a fill too thin to
// cover any area.
types::StrokeProps hairline_props();

// Fills `path` (user space), or the path under construction when none is given.
void fill_path_impl(context::Context& context, device::Device& device, types::FillRule rule,
                    const geometry::BezPath* path = nullptr);
// Strokes the path under construction.
void stroke_path_impl(context::Context& context, device::Device& device);
// The stroke properties of the current state as a device receives them.
types::StrokeProps stroke_props(const context::Context& context);
// The paint of the current stroke or fill colour.
types::Paint get_paint(const context::Context& context, bool is_stroke);
// Whether `paint`, made by get_paint for the fill, is what get_paint would
// make for the current fill: the same space object, component bits and
// alpha, with neither a pattern nor a transfer function (whose paints are
// not reused). Costs a few comparisons where making the paint again costs a
// copy of the colour and a count change of its space.
bool fill_paint_still_holds(const context::Context& context, const types::Paint& paint);

}  // namespace pdf_interpret::interpret::path
