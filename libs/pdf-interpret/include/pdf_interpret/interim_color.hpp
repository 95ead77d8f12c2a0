// Stand-in colour spaces with the interface the interpreter uses, limited to
// the device families, until the colour module is in place.
#pragma once

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::color {

using Components = absl::InlinedVector<float, 4>;

enum class Family : std::uint8_t { DeviceCMYK, DeviceGray, DeviceRGB, Pattern };

class ColorSpaceType {
public:
    Family family = Family::DeviceGray;

    static std::optional<ColorSpaceType> new_from_name(std::string_view name);
    static std::optional<ColorSpaceType> new_inner(const pdf_syntax::object::Object& object, const cache::Cache& cache,
                                                   const interpret::WarningSink& sink);
};

// A handle to an immutable space: copies share one object, so copying costs a reference count
// change and no copy can alter another.
class ColorSpace {
public:
    // Allocates a new object on every call, which gives the space an identity of its own.
    explicit ColorSpace(ColorSpaceType type) : inner_(std::make_shared<const ColorSpaceType>(type)) {}

    static ColorSpace device_gray() { return ColorSpace(ColorSpaceType{Family::DeviceGray}); }
    static ColorSpace device_rgb() { return ColorSpace(ColorSpaceType{Family::DeviceRGB}); }
    static ColorSpace device_cmyk() { return ColorSpace(ColorSpaceType{Family::DeviceCMYK}); }
    static ColorSpace pattern() { return ColorSpace(ColorSpaceType{Family::Pattern}); }
    // None when `new_inner` gives none. Two calls for the same object yield spaces that `same_as`
    // tells apart.
    static std::optional<ColorSpace> create(const pdf_syntax::object::Object& object, const cache::Cache& cache,
                                          const interpret::WarningSink& sink) {
        auto t = ColorSpaceType::new_inner(object, cache, sink);
        if (!t) return std::nullopt;
        return ColorSpace(*t);
    }

    const ColorSpaceType& type() const { return *inner_; }
    bool is_pattern() const { return inner_->family == Family::Pattern; }
    std::uint8_t num_components() const;
    Components initial_color() const;
    // Compares identity, not family: a copy matches its source, but two separate `device_rgb()`
    // results do not.
    bool same_as(const ColorSpace& o) const { return inner_ == o.inner_; }

private:
    // Set by the constructor; null only after a move, when `type` and `is_pattern` must not be
    // called.
    std::shared_ptr<const ColorSpaceType> inner_;
};

struct Color {
    Components components;
    // Needed for a default `Color`, as `ColorSpace` has no default constructor; `components` still
    // starts empty.
    ColorSpace space = ColorSpace::device_gray();
    float alpha = 1;
};

}  // namespace pdf_interpret::color
