#include "stroke_adjust.hpp"

#include <cmath>
#include <vector>

namespace pdf_render::stroke_adjust {

namespace {

using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::PathEl;
using pdf_interpret::geometry::PathElKind;
using pdf_interpret::geometry::Point;

// Device coordinates closer than this count as one line (a rule written
// with a rounding error in its second point is still vertical).
constexpr double SAME_LINE = 1e-6;
// Keeps an edge computed as 35.4999999 from the exact half on which it was
// meant to fall, so halves round upward however the scale was written.
constexpr double HALF_UP = 1e-9;
// The drawn width is one pixel along the larger scale, up to rounding.
constexpr double ONE_PIXEL = 1 + 1e-9;

// How the stroke's cross section is placed along one device axis.
struct Axis {
    double edge_offset;  // from the centre line back to the edge that is rounded

    // The centre line at device coordinate `v`, moved to the middle of the
    // pixel whose near boundary is closest to the stroke's first edge.
    double snap(double v) const { return std::floor(v - edge_offset + 0.5 + HALF_UP) + 0.5; }
};

Point end_point(const PathEl& el) {
    switch (el.kind) {
        case PathElKind::QuadTo:
            return el.p[1];
        case PathElKind::CurveTo:
            return el.p[2];
        default:
            return el.p[0];
    }
}

void set_end_point(PathEl& el, Point p) {
    switch (el.kind) {
        case PathElKind::QuadTo:
            el.p[1] = p;
            break;
        case PathElKind::CurveTo:
            el.p[2] = p;
            break;
        case PathElKind::ClosePath:
            break;
        default:
            el.p[0] = p;
            break;
    }
}

}  // namespace

std::optional<BezPath> adjust_thin_stroke(const BezPath& path, const Affine& transform, double line_width,
                                          double drawn_width) {
    // Device pixels per user unit along device x and device y; only
    // transforms that keep lines horizontal and vertical have them.
    double sx, sy;
    if (transform.b == 0 && transform.c == 0) {
        sx = std::fabs(transform.a);
        sy = std::fabs(transform.d);
    } else if (transform.a == 0 && transform.d == 0) {
        sx = std::fabs(transform.c);
        sy = std::fabs(transform.b);
    } else {
        return std::nullopt;
    }
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return std::nullopt;
    const auto inverse = transform.inverse();
    if (!inverse) return std::nullopt;

    const double wx = drawn_width * sx;  // across a vertical device line
    const double wy = drawn_width * sy;  // across a horizontal one
    if (!(wx <= ONE_PIXEL) || !(wy <= ONE_PIXEL)) return std::nullopt;
    // The edge rounded is the stroke's own; a hairline has none and is
    // placed as the pixel it is drawn with.
    const Axis x_axis{(line_width > 0 ? line_width * sx : 1.0) / 2};
    const Axis y_axis{(line_width > 0 ? line_width * sy : 1.0) / 2};

    const auto& els = path.elements();
    // Each element's end point in device space, and its adjusted
    // coordinates where a horizontal or vertical line segment starts or
    // ends there.
    struct End {
        Point device;
        std::optional<double> x, y;
    };
    std::vector<End> ends(els.size());
    for (std::size_t i = 0; i < els.size(); ++i) ends[i].device = transform.apply(end_point(els[i]));
    bool moved = false;
    auto segment = [&](std::size_t from, std::size_t to) {
        const Point p = ends[from].device, q = ends[to].device;
        const double dx = std::fabs(q.x - p.x), dy = std::fabs(q.y - p.y);
        if (dx <= SAME_LINE && dy > SAME_LINE) {
            const double x = x_axis.snap(p.x);
            if (!ends[from].x) ends[from].x = x;
            if (!ends[to].x) ends[to].x = x;
            moved = true;
        } else if (dy <= SAME_LINE && dx > SAME_LINE) {
            const double y = y_axis.snap(p.y);
            if (!ends[from].y) ends[from].y = y;
            if (!ends[to].y) ends[to].y = y;
            moved = true;
        }
    };
    std::optional<std::size_t> current, start;
    for (std::size_t i = 0; i < els.size(); ++i) {
        switch (els[i].kind) {
            case PathElKind::MoveTo:
                current = start = i;
                break;
            case PathElKind::LineTo:
                if (current) segment(*current, i);
                if (!start) start = i;
                current = i;
                break;
            case PathElKind::QuadTo:
            case PathElKind::CurveTo:
                if (!start) start = i;
                current = i;
                break;
            case PathElKind::ClosePath:
                if (current && start) {
                    segment(*current, *start);
                    current = start;
                }
                break;
        }
    }
    if (!moved) return std::nullopt;

    BezPath out;
    for (std::size_t i = 0; i < els.size(); ++i) {
        PathEl el = els[i];
        const End& e = ends[i];
        if (e.x || e.y) set_end_point(el, inverse->apply(Point{e.x.value_or(e.device.x), e.y.value_or(e.device.y)}));
        out.push(el);
    }
    return out;
}

}  // namespace pdf_render::stroke_adjust
