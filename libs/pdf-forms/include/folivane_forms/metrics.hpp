// The standard faces an appearance draws with and their WinAnsi widths.
#pragma once

#include <cstdint>
#include <string_view>

namespace folivane_forms::metrics {

enum class StandardFace : std::uint8_t {
    Helvetica,
    HelveticaBold,
    HelveticaOblique,
    HelveticaBoldOblique,
    TimesRoman,
    TimesBold,
    TimesItalic,
    TimesBoldItalic,
    Courier,
};

// The face for a /DA font resource name; Helvetica when nothing else fits.
StandardFace from_font_name(std::string_view name);
// "Helvetica", "Times-BoldItalic", "Courier", ...
std::string_view base_font_name(StandardFace face);
// Advance of one WinAnsi byte in 1/1000 em: Courier 600 for every byte,
// other faces 0 below 32.
std::uint16_t width(StandardFace face, std::uint8_t code);
// The sum over the bytes.
std::uint32_t text_width(StandardFace face, std::string_view bytes);
// How far above the baseline the face's tallest WinAnsi glyph reaches, in
// 1/1000 em: an accented capital (the ring of Å), not the capitals' height
// (the Ascender of the metrics files), which would leave the ring outside.
std::uint16_t top(StandardFace face);

}  // namespace folivane_forms::metrics
