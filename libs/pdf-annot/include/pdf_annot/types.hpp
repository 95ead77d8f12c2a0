// The annotation types known by their /Subtype names, and annotation colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "pdf_syntax/object/array.hpp"

namespace pdf_annot::types {

enum class AnnotationType : std::uint8_t {
    Text,
    Link,
    FreeText,
    Line,
    Square,
    Circle,
    Polygon,
    PolyLine,
    Highlight,
    Underline,
    Squiggly,
    StrikeOut,
    Stamp,
    Caret,
    Ink,
    Popup,
    FileAttachment,
    Sound,
    Widget,
    Watermark,
    Redact,
    Movie,
};

// The /Subtype name of the type ("StrikeOut", "Redact").
std::string_view name_of(AnnotationType type);
// The type of an exact, case-sensitive /Subtype name; none for any other.
std::optional<AnnotationType> annotation_type_from_name(std::string_view name);

struct Gray {
    float level = 0;
    friend bool operator==(const Gray&, const Gray&) = default;
};
struct Rgb {
    std::array<float, 3> components{};
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct Cmyk {
    std::array<float, 4> components{};
    friend bool operator==(const Cmyk&, const Cmyk&) = default;
};
// A colour array with no usable count of components.
struct Transparent {
    friend bool operator==(const Transparent&, const Transparent&) = default;
};

using Color = std::variant<Gray, Rgb, Cmyk, Transparent>;

// The numbers of the array up to the first element that is not one
// (references followed): 1 gives Gray, 3 Rgb, 4 Cmyk, any other count
// Transparent.
Color color_from_array(const pdf_syntax::object::array::Array& array);

}  // namespace pdf_annot::types
