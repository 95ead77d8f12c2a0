// The area content filter: one pass over a content stream that removes the
// glyphs, path pieces, shadings and image pixels under the areas and keeps
// everything else exactly where it was.
#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "nan_minmax.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace pdf_redact::area_filter {

namespace {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::StringFormat;

constexpr double INF = std::numeric_limits<double>::infinity();

using detail::greater;
using detail::lesser;

[[gnu::always_inline]] inline Point apply(const Matrix& m, double x, double y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The bounding box of points (NaN coordinates skipped); inverted (empty)
// when there are none.
struct Box {
    double x0 = INF, y0 = INF, x1 = -INF, y1 = -INF;
    void add(const Point& p) {
        if (!std::isnan(p[0])) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
        if (!std::isnan(p[1])) y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
    void grow(double d) { x0 -= d, y0 -= d, x1 += d, y1 += d; }
    std::array<Point, 4> corners() const { return {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}}; }
    bool empty() const { return !(x0 <= x1) || !(y0 <= y1); }
};

bool meets(const Areas& areas, const Box& box) { return !box.empty() && areas.touches(box.corners()); }

std::optional<Rect> intersect(const std::optional<Rect>& clip, const Rect& r) {
    if (!clip) return r;
    return Rect{greater((*clip)[0], r[0]), greater((*clip)[1], r[1]), lesser((*clip)[2], r[2]),
                lesser((*clip)[3], r[3])};
}

bool is_stroking(std::string_view op) {
    return op == "B" || op == "B*" || op == "b" || op == "b*" || op == "S" || op == "s";
}
bool is_fill_only(std::string_view op) { return op == "F" || op == "f" || op == "f*"; }

// An operator of one to three bytes as one number (its length, then its
// bytes); 0 for any other, which matches no name tested.
constexpr std::uint32_t filter_op_code(std::string_view op) {
    if (op.empty() || op.size() > 3) return 0;
    std::uint32_t code = static_cast<std::uint32_t>(op.size()) << 24;
    for (std::size_t i = 0; i < op.size(); ++i)
        code |= static_cast<std::uint32_t>(static_cast<unsigned char>(op[i])) << (16 - 8 * i);
    return code;
}
// The number of an operator written in the source, worked out when compiling.
consteval std::uint32_t filter_op_literal(std::string_view op) { return filter_op_code(op); }
bool is_construction_code(std::uint32_t c) {
    static constexpr std::uint32_t codes[] = {filter_op_literal("m"), filter_op_literal("l"), filter_op_literal("c"),
                                              filter_op_literal("v"), filter_op_literal("y"), filter_op_literal("h"),
                                              filter_op_literal("re")};
    return std::find(std::begin(codes), std::end(codes), c) != std::end(codes);
}
bool is_painting_code(std::uint32_t c) {
    static constexpr std::uint32_t codes[] = {filter_op_literal("B"),  filter_op_literal("B*"), filter_op_literal("b"),
                                              filter_op_literal("b*"), filter_op_literal("S"),  filter_op_literal("s"),
                                              filter_op_literal("F"),  filter_op_literal("f"),  filter_op_literal("f*"),
                                              filter_op_literal("n")};
    return std::find(std::begin(codes), std::end(codes), c) != std::end(codes);
}

Object real(double v) { return Object::real(static_cast<double>(static_cast<float>(v))); }

// One subpath of the pending path: from its m or re to the next one.
struct Subpath {
    std::vector<Operation> ops;
    std::vector<Point> points;  // page space
    Matrix ctm{};
    // Set while the subpath is exactly one re (user space x, y, w, h).
    std::optional<std::array<double, 4>> rect;
    // Set while the subpath is exactly m then one l (user space).
    std::optional<std::array<double, 4>> segment;
};

// Steps a curve is cut into; the distance bound below covers the rest.
constexpr int CURVE_STEPS = 32;

std::optional<std::pair<double, double>> clip_interval(const Point& p, const Point& q, const Rect& a, double grow);

// Whether the segment p -> q meets the rectangle grown by `grow`.
bool segment_meets(const Point& p, const Point& q, const Rect& a, double grow) {
    return clip_interval(p, q, a, grow).has_value();
}

// Calls `chord(p, q, tolerance)` for every straight piece of the subpath in
// page space: lines as they are, curves cut into CURVE_STEPS chords with
// the distance the cut may lie from the curve, and the closing edge when
// `close`; a lone point as a chord of no length. Walked from the operators
// when needed, so that no outline is held for paths far from the areas.
// Stops as soon as `chord` returns false.
template <class F>
void for_each_chord(const Subpath& sp, bool close, F&& chord) {
    const Matrix& m = sp.ctm;
    std::optional<Point> cur, start;
    bool any = false;
    auto line = [&](const Point& q, double tol) {
        any = true;
        const bool go_on = chord(*cur, q, tol);
        cur = q;
        return go_on;
    };
    auto curve = [&](const Point& p1, const Point& p2, const Point& p3) {
        const Point p0 = *cur;
        // A chord of a cubic over a step h lies within |B''| h^2 / 8 of it,
        // and |B''| <= 6 max |second differences of the control points|.
        auto second = [](const Point& a, const Point& b, const Point& c) {
            return std::hypot(a[0] - 2 * b[0] + c[0], a[1] - 2 * b[1] + c[1]);
        };
        double tol = 6 * std::max(second(p0, p1, p2), second(p1, p2, p3)) / (8.0 * CURVE_STEPS * CURVE_STEPS);
        if (!std::isfinite(tol)) tol = INF;
        for (int i = 1; i <= CURVE_STEPS; ++i) {
            const double t = static_cast<double>(i) / CURVE_STEPS, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            if (!line({a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]},
                      tol))
                return false;
        }
        return true;
    };
    for (const Operation& op : sp.ops) {
        const std::string_view name = op.operator_;
        const auto v = Filter::path_points(op.operands);
        std::vector<Point> pts;
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back(apply(m, v[i], v[i + 1]));
        bool go_on = true;
        if (name == "re" && v.size() >= 4) {
            const Point corners[4] = {apply(m, v[0], v[1]), apply(m, v[0] + v[2], v[1]),
                                      apply(m, v[0] + v[2], v[1] + v[3]), apply(m, v[0], v[1] + v[3])};
            cur = start = corners[0];
            for (int i = 1; i < 4 && go_on; ++i) go_on = line(corners[i], 0.0);
            if (go_on) go_on = line(corners[0], 0.0);
        } else if (name == "m" && !pts.empty()) {
            cur = start = pts[0];
        } else if (name == "h") {
            if (cur && start) go_on = line(*start, 0.0);
        } else if (!pts.empty()) {
            if (!cur) cur = start = pts[0];
            if (name == "l") {
                go_on = line(pts[0], 0.0);
            } else if (name == "c" && pts.size() >= 3) {
                go_on = curve(pts[0], pts[1], pts[2]);
            } else if (name == "v" && pts.size() >= 2) {
                go_on = curve(*cur, pts[0], pts[1]);
            } else if (name == "y" && pts.size() >= 2) {
                go_on = curve(pts[0], pts[1], pts[1]);
            } else {
                for (const Point& p : pts)
                    if (go_on) go_on = line(p, 0.0);
            }
        }
        if (!go_on) return;
    }
    if (close && cur && start && *cur != *start) {
        if (!line(*start, 0.0)) return;
    }
    if (!any && cur) chord(*cur, *cur, 0.0);
}

// Whether what the subpath paints meets an area: its outline, within
// `widen` when stroked, or its inside when filled (either fill rule).
// Finer than the box, which keeps the curves that only surround an area (a
// circle around a label) or pass beside it.
bool paints_under(const Subpath& sp, const Areas& areas, bool stroke, double widen, bool fill) {
    for (const Rect& a : areas.rects) {
        const double grow = stroke ? widen : 0.0;
        const Point corner{a[0], a[1]};
        bool hit = false, odd = false;
        int winding = 0;
        for_each_chord(sp, fill, [&](const Point& p, const Point& q, double tol) {
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(q[0]) || !std::isfinite(q[1]) ||
                segment_meets(p, q, a, grow + tol)) {
                hit = true;
                return false;
            }
            if (fill && (p[1] <= corner[1]) != (q[1] <= corner[1])) {
                const double x = p[0] + (corner[1] - p[1]) / (q[1] - p[1]) * (q[0] - p[0]);
                if (x > corner[0]) {
                    odd = !odd;
                    winding += q[1] > p[1] ? 1 : -1;
                }
            }
            return true;
        });
        if (hit || (fill && (odd || winding != 0))) return true;
    }
    return false;
}

// Whether a matrix keeps rectangles axis-aligned.
bool axis_aligned(const Matrix& m) { return (m[1] == 0 && m[2] == 0) || (m[0] == 0 && m[3] == 0); }

// The parts of `r` outside every area (up to four per area), in page space.
std::vector<Rect> rect_outside(const Rect& r, const Areas& areas) {
    std::vector<Rect> pieces{r};
    for (const Rect& a : areas.rects) {
        std::vector<Rect> next;
        for (const Rect& p : pieces) {
            if (!(a[2] >= p[0] && p[2] >= a[0] && a[3] >= p[1] && p[3] >= a[1])) {
                next.push_back(p);
                continue;
            }
            if (p[1] < a[1]) next.push_back({p[0], p[1], p[2], a[1]});
            if (a[3] < p[3]) next.push_back({p[0], a[3], p[2], p[3]});
            const double y0 = std::max(p[1], a[1]), y1 = std::min(p[3], a[3]);
            if (p[0] < a[0]) next.push_back({p[0], y0, a[0], y1});
            if (a[2] < p[2]) next.push_back({a[2], y0, p[2], y1});
        }
        pieces = std::move(next);
    }
    return pieces;
}

