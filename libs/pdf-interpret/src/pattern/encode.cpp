// Shading patterns prepared for painting: the evaluation-space transform and
// the per-point evaluators of each kind of shading, and the sampling of
// triangle meshes at integer points.
#include "pdf_interpret/encode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_interpret/pattern.hpp"

namespace pdf_interpret::encode {

using folivane_support::num::saturating_cast;
using folivane_support::num::to_f32;
using geometry::Affine;
using geometry::Point;

namespace {

constexpr std::string_view TARGET = "pdf_interpret::encode";
// How far outside a triangle (in units of the sampled space) a point may lie
// and still count as inside: enough to absorb the rounding of two patches
// computing their shared edge separately, far too little to be seen.
constexpr double EDGE_TOLERANCE = 1e-6;

// The edge function of (q, r) at p, computed with the edge's end points in a
// fixed order, so that two triangles sharing the edge get exactly opposite
// values and a point on it is inside both.
double edge_value(const Point& q, const Point& r, double x, double y) {
    // Orders the ends by x, then by y, so both directions of an edge run the same arithmetic and
    // differ only in sign. For q=(4,0), r=(0,0) at (1,2) the ends are swapped, v is 2*4 - 1*0 = 8
    // and the result is -8; called with q and r exchanged it is exactly 8.
    const bool swap = (r.x < q.x) || (r.x == q.x && r.y < q.y);
    const Point& a = swap ? r : q;
    const Point& b = swap ? q : r;
    // The magnitude is the distance of the point from the line times the edge's length, so a
    // tolerance compared with it has to be scaled by that length.
    const double v = (y - a.y) * (b.x - a.x) - (x - a.x) * (b.y - a.y);
    return swap ? -v : v;
}

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Goes through saturating_cast because a plain cast of a double outside the int32 range is
// undefined in C++, and mesh coordinates can be arbitrarily large.
std::int32_t floor_i32(double v) { return saturating_cast<std::int32_t>(std::floor(v)); }

}  // namespace

// Starts with every point absent. Values lie row by row with components_ floats per point, next to
// one presence flag per point: a 3 by 2 grid with 4 components holds 24 floats and 6 flags.
SampleMap::SampleMap(std::int32_t x0, std::int32_t y0, std::uint32_t width, std::uint32_t height,
                     std::size_t components)
    : x0_(x0), y0_(y0), width_(width), height_(height), components_(components) {
    // The width is widened first so that the product is computed in size_t and not in 32 bits.
    const std::size_t points = std::size_t{width} * height;
    values_.assign(points * components, 0.0f);
    present_.assign(points, 0);
}

// Returns a view into values_, not a copy, so it must not outlive the map. A point outside the
// grid and a point inside it that was never set both give nullopt.
std::optional<std::span<const float>> SampleMap::get(std::int32_t x, std::int32_t y) const {
    // The difference of two int32 values may not fit in 32 bits, for instance 2147483647 - (-1),
    // hence the 64-bit subtraction here and in set().
    const std::int64_t dx = std::int64_t{x} - x0_;
    const std::int64_t dy = std::int64_t{y} - y0_;
    if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) return std::nullopt;
    // With x0_=10, y0_=5 and width_=4, the point (12,6) has dx=2 and dy=1, so its index is 1*4 + 2
    // = 6; with 3 components its floats start at 18.
    const std::size_t index = static_cast<std::size_t>(dy) * width_ + static_cast<std::size_t>(dx);
    // Presence needs its own flag because an all-zero colour is a valid sample.
    if (!present_[index]) return std::nullopt;
    return std::span<const float>(values_.data() + index * components_, components_);
}

// Points outside the grid are ignored. Setting a point again replaces its colour, so the last
// writer wins.
void SampleMap::set(std::int32_t x, std::int32_t y, std::span<const float> colors) {
    const std::int64_t dx = std::int64_t{x} - x0_;
    const std::int64_t dy = std::int64_t{y} - y0_;
    if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) return;
    const std::size_t index = static_cast<std::size_t>(dy) * width_ + static_cast<std::size_t>(dx);
    float* out = values_.data() + index * components_;
    // Exactly components_ floats are written whatever the length of the input: missing ones become
    // zero and surplus ones are dropped, so a neighbour's values are never touched.
    for (std::size_t k = 0; k < components_; ++k) out[k] = k < colors.size() ? colors[k] : 0.0f;
    // Only the first write to a point raises count_, which therefore counts distinct points and
    // not calls.
    if (!present_[index]) {
        present_[index] = 1;
        ++count_;
    }
}

