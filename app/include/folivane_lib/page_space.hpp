// The one conversion between a page's user space (where /Rect, /QuadPoints
// and content coordinates live) and the displayed page's space that the
// front end works in: the crop box's lower-left corner at 0, 0, the page's
// /Rotate applied, y upwards; the space of the text spans and page sizes.
// Every command that takes or answers positions on a page converts at its
// boundary through this, so marks land where the user sees them on cropped
// and rotated pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf_syntax/page.hpp"

namespace folivane_lib::pdf_session {
class OpenDocument;
}

namespace folivane_lib::page_space {

class PageSpace {
public:
    // The page as the engine lays it out (its effective box and rotation).
    static PageSpace of(const pdf_syntax::page::Page& page);

    std::array<double, 2> to_displayed(double x, double y) const;
    std::array<double, 2> to_user(double x, double y) const;
    // Rectangles as two opposite corners; the result is lower-left first.
    std::array<double, 4> rect_to_displayed(const std::array<double, 4>& rect) const;
    std::array<double, 4> rect_to_user(const std::array<double, 4>& rect) const;
    // A NoRotate annotation's rectangle (/F bit 5): the page shows it
    // upright, its upper-left corner where the page puts that point of user
    // space and its width and height as stored, as other readers draw it.
    // The same as the plain conversion on a page shown upright; the second
    // is the first's inverse, for a box moved on the displayed page.
    std::array<double, 4> upright_rect_to_displayed(const std::array<double, 4>& rect) const;
    std::array<double, 4> upright_rect_to_user(const std::array<double, 4>& rect) const;
    // A flat list of x, y pairs; a final odd value is kept as it is.
    std::vector<double> points_to_user(std::span<const double> points) const;
    std::vector<double> points_to_displayed(std::span<const double> points) const;
    // Points of a NoRotate annotation (its /QuadPoints) as the page shows
    // them with its `rect` kept upright: each keeps its offset from the
    // rectangle's upper-left corner. The plain conversion on a page shown
    // upright.
    std::vector<double> upright_points_to_displayed(const std::array<double, 4>& rect,
                                                    std::span<const double> points) const;
    // The counterclockwise turn, in degrees (0, 90, 180 or 270), that a
    // direction of user space takes on the displayed page: 270 on a page
    // shown turned by a quarter clockwise.
    std::uint32_t displayed_turn() const;

private:
    // user → displayed: x' = a x + c y + e, y' = b x + d y + f.
    std::array<double, 6> forward_{1, 0, 0, 1, 0, 0};
    std::array<double, 6> inverse_{1, 0, 0, 1, 0, 0};
};

// The space of a page of the open document's engine view; none for an index
// at or beyond the page count.
std::optional<PageSpace> of_page(const pdf_session::OpenDocument& doc, std::uint32_t page_index);

// The space of a page when there is one, else the identity: for commands that
// pass an index the operation itself refuses.
PageSpace of_page_or_identity(const pdf_session::OpenDocument& doc, std::uint32_t page_index);

}  // namespace folivane_lib::page_space
