// Mesh data of shading types 4 to 7: the packed bit stream read into
// triangles and patches, patch surfaces and their tessellation, and the
// barycentric colour of a point in a triangle.
#include <algorithm>
#include <cmath>
#include "log_targets.hpp"

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_interpret/shading.hpp"

namespace pdf_interpret::shading {

namespace {

using folivane_support::num::to_f32;

// Largest gap per axis, in decoded coordinate units, at which coincide() still takes two corners
// for the same point.
constexpr float MESH_EPSILON = 1.0f / 256.0f;

// The upper bound matches the 32-bit result of BitReader::read. Zero is refused because a zero-bit
// read would succeed without moving the cursor, so a loop around it would make no progress.
bool valid_width(std::uint32_t bits) { return bits >= 1 && bits <= 32; }

// ((max − min) × v) / max_value + min, in 32-bit floats.
float map_value(std::uint32_t v, float min, float max, float max_value) {
    // Raw 0 gives min and raw max_value gives max, up to rounding. With a range of 0 to 100 and
    // 8-bit values, v = 51 gives 100 × 51 / 255 = 20.
    return ((max - min) * static_cast<float>(v)) / max_value + min;
}

// Cubic Bernstein weights at t.
std::array<double, 4> bernstein(double t) {
    // The four weights add up to 1 for every t, so a blend with them stays put when all four
    // points are equal. At t = 0 they are 1, 0, 0, 0 and at t = 1 they are 0, 0, 0, 1.
    const double s = 1 - t;
    return {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
}

// The curve starts at q0 and ends at q3. The two middle points only pull it towards themselves, so
// the order of the arguments sets the direction of travel.
Point bezier(const Point& q0, const Point& q1, const Point& q2, const Point& q3, double t) {
    const auto b = bernstein(t);
    return Point{b[0] * q0.x + b[1] * q1.x + b[2] * q2.x + b[3] * q3.x,
                 b[0] * q0.y + b[1] * q1.y + b[2] * q2.y + b[3] * q3.y};
}

// Stream index of control point pij (i with u, j with v).
constexpr int STREAM_INDEX[4][4] = {
    {0, 1, 2, 3},     // p00 p01 p02 p03
    {11, 12, 13, 4},  // p10 p11 p12 p13
    {10, 15, 14, 5},  // p20 p21 p22 p23
    {9, 8, 7, 6},     // p30 p31 p32 p33
};

// The bilinear blend of the four corner colours at (u, v): colour 0 at
// (0, 0), 3 at (1, 0), 2 at (1, 1), 1 at (0, 1).
ColorComponents corner_blend(const std::array<ColorComponents, 4>& c, double u, double v) {
    ColorComponents out;
    // Corner 0 fixes the number of components. A corner with fewer counts as 0 for the ones it
    // lacks, and extra ones in the other corners are ignored.
    const std::size_t n = c[0].size();
    out.reserve(n);
    auto at = [&](std::size_t corner, std::size_t k) -> double {
        return k < c[corner].size() ? static_cast<double>(c[corner][k]) : 0.0;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double value =
            at(0, k) * (1 - u) * (1 - v) + at(3, k) * u * (1 - v) + at(2, k) * u * v + at(1, k) * (1 - u) * v;
        out.push_back(to_f32(value));
    }
    return out;
}

// Samples the patch on a regular (cells + 1) × (cells + 1) grid over the unit square and splits
// each grid cell into two triangles. With cells = 2 that is 9 vertices and 8 triangles. Patch
// needs a map_coordinate(u, v) and four corner colours in the order corner_blend expects.
// Triangles are appended, so what is already in out stays.
template <class Patch>
void tessellate(const Patch& patch, std::vector<Triangle>& out, std::size_t cells) {
    // At least one cell is needed: step would otherwise be 0 and the divisions below would not
    // give usable u and v.
    cells = std::max<std::size_t>(cells, 1);
    const std::size_t n = cells + 1;
    std::vector<TriangleVertex> grid;
    grid.reserve(n * n);
    const double step = static_cast<double>(cells);
    // u runs over the outer index and v over the inner one, so the vertex for (i, j) sits at i * n
    // + j. The cell loop below depends on this layout.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double u = static_cast<double>(i) / step;
            const double v = static_cast<double>(j) / step;
            grid.push_back(TriangleVertex{0, patch.map_coordinate(u, v), corner_blend(patch.colors, u, v)});
        }
    }
    out.reserve(out.size() + 2 * cells * cells);
    for (std::size_t i = 0; i < cells; ++i) {
        for (std::size_t j = 0; j < cells; ++j) {
            const TriangleVertex& a = grid[i * n + j];
            const TriangleVertex& b = grid[(i + 1) * n + j];
            const TriangleVertex& c = grid[i * n + j + 1];
            const TriangleVertex& d = grid[(i + 1) * n + j + 1];
            // Both triangles share the diagonal from b to c. Neighbouring cells take their corners
            // from the same grid entries, so their common edges have identical end points and
            // leave no gap.
            out.push_back(Triangle::create(a, b, c));
            out.push_back(Triangle::create(b, d, c));
        }
    }
}

bool coincide(const Point& a, const Point& b) {
    return std::fabs(to_f32(a.x) - to_f32(b.x)) <= MESH_EPSILON && std::fabs(to_f32(a.y) - to_f32(b.y)) <= MESH_EPSILON;
}

// Patch as it comes off the stream, with N = 12 points for Coons and N = 16 for tensor-product
// patches, so that one reader serves both. Points 0 to 11 go round the boundary; colours 0 to 3
// belong to points 0, 3, 6 and 9.
template <std::size_t N>
struct PatchRecord {
    std::array<Point, N> points{};
    std::array<ColorComponents, 4> colors;
};

// Reads patches until the data or the patch limit ends. Flag 0 starts a free patch with N points
// and four colours; flags 1 to 3 take four points and two colours from the patch before, so the
// stream then holds just N − 4 points and two colours. No value means the mesh is unusable, while
// an empty list is a valid mesh with nothing to draw.
template <std::size_t N>
std::optional<std::vector<PatchRecord<N>>> read_patches(std::span<const std::uint8_t> data, std::uint8_t bits_per_flag,
                                                        std::uint8_t bits_per_coordinate,
                                                        std::uint8_t bits_per_component, bool has_function,
                                                        std::span<const float> decode) {
    auto helpers = InterpolationHelpers::create(bits_per_coordinate, bits_per_component, decode);
    if (!helpers) return std::nullopt;
    std::vector<PatchRecord<N>> patches;
    if (!valid_width(bits_per_flag) || data.empty()) return patches;
    // The first four decode entries are the x and y ranges and the rest are colour ranges. The
    // successful create() above guarantees that four entries exist, which subspan(4) needs.
    const std::span<const float> ranges = decode.subspan(4);
    BitReader reader(data);
    while (reader.at_data()) {
        auto flag = reader.read(bits_per_flag);
        // A missing or out-of-range flag ends the mesh quietly and keeps the patches read so far.
        // Once a flag has been accepted, though, running out of data inside the patch rejects the
        // whole mesh.
        if (!flag || *flag > 3) break;
        if (patches.size() >= MAX_MESH_PATCHES) {
            folivane_support::log::warn(TARGET, "patch mesh has more than {} patches; the rest is not drawn",
                                        MAX_MESH_PATCHES);
            break;
        }
        PatchRecord<N> patch;
        std::size_t first_point = 0;
        std::size_t first_color = 0;
        if (*flag != 0) {
            // A first patch with a non-zero flag has no neighbour to share an edge with, so the
            // mesh is rejected.
            if (patches.empty()) return std::nullopt;
            // This reference points into patches and would dangle if the vector grew, so
            // everything needed from it is copied before the push_back at the end of the loop.
            const PatchRecord<N>& previous = patches.back();
            copy_patch_control_points(*flag, previous.points, patch.points);
            const std::size_t from = *flag;  // flag 1: colours 1, 2; 2: 2, 3; 3: 3, 0
            patch.colors[0] = previous.colors[from % 4];
            patch.colors[1] = previous.colors[(from + 1) % 4];
            first_point = 4;
            first_color = 2;
        }
        // Starts at 4 for a shared edge because points 0 to 3 are already filled in; the colour
        // loop below starts at 2 for the same reason.
        for (std::size_t i = first_point; i < N; ++i) {
            auto p = helpers->read_point(reader);
            if (!p) return std::nullopt;
            patch.points[i] = *p;
        }
        for (std::size_t i = first_color; i < 4; ++i) {
            auto c = helpers->read_colors(reader, has_function, ranges);
            if (!c) return std::nullopt;
            patch.colors[i] = std::move(*c);
        }
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace

// Reads the highest bit of each byte first and gathers the value in pieces of at most 8 bits.
// Reading 10 bits at bit position 6 takes the low 2 bits of byte 0, then the 8 bits of byte 1, and
// leaves the cursor at 16.
std::optional<std::uint32_t> BitReader::read(std::uint32_t bits) {
    if (!valid_width(bits)) return std::nullopt;
    const std::size_t end = pos_ + bits;
    // Checked before a bit is taken, so a failed read leaves the cursor where it was. An end at
    // bit 17 needs (17 + 7) / 8 = 3 bytes.
    if ((end + 7) / 8 > data_.size()) return std::nullopt;
    std::uint64_t value = 0;
    std::size_t pos = pos_;
    std::uint32_t remaining = bits;
    while (remaining > 0) {
        const std::size_t byte = pos / 8;
        const std::uint32_t offset = static_cast<std::uint32_t>(pos % 8);
        const std::uint32_t take = std::min<std::uint32_t>(8 - offset, remaining);
        // Shifts the wanted bits down to the bottom of the byte and masks off those already
        // consumed above them. With offset 2 and take 3 the shift is 3 and the mask is 7.
        const std::uint32_t chunk =
            (static_cast<std::uint32_t>(data_[byte]) >> (8 - offset - take)) & ((1u << take) - 1);
        value = (value << take) | chunk;
        pos += take;
        remaining -= take;
    }
    pos_ = pos;
    return static_cast<std::uint32_t>(value);
}

// Rounds the cursor up to a byte boundary: 9 becomes 16, and 16 stays 16.
void BitReader::align() { pos_ = (pos_ + 7) / 8 * 8; }

// Precomputes the dot products of the two edges leaving p0. They depend on the corners alone, so
// interpolate() can reuse them for every point; changing a corner afterwards would make them
// stale.
Triangle Triangle::create(TriangleVertex p0, TriangleVertex p1, TriangleVertex p2) {
    Triangle t{std::move(p0), std::move(p1), std::move(p2)};
    const double e1x = t.p1.point.x - t.p0.point.x, e1y = t.p1.point.y - t.p0.point.y;
    const double e2x = t.p2.point.x - t.p0.point.x, e2y = t.p2.point.y - t.p0.point.y;
    t.d00 = e1x * e1x + e1y * e1y;
    t.d01 = e1x * e2x + e1y * e2y;
    t.d11 = e2x * e2x + e2y * e2y;
    return t;
}

// Solves for the weights of p1 and p2 that lead from p0 to p, and gives p0 the remainder so that
// the three add up to 1. At p = p1, d20 equals d00 and d21 equals d01, so the weights are 0, 1, 0.
// A point outside the triangle gets a negative weight, and its colour is extrapolated without
// clamping.
ColorComponents Triangle::interpolate(Point p) const {
    const double vx = p.x - p0.point.x, vy = p.y - p0.point.y;
    const double d20 = vx * (p1.point.x - p0.point.x) + vy * (p1.point.y - p0.point.y);
    const double d21 = vx * (p2.point.x - p0.point.x) + vy * (p2.point.y - p0.point.y);
    const double den = d00 * d11 - d01 * d01;
    const double w1d = (d11 * d20 - d01 * d21) / den;
    const double w2d = (d00 * d21 - d01 * d20) / den;
    const float w0 = to_f32(1 - w1d - w2d);
    const float w1 = to_f32(w1d);
    const float w2 = to_f32(w2d);
    ColorComponents out;
    // p0 decides how many components come out; p1 and p2 count as 0 where they have fewer.
    const std::size_t n = p0.colors.size();
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const float c1 = k < p1.colors.size() ? p1.colors[k] : 0.0f;
        const float c2 = k < p2.colors.size() ? p2.colors[k] : 0.0f;
        out.push_back(p0.colors[k] * w0 + c1 * w1 + c2 * w2);
    }
    return out;
}

// Adds the blend of the two curves running along u to the blend of the two running along v, then
// subtracts the bilinear blend of the corners, which both sums contain. At (0, 0) this is p[0] +
// p[0] − p[0] = p[0].
Point CoonsPatch::map_coordinate(double u, double v) const {
    const auto& p = control_points;
    // The boundary is stored as one loop, so d1 and c2 walk it backwards. That makes both u curves
    // run from u = 0 to 1 and both v curves from v = 0 to 1, as the blend requires.
    const Point d1 = bezier(p[0], p[11], p[10], p[9], u);
    const Point d2 = bezier(p[3], p[4], p[5], p[6], u);
    const Point c1 = bezier(p[0], p[1], p[2], p[3], v);
    const Point c2 = bezier(p[9], p[8], p[7], p[6], v);
    auto blend = [&](double Point::*axis) {
        const double corners = (1 - u) * (1 - v) * (p[0].*axis) + u * (1 - v) * (p[9].*axis) +
                               (1 - u) * v * (p[3].*axis) + u * v * (p[6].*axis);
        return (1 - v) * (d1.*axis) + v * (d2.*axis) + (1 - u) * (c1.*axis) + u * (c2.*axis) - corners;
    };
    return Point{blend(&Point::x), blend(&Point::y)};
}

void CoonsPatch::to_triangles(std::vector<Triangle>& out, std::size_t cells) const { tessellate(*this, out, cells); }

// Weights all 16 control points by the product of their Bernstein weights in u and v. STREAM_INDEX
// turns the grid position into the stream position, where the boundary comes first and the four
// inner points are 12 to 15.
Point TensorProductPatch::map_coordinate(double u, double v) const {
    const auto bu = bernstein(u);
    const auto bv = bernstein(v);
    Point s{0, 0};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Point& q = control_points[static_cast<std::size_t>(STREAM_INDEX[i][j])];
            const double w = bu[static_cast<std::size_t>(i)] * bv[static_cast<std::size_t>(j)];
            s.x += w * q.x;
            s.y += w * q.y;
        }
    }
    return s;
}