// Liang-Barsky: the parameter interval of the segment p -> q (within
// [0, 1]) inside the rectangle grown by `grow`, or none.
std::optional<std::pair<double, double>> clip_interval(const Point& p, const Point& q, const Rect& a, double grow) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = q[0] - p[0], dy = q[1] - p[1];
    const double ps[4] = {-dx, dx, -dy, dy};
    const double qs[4] = {p[0] - (a[0] - grow), (a[2] + grow) - p[0], p[1] - (a[1] - grow), (a[3] + grow) - p[1]};
    for (int i = 0; i < 4; ++i) {
        if (ps[i] == 0) {
            if (!(qs[i] >= 0)) return std::nullopt;
        } else {
            const double t = qs[i] / ps[i];
            if (ps[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (!(t0 <= t1)) return std::nullopt;
    return std::pair{t0, t1};
}

// The parameter intervals of the segment p -> q outside every area grown by
// `grow`, in [0, 1].
std::vector<std::pair<double, double>> segment_outside(const Point& p, const Point& q, const Areas& areas,
                                                       double grow) {
    std::vector<std::pair<double, double>> pieces{{0.0, 1.0}};
    for (const Rect& a : areas.rects) {
        const auto inside = clip_interval(p, q, a, grow);
        if (!inside) continue;
        const auto [t0, t1] = *inside;
        std::vector<std::pair<double, double>> next;
        for (auto [s0, s1] : pieces) {
            if (t1 < s0 || s1 < t0) {
                next.emplace_back(s0, s1);
                continue;
            }
            if (s0 < t0) next.emplace_back(s0, t0);
            if (t1 < s1) next.emplace_back(t1, s1);
        }
        pieces = std::move(next);
    }
    return pieces;
}

// Shoelace area of a polygon.
double polygon_area(std::span<const Point> poly) {
    if (poly.size() < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point& a = poly[i];
        const Point& b = poly[(i + 1) % poly.size()];
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return std::abs(sum) * 0.5;
}

// ---- cutting a path out of the areas ----

// A point's user space coordinates under a matrix, or none when the matrix
// has no inverse.
std::optional<Point> to_user(const Matrix& c, const Point& p) {
    const double det = c[0] * c[3] - c[1] * c[2];
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    return Point{(c[3] * (p[0] - c[4]) - c[2] * (p[1] - c[5])) / det,
                 (-c[1] * (p[0] - c[4]) + c[0] * (p[1] - c[5])) / det};
}

// The half-planes a·x + b·y <= c that bound one convex region.
struct HalfPlane {
    double a, b, c;
};

// Sutherland-Hodgman against one half-plane. The winding number of every
// point inside the region is kept, whatever the polygon's shape, so the
// fill rules paint inside it what they painted before.
std::vector<Point> clip_half_plane(const std::vector<Point>& poly, const HalfPlane& h) {
    std::vector<Point> out;
    if (poly.empty()) return out;
    out.reserve(poly.size() + 4);
    auto inside = [&](const Point& p) { return h.a * p[0] + h.b * p[1] <= h.c; };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point& p = poly[i];
        const Point& q = poly[(i + 1) % poly.size()];
        const bool pin = inside(p), qin = inside(q);
        if (pin) out.push_back(p);
        if (pin != qin) {
            const double dp = h.a * p[0] + h.b * p[1] - h.c, dq = h.a * q[0] + h.b * q[1] - h.c;
            const double t = dp / (dp - dq);
            out.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
        }
    }
    return out;
}

// A polygon less one rectangle: its parts in the four regions around the
// rectangle (left of it, right of it, below and above it between its
// sides), which meet only along their borders.
std::vector<std::vector<Point>> polygon_outside(const std::vector<Point>& poly, const Rect& a) {
    const std::vector<std::vector<HalfPlane>> regions = {
        {{1, 0, a[0]}},
        {{-1, 0, -a[2]}},
        {{-1, 0, -a[0]}, {1, 0, a[2]}, {0, 1, a[1]}},
        {{-1, 0, -a[0]}, {1, 0, a[2]}, {0, -1, -a[3]}},
    };
    std::vector<std::vector<Point>> out;
    for (const auto& region : regions) {
        std::vector<Point> piece = poly;
        for (const HalfPlane& h : region) piece = clip_half_plane(piece, h);
        if (piece.size() >= 3 && polygon_area(piece) > 0) out.push_back(std::move(piece));
    }
    return out;
}

// A cubic's control points from t0 to t1 (de Casteljau), in user space.
std::array<Point, 4> sub_curve(const std::array<Point, 4>& c, double t0, double t1) {
    auto split_right = [](const std::array<Point, 4>& q, double t) {  // the part from t to 1
        auto lerp = [t](const Point& a, const Point& b) {
            return Point{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
        };
        const Point a = lerp(q[0], q[1]), b = lerp(q[1], q[2]), d = lerp(q[2], q[3]);
        const Point e = lerp(a, b), f = lerp(b, d), g = lerp(e, f);
        return std::array<Point, 4>{g, f, d, q[3]};
    };
    auto split_left = [](const std::array<Point, 4>& q, double t) {  // the part from 0 to t
        auto lerp = [t](const Point& a, const Point& b) {
            return Point{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
        };
        const Point a = lerp(q[0], q[1]), b = lerp(q[1], q[2]), d = lerp(q[2], q[3]);
        const Point e = lerp(a, b), f = lerp(b, d), g = lerp(e, f);
        return std::array<Point, 4>{q[0], a, e, g};
    };
    std::array<Point, 4> right = t0 > 0 ? split_right(c, t0) : c;
    if (t1 >= 1) return right;
    return split_left(right, (t1 - t0) / (1 - t0));
}

// The segments of a subpath in user space: lines as two points, curves as
// four (v and y completed), the closing edge as a line when `close`.
struct Segment {
    std::array<Point, 4> points;
    bool curve = false;
};

std::vector<Segment> segments_of(const Subpath& sp, bool close) {
    std::vector<Segment> out;
    std::optional<Point> cur, start;
    for (const Operation& op : sp.ops) {
        const std::string_view name = op.operator_;
        const auto v = Filter::path_points(op.operands);
        std::vector<Point> pts;
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({v[i], v[i + 1]});
        if (name == "re" && v.size() >= 4) {
            const Point c[4] = {{v[0], v[1]}, {v[0] + v[2], v[1]}, {v[0] + v[2], v[1] + v[3]}, {v[0], v[1] + v[3]}};
            for (int i = 0; i < 4; ++i) out.push_back({{c[i], c[(i + 1) % 4]}, false});
            cur = start = c[0];
        } else if (name == "m" && !pts.empty()) {
            cur = start = pts[0];
        } else if (name == "h") {
            if (cur && start && *cur != *start) out.push_back({{*cur, *start}, false});
            cur = start;
        } else if (!pts.empty()) {
            if (!cur) cur = start = pts[0];
            if (name == "c" && pts.size() >= 3) {
                out.push_back({{*cur, pts[0], pts[1], pts[2]}, true});
                cur = pts[2];
            } else if (name == "v" && pts.size() >= 2) {
                out.push_back({{*cur, *cur, pts[0], pts[1]}, true});
                cur = pts[1];
            } else if (name == "y" && pts.size() >= 2) {
                out.push_back({{*cur, pts[0], pts[1], pts[1]}, true});
                cur = pts[1];
            } else {
                for (const Point& p : pts) {
                    out.push_back({{*cur, p}, false});
                    cur = p;
                }
            }
        }
    }
    if (close && cur && start && *cur != *start) out.push_back({{*cur, *start}, false});
    return out;
}

// The pieces of a stroked subpath that stay clear of the areas grown by
// `widen`, as path operations in user space: lines cut exactly, curves cut
// where the chords of their CURVE_STEPS steps come within reach, as exact
// parts of the curve. Pieces that meet end to end stay one piece, and on a
// closed subpath the last piece goes on into the first, so that the corner
// where the subpath starts keeps its join.
std::vector<Operation> stroke_pieces(const Subpath& sp, bool close, const Areas& areas, double widen) {
    const Matrix& m = sp.ctm;
    // Runs of pieces that meet end to end, each starting with its m.
    std::vector<std::vector<Operation>> runs;
    std::optional<Point> pen;  // where the last piece ended, in user space
    bool starts_whole = false, ends_whole = false;
    auto piece_from = [&](const Point& p, bool at_start) {
        if (pen && *pen == p) return;
        if (runs.empty()) starts_whole = at_start;
        runs.emplace_back();
        runs.back().emplace_back("m", std::vector<Object>{Object::real(p[0]), Object::real(p[1])});
    };
    auto lerp = [](const Point& a, const Point& b, double t) {
        return Point{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
    };
    const std::vector<Segment> segments = segments_of(sp, close);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        const bool last = k + 1 == segments.size();
        ends_whole = false;
        if (!seg.curve) {
            const Point& p = seg.points[0];
            const Point& q = seg.points[1];
            for (auto [t0, t1] : segment_outside(apply(m, p[0], p[1]), apply(m, q[0], q[1]), areas, widen)) {
                if (!(t1 > t0)) continue;
                const Point a = t0 == 0.0 ? p : lerp(p, q, t0), b = t1 == 1.0 ? q : lerp(p, q, t1);
                piece_from(a, k == 0 && t0 == 0.0);
                runs.back().emplace_back("l", std::vector<Object>{Object::real(b[0]), Object::real(b[1])});
                pen = b;
                ends_whole = last && t1 == 1.0;
            }
            if (!pen || *pen != q) pen.reset();
            continue;
        }
        const auto& c = seg.points;
        auto at = [&](double t) {
            const double u = 1 - t, a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
            return Point{a * c[0][0] + b * c[1][0] + d * c[2][0] + e * c[3][0],
                         a * c[0][1] + b * c[1][1] + d * c[2][1] + e * c[3][1]};
        };
        std::array<Point, 4> page{};
        for (int i = 0; i < 4; ++i) page[i] = apply(m, c[i][0], c[i][1]);
        auto second = [](const Point& a, const Point& b, const Point& d) {
            return std::hypot(a[0] - 2 * b[0] + d[0], a[1] - 2 * b[1] + d[1]);
        };
        double tol = 6 * std::max(second(page[0], page[1], page[2]), second(page[1], page[2], page[3])) /
                     (8.0 * CURVE_STEPS * CURVE_STEPS);
        if (!std::isfinite(tol)) tol = INF;
        // Which steps stay clear, then each run of them as one part.
        std::array<bool, CURVE_STEPS> clear{};
        Point prev = page[0];
        for (int i = 0; i < CURVE_STEPS; ++i) {
            const Point u = at(static_cast<double>(i + 1) / CURVE_STEPS);
            const Point next = apply(m, u[0], u[1]);
            bool hit = !std::isfinite(next[0]) || !std::isfinite(next[1]);
            for (const Rect& a : areas.rects) hit = hit || segment_meets(prev, next, a, widen + tol);
            clear[static_cast<std::size_t>(i)] = !hit;
            prev = next;
        }
        for (int i = 0; i < CURVE_STEPS;) {
            if (!clear[static_cast<std::size_t>(i)]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < CURVE_STEPS && clear[static_cast<std::size_t>(j)]) ++j;
            const double t0 = static_cast<double>(i) / CURVE_STEPS, t1 = static_cast<double>(j) / CURVE_STEPS;
            const auto part = sub_curve(c, t0, t1);
            piece_from(t0 == 0.0 ? c[0] : part[0], k == 0 && t0 == 0.0);
            const Point end = t1 >= 1.0 ? c[3] : part[3];
            runs.back().emplace_back(
                "c", std::vector<Object>{Object::real(part[1][0]), Object::real(part[1][1]), Object::real(part[2][0]),
                                         Object::real(part[2][1]), Object::real(end[0]), Object::real(end[1])});
            pen = end;
            ends_whole = last && t1 >= 1.0;
            i = j;
        }
        if (!pen || *pen != c[3]) pen.reset();
    }
    // A closed subpath cut somewhere: its last piece runs on into its first.
    const bool closed =
        !segments.empty() && segments.back().points[segments.back().curve ? 3 : 1] == segments.front().points[0];
    if (closed && runs.size() > 1 && starts_whole && ends_whole) {
        auto& tail = runs.back();
        for (std::size_t i = 1; i < runs.front().size(); ++i) tail.push_back(std::move(runs.front()[i]));
        runs.erase(runs.begin());
    }
    std::vector<Operation> out;
    for (auto& run : runs)
        for (auto& op : run) out.push_back(std::move(op));
    return out;
}

// Polygons of this many points at most are cut; a path past it is refused.
constexpr std::size_t CUT_POINT_LIMIT = 1 << 20;

// A filled subpath less the areas, as polygons in user space (its curves
// followed within a fraction of a point by their chords), or none when it
// cannot be cut (a matrix without inverse, or beyond CUT_POINT_LIMIT).
std::optional<std::vector<Operation>> fill_pieces(const Subpath& sp, const Areas& areas) {
    std::vector<Point> poly;
    for_each_chord(sp, true, [&](const Point& p, const Point& q, double) {
        if (poly.empty()) poly.push_back(p);
        poly.push_back(q);
        return true;
    });
    if (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
    std::vector<std::vector<Point>> pieces;
    if (poly.size() >= 3) pieces.push_back(std::move(poly));
    std::size_t points = pieces.empty() ? 0 : pieces.front().size();
    for (const Rect& a : areas.rects) {
        std::vector<std::vector<Point>> next;
        for (auto& piece : pieces) {
            Box b;
            for (const Point& p : piece) b.add(p);
            if (b.empty() || b.x1 < a[0] || a[2] < b.x0 || b.y1 < a[1] || a[3] < b.y0) {
                next.push_back(std::move(piece));
                continue;
            }
            for (auto& part : polygon_outside(piece, a)) {
                points += part.size();
                next.push_back(std::move(part));
            }
        }
        if (points > CUT_POINT_LIMIT) return std::nullopt;
        pieces = std::move(next);
    }
    std::vector<Operation> out;
    for (const auto& piece : pieces) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const auto u = to_user(sp.ctm, piece[i]);
            if (!u) return std::nullopt;
            out.emplace_back(i == 0 ? "m" : "l", std::vector<Object>{Object::real((*u)[0]), Object::real((*u)[1])});
        }
        out.emplace_back("h", std::vector<Object>{});
    }
    return out;
}

// Whether the quadrilateral's bounding box meets one rectangle, as
// Areas::touches judges it.
bool meets_rect(const std::array<Point, 4>& quad_points, const Rect& r) {
    Areas one;
    one.rects.push_back(r);
    return one.touches(quad_points);
}

// Whether the quadrilateral lies wholly on the far side of one of the
// (normalised) rectangle's edges, strictly: it then neither touches the
// rectangle nor leaves any area after clipping. Only finite corners are
// judged so: the clip of an infinite one is left to give what it gives.
[[gnu::always_inline]] inline bool wholly_beside(const std::array<Point, 4>& quad_points, const Rect& r) {
    const auto& [a, b, c, d] = quad_points;
    // The sum is finite only when every corner is (an overflow of finite
    // corners only sends the glyph the long way).
    if (!std::isfinite(a[0] + a[1] + b[0] + b[1] + c[0] + c[1] + d[0] + d[1])) return false;
    const double x0 = std::min(std::min(a[0], b[0]), std::min(c[0], d[0]));
    const double x1 = std::max(std::max(a[0], b[0]), std::max(c[0], d[0]));
    const double y0 = std::min(std::min(a[1], b[1]), std::min(c[1], d[1]));
    const double y1 = std::max(std::max(a[1], b[1]), std::max(c[1], d[1]));
    return x1 < r[0] || x0 > r[2] || y1 < r[1] || y0 > r[3];
}

// Sutherland-Hodgman against x >= x0, x <= x1, y >= y0, y <= y1.
// The filter clips every glyph against every area, so the polygons live on
// the stack: each clip gives at most two points for each point it is given,
// so 4 points grow to no more than 64.
double clipped_area(const std::array<Point, 4>& quad_points, const Rect& r) {
    // Nearly every glyph of a page lies wholly beside the areas, and the
    // clip below then ends empty: the answer 0 without the clip, where it
    // is certain. A quad wholly left of r[0] leaves nothing at the first
    // edge. Wholly right of r[2] (with r[0] <= r[2]) it passes the first
    // edge unchanged and leaves nothing at the second. Wholly between the
    // two, both keep it unchanged, and the same holds for y at the last
    // two. NaN fails every test and takes the clip.
    auto all = [&](auto&& test) { return std::all_of(quad_points.begin(), quad_points.end(), test); };
    if (r[0] <= r[2]) {
        if (all([&](const Point& p) { return p[0] < r[0]; })) return 0.0;
        if (all([&](const Point& p) { return p[0] > r[2]; })) return 0.0;
        if (r[1] <= r[3] && all([&](const Point& p) { return p[0] >= r[0] && p[0] <= r[2]; })) {
            if (all([&](const Point& p) { return p[1] < r[1]; })) return 0.0;
            if (all([&](const Point& p) { return p[1] > r[3]; })) return 0.0;
        }
    }
    std::array<Point, 64> first{}, second{};
    std::copy(quad_points.begin(), quad_points.end(), first.begin());
    Point* poly = first.data();
    Point* out = second.data();
    std::size_t size = quad_points.size();
    for (int edge = 0; edge < 4 && size != 0; ++edge) {
        const int axis = edge < 2 ? 0 : 1;
        const double bound = r[edge == 0 ? 0 : edge == 1 ? 2 : edge == 2 ? 1 : 3];
        const bool lower = edge % 2 == 0;
        auto in = [&](const Point& pt) { return lower ? pt[axis] >= bound : pt[axis] <= bound; };
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const Point& c = poly[i];
            const Point& p = poly[(i + size - 1) % size];
            if (in(p) != in(c)) {
                const double t = (bound - p[axis]) / (c[axis] - p[axis]);
                out[kept++] = {p[0] + t * (c[0] - p[0]), p[1] + t * (c[1] - p[1])};
            }
            if (in(c)) out[kept++] = c;
        }
        std::swap(poly, out);
        size = kept;
    }
    return polygon_area(std::span<const Point>(poly, size));
}

const Dictionary* resource_entry(const Document& document, const Dictionary& resources, std::string_view category,
                                 std::string_view name) {
    const Object* group = get(document, resources, category);
    const Dictionary* dict = group ? dict_of(document, *group) : nullptr;
    if (!dict) return nullptr;
    const Object* entry = dict->find(name);
    return entry ? dict_of(document, *entry) : nullptr;
}

// The working state of one call of Filter::filter.
// The metrics of a font with the dictionary they come from.
SharedMetrics metrics_of(const Document& document, const Dictionary& font) {
    FontMetrics metrics = build_font(document, font);
    metrics.source = std::make_shared<const Dictionary>(font);
    return std::make_shared<const FontMetrics>(std::move(metrics));
}

// Appends the text of the bytes as text extraction reads the font.
void append_removed(const pdf_manip::text_run::RunFont& font, std::span<const std::uint8_t> bytes, std::string& out) {
    while (!bytes.empty()) {
        const auto [length, code] = font.next_code(bytes);
        if (length == 0) break;
        font.append_text(code, length, out);
        bytes = bytes.subspan(std::min(length, bytes.size()));
    }
}

// The operations a run writes. The proof's second pass wants only the
// counts of what it would take, so its list keeps no operation, only their
// number (the positions marked content is remembered by): moving every
// operation of the page into a list thrown away cost it a third of its work.
//
// The first pass writes over the list it reads (`over`): nearly every
// operation of a page passes unchanged, and each one moved cost more than
// judging it. The operation being read, when it is written, stays in its
// place; every other one written (a rebuilt text operation, the pieces of
// a cut path, a copy) goes into a list of its own. The output is the runs
// of the two lists in the order they were written, so nothing that passes
// is ever moved, whatever was taken out or added before it.
class Output {
    // A run of consecutive operations of one list.
    struct Stretch {
        bool made;
        std::size_t begin, end;
    };

public:
    explicit Output(bool discard) : discard_(discard) {}

    bool discards() const { return discard_; }
    void reserve(std::size_t n) {
        if (!discard_ && !over_) ops_.reserve(n);
    }
    // Writes over `input`, read in order from its first operation; `reading`
    // tells which one each step reads.
    void over(std::vector<Operation>&& input) {
        lists_.read = std::move(input);
        over_ = true;
    }
    void reading(std::size_t index) {
        read_ = index;
        kept_ = false;
    }
    Operation& read(std::size_t index) { return lists_.read[index]; }
    std::size_t size() const {
        if (discard_) return count_;
        return over_ ? size_ : ops_.size();
    }
    Operation& operator[](std::size_t i) {
        if (!over_) return ops_[i];
        for (const Stretch& run : runs_) {
            if (i < run.end - run.begin) return run.made ? lists_.made[run.begin + i] : lists_.read[run.begin + i];
            i -= run.end - run.begin;
        }
        return lists_.made.back();  // not reached: positions come from `size`
    }
    template <class Op>
    void push_back(Op&& op) {
        if (discard_) {
            ++count_;
        } else if (over_) {
            place(std::forward<Op>(op));
        } else {
            ops_.push_back(std::forward<Op>(op));
        }
    }
    template <class... Args>
    void emplace_back(Args&&... args) {
        if (discard_) {
            ++count_;
        } else if (over_) {
            make(Operation(std::forward<Args>(args)...));
        } else {
            ops_.emplace_back(std::forward<Args>(args)...);
        }
    }
    // The operations written, in one list.
    std::vector<Operation> take() && {
        if (over_) return std::move(*this).take_pieces().join();
        return std::move(ops_);
    }
    // The operations written, in pieces; a run that did not write over its
    // input gives its list as one piece.
    OperationPieces take_pieces() && {
        if (!over_) {
            lists_.read = std::move(ops_);
            if (!lists_.read.empty()) lists_.pieces.emplace_back(lists_.read);
            return std::move(lists_);
        }
        lists_.pieces.reserve(runs_.size());
        for (const Stretch& run : runs_) {
            const Operation* base = run.made ? lists_.made.data() : lists_.read.data();
            lists_.pieces.emplace_back(base + run.begin, run.end - run.begin);
        }
        return std::move(lists_);
    }

private:
    void extend(bool made, std::size_t at) {
        if (!runs_.empty() && runs_.back().made == made && runs_.back().end == at)
            ++runs_.back().end;
        else
            runs_.push_back(Stretch{made, at, at + 1});
        ++size_;
    }
    template <class Op>
    void make(Op&& op) {
        lists_.made.push_back(std::forward<Op>(op));
        extend(true, lists_.made.size() - 1);
    }
    template <class Op>
    void place(Op&& op) {
        // The operation being read, handed over or lent, is written where
        // it is, once; a second writing of it is a copy.
        if (!kept_ && read_ < lists_.read.size() && &op == &lists_.read[read_]) {
            kept_ = true;
            extend(false, read_);
            return;
        }
        make(std::forward<Op>(op));
    }

    bool discard_;
    bool over_ = false;
    bool kept_ = false;
    std::size_t count_ = 0;
    std::size_t size_ = 0;
    std::size_t read_ = 0;
    std::vector<Operation> ops_;
    OperationPieces lists_;
    std::vector<Stretch> runs_;
};

struct Run {
    Filter& filter;
    Document& document;
    Container& container;
    GState state;
    std::vector<GState> stack;
    Output out;
    std::vector<Subpath> subpaths;
    std::vector<Point> path_points;
    bool clip_pending = false;
    std::vector<std::optional<std::size_t>> marked;
    absl::flat_hash_set<std::size_t> touched;
    Matrix tm{1, 0, 0, 1, 0, 0};
    Matrix lm{1, 0, 0, 1, 0, 0};
    double origin_lo = 0.0, origin_hi = 0.0;
    std::size_t removed = 0;
    bool changed = false;

    const Areas& areas() const { return *filter.areas; }

    void event(std::size_t count = 1, bool sets_changed = true) {
        removed += count;
        if (sets_changed) changed = true;
        for (const auto& entry : marked)
            if (entry) touched.insert(*entry);
    }

    void flush_path() {
        for (auto& sp : subpaths)
            for (auto& op : sp.ops) out.push_back(std::move(op));
        subpaths.clear();
        path_points.clear();
        clip_pending = false;
    }

    void reset_origin() { origin_lo = origin_hi = 0.0; }
    void next_line(double tx, double ty) {
        lm = mul({1, 0, 0, 1, tx, ty}, lm);
        tm = lm;
        reset_origin();
    }

    // An operation the caller owns (an rvalue) is moved into the output
    // where it passes unchanged; one it only lends is copied.
    template <class Op>
    std::expected<void, RedactError> step(Op&& op);
    // An owned operation is moved into the subpath, a lent one copied.
    template <class Op>
    void construct(Op&& op);
    void paint(const Operation& op);
    void shading(const Operation& op);
    std::expected<void, RedactError> inline_image(const Operation& op);
    std::expected<void, RedactError> draw(const Operation& op);
    // The copy of graphics state `name` whose soft mask has what its group
    // paints under the areas removed, with the removal count; none when the
    // state has no mask group or nothing of it lies under an area.
    std::expected<std::optional<std::pair<std::string, std::size_t>>, RedactError> soft_mask(const std::string& name,
                                                                                             Dictionary gs);
    // Moves an owned text operation that loses nothing into the output, as
    // `step` does: most of a page's text passes unchanged.
    template <class Op>
    std::expected<void, RedactError> show_text(Op&& op);
    void clean_marked_content();
};

template <class Op>
void Run::construct(Op&& op) {
    const std::string_view name = op.operator_;
    // The numbers of the operands, without a list of their own for the
    // few a path operator has.
    std::array<double, 8> few{};
    std::vector<double> many;
    std::span<const double> values;
    if (op.operands.size() <= few.size()) {
        std::size_t n = 0;
        for (const Object& o : op.operands)
            if (auto v = number_value(o)) few[n++] = *v;
        values = std::span<const double>(few.data(), n);
    } else {
        many = Filter::path_points(op.operands);
        values = many;
    }
    if (name == "m" || name == "re" || subpaths.empty()) {
        subpaths.push_back(Subpath{});
        subpaths.back().ctm = state.ctm;
    }
    Subpath& sp = subpaths.back();
    const bool first = sp.ops.empty();
    const std::size_t from = sp.points.size();
    if (name == "re" && values.size() >= 4) {
        const double x = values[0], y = values[1], w = values[2], h = values[3];
        sp.points.insert(sp.points.end(), {apply(state.ctm, x, y), apply(state.ctm, x + w, y),
                                           apply(state.ctm, x + w, y + h), apply(state.ctm, x, y + h)});
    } else {
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            sp.points.push_back(apply(state.ctm, values[i], values[i + 1]));
    }
    // Only the two shapes that can be cut exactly are remembered: a lone
    // rectangle and a lone straight segment, both under one matrix.
    const bool plain = values.size() == op.operands.size();  // every operand a number
    if (first && name == "re" && values.size() == 4 && plain) {
        sp.rect = std::array<double, 4>{values[0], values[1], values[2], values[3]};
    } else if (!(name == "h" && sp.rect)) {
        sp.rect.reset();
    }
    if (first && name == "m" && values.size() == 2 && plain) {
        sp.segment = std::array<double, 4>{values[0], values[1], NAN, NAN};
    } else if (name == "l" && sp.segment && std::isnan((*sp.segment)[2]) && values.size() == 2 && plain &&
               sp.ctm == state.ctm) {
        (*sp.segment)[2] = values[0];
        (*sp.segment)[3] = values[1];
    } else {
        sp.segment.reset();
    }
    path_points.insert(path_points.end(), sp.points.begin() + static_cast<std::ptrdiff_t>(from), sp.points.end());
    sp.ops.push_back(std::forward<Op>(op));
}

void Run::paint(const Operation& op) {
    const std::string_view name = op.operator_;
    if (subpaths.empty()) {
        out.push_back(op);
        return;
    }
    std::optional<Rect> clip_box;
    if (clip_pending && !path_points.empty()) {
        Box b;
        for (const Point& p : path_points) b.add(p);
        clip_box = intersect(state.clip, Rect{b.x0, b.y0, b.x1, b.y1});
    }
    auto finish = [&] {
        if (clip_box) state.clip = clip_box;
        subpaths.clear();
        path_points.clear();
        clip_pending = false;
    };
    if (name == "n") {
        flush_path();
        out.push_back(op);
        finish();
        return;
    }
    const Matrix& m = state.ctm;
    const double widen =
        is_stroking(name)
            ? std::abs(state.line_width) * std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3])) * 0.5 + 1.0
            : 0.0;
    auto under = [&](const Subpath& sp) {
        Box box;
        for (const Point& p : sp.points) box.add(p);
        if (widen > 0 && !box.empty()) box.grow(widen);
        return meets(areas(), box) && paints_under(sp, areas(), is_stroking(name), widen, name != "S" && name != "s");
    };
    // Nearly every path of a page lies beside the areas: it passes as it is,
    // without a copy of its operations kept for a cut that is not made.
    if (std::none_of(subpaths.begin(), subpaths.end(), under)) {
        flush_path();
        out.push_back(op);
        finish();
        return;
    }
    // What stays is painted by the same operator, or, when a subpath is cut
    // into pieces by fill and by stroke apart, by a fill of its own and a
    // stroke of its own after it.
    const bool stroke = is_stroking(name);
    const bool fill = name != "S" && name != "s";
    const bool closes = name == "s" || name == "b" || name == "b*";
    const bool even_odd = name == "f*" || name == "B*" || name == "b*";
    std::vector<Operation> kept;                    // painted by the operator itself
    std::vector<Operation> kept_fill, kept_stroke;  // the pieces, painted apart
    bool any_under = false, any_kept = false, any_cut = false;
    for (Subpath& sp : subpaths) {
        if (!under(sp)) {
            for (auto& o : sp.ops) kept.push_back(o);
            any_kept = true;
            continue;
        }
        any_under = true;
        if (sp.rect && is_fill_only(name) && axis_aligned(sp.ctm)) {
            // A filled rectangle keeps its parts outside the areas. The cut
            // is made in user space with the areas carried there, so that
            // the edges that stay are written with the numbers they had
            // and render exactly as before.
            const auto& [x, y, w, h] = *sp.rect;
            const Matrix& c = sp.ctm;
            const double det = c[0] * c[3] - c[1] * c[2];
            if (det == 0 || !std::isfinite(det)) continue;
            auto to_user = [&](double px, double py) -> Point {
                return {(c[3] * (px - c[4]) - c[2] * (py - c[5])) / det,
                        (-c[1] * (px - c[4]) + c[0] * (py - c[5])) / det};
            };
            Areas user;
            for (const Rect& a : areas().rects) {
                Box b;
                b.add(to_user(a[0], a[1]));
                b.add(to_user(a[2], a[3]));
                user.rects.push_back({b.x0, b.y0, b.x1, b.y1});
            }
            const Rect whole{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
            for (const Rect& piece : rect_outside(whole, user)) {
                if (!(piece[2] > piece[0]) || !(piece[3] > piece[1])) continue;
                const bool full_x = piece[0] == whole[0] && piece[2] == whole[2];
                const bool full_y = piece[1] == whole[1] && piece[3] == whole[3];
                const auto& original = sp.ops.front().operands;
                kept.emplace_back("re", std::vector<Object>{full_x ? original[0] : Object::real(piece[0]),
                                                            full_y ? original[1] : Object::real(piece[1]),
                                                            full_x ? original[2] : Object::real(piece[2] - piece[0]),
                                                            full_y ? original[3] : Object::real(piece[3] - piece[1])});
                any_kept = true;
            }
            continue;
        }
        if (sp.segment && !std::isnan((*sp.segment)[2]) && name == "S") {
            // A stroked straight line keeps its pieces whose stroke stays
            // clear of the areas.
            const auto& [ux0, uy0, ux1, uy1] = *sp.segment;
            const Point p = apply(sp.ctm, ux0, uy0), q = apply(sp.ctm, ux1, uy1);
            for (auto [t0, t1] : segment_outside(p, q, areas(), widen)) {
                if (!(t1 > t0)) continue;
                const auto& from = sp.ops[0].operands;
                const auto& to = sp.ops[1].operands;
                kept.emplace_back("m", t0 == 0.0 ? from
                                                 : std::vector<Object>{Object::real(ux0 + t0 * (ux1 - ux0)),
                                                                       Object::real(uy0 + t0 * (uy1 - uy0))});
                kept.emplace_back("l", t1 == 1.0 ? to
                                                 : std::vector<Object>{Object::real(ux0 + t1 * (ux1 - ux0)),
                                                                       Object::real(uy0 + t1 * (uy1 - uy0))});
                any_kept = true;
            }
            continue;
        }
        // Any other shape (curves, a rounded frame crossing an area's edge,
        // polygons) is cut too: its inside less the areas is filled, and its
        // outline clear of them stroked, so that nothing is painted under
        // an area and nothing outside every area is lost. A fill that
        // cannot be cut (a matrix without inverse, which paints nothing, or
        // an outline of more than a million points) goes whole.
        if (fill) {
            if (auto pieces = fill_pieces(sp, areas())) {
                for (auto& o : *pieces) kept_fill.push_back(std::move(o));
                any_cut = any_cut || !pieces->empty();
            }
        }
        if (stroke) {
            auto pieces = stroke_pieces(sp, closes, areas(), widen);
            for (auto& o : pieces) kept_stroke.push_back(std::move(o));
            any_cut = any_cut || !pieces.empty();
        }
    }
    if (!any_under) {
        flush_path();
        out.push_back(op);
        finish();
        return;
    }
    if (any_cut) {
        // The subpaths kept whole join the pieces in both paintings; a
        // closing stroke keeps them closed.
        if (fill && !kept_fill.empty()) {
            for (const auto& o : kept) out.push_back(o);
            for (auto& o : kept_fill) out.push_back(std::move(o));
            out.emplace_back(even_odd ? "f*" : "f", std::vector<Object>{});
        } else if (fill && any_kept) {
            for (const auto& o : kept) out.push_back(o);
            out.emplace_back(even_odd ? "f*" : "f", std::vector<Object>{});
        }
        if (stroke) {
            if (any_kept) {
                for (const auto& o : kept) out.push_back(o);
                if (closes) out.emplace_back("h", std::vector<Object>{});
            }
            for (auto& o : kept_stroke) out.push_back(std::move(o));
            if (any_kept || !kept_stroke.empty()) out.emplace_back("S", std::vector<Object>{});
        }
    } else if (any_kept) {
        // A lone rectangle cut into pieces is painted piece by piece:
        // renderers snap a rectangle's edges to pixels, a path of several
        // rectangles they do not, and the edges that stay must render as
        // before. With other subpaths the pieces stay one path, so that the
        // fill rule still sees them together.
        const bool lone_rect = subpaths.size() == 1 && subpaths.front().rect && !clip_pending;
        for (auto& o : kept) {
            out.push_back(std::move(o));
            if (lone_rect) out.push_back(op);
        }
        if (!lone_rect) out.push_back(op);
    }
    if (clip_pending) {
        // The clip stays whole; it paints nothing.
        for (auto& sp : subpaths)
            for (auto& o : sp.ops) out.push_back(std::move(o));
        out.emplace_back("n", std::vector<Object>{});
    }
    event();
    finish();
}

void Run::shading(const Operation& op) {
    const std::string* name = op.operands.empty() ? nullptr : op.operands.front().if_name();
    if (!name) {
        out.push_back(op);
        return;
    }
    std::optional<Rect> box;
    if (const Dictionary* sh = resource_entry(document, container.resources, "Shading", *name)) {
        const Object* bbox = get(document, *sh, "BBox");
        const Array* arr = bbox ? bbox->if_array() : nullptr;
        if (arr && arr->size() == 4) {
            std::array<double, 4> v{};
            bool ok = true;
            for (std::size_t i = 0; i < 4 && ok; ++i) {
                auto n = number(document, (*arr)[i]);
                ok = n.has_value();
                if (ok) v[i] = *n;
            }
            if (ok) {
                Box b;
                for (const Point& p : quad(state.ctm, {v[0], v[1], v[2], v[3]})) b.add(p);
                box = Rect{b.x0, b.y0, b.x1, b.y1};
            }
        }
    }
    std::optional<Rect> extent;
    if (box && state.clip)
        extent = intersect(state.clip, *box);
    else if (box)
        extent = box;
    else if (state.clip)
        extent = state.clip;
    if (extent) {
        const Rect& e = *extent;
        const bool inverted = !((e)[0] <= e[2]) || !(e[1] <= e[3]);
        Box b;
        b.add({e[0], e[1]});
        b.add({e[2], e[3]});
        if (inverted || areas().rects.empty() || !meets(areas(), b)) {
            out.push_back(op);
            return;
        }
    }
    container.removed_shadings.insert(*name);
    event();
}

std::expected<void, RedactError> Run::inline_image(const Operation& op) {
    if (areas().rects.empty()) {
        out.push_back(op);
        return {};
    }
    if (!areas().touches(quad(state.ctm, {0, 0, 1, 1}))) {
        out.push_back(op);
        return {};
    }
    std::optional<Stream> replacement;
    if (!op.operands.empty()) {
        if (const Stream* image = op.operands.front().if_stream())
            replacement = blacken_inline_image(document, *image, container.resources, state.ctm, areas());
    }
    if (!replacement) {
        Dictionary dict{{"W", Object(1)}, {"H", Object(1)}, {"CS", Object::name("G")}, {"BPC", Object(8)}};
        replacement = Stream(std::move(dict), Bytes{0});
    }
    out.emplace_back("BI", std::vector<Object>{Object(std::move(*replacement))});
    event();
    return {};
}

std::expected<void, RedactError> Run::draw(const Operation& op) {
    const std::string* name = op.operands.empty() ? nullptr : op.operands.front().if_name();
    if (!name) {
        out.push_back(op);
        return {};
    }
    const Object* entry = container.xobjects.find(*name);
    if (!entry) {
        out.push_back(op);
        return {};
    }
    if (entry->is_stream())
        return std::unexpected(
            filter.refuse(fmt::format("XObject /{} is a direct stream", folivane_support::text::lossy_utf8(*name))));
    const ObjectId* ref = entry->if_reference();
    if (!ref) {
        out.push_back(op);
        return {};
    }
    // A copy: `add_xobject` below grows the dictionary the entry lives in.
    const ObjectId xobject = *ref;
    const ObjectId* id = &xobject;
    auto object = document.get_object(*id);
    const Stream* stream = object ? (*object)->if_stream() : nullptr;
    if (!stream) {
        out.push_back(op);
        return {};
    }
    const Dictionary dict = stream->dict;
    const Object* subtype = dict.find("Subtype");
    const std::string* kind = subtype ? subtype->if_name() : nullptr;
    if (kind && *kind == "Image") {
        if (!areas().touches(quad(state.ctm, {0, 0, 1, 1}))) {
            out.push_back(op);
            return {};
        }
        if (auto checked = redact::check_image_filter(dict); !checked) return std::unexpected(checked.error());
        const ObjectId image = *id;
        std::string new_name;
        for (const auto& [matrix, copy] : container.image_copies[image])
            if (matrix == state.ctm) new_name = copy;
        if (new_name.empty()) {
            std::optional<Stream> blackened = blacken_image(document, image, state.ctm, areas());
            const ObjectId replacement = document.add_object(
                blackened ? Object(std::move(*blackened)) : Object(flate_stream(black_image_dict(), Bytes{0})));
            new_name = container.add_xobject(*name, replacement);
            container.image_copies[image].emplace_back(state.ctm, new_name);
        }
        container.redirected.insert(*name);
        filter.replaced.push_back(image);
        out.emplace_back("Do", std::vector<Object>{Object::name(new_name)});
        event();
        return {};
    }
    if (kind && *kind == "Form") {
        const auto form_matrix_read = form_matrix(document, dict);
        if (!form_matrix_read) return std::unexpected(filter.refuse("a Form XObject /Matrix that is not six numbers"));
        const Matrix page_matrix = mul(*form_matrix_read, state.ctm);
        if (auto bbox = form_bbox(document, dict); bbox && !areas().touches(quad(page_matrix, *bbox))) {
            out.push_back(op);
            return {};
        }
        auto result = filter.filter_form(document, *id, dict, page_matrix, state, container);
        if (!result) return std::unexpected(result.error());
        if (!*result) {
            out.push_back(op);
            return {};
        }
        const auto [copy, count] = **result;
        const std::string new_name = container.add_xobject(*name, copy);
        container.redirected.insert(*name);
        filter.replaced.push_back(*id);
        out.emplace_back("Do", std::vector<Object>{Object::name(new_name)});
        event(count);
        return {};
    }
    out.push_back(op);
    return {};
}

std::expected<std::optional<std::pair<std::string, std::size_t>>, RedactError> Run::soft_mask(const std::string& name,
                                                                                              Dictionary gs) {
    // A luminosity or alpha mask shows the shape its group paints through
    // whatever is painted after it: glyphs drawn there are seen (and read
    // by other tools' extraction) as surely as the page's own.
    if (areas().rects.empty()) return std::nullopt;
    const Object* mask_value = get(document, gs, "SMask");
    const Dictionary* found = mask_value ? dict_of(document, *mask_value) : nullptr;
    if (!found) return std::nullopt;  // /None, or nothing a reader can use
    const std::optional<ObjectId> mask_id = gs.find("SMask") && gs.find("SMask")->if_reference()
                                                ? std::optional(*gs.find("SMask")->if_reference())
                                                : std::nullopt;
    Dictionary mask = *found;  // a copy: filtering adds objects to the document
    const Object* group = mask.find("G");
    const ObjectId* group_ref = group ? group->if_reference() : nullptr;
    if (!group_ref) return std::nullopt;
    const ObjectId group_id = *group_ref;
    auto object = document.get_object(group_id);
    const Stream* stream = object ? (*object)->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    const Dictionary group_dict = stream->dict;
    for (const auto& [matrix, copy] : container.mask_copies[name])
        if (matrix == state.ctm) return std::pair{copy, std::size_t{1}};
    const auto group_matrix = form_matrix(document, group_dict);
    if (!group_matrix) return std::unexpected(filter.refuse("a soft mask group /Matrix that is not six numbers"));
    // The group is placed by the CTM in force at the gs, and drawn from the
    // initial graphics state: no clip or font of the content around it.
    const Matrix page_matrix = mul(*group_matrix, state.ctm);
    // The group's /BBox is not a reason to pass it by: glyphs it clips away
    // shape nothing, but pdftotext still extracts them, and search redaction
    // finds them under its areas.
    GState initial;
    initial.ctm = state.ctm;
    auto result = filter.filter_form(document, group_id, group_dict, page_matrix, initial, container);
    if (!result) return std::unexpected(result.error());
    if (!*result) return std::nullopt;
    const auto [copy, count] = **result;
    mask.set("G", Object(copy));
    gs.set("SMask", Object(std::move(mask)));
    const std::string new_name = container.add_ext_gstate(document, name, std::move(gs));
    container.mask_copies[name].emplace_back(state.ctm, new_name);
    container.redirected_gstates.insert(name);
    filter.replaced.push_back(group_id);
    if (mask_id) filter.replaced.push_back(*mask_id);
    if (const Object* states = get(document, container.resources, "ExtGState")) {
        if (const Dictionary* dict = dict_of(document, *states)) {
            if (const Object* entry = dict->find(name); entry && entry->if_reference())
                filter.replaced.push_back(*entry->if_reference());
        }
    }
    return std::pair{new_name, count};
}

template <class Op>
std::expected<void, RedactError> Run::show_text(Op&& op) {
    // The operator as `step` tells it apart, not by comparing its text.
    const std::uint32_t op_code = filter_op_code(op.operator_);
    const auto& operands = op.operands;
    auto num = [&](std::size_t i) -> std::optional<double> {
        if (i >= operands.size()) return std::nullopt;
        return number_value(operands[i]);
    };
    std::span<const Object> items;
    if (op_code == filter_op_literal("\"")) {
        if (auto v = num(0)) state.word_spacing = *v;
        if (auto v = num(1)) state.char_spacing = *v;
        next_line(0, -state.leading);
        if (operands.size() > 2) items = std::span(&operands[2], 1);
    } else if (op_code == filter_op_literal("'")) {
        next_line(0, -state.leading);
        if (!operands.empty()) items = std::span(&operands[0], 1);
    } else if (op_code == filter_op_literal("Tj")) {
        if (!operands.empty()) items = std::span(&operands[0], 1);
    } else if (!operands.empty()) {
        if (const Array* arr = operands[0].if_array()) items = *arr;
    }
    const FontMetrics& font = *state.font;
    if (font.refusal) return std::unexpected(filter.refuse(*font.refusal));

    const double size = state.font_size, th = state.horizontal_scaling, tc = state.char_spacing,
                 tw = state.word_spacing;
    // A glyph is judged by its body, from the baseline to the font's ascent,
    // not down to the descent. The descent is the font's deepest descender;
    // most glyphs have none, and with lines set about ascent plus descent
    // apart a box reaching it overlaps the line below. An area padded past
    // that line's text then covered a tenth of every glyph above it and
    // removed whole words of a line nobody chose. The body still spans every
    // glyph's middle, so an area over a word keeps taking all of it.
    const double ya = state.rise, yb = state.rise + size * font.ascent / 1000.0;
    const double y_lo = std::min(ya, yb), y_hi = std::max(ya, yb);
    const Matrix trm = mul(tm, state.ctm);

    // One glyph at the current origin: its length in bytes, whether it lies
    // under an area, and the bounds of its advance.
    struct Glyph {
        std::size_t len = 1;
        bool under = false;
        double adv_lo = 0.0, adv_hi = 0.0;
    };
    auto judge = [&](const std::string& bytes, std::size_t i) {
        Glyph g;
        std::uint32_t code = static_cast<unsigned char>(bytes[i]);
        if (font.code_layout == CodeLayout::TwoByteCid) {
            if (i + 1 < bytes.size())
                g.len = 2, code = code << 8 | static_cast<unsigned char>(bytes[i + 1]);
            else
                code = 0xFFFFFFFFu;
        } else if (font.code_layout == CodeLayout::ByCMap) {
            const auto [length, value] = folivane_extract::text::next_cmap_code(
                font.cid_encoding.get(),
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).subspan(i));
            g.len = length, code = value;
        } else if (font.code_layout == CodeLayout::Unsplit) {
            g.len = bytes.size();
            code = 0;
        }
        const std::size_t len = g.len;
        const CodeWidth cw = code_width(font, code, len);
        const double w = cw.width, k = cw.lower;
        std::size_t spaces = 0;
        // Word spacing goes with the one-byte code 32, whatever the font.
        if (font.code_layout == CodeLayout::OneByte || font.code_layout == CodeLayout::ByCMap)
            spaces = len == 1 && code == 32 ? 1 : 0;
        else if (font.code_layout == CodeLayout::Unsplit)
            for (std::size_t j = i; j < i + len; ++j) spaces += bytes[j] == ' ' ? 1 : 0;
        const double w0 = w / 1000.0 * size;
        const double x_lo = std::min(th * w0, 0.0) + origin_lo;
        const double x_hi = std::max(th * w0, 0.0) + origin_hi;
        const std::array<Point, 4> q{apply(trm, x_lo, y_lo), apply(trm, x_hi, y_lo), apply(trm, x_hi, y_hi),
                                     apply(trm, x_lo, y_hi)};
        // The glyph's area is wanted only for a glyph that comes near an area.
        std::optional<double> area;
        auto area_of = [&] {
            if (!area) area = polygon_area(q);
            return *area;
        };
        const bool exact = font.code_layout != CodeLayout::Unsplit && w == k && origin_lo == origin_hi;
        bool under = false;
        const Areas& all = areas();
        for (std::size_t r = 0; r < all.rects.size() && !under; ++r) {
            const std::optional<Rect>* text_box = r < all.text_boxes.size() ? &all.text_boxes[r] : nullptr;
            if (text_box && *text_box && exact) {
                // Found text: its glyphs are the ones centred in its
                // box. A neighbour set tight against it, kerned into it
                // or a narrow comma after it meets the margin of `rect`
                // by more than a tenth and would go too.
                const Point mid = apply(trm, origin_lo + th * w0 / 2, (y_lo + y_hi) / 2);
                const Rect& t = **text_box;
                under = mid[0] >= t[0] && mid[0] <= t[2] && mid[1] >= t[1] && mid[1] <= t[3];
            } else if (wholly_beside(q, all.rects[r])) {
                // Nearly every glyph of a page: neither touching nor a
                // clipped area can find it under this rectangle.
                under = false;
            } else if (!(area_of() >= 1e-9)) {
                under = meets_rect(q, all.rects[r]);
            } else {
                const double c = clipped_area(q, all.rects[r]);
                under = exact ? c >= 0.1 * area_of() : c > 0;
            }
        }
        g.under = under;
        double sp_lo, sp_hi;
        const double n_bytes = static_cast<double>(len), s = static_cast<double>(spaces);
        if (font.code_layout == CodeLayout::Unsplit) {
            sp_lo = std::min(n_bytes * tc, 0.0) + std::min(s * tw, 0.0);
            sp_hi = std::max(s * tw, 0.0) + std::max(n_bytes * tc, 0.0);
        } else {
            sp_lo = sp_hi = s * tw + tc;
        }
        const double k0 = k / 1000.0 * size;
        g.adv_lo = lesser(k0, w0) + sp_lo;
        g.adv_hi = greater(k0, w0) + sp_hi;
        return g;
    };
    auto advance = [&](const Glyph& g) {
        const double da = th * g.adv_lo, db = th * g.adv_hi;
        origin_lo += std::min(da, db);
        origin_hi += std::max(da, db);
    };
    auto shift = [&](double n) {
        const double by = -n / 1000.0 * size * th;
        origin_lo += by;
        origin_hi += by;
    };

    // Nearly every text operation of a page loses nothing: a first walk
    // only judges the glyphs, and such an operation passes as it is without
    // its pieces ever being built. The walk is the rebuild's own judgement,
    // so the two agree glyph for glyph.
    {
        const double lo = origin_lo, hi = origin_hi;
        bool any_under = false;
        for (const Object& item : items) {
            if (const auto n = number_value(item)) {
                shift(*n);
                continue;
            }
            const auto* str = item.if_string();
            if (!str) continue;
            const std::string& bytes = str->bytes;
            for (std::size_t i = 0; i < bytes.size() && !any_under;) {
                const Glyph g = judge(bytes, i);
                if (g.under) {
                    any_under = true;
                    break;
                }
                advance(g);
                i += g.len;
            }
            if (any_under) break;
        }
        if (!any_under) {
            out.push_back(std::forward<Op>(op));
            return {};
        }
        origin_lo = lo;
        origin_hi = hi;
    }

    // What the rebuild keeps, made only for an operation that loses a glyph.
    Array rebuilt;
    std::string piece;
    StringFormat piece_format = StringFormat::Literal;
    bool has_piece = false;
    double pending = 0.0;
    bool removed_any = false;
    std::string removed_text;
    const pdf_manip::text_run::RunFont* run_font = nullptr;
    auto decoder = [&]() -> const pdf_manip::text_run::RunFont* {
        if (!run_font && font.source) {
            if (!font.run_font)
                font.run_font = std::make_shared<const pdf_manip::text_run::RunFont>(
                    pdf_manip::text_run::build_run_font(document, *font.source));
            run_font = font.run_font.get();
        }
        return run_font;
    };
    auto close_piece = [&] {
        if (has_piece && !piece.empty()) rebuilt.push_back(Object::string(piece, piece_format));
        piece.clear();
        has_piece = false;
    };

    for (const Object& item : items) {
        if (const auto n = number_value(item)) {
            close_piece();
            if (pending != 0) rebuilt.push_back(real(pending)), pending = 0;
            rebuilt.push_back(item);
            shift(*n);
            continue;
        }
        const auto* str = item.if_string();
        if (!str) {
            close_piece();
            rebuilt.push_back(item);
            continue;
        }
        const std::string& bytes = str->bytes;
        std::size_t i = 0;
        while (i < bytes.size()) {
            const Glyph g = judge(bytes, i);
            const std::size_t len = g.len;
            if (!g.under) {
                if (pending != 0) {
                    close_piece();
                    rebuilt.push_back(real(pending));
                    pending = 0;
                }
                if (!has_piece) has_piece = true, piece_format = str->format;
                piece.append(bytes, i, len);
            } else {
                close_piece();
                removed_any = true;
                if (decoder())
                    append_removed(*decoder(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, len),
                                   removed_text);
                if (size != 0) pending += -(g.adv_lo + g.adv_hi) * 0.5 * 1000.0 / size;
            }
            advance(g);
            i += len;
        }
        close_piece();
    }
    if (pending != 0) rebuilt.push_back(real(pending));
    if (!removed_any) {
        out.push_back(std::forward<Op>(op));
        return {};
    }
    if (op_code == filter_op_literal("'")) {
        out.emplace_back("T*", std::vector<Object>{});
    } else if (op_code == filter_op_literal("\"")) {
        out.emplace_back("Tw", std::vector<Object>{operands.size() > 0 ? operands[0] : Object(0)});
        out.emplace_back("Tc", std::vector<Object>{operands.size() > 1 ? operands[1] : Object(0)});
        out.emplace_back("T*", std::vector<Object>{});
    }
    out.emplace_back("TJ", std::vector<Object>{Object(std::move(rebuilt))});
    event();
    ++filter.text_ops_rewritten;
    if (!removed_text.empty()) filter.removed_texts.push_back(std::move(removed_text));
    return {};
}

