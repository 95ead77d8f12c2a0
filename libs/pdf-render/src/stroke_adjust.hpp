// Stroke adjustment: strokes thinner than a device pixel, which the minimum
// width rule draws one pixel wide, placed on whole pixels.
//
// Widened to one pixel, a thin rule whose centre line falls between pixel
// centres (a half-point border at 72 dpi lying on x.25 or x.75) is spread by
// anti-aliasing over two grey pixels, while the same rule elsewhere comes out
// as one black pixel: a form's borders look uneven and washed out. Screen
// renderers therefore move the horizontal and vertical parts of such strokes
// onto the pixel grid. The rule here: the stroke's first edge (left or top
// in device space) is rounded to the nearest pixel boundary, halves upward,
// and the one-pixel stroke fills the pixel that starts there. Strokes a
// pixel wide or wider keep their exact geometry.
#pragma once

#include <optional>

#include "pdf_interpret/geometry.hpp"

namespace pdf_render::stroke_adjust {

// The path of a stroke under `transform`, with line width `line_width` as
// the content asked for (0 for a hairline) and `drawn_width` as the minimum
// width rule draws it (at most one device pixel along either axis), with the
// end points of its horizontal and vertical line segments moved onto the
// pixel grid; in user space, like the input. None when nothing is to move: a
// transform that turns by other than quarter turns, is singular or not
// finite, a stroke drawn over a pixel wide, or a path without a horizontal
// or vertical line segment.
std::optional<pdf_interpret::geometry::BezPath> adjust_thin_stroke(const pdf_interpret::geometry::BezPath& path,
                                                                   const pdf_interpret::geometry::Affine& transform,
                                                                   double line_width, double drawn_width);

}  // namespace pdf_render::stroke_adjust
