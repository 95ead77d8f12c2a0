// The standard faces an appearance draws with and their WinAnsi widths, and
// the two symbol fonts with their built-in encodings.
#pragma once

#include <cstdint>
#include <optional>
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
    CourierBold,
    CourierOblique,
    CourierBoldOblique,
};

// The face for a /DA font resource name; Helvetica when nothing else fits.
StandardFace from_font_name(std::string_view name);
// "Helvetica", "Times-BoldItalic", "Courier", ...
std::string_view base_font_name(StandardFace face);
// Advance of one WinAnsi byte in 1/1000 em: the Courier faces 600 for every byte,
// other faces 0 below 32.
std::uint16_t width(StandardFace face, std::uint8_t code);
// The sum over the bytes.
std::uint32_t text_width(StandardFace face, std::string_view bytes);
// How far above the baseline the face's tallest WinAnsi glyph reaches, in
// 1/1000 em: an accented capital (the ring of Å), not the capitals' height
// (the Ascender of the metrics files), which would leave the ring outside.
std::uint16_t top(StandardFace face);

// The standard fonts whose codes select glyphs of their own encoding, which
// WinAnsi reaches none of: a check mark is code 0x34 in ZapfDingbats.
enum class SymbolFace : std::uint8_t { Symbol, ZapfDingbats };
// "Symbol", "ZapfDingbats".
std::string_view base_font_name(SymbolFace face);
// The symbol face a font name means by the standard font table the text
// readers and the renderer use ("SymbolMT", "Symbol,Bold", a subset tag
// aside), so a field is written in the font its page is read in; none for
// every other name, "Symbol-Bold" among them.
std::optional<SymbolFace> symbol_face_of_name(std::string_view name);
// Advance of one code of the font's built-in encoding in 1/1000 em, from the
// published metrics; 0 for a code that selects no glyph.
std::uint16_t width(SymbolFace face, std::uint8_t code);
// The sum over the codes.
std::uint32_t text_width(SymbolFace face, std::string_view codes);
// How far above the baseline the tallest glyph of the encoding reaches in
// the built-in face, in 1/1000 em.
std::uint16_t top(SymbolFace face);
// The code of a character in the font: the code of the glyph that is the
// character; else, below 256, the character taken as the code it is when
// that code selects a glyph (a value stored as the codes themselves, "4"
// for the check mark, as producers write and viewers draw them); a control
// character below 32 as itself (it measures 0); none otherwise.
std::optional<std::uint8_t> symbol_code(SymbolFace face, char32_t c);
// Whether the font draws `c` as another character: it has no glyph that is
// `c`, and `c` is taken as the code it is ("H" in Symbol is the Eta, "4" in
// ZapfDingbats the check mark). Controls and the space are drawn as
// themselves.
bool symbol_draws_other(SymbolFace face, char32_t c);

}  // namespace folivane_forms::metrics