void TensorProductPatch::to_triangles(std::vector<Triangle>& out, std::size_t cells) const {
    tessellate(*this, out, cells);
}

// Prepares the decoding of raw integers into coordinates and colours. It checks that the x and y
// ranges are present but not the bit widths; read_point and read_colors test those before they
// read.
std::optional<InterpolationHelpers> InterpolationHelpers::create(std::uint8_t bits_per_coordinate,
                                                                 std::uint8_t bits_per_component,
                                                                 std::span<const float> decode) {
    if (decode.size() < 4) return std::nullopt;
    InterpolationHelpers h;
    // The largest raw value of the given width, for example 256 − 1 = 255 for 8 bits. Working in
    // floats also covers a width of 32, where shifting a 32-bit 1 would not be defined.
    h.coord_max = std::ldexp(1.0f, bits_per_coordinate) - 1.0f;
    h.comp_max = std::ldexp(1.0f, bits_per_component) - 1.0f;
    h.x_min = decode[0];
    h.x_max = decode[1];
    h.y_min = decode[2];
    h.y_max = decode[3];
    h.bits_per_coordinate = bits_per_coordinate;
    h.bits_per_component = bits_per_component;
    return h;
}

std::optional<Point> InterpolationHelpers::read_point(BitReader& reader) const {
    if (!valid_width(bits_per_coordinate)) return std::nullopt;
    auto x = reader.read(bits_per_coordinate);
    if (!x) return std::nullopt;
    auto y = reader.read(bits_per_coordinate);
    if (!y) return std::nullopt;
    return Point{static_cast<double>(map_value(*x, x_min, x_max, coord_max)),
                 static_cast<double>(map_value(*y, y_min, y_max, coord_max))};
}

