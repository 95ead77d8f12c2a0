// The 14 standard fonts of PDF: which one a BaseFont name means, under the
// spellings producers use, and the characters of the Symbol and ZapfDingbats
// glyph names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace pdf_standard_fonts