// Maps the corners into the sampled space, takes the box around the usable triangles, cuts it to
// the region, and then tests the integer points of each triangle's own box. Points inside get the
// interpolated corner colours. Triangles are handled in input order, so where two overlap the
// later one shows. The result is an empty map if nothing can be sampled, and a partly filled one
// if a limit is reached.
SampleMap sample_triangles(std::span<const shading::Triangle> triangles, const Affine& transform,
                           const std::optional<geometry::Rect>& region) {
    struct Mapped {
        Point q0, q1, q2;
        // Position in the input list, needed to find the corner colours again because skipped
        // triangles make the positions in mapped differ.
        std::size_t index;
    };
    std::vector<Mapped> mapped;
    mapped.reserve(triangles.size());
    double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
    double max_x = -min_x, max_y = -min_x;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const shading::Triangle& t = triangles[i];
        Mapped m{transform.apply(t.p0.point), transform.apply(t.p1.point), transform.apply(t.p2.point), i};
        // One infinite or NaN corner would spoil the common box for the whole mesh, so only that
        // triangle is dropped.
        if (!finite(m.q0) || !finite(m.q1) || !finite(m.q2)) continue;
        // A triangle without area has no inside to interpolate over.
        const double cross = (m.q1.x - m.q0.x) * (m.q2.y - m.q0.y) - (m.q1.y - m.q0.y) * (m.q2.x - m.q0.x);
        // Written as a negated comparison so that NaN is rejected along with zero. The second test
        // catches finite corners whose products overflow to infinity.
        if (!(std::fabs(cross) > 0) || !std::isfinite(cross)) continue;
        for (const Point& q : {m.q0, m.q1, m.q2}) {
            min_x = std::min(min_x, q.x);
            min_y = std::min(min_y, q.y);
            max_x = std::max(max_x, q.x);
            max_y = std::max(max_y, q.y);
        }
        mapped.push_back(m);
    }
    // Past this point the box holds real coordinates instead of the starting infinities, and
    // mapped.front() exists.
    if (mapped.empty()) return SampleMap();
    // The grid: every integer point of the triangles' box (edges included),
    // within the region when one is given.
    std::int64_t gx0 = floor_i32(min_x - EDGE_TOLERANCE), gy0 = floor_i32(min_y - EDGE_TOLERANCE);
    // Floor is right for the upper side too, as the last integer point not beyond the edge is
    // wanted: a box from 0.3 to 2.7 gives columns 0 to 2. Column 0 lies outside the triangles and
    // simply stays unset. The bounds are 64-bit because the full int32 range has 4294967296
    // points.
    std::int64_t gx1 = floor_i32(max_x + EDGE_TOLERANCE), gy1 = floor_i32(max_y + EDGE_TOLERANCE);
    // The region's corners may come in either order, hence the min and max. The extra point on
    // each side serves eval(), which rounds to the nearest integer: a region ending at 2.5 can ask
    // for column 3, and floor(2.5) + 1 is 3.
    if (region) {
        // Points whose nearest-integer lookups a pixel of the region can make.
        gx0 = std::max<std::int64_t>(gx0, floor_i32(std::min(region->x0, region->x1)) - 1);
        gy0 = std::max<std::int64_t>(gy0, floor_i32(std::min(region->y0, region->y1)) - 1);
        gx1 = std::min<std::int64_t>(gx1, floor_i32(std::max(region->x0, region->x1)) + 1);
        gy1 = std::min<std::int64_t>(gy1, floor_i32(std::max(region->y0, region->y1)) + 1);
    }
    // The region may miss the mesh altogether. After this check width and height are both at least
    // 1.
    if (gx1 < gx0 || gy1 < gy0) return SampleMap();
    // The first usable triangle decides the number of components for the whole grid; colours of
    // another length are padded or cut by set().
    const std::size_t components = triangles[mapped.front().index].p0.colors.size();
    // Keeps the division below valid for a mesh whose corners carry no components, and still
    // bounds its presence flags.
    const std::size_t per_point = std::max<std::size_t>(components, 1);
    const std::uint64_t width = static_cast<std::uint64_t>(gx1 - gx0 + 1);
    std::uint64_t height = static_cast<std::uint64_t>(gy1 - gy0 + 1);
    // The limit is on floats, so the number of points shrinks as components grow: a limit of 1000
    // values with 3 components would allow 333 points.
    const std::uint64_t max_points = MAX_SAMPLE_VALUES / per_point;
    // Not even a single row fits, so fewer rows would not help. Past this check max_points / width
    // is at least 1, which keeps the reduced height from becoming zero.
    if (width > max_points) {
        folivane_support::log::warn(TARGET, "mesh shading too large to sample; it is not drawn");
        return SampleMap();
    }
    // Keeps the rows with the lowest y. With 333 points allowed, a 100 by 10 grid is cut to 3
    // rows, and gy1 must move to gy0 + 2 with it because it bounds the scan below.
    if (width * height > max_points) {
        folivane_support::log::warn(TARGET, "mesh shading too large to sample; only part of it is drawn");
        height = max_points / width;
        gy1 = gy0 + static_cast<std::int64_t>(height) - 1;
    }
    SampleMap samples(static_cast<std::int32_t>(gx0), static_cast<std::int32_t>(gy0), static_cast<std::uint32_t>(width),
                      static_cast<std::uint32_t>(height), components);
    // Summed over all triangles, so that many overlapping triangles are bounded as well as one
    // large one.
    std::uint64_t tests = 0;
    for (const Mapped& m : mapped) {
        // The copy has its corners in the sampled space, since interpolate() is called with
        // integer points of that space and not with the mesh's own coordinates.
        const shading::Triangle rebuilt =
            shading::Triangle::create(shading::TriangleVertex{0, m.q0, triangles[m.index].p0.colors},
                                      shading::TriangleVertex{0, m.q1, triangles[m.index].p1.colors},
                                      shading::TriangleVertex{0, m.q2, triangles[m.index].p2.colors});
        const double tx0 = std::min({m.q0.x, m.q1.x, m.q2.x}), tx1 = std::max({m.q0.x, m.q1.x, m.q2.x});
        const double ty0 = std::min({m.q0.y, m.q1.y, m.q2.y}), ty1 = std::max({m.q0.y, m.q1.y, m.q2.y});
        // The triangle's own box cut to the grid, widened by the tolerance like the common box.
        // The cut also guarantees that the casts back to int32 below lose nothing.
        const std::int64_t x_from = std::max<std::int64_t>(gx0, floor_i32(tx0 - EDGE_TOLERANCE));
        const std::int64_t x_to = std::min<std::int64_t>(gx1, floor_i32(tx1 + EDGE_TOLERANCE));
        const std::int64_t y_from = std::max<std::int64_t>(gy0, floor_i32(ty0 - EDGE_TOLERANCE));
        const std::int64_t y_to = std::min<std::int64_t>(gy1, floor_i32(ty1 + EDGE_TOLERANCE));
        // Needed before the row length is taken as unsigned: with x_to three below x_from the
        // length would be -2, which wraps to a huge count and would end the sampling for all
        // remaining triangles.
        if (x_to < x_from || y_to < y_from) continue;
        const double len0 = std::hypot(m.q1.x - m.q0.x, m.q1.y - m.q0.y);
        const double len1 = std::hypot(m.q2.x - m.q1.x, m.q2.y - m.q1.y);
        const double len2 = std::hypot(m.q0.x - m.q2.x, m.q0.y - m.q2.y);
        // edge_value() grows with the edge's length, so the tolerance does too. For an edge of
        // length 10, a point 1e-6 outside has the value 1e-5, exactly the tolerance computed here.
        const double tol0 = len0 * EDGE_TOLERANCE, tol1 = len1 * EDGE_TOLERANCE, tol2 = len2 * EDGE_TOLERANCE;
        for (std::int64_t y = y_from; y <= y_to; ++y) {
            const std::uint64_t row = static_cast<std::uint64_t>(x_to - x_from + 1);
            // A row is charged before it is scanned, so the limit is checked once per row and not
            // per point. On reaching it, the samples gathered so far are returned.
            tests += row;
            if (tests > MAX_SAMPLE_TESTS) {
                folivane_support::log::warn(TARGET, "mesh shading needs too many samples; only part of it is drawn");
                return samples;
            }
            const double py = static_cast<double>(y);
            for (std::int64_t x = x_from; x <= x_to; ++x) {
                const double px = static_cast<double>(x);
                const double e0 = edge_value(m.q0, m.q1, px, py);
                const double e1 = edge_value(m.q1, m.q2, px, py);
                const double e2 = edge_value(m.q2, m.q0, px, py);
                // Either sign is accepted because corners may run in either direction and the
                // transform may mirror them. For (0,0), (4,0), (0,4) at (1,1) the three values are
                // 4, 8 and 4, so the point is inside; in the reverse corner order all three are
                // negative.
                const bool inside =
                    (e0 >= -tol0 && e1 >= -tol1 && e2 >= -tol2) || (e0 <= tol0 && e1 <= tol1 && e2 <= tol2);
                if (!inside) continue;
                const shading::ColorComponents color = rebuilt.interpolate(Point{px, py});
                samples.set(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), color);
            }
        }
    }
    return samples;
}