template <class Op>
std::expected<void, RedactError> Run::step(Op&& op) {
    const std::string_view name = op.operator_;
    // Operators of up to three bytes as one number: the chain below tests
    // every operation against many names.
    const std::uint32_t code = filter_op_code(name);
    const auto& operands = op.operands;
    auto last_number = [&]() -> std::optional<double> {
        if (operands.empty()) return std::nullopt;
        return number_value(operands.back());
    };
    if (!subpaths.empty() && !is_construction_code(code) && !is_painting_code(code) && code != filter_op_literal("W") &&
        code != filter_op_literal("W*"))
        flush_path();

    if (code == filter_op_literal("q")) {
        stack.push_back(state);
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("Q")) {
        if (!stack.empty()) {
            state = std::move(stack.back());
            stack.pop_back();
        }
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("cm")) {
        auto m = matrix_operands(operands);
        if (!m) return std::unexpected(filter.refuse("a cm operator without six numbers"));
        state.ctm = mul(*m, state.ctm);
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("w")) {
        if (auto v = last_number()) state.line_width = *v;
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("gs")) {
        if (!operands.empty() && operands[0].if_name()) {
            if (const Dictionary* gs =
                    resource_entry(document, container.resources, "ExtGState", *operands[0].if_name())) {
                if (const Object* lw = gs->find("LW")) {
                    if (auto v = number(document, *lw)) state.line_width = *v;
                }
                if (const Object* f = get(document, *gs, "Font")) {
                    if (const Array* arr = f->if_array(); arr && !arr->empty()) {
                        const Dictionary* font = dict_of(document, (*arr)[0]);
                        std::optional<double> size = arr->size() >= 2 ? number(document, (*arr)[1]) : std::nullopt;
                        if (font && size) {
                            state.font = metrics_of(document, *font);
                            state.font_size = *size;
                        }
                    }
                }
                if (gs->has("SMask")) {
                    auto masked = soft_mask(*operands[0].if_name(), *gs);
                    if (!masked) return std::unexpected(masked.error());
                    if (*masked) {
                        out.emplace_back("gs", std::vector<Object>{Object::name((*masked)->first)});
                        event((*masked)->second);
                        return {};
                    }
                }
            }
        }
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("Tf")) {
        const std::string* font_name = operands.empty() ? nullptr : operands.front().if_name();
        auto size = last_number();
        if (font_name && size) {
            auto it = container.fonts.find(*font_name);
            if (it == container.fonts.end()) {
                SharedMetrics metrics;
                if (const Dictionary* font = resource_entry(document, container.resources, "Font", *font_name))
                    metrics = metrics_of(document, *font);
                else
                    metrics = std::make_shared<const FontMetrics>();
                it = container.fonts.emplace(*font_name, std::move(metrics)).first;
            }
            state.font = it->second;
            state.font_size = *size;
        }
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("Tc") || code == filter_op_literal("Tw") || code == filter_op_literal("Tz") ||
               code == filter_op_literal("TL") || code == filter_op_literal("Ts")) {
        if (auto v = last_number()) {
            if (code == filter_op_literal("Tc")) state.char_spacing = *v;
            if (code == filter_op_literal("Tw")) state.word_spacing = *v;
            if (code == filter_op_literal("Tz")) state.horizontal_scaling = *v / 100.0;
            if (code == filter_op_literal("TL")) state.leading = *v;
            if (code == filter_op_literal("Ts")) state.rise = *v;
        }
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("BT")) {
        tm = lm = {1, 0, 0, 1, 0, 0};
        reset_origin();
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("Td") || code == filter_op_literal("TD")) {
        if (operands.size() >= 2) {
            const auto tx = number_value(operands[operands.size() - 2]);
            const auto ty = number_value(operands.back());
            if (tx && ty) {
                if (code == filter_op_literal("TD")) state.leading = -*ty;
                next_line(*tx, *ty);
            }
        }
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("Tm")) {
        if (auto m = matrix_operands(operands)) {
            tm = lm = *m;
            reset_origin();
        }
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("T*")) {
        next_line(0, -state.leading);
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("Tj") || code == filter_op_literal("TJ") || code == filter_op_literal("'") ||
               code == filter_op_literal("\"")) {
        return show_text(std::forward<Op>(op));
    } else if (is_construction_code(code)) {
        construct(std::forward<Op>(op));
    } else if (code == filter_op_literal("W") || code == filter_op_literal("W*")) {
        if (subpaths.empty()) {
            out.push_back(std::forward<Op>(op));
        } else {
            clip_pending = true;
            subpaths.back().ops.push_back(std::forward<Op>(op));
        }
    } else if (is_painting_code(code)) {
        paint(op);
    } else if (code == filter_op_literal("sh")) {
        shading(op);
    } else if (code == filter_op_literal("BI")) {
        return inline_image(op);
    } else if (code == filter_op_literal("Do")) {
        return draw(op);
    } else if (code == filter_op_literal("BDC")) {
        marked.emplace_back(out.size());
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("BMC")) {
        marked.emplace_back(std::nullopt);
        out.push_back(std::forward<Op>(op));
    } else if (code == filter_op_literal("EMC")) {
        if (!marked.empty()) marked.pop_back();
        out.push_back(std::forward<Op>(op));
    } else {
        out.push_back(std::forward<Op>(op));
    }
    return {};
}

