/*
 * Draws a rectangle by turning it into a path and handing that to draw_path.
 */
#include "pdf_interpret/device.hpp"

namespace pdf_interpret::device {

void Device::draw_rect(const Rect& rect, const Affine& transform, const Paint& paint, const PathDrawMode& mode) {
    draw_path(geometry::rect_path(rect), transform, paint, mode);
}

}  // namespace pdf_interpret::device
