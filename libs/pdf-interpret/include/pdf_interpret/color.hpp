// Colour spaces: a PDF colour-space name or array turned into a shared,
// immutable value that knows its component count, its initial colour, its
// default decode ranges and how its colours become 8-bit sRGB.
//
// A space that cannot be read is not an error: construction gives none and the
// caller picks a fallback.
#pragma once

#include <absl/container/inlined_vector.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color/icc.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::color {

// Colour components: up to four without a heap allocation.
using Components = absl::InlinedVector<float, 4>;
// (minimum, maximum) per component.
using DecodeRanges = absl::InlinedVector<std::tuple<float, float>, 4>;

// Spaces nested deeper than this (Pattern, Indexed bases, alternates) are
// refused, so a space that names itself cannot recurse without end.
inline constexpr std::size_t MAX_COLOR_SPACE_DEPTH = 16;

// The 8-bit value of a component in 0..1: v × 255 + 0.5, clamped, truncated
// (not-a-number gives 0).
std::uint8_t to_byte(float v);

enum class Family : std::uint8_t {
    DeviceCMYK,
    DeviceGray,
    DeviceRGB,
    Pattern,
    Indexed,
    ICCBased,
    CalGray,
    CalRGB,
    Lab,
    Separation,
    DeviceN,
};

class ColorSpaceType;

// A shared handle to one immutable colour space; usable from any thread.
class ColorSpace {
public:
    explicit ColorSpace(ColorSpaceType type);

    // `ColorSpaceType::new_inner` behind a new handle.
    static std::optional<ColorSpace> create(const pdf_syntax::object::Object& object, const cache::Cache& cache,
                                            const interpret::WarningSink& sink);
    static ColorSpace device_gray();
    static ColorSpace device_rgb();
    static ColorSpace device_cmyk();
    // A Pattern space over DeviceGray.
    static ColorSpace pattern();

    const ColorSpaceType& type() const { return *inner_; }
    Family family() const;
    bool is_pattern() const { return family() == Family::Pattern; }
    bool same_as(const ColorSpace& other) const { return inner_ == other.inner_; }

    // Pattern spaces answer these two for their underlying space.
    std::uint8_t num_components() const;
    Components initial_color() const;
    // The decode array of an image in this space with the given bits per
    // component (Pattern spaces are not looked through).
    DecodeRanges default_decode_arr(float bits_per_component) const;

    // 8-bit samples to packed RGB; served for DeviceGray, DeviceRGB,
    // DeviceCMYK, ICCBased and Pattern over those. False for the others and on
    // an engine failure.
    bool convert_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) const;
    // Component values in the units of the space to packed RGB. `normalized`
    // says the values are in 0..1 already (lookup-table entries of an Indexed
    // space); only Lab-based spaces read it.
    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized) const;
    // One colour as red, green, blue and alpha in 0..1, not premultiplied.
    // Opaque black when the conversion fails; alpha 0 for a Separation or
    // DeviceN whose colorants are all None.
    std::array<float, 4> to_rgba(std::span<const float> components, float opacity, bool normalized) const;

private:
    std::shared_ptr<const ColorSpaceType> inner_;
};

struct CalGray {
    std::array<float, 3> white_point{1, 1, 1};
    std::array<float, 3> black_point{0, 0, 0};
    float gamma = 1;

    // WhitePoint, BlackPoint and Gamma; missing or unreadable keys keep their defaults.
    static CalGray create(const pdf_syntax::object::Dict& dict);
    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized = false) const;
};

struct CalRgb {
    std::array<float, 3> white_point{1, 1, 1};
    std::array<float, 3> black_point{0, 0, 0};
    // XA YA ZA XB YB ZB XC YC ZC.
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 3> gamma{1, 1, 1};

    static CalRgb create(const pdf_syntax::object::Dict& dict);
    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized = false) const;
};

struct Lab {
    ICCProfile profile;
    // amin amax bmin bmax.
    std::array<float, 4> range{-100, 100, -100, 100};

    // None when the Lab profile cannot be built.
    static std::optional<Lab> create(const pdf_syntax::object::Dict& dict);
    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized) const;
};

struct Indexed {
    // hival + 1 entries of `base.num_components()` values in 0..1, one after the other.
    std::vector<float> table;
    ColorSpace base;
    std::uint8_t hival = 0;

    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized = false) const;
};

struct Separation {
    ColorSpace alternate;
    function::Function tint_transform;
    // The colorant is None: nothing is painted.
    bool is_none = false;

    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized = false) const;
};

struct DeviceN {
    ColorSpace alternate;
    function::Function tint_transform;
    std::uint8_t num_components = 1;
    bool all_none = false;

    bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool normalized = false) const;
};

struct DeviceCMYK {};
struct DeviceGray {};
struct DeviceRGB {};
struct Pattern {
    ColorSpace underlying;
};
struct ICCBased {
    ICCProfile profile;
};

class ColorSpaceType {
public:
    using Value = std::variant<DeviceCMYK, DeviceGray, DeviceRGB, Pattern, Indexed, ICCBased, CalGray, CalRgb, Lab,
                               Separation, DeviceN>;

    template <class T>
    ColorSpaceType(T value) : value_(std::move(value)) {}

    const Value& value() const { return value_; }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }
    Family family() const { return static_cast<Family>(value_.index()); }

    // A colour-space object: a name or an array; anything else gives none.
    // ICCBased profiles are kept in the cache; the sink hears of profile and
    // lookup streams stopped at the document's size limit.
    static std::optional<ColorSpaceType> new_inner(const pdf_syntax::object::Object& object, const cache::Cache& cache,
                                                   const interpret::WarningSink& sink);
    // The bare names of the device spaces and Pattern.
    static std::optional<ColorSpaceType> new_from_name(std::string_view name);

private:
    Value value_;
};

// What turns colour values into packed 8-bit RGB, three bytes per colour:
// `ColorSpace`, `ICCProfile` and the family records. `normalized` says the
// values are in 0..1 already (only Lab-based spaces read it); the result is
// false when the conversion failed.
template <class T>
concept ToRgb = requires(const T& t, std::span<const float> input, std::span<std::uint8_t> output) {
    { t.convert_f32(input, output, true) } -> std::same_as<bool>;
};
static_assert(ToRgb<ColorSpace> && ToRgb<ICCProfile> && ToRgb<CalGray> && ToRgb<CalRgb> && ToRgb<Lab> &&
              ToRgb<Indexed> && ToRgb<Separation> && ToRgb<DeviceN>);

// A colour as the graphics state holds it: components in a space.
struct Color {
    Components components;
    ColorSpace space = ColorSpace::device_gray();
    float alpha = 1;
};

}  // namespace pdf_interpret::color
