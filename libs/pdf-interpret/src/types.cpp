/*
 * Maps a blend mode to its PDF name by using the enum's value as a table index.
 */
#include "pdf_interpret/types.hpp"

#include <array>

namespace pdf_interpret::types {

std::string_view blend_mode_name(BlendMode mode) {
    static constexpr std::array<std::string_view, 16> NAMES = {
        "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
        "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity"};
    // Entry order must follow the enumerator values: value 1 yields "Multiply".
    return NAMES[static_cast<std::size_t>(mode)];
}

}  // namespace pdf_interpret::types