void Run::clean_marked_content() {
    // Without the operations there is nothing to clean; the counts do not
    // turn on it.
    if (out.discards()) return;
    for (const std::size_t position : touched) {
        Operation& bdc = out[position];
        if (bdc.operands.size() < 2) continue;
        Dictionary copy;
        const Object& props = bdc.operands[1];
        if (const Dictionary* inline_dict = props.if_dict()) {
            copy = *inline_dict;
        } else if (const std::string* name = props.if_name()) {
            const Dictionary* named = resource_entry(document, container.resources, "Properties", *name);
            if (!named) continue;
            copy = *named;
        } else {
            continue;
        }
        if (!copy.has("ActualText") && !copy.has("Alt") && !copy.has("E")) continue;
        copy.remove("ActualText");
        copy.remove("Alt");
        copy.remove("E");
        bdc.operands[1] = Object(std::move(copy));
        changed = true;
    }
}

}  // namespace

Dictionary black_image_dict() {
    return Dictionary{{"Type", Object::name("XObject")},
                      {"Subtype", Object::name("Image")},
                      {"Width", Object(1)},
                      {"Height", Object(1)},
                      {"ColorSpace", Object::name("DeviceGray")},
                      {"BitsPerComponent", Object(8)}};
}

std::size_t count_refs(const Object& value, ObjectId id) {
    if (const ObjectId* ref = value.if_reference()) return *ref == id ? 1 : 0;
    std::size_t n = 0;
    if (const Array* arr = value.if_array()) {
        for (const Object& item : *arr) n += count_refs(item, id);
    } else if (const Dictionary* dict = value.if_dict()) {
        for (const auto& entry : *dict) n += count_refs(entry.value, id);
    } else if (const Stream* stream = value.if_stream()) {
        for (const auto& entry : stream->dict) n += count_refs(entry.value, id);
    }
    return n;
}

