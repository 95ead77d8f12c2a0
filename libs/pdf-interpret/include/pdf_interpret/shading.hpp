// Shadings: a PDF shading dictionary (ShadingType 1 to 7) read once into an
// immutable, shareable value, with the mesh data of types 4 to 7 already
// decoded into triangles or patches.
//
// Construction never fails loudly: a dictionary that cannot be used gives no
// shading and the caller paints nothing for it. Turning a shading into colours
// per point is the job of `pdf_interpret::encode` (encode.hpp).
#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/numeric/int128.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::shading {

using geometry::Point;

// The colour of a mesh vertex: one parametric value when the shading has a
// function, else one value per colour component.
using ColorComponents = absl::InlinedVector<float, 4>;

// Meshes larger than these are cut short (with a warning) so that a hostile
// stream cannot make the reader or the tessellation allocate without bound.
// Vertices and triangles of types 4 and 5:
inline constexpr std::size_t MAX_MESH_TRIANGLES = std::size_t{1} << 20;
// Patches of types 6 and 7; their tessellation is coarsened so that all of
// them together stay within MAX_MESH_TRIANGLES.
inline constexpr std::size_t MAX_MESH_PATCHES = std::size_t{1} << 18;
// Cells along each side of a patch's tessellation grid.
inline constexpr std::size_t PATCH_GRID_CELLS = 19;

// ---------------------------------------------------------------------------
// Mesh geometry

struct TriangleVertex {
    // The edge flag as read; 0 for lattice vertices and patch tessellations.
    std::uint32_t flag = 0;
    Point point;
    ColorComponents colors;
};

struct Triangle {
    TriangleVertex p0;
    TriangleVertex p1;
    TriangleVertex p2;
    // (p1 − p0)·(p1 − p0), (p1 − p0)·(p2 − p0), (p2 − p0)·(p2 − p0).
    double d00 = 0;
    double d01 = 0;
    double d11 = 0;

    // The triangle with its dot products computed from the vertices' points.
    static Triangle create(TriangleVertex p0, TriangleVertex p1, TriangleVertex p2);
    // The barycentric blend of the vertex colours at `p` (as many values as
    // p0 has); points outside extrapolate.
    ColorComponents interpolate(Point p) const;
};

// Control points in stream order: p00 p01 p02 p03 p13 p23 p33 p32 p31 p30
// p20 p10 (then p11 p12 p22 p21 for tensor-product patches). The four
// colours belong to p00, p03, p33 and p30.
struct CoonsPatch {
    std::array<Point, 12> control_points{};
    std::array<ColorComponents, 4> colors;

    // The surface point at (u, v), both in 0..1.
    Point map_coordinate(double u, double v) const;
    // Appends 2 × cells × cells triangles (722 with the default grid).
    void to_triangles(std::vector<Triangle>& out, std::size_t cells = PATCH_GRID_CELLS) const;
};

struct TensorProductPatch {
    std::array<Point, 16> control_points{};
    std::array<ColorComponents, 4> colors;

    Point map_coordinate(double u, double v) const;
    void to_triangles(std::vector<Triangle>& out, std::size_t cells = PATCH_GRID_CELLS) const;
};

// ---------------------------------------------------------------------------
// Mesh reading