// With a function, a vertex carries a single parameter decoded with the first range, whatever the
// number of ranges. Without one it carries a value for each min/max pair.
std::optional<ColorComponents> InterpolationHelpers::read_colors(BitReader& reader, bool has_function,
                                                                 std::span<const float> ranges) const {
    if (has_function) {
        if (!valid_width(bits_per_component)) return std::nullopt;
        auto v = reader.read(bits_per_component);
        if (!v || ranges.size() < 2) return std::nullopt;
        return ColorComponents{map_value(*v, ranges[0], ranges[1], comp_max)};
    }
    // Six range entries mean three components; an odd entry at the end is ignored.
    const std::size_t n = ranges.size() / 2;
    // Built in place: moving an empty inline vector copies its unset slots.
    if (n == 0) return std::optional<ColorComponents>(std::in_place);
    if (!valid_width(bits_per_component)) return std::nullopt;
    ColorComponents out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        auto v = reader.read(bits_per_component);
        if (!v) return std::nullopt;
        out.push_back(map_value(*v, ranges[2 * k], ranges[2 * k + 1], comp_max));
    }
    return out;
}

// Reads flag, point and colours in stream order. The flag is returned unchecked, since its meaning
// depends on the caller.
std::optional<TriangleVertex> InterpolationHelpers::read_triangle_vertex(BitReader& reader, std::uint8_t bits_per_flag,
                                                                         bool has_function,
                                                                         std::span<const float> ranges) const {
    if (!valid_width(bits_per_flag)) return std::nullopt;
    auto flag = reader.read(bits_per_flag);
    if (!flag) return std::nullopt;
    auto point = read_point(reader);
    if (!point) return std::nullopt;
    auto colors = read_colors(reader, has_function, ranges);
    if (!colors) return std::nullopt;
    // Each vertex starts on a byte boundary. An 8-bit flag, two 16-bit coordinates and three 4-bit
    // components make 52 bits, so 4 padding bits are skipped before the next vertex.
    reader.align();
    return TriangleVertex{*flag, *point, std::move(*colors)};
}