std::expected<Filtered, RedactError> Filter::filter(Document& document, std::span<const Operation> operations,
                                                    Container& container, GState state) {
    Run run{*this, document, container, std::move(state), {}, Output(false), {}, {}, false, {}, {}, {}, {}, 0,
            0,     0,        false};
    run.tm = run.lm = {1, 0, 0, 1, 0, 0};
    run.out.reserve(operations.size());
    for (const Operation& op : operations) {
        if (auto stepped = run.step(op); !stepped) return std::unexpected(stepped.error());
    }
    run.flush_path();
    run.clean_marked_content();
    return Filtered{std::move(run.out).take(), run.removed, run.changed};
}

namespace {

struct Outcome {
    Output out;
    std::size_t removed = 0;
    bool changed = false;
};

std::expected<Outcome, RedactError> filter_moved(Filter& filter, Document& document,
                                                 std::vector<Operation>&& operations, Container& container,
                                                 GState state, bool discard) {
    Run run{filter, document, container, std::move(state), {}, Output(discard), {}, {}, false, {}, {}, {}, {}, 0,
            0,      0,        false};
    run.tm = run.lm = {1, 0, 0, 1, 0, 0};
    if (discard) {
        for (Operation& op : operations) {
            if (auto stepped = run.step(std::move(op)); !stepped) return std::unexpected(stepped.error());
        }
    } else {
        const std::size_t n = operations.size();
        run.out.over(std::move(operations));
        for (std::size_t i = 0; i < n; ++i) {
            run.out.reading(i);
            if (auto stepped = run.step(std::move(run.out.read(i))); !stepped) return std::unexpected(stepped.error());
        }
        run.out.reading(n);
    }
    run.flush_path();
    run.clean_marked_content();
    return Outcome{std::move(run.out), run.removed, run.changed};
}

}  // namespace

