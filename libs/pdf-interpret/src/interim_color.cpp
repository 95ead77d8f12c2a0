/*
 * Maps colour space names and objects onto four families, DeviceGray, DeviceRGB, DeviceCMYK and
 * Pattern, and gives each family's component count and starting colour. Both ways in end in the
 * same name lookup, and a name outside its list yields nullopt, leaving the choice of a substitute
 * to the caller.
 */
#include "pdf_interpret/interim_color.hpp"

namespace pdf_interpret::color {

std::optional<ColorSpaceType> ColorSpaceType::new_from_name(std::string_view name) {
    if (name == "G" || name == "DeviceGray") return ColorSpaceType{Family::DeviceGray};
    if (name == "RGB" || name == "DeviceRGB") return ColorSpaceType{Family::DeviceRGB};
    if (name == "CMYK" || name == "DeviceCMYK" || name == "CalCMYK") return ColorSpaceType{Family::DeviceCMYK};
    if (name == "Pattern") return ColorSpaceType{Family::Pattern};
    return std::nullopt;
}

std::optional<ColorSpaceType> ColorSpaceType::new_inner(const pdf_syntax::object::Object& object, const cache::Cache&,
                                                        const interpret::WarningSink&) {
    if (const auto* name = object.as_name()) return new_from_name(name->view());
    if (const auto* array = object.as_array()) {
        // Only the leading name of an array counts: [/Pattern /DeviceRGB] becomes plain Pattern
        // and the underlying space is dropped.
        auto it = array->flex_iter();
        if (auto first = it.next<pdf_syntax::object::Name>()) return new_from_name(first->view());
    }
    return std::nullopt;
}

// Must agree with the length of initial_color for every family, 4, 3 or 1.
std::uint8_t ColorSpace::num_components() const {
    switch (inner_->family) {
        case Family::DeviceCMYK:
            return 4;
        case Family::DeviceRGB:
            return 3;
        case Family::DeviceGray:
        case Family::Pattern:
            return 1;
    }
    return 1;
}

Components ColorSpace::initial_color() const {
    switch (inner_->family) {
        case Family::DeviceCMYK:
            // Full black ink; four zeros would be white in CMYK, while zeros are black in gray and
            // RGB.
            return {0, 0, 0, 1};
        case Family::DeviceRGB:
            return {0, 0, 0};
        default:
            return {0};
    }
}

}  // namespace pdf_interpret::color