// Expects a point already taken through base_transform. There are three outcomes: a colour, the
// background where the shading does not reach, and nullopt when the shading's function yields no
// value.
std::optional<Rgba> EncodedShadingType::eval(double x, double y, const Rgba& background,
                                             const color::ColorSpace& color_space) const {
    auto to_rgba = [&](const function::Values& components) -> Rgba {
        return color_space.to_rgba(std::span<const float>(components.data(), components.size()), 1.0f, false);
    };
    if (const auto* fb = std::get_if<FunctionBased>(&value)) {
        // The domain is half open, so a point exactly on x_max or y_max gets the background. The
        // negated form sends NaN there too.
        if (!(fb->x_min <= x && x < fb->x_max && fb->y_min <= y && y < fb->y_max)) return background;
        const float input[2] = {to_f32(x), to_f32(y)};
        auto out = fb->function.eval(input);
        if (!out) return std::nullopt;
        return to_rgba(*out);
    }
    if (const auto* ra = std::get_if<RadialAxial>(&value)) {
        const bool start_ext = ra->extend[0];
        const bool end_ext = ra->extend[1];
        float s = 0;
        // For an axial shading base_transform puts the start of the axis at x=0 and its end at
        // x=1, so x is already the position along it and y has no influence.
        if (!ra->radial) {
            s = to_f32(x);
        } else {
            // The start circle's centre is the origin here. The circle at s has centre s *
            // center_delta and radius r0 + dr * s; requiring the point to lie on it gives the
            // quadratic a*s*s + b*s + c = 0.
            const float fx = to_f32(x), fy = to_f32(y);
            const float big_a = to_f32(ra->center_delta[0]), big_b = to_f32(ra->center_delta[1]);
            const float r0 = to_f32(ra->r0), r1 = to_f32(ra->r1);
            const float dr = r1 - r0;
            const float a = big_a * big_a + big_b * big_b - dr * dr;
            const float b = -2.0f * (fx * big_a + fy * big_b + r0 * dr);
            const float c = fx * fx + fy * fy - r0 * r0;
            const float disc = b * b - 4.0f * a * c;
            // No real root means that no circle of the family passes through the point.
            if (disc < 0) return background;
            // When the centres are as far apart as the radii differ, the squared term vanishes and
            // dividing by a would blow up, so the linear equation is solved instead. With r0=0,
            // r1=1 and centre delta (1,0), the point (1,0) gives a=0, b=-2, c=1 and s=0.5.
            if (std::fabs(a) < 0.000001f) {
                if (std::fabs(b) < 0.000001f) return background;
                s = -c / b;
                if (!((s >= 0 || start_ext) && (s <= 1 || end_ext) && r0 + dr * s >= 0)) return background;
            } else {
                const float q = std::sqrt(disc);
                // Which root is larger depends on the sign of a. For concentric circles with r0=0
                // and r1=10 the point (5,0) gives a=-100, b=0, c=25, hence root1=0.5 and
                // root2=-0.5. The lower root has radius -5 and is refused, leaving s=0.5.
                const float root1 = (-b - q) / (2.0f * a);
                const float root2 = (-b + q) / (2.0f * a);
                // fmax/fmin let a not-a-number root give way to the other.
                const float hi = std::fmax(root1, root2);
                const float lo = std::fmin(root1, root2);
                // A root counts only if its circle has a radius of at least zero and, when it lies
                // before the start, if the shading extends that way.
                const bool lo_usable = (lo >= 0 || start_ext) && r0 + dr * lo >= 0;
                if (lo_usable) {
                    // The larger root is preferred because later circles paint over earlier ones.
                    // If it lies past an end that is not extended, the lower root is taken, and
                    // the range check below still refuses that one if it is above 1 too.
                    if (hi > 1 && !end_ext) {
                        s = lo;
                    } else {
                        s = r0 + dr * hi >= 0 ? hi : lo;
                    }
                } else {
                    if (hi > 1 && !end_ext) return background;
                    if (!(r0 + dr * hi >= 0)) return background;
                    s = hi;
                }
            }
        }
        // With an extension, points beyond an end take the colour of that end, so s is clamped
        // only after the root has been chosen.
        if (s < 0) {
            if (!start_ext) return background;
            s = 0;
        } else if (s > 1) {
            if (!end_ext) return background;
            s = 1;
        }
        // Maps s from 0..1 to the function's domain: for a domain of 2 to 6, s=0.25 gives t=3.
        const float t = (ra->domain[1] - ra->domain[0]) * s + ra->domain[0];
        const float input[1] = {t};
        auto out = ra->function.eval(input);
        if (!out) return std::nullopt;
        return to_rgba(*out);
    }
    if (const auto* sampled = std::get_if<Sampled>(&value)) {
        if (!sampled->samples || sampled->samples->empty()) return background;
        // Samples exist at integer points only, so the nearest one is looked up. std::round takes
        // halves away from zero, 2.5 to 3 and -2.5 to -3.
        const auto ix = saturating_cast<std::int32_t>(std::round(x));
        const auto iy = saturating_cast<std::int32_t>(std::round(y));
        auto colors = sampled->samples->get(ix, iy);
        if (!colors) return background;
        // Without a function the sampled values are the colour components themselves; with one
        // they are its input.
        if (!sampled->function) return to_rgba(function::Values(colors->begin(), colors->end()));
        auto out = sampled->function->eval(*colors);
        if (!out) return std::nullopt;
        return to_rgba(*out);
    }
    return Rgba{0, 0, 0, 0};
}

}  // namespace pdf_interpret::encode

