// Paths mapped to device pixels for the display list: transformed, checked,
// snapped to the fixed-point grid and, when they reach far beyond any canvas,
// cut down to a box cairo's fixed-point numbers can hold.
#include <algorithm>
#include <cmath>
#include <vector>

#include "folivane_support/num.hpp"
#include "raster/recording.hpp"

namespace pdf_render::raster {

namespace {

using pdf_interpret::geometry::PathEl;
using pdf_interpret::geometry::PathElKind;

// Turns paths into ops and snapped points appended to a Recording, with a DevicePath giving where
// they start and what they bound. The main route transforms and writes in one pass while tracking
// how far the coordinates reach; past COORD_LIMIT it rewinds, flattens the path to polylines and
// writes those cut to the CUT_LIMIT box. All appending goes through Writer, which leaves spare
// room at the end of the arrays until it is told to trim it. Rectangles and translated copies take
// shorter routes through the same Writer. The functions at the end only measure or classify
// geometry.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Starts inverted (minimum at +infinity, maximum at -infinity), so the first point added sets all
// four sides without a special case.
struct Bounds {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    void add(Point p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // False only while no point has been added. A single point already gives x0 == x1 and counts,
    // so a path of one move is kept.
    bool any() const { return x0 <= x1; }
};

// Writes snapped points and ops, keeping the bounds of what it wrote. The
// arrays are sized ahead by the caller's guess and written in place (a glyph
// outline is tens of points, each of them appended this way), then cut back
// to what was written by `done`; a guess too small grows them.
struct Writer {
    // Between construction and `done` the arrays are longer than what was written, so their sizes
    // must not be taken as the end of the content; `op_end` and `pt_end` are. Only one Writer may
    // be active on a recording at a time.
    Recording& rec;
    Bounds bounds;
    std::size_t op_end;
    std::size_t pt_end;

    // The initialisers read the old sizes before the body enlarges the arrays, so writing starts
    // right after the existing content.
    Writer(Recording& r, std::size_t ops, std::size_t points) : rec(r), op_end(r.ops.size()), pt_end(r.points.size()) {
        rec.ops.resize(op_end + ops);
        rec.points.resize(pt_end + points);
    }

    // Starts again from these sizes, with no bounds.
    void rewind(std::size_t ops, std::size_t points) {
        // The arrays keep their enlarged size; what was written past these positions is simply
        // overwritten, or cut off by `done`.
        op_end = ops;
        pt_end = points;
        bounds = Bounds{};
    }
    void done() {
        rec.ops.resize(op_end);
        rec.points.resize(pt_end);
    }

    // The added 16 lets an empty array grow too: 0 becomes 16, 20 becomes 56.
    [[gnu::noinline]] static void grow(auto& array) { array.resize(array.size() * 2 + 16); }