std::expected<Filtered, RedactError> Filter::filter(Document& document, std::vector<Operation>&& operations,
                                                    Container& container, GState state) {
    auto outcome = filter_moved(*this, document, std::move(operations), container, std::move(state), false);
    if (!outcome) return std::unexpected(outcome.error());
    return Filtered{std::move(outcome->out).take(), outcome->removed, outcome->changed};
}

std::expected<FilteredInPlace, RedactError> Filter::filter_in_place(Document& document,
                                                                    std::vector<Operation>&& operations,
                                                                    Container& container, GState state) {
    auto outcome = filter_moved(*this, document, std::move(operations), container, std::move(state), false);
    if (!outcome) return std::unexpected(outcome.error());
    return FilteredInPlace{std::move(outcome->out).take_pieces(), outcome->removed, outcome->changed};
}

std::expected<Filtered, RedactError> Filter::count(Document& document, std::vector<Operation>&& operations,
                                                   Container& container, GState state) {
    auto outcome = filter_moved(*this, document, std::move(operations), container, std::move(state), true);
    if (!outcome) return std::unexpected(outcome.error());
    return Filtered{std::move(outcome->out).take(), outcome->removed, outcome->changed};
}

std::expected<Filtered, RedactError> Filter::count(Document& document, OperationSpans pieces, Container& container,
                                                   GState state) {
    Run run{*this, document, container, std::move(state), {}, Output(true), {}, {}, false, {}, {}, {}, {}, 0,
            0,     0,        false};
    run.tm = run.lm = {1, 0, 0, 1, 0, 0};
    for (const auto piece : pieces) {
        for (const Operation& op : piece) {
            if (auto stepped = run.step(op); !stepped) return std::unexpected(stepped.error());
        }
    }
    run.flush_path();
    run.clean_marked_content();
    return Filtered{std::move(run.out).take(), run.removed, run.changed};
}

