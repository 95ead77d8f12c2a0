/*
 * Provides the affine and path operations that need more than a line: inverting a transform,
 * comparing and transforming path elements, and measuring a path. The bounding box walks the
 * elements with a current point and feeds an Extent with segment ends and with the points where a
 * curve turns back along an axis. The box is therefore that of the curve itself and not of its
 * control points.
 */
#include "pdf_interpret/geometry.hpp"

#include <cmath>

namespace pdf_interpret::geometry {

// Yields nothing when the determinant is zero or not finite. Scaling by 2 with e = 10 inverts to
// scaling by 0.5 with e = −5, so 3 maps to 16 and back to 3.
std::optional<Affine> Affine::inverse() const {
    const double det = determinant();
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double inv = 1.0 / det;
    Affine out{d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
    // A tiny determinant passes the first test, yet its reciprocal or the products can still
    // overflow.
    for (double v : {out.a, out.b, out.c, out.d, out.e, out.f}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return out;
}

// Only the points that the kind uses are compared, so leftovers in the other slots do not matter.
bool operator==(const PathEl& x, const PathEl& y) {
    if (x.kind != y.kind) return false;
    for (std::size_t i = 0; i < x.point_count(); ++i) {
        if (!(x.p[i] == y.p[i])) return false;
    }
    return true;
}

void BezPath::push(const PathEl& el) {
    els_.push_back(el);
    // segments_ counts the elements that draw a line or curve from the current point; moves and
    // closings are left out.
    if (el.kind == PathElKind::LineTo || el.kind == PathElKind::QuadTo || el.kind == PathElKind::CurveTo) ++segments_;
}

// Moving the control points is enough, since an affine map of a Bézier curve is the curve of the
// mapped points. Kinds and the segment count stay valid.
void BezPath::apply_affine(const Affine& t) {
    for (PathEl& el : els_) {
        for (std::size_t i = 0; i < el.point_count(); ++i) el.p[i] = t.apply(el.p[i]);
    }
}

namespace {

struct Extent {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    void add(Point p) {
        // The first point sets all four sides. Starting from the zero defaults would pull the
        // origin into each box.
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        // fmin and fmax return the other argument when one is NaN, so a later NaN coordinate does
        // not spoil the box.
        x0 = std::fmin(x0, p.x);
        y0 = std::fmin(y0, p.y);
        x1 = std::fmax(x1, p.x);
        y1 = std::fmax(y1, p.y);
    }
};

// Roots in (0, 1) of the derivative of a one-dimensional quadratic or cubic.
void add_quad_extrema(Extent& ext, Point p0, Point p1, Point p2) {
    auto at = [&](double t) {
        const double mt = 1 - t;
        return Point{mt * mt * p0.x + 2 * mt * t * p1.x + t * t * p2.x,
                     mt * mt * p0.y + 2 * mt * t * p1.y + t * t * p2.y};
    };
    for (int axis = 0; axis < 2; ++axis) {
        const double a = axis == 0 ? p0.x : p0.y;
        const double b = axis == 0 ? p1.x : p1.y;
        const double c = axis == 0 ? p2.x : p2.y;
        // The derivative is zero at t = (a − b) / (a − 2b + c). For the values 0, 2, 0 that is t =
        // 0.5, where the curve reaches 1, not 2. A zero denominator means a constant derivative
        // and no turning point.
        const double denom = a - 2 * b + c;
        if (denom == 0) continue;
        const double t = (a - b) / denom;
        if (t > 0 && t < 1) ext.add(at(t));
    }
}

void add_cubic_extrema(Extent& ext, Point p0, Point p1, Point p2, Point p3) {
    auto at = [&](double t) {
        const double mt = 1 - t;
        const double w0 = mt * mt * mt, w1 = 3 * mt * mt * t, w2 = 3 * mt * t * t, w3 = t * t * t;
        return Point{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
    };
    for (int axis = 0; axis < 2; ++axis) {
        const double v0 = axis == 0 ? p0.x : p0.y;
        const double v1 = axis == 0 ? p1.x : p1.y;
        const double v2 = axis == 0 ? p2.x : p2.y;
        const double v3 = axis == 0 ? p3.x : p3.y;
        // Derivative / 3: a t^2 + b t + c.
        const double a = -v0 + 3 * v1 - 3 * v2 + v3;
        const double b = 2 * (v0 - 2 * v1 + v2);
        const double c = v1 - v0;
        // With a nearly zero next to b and c, the quadratic formula would divide by almost
        // nothing, so the linear equation is solved instead. The values 0, 1, 1, 0 give a = 0, b =
        // −2, c = 1 and t = 0.5. The 1e-300 keeps the limit above zero when all three are zero.
        if (std::fabs(a) < 1e-12 * (std::fabs(b) + std::fabs(c) + 1e-300)) {
            if (b != 0) {
                const double t = -c / b;
                if (t > 0 && t < 1) ext.add(at(t));
            }
            continue;
        }
        const double disc = b * b - 4 * a * c;
        // Written this way round, the test also skips a NaN discriminant.
        if (!(disc >= 0)) continue;
        const double sq = std::sqrt(disc);
        for (double t : {(-b + sq) / (2 * a), (-b - sq) / (2 * a)}) {
            if (t > 0 && t < 1) ext.add(at(t));
        }
    }
}

}  // namespace

Rect BezPath::bounding_box() const {
    Extent ext;
    Point current{};
    Point start{};
    for (const PathEl& el : els_) {
        switch (el.kind) {
            case PathElKind::MoveTo:
                ext.add(el.p[0]);
                current = start = el.p[0];
                break;
            case PathElKind::LineTo:
                // The start is added as well as the end, because a path without a leading move
                // draws from the origin.
                ext.add(current);
                ext.add(el.p[0]);
                current = el.p[0];
                break;
            case PathElKind::QuadTo:
                ext.add(current);
                ext.add(el.p[1]);
                add_quad_extrema(ext, current, el.p[0], el.p[1]);
                current = el.p[1];
                break;
            case PathElKind::CurveTo:
                ext.add(current);
                ext.add(el.p[2]);
                add_cubic_extrema(ext, current, el.p[0], el.p[1], el.p[2]);
                current = el.p[2];
                break;
            case PathElKind::ClosePath:
                // The closing edge joins points already counted, so only the current point
                // changes, and a following segment starts from there.
                current = start;
                break;
        }
    }
    // A path that added no points gives the default Rect.
    if (!ext.any) return Rect{};
    return Rect{ext.x0, ext.y0, ext.x1, ext.y1};
}

// Runs x0,y0 to x1,y0 to x1,y1 to x0,y1; closing the path draws the fourth side.
BezPath rect_path(const Rect& r) {
    BezPath p;
    p.move_to({r.x0, r.y0});
    p.line_to({r.x1, r.y0});
    p.line_to({r.x1, r.y1});
    p.line_to({r.x0, r.y1});
    p.close_path();
    return p;
}

}  // namespace pdf_interpret::geometry
