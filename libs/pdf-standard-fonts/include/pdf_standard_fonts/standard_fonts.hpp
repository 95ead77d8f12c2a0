// The 14 standard fonts of PDF: which one a BaseFont name means, under the
// spellings producers use, and the characters of the Symbol and ZapfDingbats
// glyph names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_standard_fonts/encoding.hpp"

namespace pdf_standard_fonts {

class StandardFont {
public:
    // In this fixed order. Other parts of the program keep their own lists of
    // the standard fonts in other orders: convert by name (base_font_name and
    // from_base_font), never by position.
    enum Value : std::uint8_t {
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
        Symbol,
        ZapfDingbats,
    };
    static constexpr std::size_t COUNT = 14;

    constexpr StandardFont(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The standard font a BaseFont name means (subset prefix, separators, case,
    // "MT" and "PS" aside), or none.
    static std::optional<StandardFont> from_base_font(std::string_view base_font);

    // The standard font a form's four-letter resource name stands for
    // ("Helv", "HeBo", "TiRo", "CoBO", ... as form producers name the faces
    // in /DR and /DA), or none.
    static std::optional<StandardFont> from_form_abbreviation(std::string_view name);

    // The font's PostScript name, as the PDF standard names it ("Times-Roman").
    std::string_view base_font_name() const;

    // The character of a glyph name of this font: the Symbol table for every
    // font, then the ZapfDingbats table for ZapfDingbats.
    std::optional<char32_t> glyph_name_to_char(std::string_view glyph_name) const;

private:
    Value value_;
};

// The character of a glyph name of the Symbol font, or none.
std::optional<char32_t> symbol_glyph_name_to_char(std::string_view glyph_name);

// The name under which the Symbol font's program holds the glyph of `c`
// where the glyph list gives that name to another character: the program
// draws the Greek capitals delta and omega and the small mu as "Delta",
// "Omega" and "mu", which the list reads as the increment, ohm and micro
// signs, so a lookup by the Greek letters' own names finds nothing there.
// None for every other character.
std::optional<std::string_view> symbol_program_name(char32_t c);

// The glyph names by which the text of a code of an unembedded Symbol or
// ZapfDingbats font (`font`) reads, in the order a reader tries them until
// one reads as a character (through `glyph_name_to_char`, then the glyph
// list): the code's /Differences entry (`difference`), the name the
// predefined encoding the dictionary names gives it (`named`: its /Encoding
// name, or its encoding dictionary's /BaseEncoding; none when it names none
// or an unknown one), then the font's own encoding's name. pdftotext and
// mutool read a named encoding over the font's own, which is still what the
// font draws by. Other fonts give nothing.
std::array<std::optional<std::string_view>, 3> symbol_font_text_names(StandardFont font,
                                                                      std::optional<std::string_view> difference,
                                                                      std::optional<Encoding> named, std::uint8_t code);

// For a line of a value in a symbol font (Symbol, ZapfDingbats) that another
// face draws the characters it lacks in: whether each character goes in the
// symbol font, which is when it has a code there (`has_code`). A space or
// control character, which both draw alike, goes with the character before
// it (with the first other one after it at the start of the line), so that
// a value the symbol font lacks only between its words is drawn in one
// face; a line of nothing else stays in the symbol font. The form filler
// and the PDF/A appearance writer cut their runs by this one rule.
std::vector<bool> symbol_font_draws(std::u32string_view line, const std::function<bool(char32_t)>& has_code);

}  // namespace pdf_standard_fonts