// Keeps the corners of the latest triangle in a, b and c, and the flag of each new vertex decides
// which of them are reused. Vertices v0 to v3 with flags 0, 0, 0, 1 give (v0, v1, v2) and (v1, v2,
// v3); with 2 as the last flag the second triangle is (v0, v2, v3).
std::optional<std::vector<Triangle>> read_free_form_triangles(std::span<const std::uint8_t> data,
                                                              std::uint8_t bits_per_flag,
                                                              std::uint8_t bits_per_coordinate,
                                                              std::uint8_t bits_per_component, bool has_function,
                                                              std::span<const float> decode) {
    auto helpers = InterpolationHelpers::create(bits_per_coordinate, bits_per_component, decode);
    if (!helpers) return std::nullopt;
    const std::span<const float> ranges = decode.subspan(4);
    BitReader reader(data);
    std::optional<TriangleVertex> a, b, c;
    std::vector<Triangle> triangles;
    for (;;) {
        auto vertex = helpers->read_triangle_vertex(reader, bits_per_flag, has_function, ranges);
        // Running out of data between triangles is the normal end of the mesh. Inside a flag 0
        // group it rejects the mesh instead.
        if (!vertex) break;
        if (triangles.size() >= MAX_MESH_TRIANGLES) {
            folivane_support::log::warn(TARGET, "triangle mesh has more than {} triangles; the rest is not drawn",
                                        MAX_MESH_TRIANGLES);
            break;
        }
        switch (vertex->flag) {
            // The flags of the second and third vertex are read to keep the cursor right, but
            // their values are not used.
            case 0: {
                auto second = helpers->read_triangle_vertex(reader, bits_per_flag, has_function, ranges);
                if (!second) return std::nullopt;
                auto third = helpers->read_triangle_vertex(reader, bits_per_flag, has_function, ranges);
                if (!third) return std::nullopt;
                a = std::move(vertex);
                b = std::move(second);
                c = std::move(third);
                break;
            }
            case 1:
                if (!b || !c) return std::nullopt;
                // The order matters: each corner has to be handed on before it is overwritten, so
                // the new vertex goes in last.
                a = std::move(b);
                b = std::move(c);
                c = std::move(vertex);
                break;
            case 2:
                if (!c) return std::nullopt;
                b = std::move(c);
                c = std::move(vertex);
                break;
            default:
                // An unknown flag adds no vertex: the previous triangle is drawn again.
                break;
        }
        if (!a || !b || !c) return std::nullopt;
        // The corners have already been updated here, so a later vertex with flag 1 or 2 still
        // builds on a triangle that was too thin to keep.
        if (coincide(a->point, b->point) || coincide(b->point, c->point)) continue;
        triangles.push_back(Triangle::create(*a, *b, *c));
    }
    return triangles;
}