std::expected<std::optional<std::pair<ObjectId, std::size_t>>, RedactError> Filter::filter_form(
    Document& document, ObjectId form, const Dictionary& form_dict, const Matrix& matrix, const GState& state,
    const Container& caller) {
    for (const ObjectId& open : form_stack)
        if (open == form)
            return std::unexpected(
                refuse(fmt::format("Form XObject {} {} R draws itself", form.number, form.generation)));
    if (form_stack.size() >= 32) return std::unexpected(refuse("Form XObjects nested deeper than 32 levels"));
    auto followed = document.dereference(Object(form));
    if (!followed || !followed->second || !followed->second->if_stream()) return std::nullopt;
    const Stream& stream = *followed->second->if_stream();
    auto bytes = content_bytes(document, stream);
    if (!bytes)
        return std::unexpected(refuse(
            fmt::format("Form XObject {} {} R cannot be decoded: {}", form.number, form.generation, bytes.error())));
    auto operations = read_content(*bytes);
    if (!operations)
        return std::unexpected(refuse(fmt::format("Form XObject {} {} R cannot be parsed: {}", form.number,
                                                  form.generation, operations.error())));
    Dictionary resources;
    const Object* own = get(document, form_dict, "Resources");
    if (const Dictionary* dict = own ? dict_of(document, *own) : nullptr)
        resources = *dict;
    else
        resources = caller.resources;
    Container container(document, std::move(resources), std::nullopt);
    GState inner = state;
    inner.ctm = matrix;
    if (auto bbox = form_bbox(document, form_dict)) {
        Box b;
        for (const Point& p : quad(matrix, *bbox)) b.add(p);
        inner.clip = intersect(state.clip, Rect{b.x0, b.y0, b.x1, b.y1});
    }
    form_stack.push_back(form);
    const std::string saved_context = context;
    context = fmt::format("{}, Form XObject {} {} R", context, form.number, form.generation);
    auto filtered = filter(document, std::move(operations->operations), container, std::move(inner));
    context = saved_context;
    form_stack.pop_back();
    if (!filtered) return std::unexpected(filtered.error());
    // A tail left unread is never kept: the form is written back without it.
    if (!filtered->changed && !operations->tail_left_out) return std::nullopt;
    auto encoded = pdf_manip::content_editor::ContentEditor(filtered->operations).encode();
    if (!encoded)
        return std::unexpected(refuse(fmt::format("re-encoding a Form XObject: {}", encoded.error().to_string())));
    Dictionary copy = form_dict;
    auto finished = std::move(container).finish(document, filtered->operations);
    if (finished.resources) copy.set("Resources", Object(std::move(*finished.resources)));
    replaced.insert(replaced.end(), finished.shadings.begin(), finished.shadings.end());
    const ObjectId id = document.add_object(Object(flate_stream(std::move(copy), *encoded)));
    return std::pair{id, std::max<std::size_t>(filtered->removed, 1)};
}

}  // namespace pdf_redact::area_filter

namespace pdf_redact::redact {

std::size_t OperationPieces::size() const {
    std::size_t n = 0;
    for (const auto piece : pieces) n += piece.size();
    return n;
}

std::vector<OperationPieces::Operation> OperationPieces::join() && {
    std::vector<Operation> out;
    out.reserve(size());
    for (const auto piece : pieces)
        for (const Operation& op : piece) out.push_back(std::move(const_cast<Operation&>(op)));
    return out;
}

}  // namespace pdf_redact::redact
