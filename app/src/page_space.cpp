/*
 * Maps points, rectangles and point lists between a page's user space and the page as displayed,
 * in both directions. PageSpace::of keeps the page's initial transform together with its inverse,
 * and the const methods choose one of the two and pass it to the free helpers. The upright
 * variants keep a rectangle or drawing unturned on a turned page by sending only its upper-left
 * corner through the transform. The upper edge is the larger y throughout.
 */
#include "folivane_lib/page_space.hpp"

#include <algorithm>
#include <cmath>

#include "folivane_lib/open_document.hpp"

namespace folivane_lib::page_space {

namespace {

std::array<double, 2> apply(const std::array<double, 6>& m, double x, double y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// A matrix with zero determinant has no inverse, so the identity stands in and nothing is divided
// by zero. {1, 0, 0, -1, 0, 792} has determinant -1 and comes out as itself.
std::array<double, 6> invert(const std::array<double, 6>& m) {
    const double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0) return {1, 0, 0, 1, 0, 0};
    const double a = m[3] / det;
    const double b = -m[1] / det;
    const double c = -m[2] / det;
    const double d = m[0] / det;
    return {a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
}

// The rectangle of the same size, upright, whose upper-left corner is where
// `m` takes the upper-left corner of `r`.
std::array<double, 4> upright_through(const std::array<double, 6>& m, const std::array<double, 4>& r) {
    const double w = std::abs(r[2] - r[0]);
    const double h = std::abs(r[3] - r[1]);
    // With m = {0, 1, -1, 0, 100, 0} and r = {10, 20, 40, 30}, the corner (10, 30) lands on (70,
    // 10) and the result is {70, 0, 100, 10}, still 30 wide and 10 high.
    const auto [x, y] = apply(m, std::min(r[0], r[2]), std::max(r[1], r[3]));
    return {x, y - h, x + w, y};
}

// Two opposite corners suffice while the matrix turns in quarter steps. A turn can swap which
// corner is lower, hence the min and max.
std::array<double, 4> rect_through(const std::array<double, 6>& m, const std::array<double, 4>& r) {
    const auto p = apply(m, r[0], r[1]);
    const auto q = apply(m, r[2], r[3]);
    return {std::min(p[0], q[0]), std::min(p[1], q[1]), std::max(p[0], q[0]), std::max(p[1], q[1])};
}

std::vector<double> points_through(const std::array<double, 6>& m, std::span<const double> points) {
    std::vector<double> out(points.begin(), points.end());
    // Values are x, y pairs; an unpaired last value is copied through unchanged.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        const auto p = apply(m, points[i], points[i + 1]);
        out[i] = p[0];
        out[i + 1] = p[1];
    }
    return out;
}

}  // namespace

PageSpace PageSpace::of(const pdf_syntax::page::Page& page) {
    PageSpace space;
    space.forward_ = pdf_syntax::page::initial_transform(page, false);
    space.inverse_ = invert(space.forward_);
    return space;
}

std::array<double, 2> PageSpace::to_displayed(double x, double y) const { return apply(forward_, x, y); }
std::array<double, 2> PageSpace::to_user(double x, double y) const { return apply(inverse_, x, y); }
std::array<double, 4> PageSpace::rect_to_displayed(const std::array<double, 4>& r) const {
    return rect_through(forward_, r);
}
std::array<double, 4> PageSpace::rect_to_user(const std::array<double, 4>& r) const {
    return rect_through(inverse_, r);
}
std::array<double, 4> PageSpace::upright_rect_to_displayed(const std::array<double, 4>& r) const {
    return displayed_turn() == 0 ? rect_to_displayed(r) : upright_through(forward_, r);
}
// The turn is read from the forward matrix here too, so both upright directions take the same
// branch and undo each other.
std::array<double, 4> PageSpace::upright_rect_to_user(const std::array<double, 4>& r) const {
    return displayed_turn() == 0 ? rect_to_user(r) : upright_through(inverse_, r);
}
std::vector<double> PageSpace::points_to_user(std::span<const double> points) const {
    return points_through(inverse_, points);
}
std::vector<double> PageSpace::points_to_displayed(std::span<const double> points) const {
    return points_through(forward_, points);
}
std::vector<double> PageSpace::upright_points_to_displayed(const std::array<double, 4>& r,
                                                           std::span<const double> points) const {
    if (displayed_turn() == 0) return points_to_displayed(points);
    // Upright: a shift that takes the corner where the page takes it.
    const double ux = std::min(r[0], r[2]);
    const double uy = std::max(r[1], r[3]);
    const auto [x, y] = to_displayed(ux, uy);
    // For the matrix and rectangle traced in upright_through the shift is (60, -20), so the point
    // (40, 20) goes to (100, 0), the matching corner of the upright rectangle.
    return points_through({1, 0, 0, 1, x - ux, y - uy}, points);
}

std::uint32_t PageSpace::displayed_turn() const {
    // Where user space's x axis points once displayed.
    const double a = forward_[0];
    const double b = forward_[1];
    // The larger component decides, so slight rounding in the matrix does not change the answer; a
    // tie counts as 0 or 180.
    if (std::abs(a) >= std::abs(b)) return a >= 0 ? 0 : 180;
    return b > 0 ? 90 : 270;
}

std::optional<PageSpace> of_page(const pdf_session::OpenDocument& doc, std::uint32_t page_index) {
    if (!doc.engine()) return std::nullopt;
    const auto& pages = doc.engine()->pdf().pages();
    if (page_index >= pages.len()) return std::nullopt;
    return PageSpace::of(pages[page_index]);
}

// A caller that must tell an absent page from a real one needs of_page, since this one hides the
// difference.
PageSpace of_page_or_identity(const pdf_session::OpenDocument& doc, std::uint32_t page_index) {
    return of_page(doc, page_index).value_or(PageSpace{});
}

}  // namespace folivane_lib::page_space