// Reads vertices without flags into rows of fixed length, then joins neighbouring rows with two
// triangles per cell. Three full rows of four vertices give 2 × 3 × 2 = 12 triangles.
std::optional<std::vector<Triangle>> read_lattice_triangles(std::span<const std::uint8_t> data,
                                                            std::uint8_t bits_per_coordinate,
                                                            std::uint8_t bits_per_component, bool has_function,
                                                            std::uint32_t vertices_per_row,
                                                            std::span<const float> decode) {
    auto helpers = InterpolationHelpers::create(bits_per_coordinate, bits_per_component, decode);
    if (!helpers) return std::nullopt;
    std::vector<Triangle> triangles;
    if (vertices_per_row < 2) return triangles;
    const std::span<const float> ranges = decode.subspan(4);
    BitReader reader(data);
    std::vector<std::vector<TriangleVertex>> rows;
    std::size_t vertices = 0;
    bool done = false;
    while (!done) {
        std::vector<TriangleVertex> row;
        for (std::uint32_t k = 0; k < vertices_per_row; ++k) {
            if (vertices >= MAX_MESH_TRIANGLES) {
                folivane_support::log::warn(TARGET, "triangle mesh has more than {} vertices; the rest is not drawn",
                                            MAX_MESH_TRIANGLES);
                done = true;
                break;
            }
            auto point = helpers->read_point(reader);
            std::optional<ColorComponents> colors;
            if (point) colors = helpers->read_colors(reader, has_function, ranges);
            if (!point || !colors) {
                done = true;
                break;
            }
            reader.align();
            row.push_back(TriangleVertex{0, *point, std::move(*colors)});
            ++vertices;
        }
        // A row cut short by the end of the data or by the limit is dropped, because the loops
        // below index vertices_per_row entries in every row.
        if (!done) rows.push_back(std::move(row));
    }
    if (rows.size() < 2) return triangles;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        const auto& top = rows[r];
        const auto& next = rows[r + 1];
        for (std::size_t j = 0; j + 1 < vertices_per_row; ++j) {
            // Both triangles of a cell are added together, so there must be room for two.
            if (triangles.size() + 2 > MAX_MESH_TRIANGLES) {
                folivane_support::log::warn(TARGET, "triangle mesh has more than {} triangles; the rest is not drawn",
                                            MAX_MESH_TRIANGLES);
                return triangles;
            }
            // The two triangles share the diagonal from next[j] to top[j + 1] and so cover the
            // cell between them.
            triangles.push_back(Triangle::create(top[j], next[j], top[j + 1]));
            triangles.push_back(Triangle::create(next[j + 1], next[j], top[j + 1]));
        }
    }
    return triangles;
}