namespace pdf_interpret::pattern {

using encode::EncodedShadingPattern;
using geometry::Affine;

namespace {

// Tessellates every patch into one list, at a grid coarse enough for the whole
// mesh to stay within the triangle limit.
template <class Patch>
std::vector<shading::Triangle> tessellate_all(const std::vector<Patch>& patches) {
    // Starts from the normal grid and only ever makes it coarser. A cell becomes two triangles, so
    // for a limit of 20000 and 100 patches room is 100 and at most 10 cells per side fit: 100 * 2
    // * 10 * 10 = 20000.
    std::size_t cells = shading::PATCH_GRID_CELLS;
    if (!patches.empty()) {
        const double room =
            static_cast<double>(shading::MAX_MESH_TRIANGLES) / (2.0 * static_cast<double>(patches.size()));
        const auto fit = static_cast<std::size_t>(std::max(1.0, std::floor(std::sqrt(room))));
        cells = std::min(cells, fit);
    }
    std::vector<shading::Triangle> out;
    out.reserve(patches.size() * 2 * cells * cells);
    for (const Patch& p : patches) p.to_triangles(out, cells);
    return out;
}

// The grid is held through a shared pointer, so copying the encoded pattern does not copy the
// samples.
encode::Sampled sample(const std::vector<shading::Triangle>& triangles,
                       const std::optional<shading::ShadingFunction>& function, const Affine& matrix,
                       const std::optional<geometry::Rect>& region) {
    return encode::Sampled{
        function, std::make_shared<const encode::SampleMap>(encode::sample_triangles(triangles, matrix, region))};
}

}  // namespace

// Turns the pattern into a base transform plus an evaluator for eval(). Without a shading only the
// transfer function and opacity are filled in, and the rest keeps its defaults.
EncodedShadingPattern ShadingPattern::encode(const std::optional<geometry::Rect>& region) const {
    EncodedShadingPattern out;
    out.transfer_function = transfer_function;
    out.opacity = opacity;
    if (!shading || !shading->shading_type) return out;
    out.color_space = shading->color_space;
    const Affine& p = matrix;
    const std::optional<Affine> p_inverse = p.inverse();
    std::visit(
        [&](const auto& kind) {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, shading::FunctionBased>) {
                // kind.matrix leads from the domain to pattern space and p onwards from there;
                // painting needs the way back. If there is none, the return leaves only this
                // lambda, so the background below is still set.
                const std::optional<Affine> inverse = (p * kind.matrix).inverse();
                if (!inverse) return;
                out.base_transform = *inverse;
                // The domain lists both x limits and then both y limits, while the evaluator takes
                // the two lower limits first, hence the order 0, 2, 1, 3.
                out.shading_type = encode::FunctionBased{kind.function, kind.domain[0], kind.domain[2], kind.domain[1],
                                                         kind.domain[3]};
            } else if constexpr (std::is_same_v<T, shading::RadialAxial>) {
                if (!p_inverse) return;
                const double x0 = kind.coords[0], y0 = kind.coords[1];
                encode::RadialAxial ra{false, {0, 0}, 0, 0, kind.function, kind.domain, kind.extend};
                if (kind.axial) {
                    const double x1 = kind.coords[2], y1 = kind.coords[3];
                    const double dx = x1 - x0, dy = y1 - y0;
                    const double l2 = dx * dx + dy * dy;
                    // Rotates, scales and shifts the axis onto the unit interval. For an axis from
                    // (2,0) to (6,0), dx=4 and l2=16, so x=4 becomes (4*4 - 4*2) / 16 = 0.5.
                    const Affine g{
                        dx / l2, -dy / l2, dy / l2, dx / l2, -(dx * x0 + dy * y0) / l2, (dy * x0 - dx * y0) / l2};
                    out.base_transform = g * *p_inverse;
                } else {
                    ra.radial = true;
                    // Coordinates are x, y and radius of the start circle, then of the end circle.
                    // Only a shift to the start centre is applied, so the radii remain valid
                    // unscaled.
                    ra.center_delta = {static_cast<double>(kind.coords[3] - kind.coords[0]),
                                       static_cast<double>(kind.coords[4] - kind.coords[1])};
                    ra.r0 = kind.coords[2];
                    ra.r1 = kind.coords[5];
                    out.base_transform = Affine::translate(-x0, -y0) * *p_inverse;
                }
                out.shading_type = std::move(ra);
            } else if constexpr (std::is_same_v<T, shading::TriangleMesh>) {
                // Meshes are sampled after mapping through p, so no inverse is needed and
                // base_transform keeps its default.
                out.shading_type = sample(kind.triangles, kind.function, p, region);
            } else if constexpr (std::is_same_v<T, shading::CoonsPatchMesh> ||
                                 std::is_same_v<T, shading::TensorProductPatchMesh>) {
                out.shading_type = sample(tessellate_all(kind.patches), kind.function, p, region);
            }
        },
        *shading->shading_type);
    if (shading->background) {
        const auto& bg = *shading->background;
        out.background = shading->color_space.to_rgba(std::span<const float>(bg.data(), bg.size()), 1.0f, false);
    }
    return out;
}

}  // namespace pdf_interpret::pattern
