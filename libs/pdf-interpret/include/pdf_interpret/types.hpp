// What every drawing call carries: the paint, the fill rule or stroke
// properties, the blend mode, and the images handed to a device.
#pragma once

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "pdf_interpret/color.hpp"

namespace pdf_interpret::pattern {
class Pattern;
}
namespace pdf_interpret::x_object {
class ImageXObject;
}

namespace pdf_interpret::types {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class StrokeCap : std::uint8_t { Butt, Square, Round };
enum class StrokeJoin : std::uint8_t { Bevel, Miter, Round };

using DashArray = absl::InlinedVector<float, 4>;

struct StrokeProps {
    DashArray dash_array;
    float line_width = 1;
    float miter_limit = 10;
    float dash_offset = 0;
    StrokeCap line_cap = StrokeCap::Butt;
    StrokeJoin line_join = StrokeJoin::Miter;
    friend bool operator==(const StrokeProps&, const StrokeProps&) = default;
};

// A path is either filled with a rule or stroked with properties.
using PathDrawMode = std::variant<FillRule, StrokeProps>;

// Glyphs may also be invisible (render mode 3): the device learns of the glyph
// but paints nothing.
struct GlyphDrawMode {
    enum class Kind : std::uint8_t { Fill, Stroke, Invisible };
    Kind kind = Kind::Fill;
    StrokeProps stroke;
};

// The sixteen separable and non-separable blend modes, Normal first.
enum class BlendMode : std::uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
};
std::string_view blend_mode_name(BlendMode mode);

// A colour, or a pattern prepared for this paint (its matrix already placed
// on the base transform of the content that uses it).
struct Paint {
    std::variant<color::Color, std::shared_ptr<const pattern::Pattern>> value;

    const color::Color* as_color() const { return std::get_if<color::Color>(&value); }
    bool is_pattern() const { return value.index() == 1; }
};

struct RasterImage {
    std::shared_ptr<const x_object::ImageXObject> image;
};
struct StencilImage {
    std::shared_ptr<const x_object::ImageXObject> image;
    Paint paint;
};
using Image = std::variant<RasterImage, StencilImage>;

}  // namespace pdf_interpret::types