// Makes one edge of the previous patch the first edge, points 0 to 3, of the current one. An
// unknown flag or a span that is too short leaves current untouched. The spans must not overlap:
// with flag 3, current[0] is written before previous[0] is read.
void copy_patch_control_points(std::uint32_t flag, std::span<const Point> previous, std::span<Point> current) {
    if (previous.size() < 12 || current.size() < 4) return;
    std::array<std::size_t, 4> from{};
    switch (flag) {
        case 1:
            // Each edge begins at the corner where the one before it ended: 3 to 6, 6 to 9, then 9
            // back round to 0. The corner colours that read_patches takes over follow the same
            // steps.
            from = {3, 4, 5, 6};
            break;
        case 2:
            from = {6, 7, 8, 9};
            break;
        case 3:
            from = {9, 10, 11, 0};
            break;
        default:
            return;
    }
    for (std::size_t i = 0; i < 4; ++i) current[i] = previous[from[i]];
}

std::optional<std::vector<CoonsPatch>> read_coons_patch_mesh(std::span<const std::uint8_t> data,
                                                             std::uint8_t bits_per_flag,
                                                             std::uint8_t bits_per_coordinate,
                                                             std::uint8_t bits_per_component, bool has_function,
                                                             std::span<const float> decode) {
    auto records = read_patches<12>(data, bits_per_flag, bits_per_coordinate, bits_per_component, has_function, decode);
    if (!records) return std::nullopt;
    std::vector<CoonsPatch> out;
    out.reserve(records->size());
    // The records are temporary, so their colours are moved out rather than copied.
    for (auto& r : *records) out.push_back(CoonsPatch{r.points, std::move(r.colors)});
    return out;
}

std::optional<std::vector<TensorProductPatch>> read_tensor_product_patch_mesh(
    std::span<const std::uint8_t> data, std::uint8_t bits_per_flag, std::uint8_t bits_per_coordinate,
    std::uint8_t bits_per_component, bool has_function, std::span<const float> decode) {
    auto records = read_patches<16>(data, bits_per_flag, bits_per_coordinate, bits_per_component, has_function, decode);
    if (!records) return std::nullopt;
    std::vector<TensorProductPatch> out;
    out.reserve(records->size());
    for (auto& r : *records) out.push_back(TensorProductPatch{r.points, std::move(r.colors)});
    return out;
}

}  // namespace pdf_interpret::shading