    void point(Point p) {
        // The bounds are taken from the snapped point, so they match exactly what is stored rather
        // than the unrounded input.
        const Point s{snap(p.x), snap(p.y)};
        if (pt_end == rec.points.size()) grow(rec.points);
        rec.points[pt_end++] = s;
        bounds.add(s);
    }
    void op(PathOp o) {
        if (op_end == rec.ops.size()) grow(rec.ops);
        rec.ops[op_end++] = o;
    }
    void move(Point p) {
        op(PathOp::Move);
        point(p);
    }
    void line(Point p) {
        op(PathOp::Line);
        point(p);
    }
    void curve(Point a, Point b, Point c) {
        op(PathOp::Curve);
        point(a);
        point(b);
        point(c);
    }
    void close() { op(PathOp::Close); }
};

// A subpath flattened to a polyline.
struct Poly {
    std::vector<Point> pts;
    bool closed = false;
};

// A quadratic or cubic segment in device space as the cubic's two control
// points and end point; a quadratic is raised to a cubic from `current`.
struct Cubic {
    Point c1;
    Point c2;
    Point end;
};
// `current` must already be in device space, while the element's own points are transformed here.
// Raising after the transform gives the same curve because affine maps keep these weighted sums.
// In one coordinate, a quadratic from 0 with control 3 and end 6 gets cubic controls 0 + 2/3 * 3 =
// 2 and 6 + 2/3 * (3 - 6) = 4.
Cubic device_cubic(const PathEl& el, const Affine& t, Point current) {
    if (el.kind == PathElKind::QuadTo) {
        const Point q = t.apply(el.p[0]);
        const Point end = t.apply(el.p[1]);
        return {Point{current.x + 2.0 / 3.0 * (q.x - current.x), current.y + 2.0 / 3.0 * (q.y - current.y)},
                Point{end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y)}, end};
    }
    return {t.apply(el.p[0]), t.apply(el.p[1]), t.apply(el.p[2])};
}

// Appends the points after p0, which the caller must already have in `out`. The last step has t =
// 1, so the polyline ends on p3 itself and the next segment joins without a gap.
void flatten_cubic(std::vector<Point>& out, Point p0, Point p1, Point p2, Point p3) {
    // The larger second difference of the control points bounds the curve's bend: with n equal
    // steps the chord strays at most 0.75 * dd / n² from the curve.
    const double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
    const double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
    const double dd = std::hypot(ddx, ddy);
    // Enough steps for a quarter-pixel deviation, within a bound: paths this
    // large lie mostly outside the canvas.
    const double steps = std::ceil(std::sqrt(0.75 * dd / 0.25));
    const int n = std::clamp(folivane_support::num::saturating_cast<int>(steps), 1, 1024);
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double u = 1 - t;
        const double a = u * u * u;
        const double b = 3 * u * u * t;
        const double c = 3 * u * t * t;
        const double d = t * t * t;
        out.push_back(Point{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

// Every subpath of the device-space path as a polyline.
std::vector<Poly> flatten(const BezPath& path, const Affine& t) {
    std::vector<Poly> polys;
    Point current{};
    Point start{};
    bool have_current = false;
    auto begin = [&](Point p) {
        polys.push_back(Poly{{p}, false});
        current = start = p;
        have_current = true;
    };
    for (const auto& el : path.elements()) {
        switch (el.kind) {
            case PathElKind::MoveTo:
                begin(t.apply(el.p[0]));
                break;
            case PathElKind::LineTo: {
                const Point p = t.apply(el.p[0]);
                // `have_current` is tested first because `polys` is empty until the first `begin`,
                // and back() on an empty vector is undefined.
                if (!have_current || polys.back().closed) {
                    if (!have_current) {
                        begin(p);
                        break;
                    }
                    // Drawing on after a close starts a new subpath at the old start point, so the
                    // closed polyline is never extended.
                    begin(start);
                }
                polys.back().pts.push_back(p);
                current = p;
                break;
            }
            case PathElKind::QuadTo:
            case PathElKind::CurveTo: {
                // Without a current point the controls are computed from the origin, but only
                // `end` is used: the segment then acts as a move to its end.
                const auto [c1, c2, end] = device_cubic(el, t, current);
                if (!have_current) {
                    begin(end);
                    break;
                }
                if (polys.back().closed) begin(start);
                flatten_cubic(polys.back().pts, current, c1, c2, end);
                current = end;
                break;
            }
            case PathElKind::ClosePath:
                if (have_current && !polys.back().closed) {
                    polys.back().closed = true;
                    current = start;
                }
                break;
        }
    }
    return polys;
}

// Sutherland-Hodgman against one edge of the box [-L, L]²: keeps points with
// inside(p), adding crossings. Cutting each closed polygon by a convex box
// keeps the winding number of every point inside the box.
template <class Inside, class Cross>
std::vector<Point> cut_edge(const std::vector<Point>& in, Inside inside, Cross cross) {
    std::vector<Point> out;
    if (in.empty()) return out;
    // Starting from the last point treats the edge back to the first one like the others, so the
    // input counts as closed whether or not it repeats its first point. `cross` is called only for
    // an edge with one end inside and one outside.
    Point prev = in.back();
    bool prev_in = inside(prev);
    for (const Point& p : in) {
        const bool p_in = inside(p);
        if (p_in != prev_in) out.push_back(cross(prev, p));
        if (p_in) out.push_back(p);
        prev = p;
        prev_in = p_in;
    }
    return out;
}

// Four passes, each cutting the result of the one before by one side of the box. The divisions in
// at_x and at_y cannot be by zero, since the two ends lie on different sides of the line. The
// result can run along the box's sides, which is harmless to a fill but would show as extra lines
// in a stroke.
std::vector<Point> cut_polygon(std::vector<Point> pts) {
    const double l = CUT_LIMIT;
    auto at_x = [](Point a, Point b, double x) {
        const double t = (x - a.x) / (b.x - a.x);
        return Point{x, a.y + t * (b.y - a.y)};
    };
    auto at_y = [](Point a, Point b, double y) {
        const double t = (y - a.y) / (b.y - a.y);
        return Point{a.x + t * (b.x - a.x), y};
    };
    pts = cut_edge(
        pts, [&](Point p) { return p.x >= -l; }, [&](Point a, Point b) { return at_x(a, b, -l); });
    pts = cut_edge(
        pts, [&](Point p) { return p.x <= l; }, [&](Point a, Point b) { return at_x(a, b, l); });
    pts = cut_edge(
        pts, [&](Point p) { return p.y >= -l; }, [&](Point a, Point b) { return at_y(a, b, -l); });
    pts = cut_edge(
        pts, [&](Point p) { return p.y <= l; }, [&](Point a, Point b) { return at_y(a, b, l); });
    return pts;
}

// Liang-Barsky: the part of segment a-b inside the box, if any.
bool cut_segment(Point& a, Point& b) {
    const double l = CUT_LIMIT;
    double t0 = 0;
    double t1 = 1;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x + l, l - a.x, a.y + l, l - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side: it is either wholly beyond it or not limited by
        // it, and dividing would be by zero.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
        if (t0 > t1) return false;
    }
    const Point na{a.x + t0 * dx, a.y + t0 * dy};
    const Point nb{a.x + t1 * dx, a.y + t1 * dy};
    a = na;
    b = nb;
    return true;
}

bool inside_cut(Point p) { return std::fabs(p.x) <= CUT_LIMIT && std::fabs(p.y) <= CUT_LIMIT; }

// With `closed_cut` every polyline is cut as a filled area and written closed, even if it was
// open. Without it the polylines are cut as lines, so no edge is added along the box.
void write_cut(Writer& w, const std::vector<Poly>& polys, bool closed_cut) {
    for (const Poly& poly : polys) {
        if (poly.pts.empty()) continue;
        if (closed_cut) {
            const std::vector<Point> cut = cut_polygon(poly.pts);
            if (cut.size() < 2) continue;
            w.move(cut[0]);
            for (std::size_t i = 1; i < cut.size(); ++i) w.line(cut[i]);
            w.close();
            continue;
        }
        // Wholly inside: written as it stands, so a closed polyline keeps its close op instead of
        // being broken into open pieces.
        if (std::all_of(poly.pts.begin(), poly.pts.end(), inside_cut)) {
            w.move(poly.pts[0]);
            for (std::size_t i = 1; i < poly.pts.size(); ++i) w.line(poly.pts[i]);
            if (poly.closed) w.close();
            continue;
        }
        std::vector<Point> pts = poly.pts;
        // Cut pieces are written open, so the closing edge has to be made an explicit segment or
        // it would be lost.
        if (poly.closed) pts.push_back(pts.front());
        bool open_piece = false;
        Point last{};
        for (std::size_t i = 1; i < pts.size(); ++i) {
            Point a = pts[i - 1];
            Point b = pts[i];
            if (!cut_segment(a, b)) {
                open_piece = false;
                continue;
            }
            if (!open_piece || a != last) w.move(a);
            w.line(b);
            last = b;
            // A segment cut at its end leaves the box: the next one starts afresh.
            open_piece = (b == pts[i]);
        }
    }
}

// Ends a path written from `op_start` and `pt_start` of the recording: its
// ops, points and bounds in `out`; false, with the recording as it was,
// when nothing of it has extent.
bool finish_device_path(Writer& w, std::size_t op_start, std::size_t pt_start, DevicePath& out) {
    w.done();
    if (!w.bounds.any()) {
        w.rec.ops.resize(op_start);
        w.rec.points.resize(pt_start);
        return false;
    }
    out.op_begin = static_cast<std::uint32_t>(op_start);
    out.op_end = static_cast<std::uint32_t>(w.rec.ops.size());
    out.pt_begin = static_cast<std::uint32_t>(pt_start);
    out.x0 = w.bounds.x0;
    out.y0 = w.bounds.y0;
    out.x1 = w.bounds.x1;
    out.y1 = w.bounds.y1;
    return true;
}

}  // namespace

// Returns false with the recording at its old sizes if a transformed point is not finite or no
// point is left to write, as when the cut removes everything. `out` is filled only on success.
bool append_device_path(Recording& rec, const BezPath& path, const Affine& t, bool closed_cut, DevicePath& out) {
    const std::size_t op_start = rec.ops.size();
    const std::size_t pt_start = rec.points.size();
    // At most one op and three points an element.
    const std::size_t elements = path.elements().size();
    Writer w(rec, elements, 3 * elements);
    Point current{};
    Point start{};
    bool have_current = false;
    bool closed = false;
    double reach = 0;
    // Measures points before snapping, control points included, so a curve whose ends are near but
    // whose controls are far out is cut as well.
    auto track = [&](Point p) { reach = std::max({reach, std::fabs(p.x), std::fabs(p.y)}); };
    auto fail = [&] {
        rec.ops.resize(op_start);
        rec.points.resize(pt_start);
        return false;
    };
    for (const auto& el : path.elements()) {
        switch (el.kind) {
            case PathElKind::MoveTo: {
                const Point p = t.apply(el.p[0]);
                if (!finite(p)) return fail();
                track(p);
                w.move(p);
                current = start = p;
                have_current = true;
                closed = false;
                break;
            }
            case PathElKind::LineTo: {
                const Point p = t.apply(el.p[0]);
                if (!finite(p)) return fail();
                track(p);
                if (!have_current) {
                    w.move(p);
                    current = start = p;
                    have_current = true;
                    break;
                }
                w.line(p);
                current = p;
                closed = false;
                break;
            }
            case PathElKind::QuadTo:
            case PathElKind::CurveTo: {
                const auto [c1, c2, end] = device_cubic(el, t, current);
                if (!finite(c1) || !finite(c2) || !finite(end)) return fail();
                track(c1);
                track(c2);
                track(end);
                if (!have_current) {
                    w.move(end);
                    current = start = end;
                    have_current = true;
                    break;
                }
                w.curve(c1, c2, end);
                current = end;
                closed = false;
                break;
            }
            case PathElKind::ClosePath:
                // A close with nothing open, or a second one in a row, writes no op. `current`
                // goes back to the start, from which a following segment continues.
                if (have_current && !closed) {
                    w.close();
                    current = start;
                    closed = true;
                }
                break;
        }
    }
    (void)current;
    // The path is transformed again from its source, as the points written so far are already
    // snapped; `rewind` also drops their bounds.
    if (reach > COORD_LIMIT) {
        w.rewind(op_start, pt_start);
        write_cut(w, flatten(path, t), closed_cut);
    }
    return finish_device_path(w, op_start, pt_start, out);
}

bool append_device_rect(Recording& rec, const pdf_interpret::geometry::Rect& rect, const Affine& t, DevicePath& out) {
    // rect_path's move, three lines and close, each point through `t` as
    // append_device_path takes it.
    const Point corners[4] = {t.apply(Point{rect.x0, rect.y0}), t.apply(Point{rect.x1, rect.y0}),
                              t.apply(Point{rect.x1, rect.y1}), t.apply(Point{rect.x0, rect.y1})};
    double reach = 0;
    for (const Point& p : corners) {
        // A corner that is not finite, or one far enough out to be cut: the
        // general path, which fails or cuts it as it does any path.
        if (!finite(p)) return append_device_path(rec, pdf_interpret::geometry::rect_path(rect), t, true, out);
        reach = std::max({reach, std::fabs(p.x), std::fabs(p.y)});
    }
    if (reach > COORD_LIMIT) return append_device_path(rec, pdf_interpret::geometry::rect_path(rect), t, true, out);
    const std::size_t op_start = rec.ops.size();
    const std::size_t pt_start = rec.points.size();
    // Sized as append_device_path sizes a path of five elements.
    Writer w(rec, 5, 15);
    w.move(corners[0]);
    w.line(corners[1]);
    w.line(corners[2]);
    w.line(corners[3]);
    w.close();
    return finish_device_path(w, op_start, pt_start, out);
}

DevicePath append_translated_path(Recording& rec, const Recording& from, const DevicePath& src, double dx, double dy) {
    DevicePath out;
    // Both starts are read before the Writer is made, because its constructor enlarges the arrays.
    out.op_begin = static_cast<std::uint32_t>(rec.ops.size());
    out.pt_begin = static_cast<std::uint32_t>(rec.points.size());
    Writer w(rec, src.op_end - src.op_begin, 3 * std::size_t{src.op_end - src.op_begin});
    std::uint32_t pt = src.pt_begin;
    for (std::uint32_t i = src.op_begin; i < src.op_end; ++i) {
        const PathOp op = from.ops[i];
        w.op(op);
        // Points are stored without a count per op, so `pt` advances by what each op uses. A move,
        // line, curve and close use 1 + 1 + 3 + 0 = 5 points. Each moved point is snapped again
        // and the bounds are measured afresh.
        const int n = op == PathOp::Curve ? 3 : (op == PathOp::Close ? 0 : 1);
        for (int k = 0; k < n; ++k, ++pt) w.point(Point{from.points[pt].x + dx, from.points[pt].y + dy});
    }
    w.done();
    out.op_end = static_cast<std::uint32_t>(rec.ops.size());
    if (w.bounds.any()) {
        out.x0 = w.bounds.x0;
        out.y0 = w.bounds.y0;
        out.x1 = w.bounds.x1;
        out.y1 = w.bounds.y1;
    }
    return out;
}

// Accepts a move with three lines, or with four lines if the last returns to the start, each with
// or without a final close: four to six ops. The pointer leads into `rec.points`, so it must be
// used before anything is appended there.
const Point* quad_corners(const Recording& rec, const DevicePath& dp) {
    const std::uint32_t n = dp.op_end - dp.op_begin;
    if (n < 4 || n > 6) return nullptr;
    const PathOp* ops = rec.ops.data() + dp.op_begin;
    if (ops[0] != PathOp::Move) return nullptr;
    std::uint32_t lines = 0;
    for (std::uint32_t i = 1; i < n; ++i) {
        if (ops[i] == PathOp::Line) {
            ++lines;
        } else if (!(ops[i] == PathOp::Close && i == n - 1)) {
            return nullptr;
        }
    }
    if (lines < 3 || lines > 4) return nullptr;
    const Point* p = rec.points.data() + dp.pt_begin;
    // p[4] exists only when there are four lines, hence the order of the tests.
    if (lines == 4 && p[4] != p[0]) return nullptr;
    return p;
}

// Works in the path's own space, with no transform. Curves are measured along their control
// points, which is never shorter than the curve: controls (0,3), (4,3) and end (4,0) from (0,0)
// count 3 + 4 + 3 = 10.
double polygon_length(const BezPath& path) {
    double length = 0;
    Point current{};
    Point start{};
    for (const auto& el : path.elements()) {
        const std::size_t n = el.point_count();
        if (el.kind == PathElKind::MoveTo) {
            current = start = el.p[0];
            continue;
        }
        if (el.kind == PathElKind::ClosePath) {
            length += std::hypot(start.x - current.x, start.y - current.y);
            current = start;
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            length += std::hypot(el.p[i].x - current.x, el.p[i].y - current.y);
            current = el.p[i];
        }
    }
    return length;
}

// Rounds outwards after widening by `margin`: from 1.2 to 3.5 with margin 1 gives floor(0.2) = 0
// to ceil(4.5) = 5.
IBox pixel_box(double x0, double y0, double x1, double y1, double margin) {
    using folivane_support::num::saturating_cast;
    // Keeps far-off or infinite sides within what an int can hold.
    constexpr double lim = 1 << 30;
    auto lo = [&](double v) { return saturating_cast<int>(std::clamp(std::floor(v - margin), -lim, lim)); };
    auto hi = [&](double v) { return saturating_cast<int>(std::clamp(std::ceil(v + margin), -lim, lim)); };
    // Written as negated comparisons so that NaN, like an inverted range, gives the default box.
    if (!(x0 <= x1) || !(y0 <= y1)) return IBox{};
    return IBox{lo(x0), lo(y0), hi(x1), hi(y1)};
}

}  // namespace pdf_render::raster