// Reads values of 1 to 32 bits, most significant bit first, across byte
// boundaries. A read that needs a byte beyond the data fails and leaves the
// position unchanged.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::optional<std::uint32_t> read(std::uint32_t bits);
    // Moves to the next byte boundary (no move when already on one).
    void align();
    std::size_t bit_position() const { return pos_; }
    // Whether the byte under the current position lies inside the data.
    bool at_data() const { return pos_ / 8 < data_.size(); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// The decoding parameters of one mesh.
struct InterpolationHelpers {
    // 2^BitsPerCoordinate − 1 and 2^BitsPerComponent − 1, in 32-bit floats.
    float coord_max = 0;
    float comp_max = 0;
    // The first four Decode numbers.
    float x_min = 0;
    float x_max = 0;
    float y_min = 0;
    float y_max = 0;
    std::uint8_t bits_per_coordinate = 0;
    std::uint8_t bits_per_component = 0;

    // None with fewer than four Decode numbers.
    static std::optional<InterpolationHelpers> create(std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component,
                                                      std::span<const float> decode);

    std::optional<Point> read_point(BitReader& reader) const;
    // `ranges` is the Decode array from its fifth number on, as (min, max) pairs.
    std::optional<ColorComponents> read_colors(BitReader& reader, bool has_function,
                                               std::span<const float> ranges) const;
    // Flag, point and colour, then alignment to the next byte.
    std::optional<TriangleVertex> read_triangle_vertex(BitReader& reader, std::uint8_t bits_per_flag, bool has_function,
                                                       std::span<const float> ranges) const;
};

// Type 4. None when the mesh is malformed (see the rules per flag).
std::optional<std::vector<Triangle>> read_free_form_triangles(std::span<const std::uint8_t> data,
                                                              std::uint8_t bits_per_flag,
                                                              std::uint8_t bits_per_coordinate,
                                                              std::uint8_t bits_per_component, bool has_function,
                                                              std::span<const float> decode);
// Type 5: complete rows of `vertices_per_row` vertices.
std::optional<std::vector<Triangle>> read_lattice_triangles(std::span<const std::uint8_t> data,
                                                            std::uint8_t bits_per_coordinate,
                                                            std::uint8_t bits_per_component, bool has_function,
                                                            std::uint32_t vertices_per_row,
                                                            std::span<const float> decode);
// Type 6.
std::optional<std::vector<CoonsPatch>> read_coons_patch_mesh(std::span<const std::uint8_t> data,
                                                             std::uint8_t bits_per_flag,
                                                             std::uint8_t bits_per_coordinate,
                                                             std::uint8_t bits_per_component, bool has_function,
                                                             std::span<const float> decode);
// Type 7.
std::optional<std::vector<TensorProductPatch>> read_tensor_product_patch_mesh(
    std::span<const std::uint8_t> data, std::uint8_t bits_per_flag, std::uint8_t bits_per_coordinate,
    std::uint8_t bits_per_component, bool has_function, std::span<const float> decode);
// Points 0 to 3 of a patch that continues the previous one: its points 3 to 6
// (flag 1), 6 to 9 (flag 2) or 9, 10, 11, 0 (flag 3).
void copy_patch_control_points(std::uint32_t flag, std::span<const Point> previous, std::span<Point> current);

// ---------------------------------------------------------------------------
// The shading

// The colour function of a shading: one function for all components, or one
// function per component contributing its first output.
class ShadingFunction {
public:
    struct Single {
        function::Function function;
    };
    struct Multiple {
        absl::InlinedVector<function::Function, 4> functions;
    };

    explicit ShadingFunction(Single single) : value(std::move(single)) {}
    explicit ShadingFunction(Multiple multiple) : value(std::move(multiple)) {}

    // The colour components for the input ((x, y) for function-based
    // shadings, t for the others); none when a function fails.
    std::optional<function::Values> eval(std::span<const float> input) const;

    std::variant<Single, Multiple> value;
};

// The "Function" entry of a shading: an array must hold one function per
// component of `color_space` (a Pattern space counts its underlying space).
std::optional<ShadingFunction> read_function(const pdf_syntax::object::Dict& dict, const color::ColorSpace& color_space,
                                             const interpret::WarningSink& sink);

struct FunctionBased {
    // x0 x1 y0 y1.
    std::array<float, 4> domain{0, 1, 0, 1};
    // Shading space to the space the shading is painted in.
    geometry::Affine matrix;
    ShadingFunction function;
};

// Axial (type 2) and radial (type 3) shadings.
struct RadialAxial {
    // Axial: x0 y0 x1 y1 0 0; radial: x0 y0 r0 x1 y1 r1.
    std::array<float, 6> coords{};
    // t0 t1.
    std::array<float, 2> domain{0, 1};
    ShadingFunction function;
    // Extend beyond the start, beyond the end.
    std::array<bool, 2> extend{false, false};
    bool axial = true;
};

// Types 4 and 5.
struct TriangleMesh {
    std::vector<Triangle> triangles;
    // Absent: the vertex colours are colour components.
    std::optional<ShadingFunction> function;
};

struct CoonsPatchMesh {
    std::vector<CoonsPatch> patches;
    std::optional<ShadingFunction> function;
};

struct TensorProductPatchMesh {
    std::vector<TensorProductPatch> patches;
    std::optional<ShadingFunction> function;
};

// An axial or radial shading whose two ends coincide: it paints nothing.
struct Empty {};

using ShadingType =
    std::variant<FunctionBased, RadialAxial, TriangleMesh, CoonsPatchMesh, TensorProductPatchMesh, Empty>;

// An immutable shading; copies share the geometry.
class Shading {
public:
    std::shared_ptr<const ShadingType> shading_type;
    color::ColorSpace color_space = color::ColorSpace::device_gray();
    // The closed rectangle of "BBox", in shading space.
    std::optional<geometry::BezPath> clip_path;
    // The numbers of "Background", unchanged.
    std::optional<ColorComponents> background;
    // The key of the shading dictionary's text.
    absl::uint128 cache_key = 0;

    // `dict` is the shading dictionary; `stream` the shading stream when it is
    // one (types 4 to 7 need it). None when anything required is missing or
    // malformed.
    static std::optional<Shading> create(const pdf_syntax::object::Dict& dict, const pdf_syntax::object::Stream* stream,
                                         const cache::Cache& cache, const interpret::WarningSink& sink);
    // A dictionary gives (dict, none), a stream (its dict, itself); any other
    // object gives none.
    static std::optional<Shading> from_object(const pdf_syntax::object::Object& object, const cache::Cache& cache,
                                              const interpret::WarningSink& sink);
};

}  // namespace pdf_interpret::shading
