// The form in which a shading pattern reaches a rasteriser: a transform from
// the space the pattern is painted in (device pixels, once the pattern's
// matrix includes the page transform) into an evaluation space, and an
// evaluator that gives an RGBA colour for any point of that space.
//
// Use:
//   auto encoded = shading_pattern.encode(device_box);
//   for each device pixel (i, j) of the area to fill:
//       Point p = encoded.base_transform.apply({i + 0.5, j + 0.5});
//       std::optional<Rgba> c = encoded.eval(p.x, p.y);
//       // none: leave the pixel transparent; else multiply c[3] by
//       // encoded.opacity, apply encoded.transfer_function, premultiply.
//
// Function-based, axial and radial shadings are evaluated analytically per
// point. Triangle meshes and patches are sampled once, when encoded, at the
// integer points of the painted space, and looked up per point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "pdf_interpret/color.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "pdf_interpret/shading.hpp"

namespace pdf_interpret::encode {

// Red, green, blue, alpha in 0..1, not premultiplied.
using Rgba = std::array<float, 4>;

// Sampling a mesh stops (with a warning) past this many inside tests, or when
// the sample grid would hold more values than this.
inline constexpr std::uint64_t MAX_SAMPLE_TESTS = std::uint64_t{1} << 27;
inline constexpr std::size_t MAX_SAMPLE_VALUES = std::size_t{1} << 25;

// The colours of a mesh at integer points: a grid over the sampled box in
// which each point holds a colour or nothing.
class SampleMap {
public:
    SampleMap() = default;
    // An empty grid of `width` × `height` points from (x0, y0), `components`
    // values per point.
    SampleMap(std::int32_t x0, std::int32_t y0, std::uint32_t width, std::uint32_t height, std::size_t components);

    // The colour stored at (x, y), if any.
    std::optional<std::span<const float>> get(std::int32_t x, std::int32_t y) const;
    // Stores (replacing) the colour at (x, y); ignored outside the grid. Only
    // the first `components` values are kept (missing ones read as 0).
    void set(std::int32_t x, std::int32_t y, std::span<const float> colors);
    // Points that hold a colour.
    std::size_t len() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t components() const { return components_; }

private:
    std::int32_t x0_ = 0;
    std::int32_t y0_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::size_t components_ = 0;
    std::vector<float> values_;
    std::vector<std::uint8_t> present_;
    std::size_t count_ = 0;
};

// Maps every triangle through `transform` and stores, for each integer point
// inside it (edges included), its interpolated colour; later triangles win at
// shared points. Adjacent triangles meet without gaps: points on or within a
// rounding error of a shared edge belong to both. With `region`, only points
// inside that rectangle of the target space are sampled.
SampleMap sample_triangles(std::span<const shading::Triangle> triangles, const geometry::Affine& transform,
                           const std::optional<geometry::Rect>& region = std::nullopt);

struct FunctionBased {
    shading::ShadingFunction function;
    double x_min = 0;
    double y_min = 0;
    double x_max = 1;
    double y_max = 1;
};

struct RadialAxial {
    bool radial = false;
    // (x1 − x0, y1 − y0); radial only.
    std::array<double, 2> center_delta{0, 0};
    double r0 = 0;
    double r1 = 0;
    shading::ShadingFunction function;
    std::array<float, 2> domain{0, 1};
    std::array<bool, 2> extend{false, false};
};

struct Sampled {
    std::optional<shading::ShadingFunction> function;
    std::shared_ptr<const SampleMap> samples;
};

struct Empty {};

class EncodedShadingType {
public:
    using Value = std::variant<FunctionBased, RadialAxial, Sampled, Empty>;

    template <class T>
    EncodedShadingType(T value) : value(std::move(value)) {}

    // The colour at (x, y) of the evaluation space. `background` is returned
    // where the shading does not cover the point; none means the point stays
    // unpainted (a function that gives no result).
    std::optional<Rgba> eval(double x, double y, const Rgba& background, const color::ColorSpace& color_space) const;

    Value value;
};

struct EncodedShadingPattern {
    // Applied by the painter to each colour (after the opacity).
    std::optional<interpret::state::ActiveTransferFunction> transfer_function;
    EncodedShadingType shading_type = Empty{};
    color::ColorSpace color_space = color::ColorSpace::device_gray();
    // From the space the pattern is painted in to the evaluation space.
    geometry::Affine base_transform;
    // The shading's Background as RGBA, or (0, 0, 0, 0) without one.
    Rgba background{0, 0, 0, 0};
    // Multiplies each colour's alpha (applied by the painter).
    float opacity = 1;

    // `shading_type.eval` with this pattern's background and colour space; the
    // point is in evaluation space (map it through `base_transform` first).
    std::optional<Rgba> eval(double x, double y) const { return shading_type.eval(x, y, background, color_space); }
};

}  // namespace pdf_interpret::encode
