// The glyph-name lookups of the PDF/A font steps.
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"

#include <cstddef>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_standard_fonts/code_pages.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/glyph_list.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// The names whose character the font steps read otherwise than the glyph
// list: Delta and Omega as the Greek capitals, as the Symbol font means
// them, not the increment and ohm signs; the comma-accent T letters as the
// comma-below letters that today's fonts draw under those names, not the
// cedilla ones. Every other name reads as the glyph-name table reads it.
std::optional<char32_t> departure_from_the_list(std::string_view name) {
    if (name == "Delta") return 0x0394;
    if (name == "Omega") return 0x03A9;
    if (name == "Tcommaaccent") return 0x021A;
    if (name == "tcommaaccent") return 0x021B;
    return std::nullopt;
}

std::optional<std::uint32_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    return std::nullopt;
}

// The four bytes after "uni": four hexadecimal digits, or "+" and three.
std::optional<std::uint32_t> uni_value(std::string_view digits) {
    std::size_t from = digits.front() == '+' ? 1 : 0;
    std::uint32_t value = 0;
    for (std::size_t i = from; i < digits.size(); ++i) {
        const auto d = hex_digit(digits[i]);
        if (!d) return std::nullopt;
        value = value << 4 | *d;
    }
    return value;
}

bool is_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }

// One pass of the lookup; `retry` is whether trailing digits may still be cut.
std::optional<char32_t> lookup(std::string_view name, bool retry) {
    if (name.size() == 7 && name.starts_with("uni")) {
        if (const auto value = uni_value(name.substr(3))) {
            if (is_surrogate(*value)) return std::nullopt;
            return static_cast<char32_t>(*value);
        }
    }
    if (name.size() == 1) return static_cast<char32_t>(static_cast<unsigned char>(name.front()));
    if (name == ".notdef") return std::nullopt;
    if (const auto departing = departure_from_the_list(name)) return departing;
    if (const auto listed = folivane_objkit::encodings::glyphnames::Glyph::from_name(name);
        listed && !is_surrogate(*listed))
        return static_cast<char32_t>(*listed);
    if (!retry) return std::nullopt;
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end == name.size() || end < 2) return std::nullopt;
    return lookup(name.substr(0, end), false);
}

// Whether a standard font has a published width for the name ("nbspace"
// counts as their "space").
bool carried_by_a_standard_font(std::string_view name) {
    for (std::size_t font = 0; font < pdf_standard_fonts::StandardFont::COUNT; ++font)
        if (pdf_standard_fonts::published_width(font, name)) return true;
    return false;
}

char32_t scalar_or_space(std::uint32_t code) {
    if (is_surrogate(code) || code > 0x10FFFF) return U' ';
    return static_cast<char32_t>(code);
}

}  // namespace

std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
    if (name.empty()) return std::nullopt;
    return lookup(name, true);
}

std::optional<std::string> unicode_to_agl_name(char32_t c) {
    // The soft hyphen stays unnamed: fonts hold it as "uni00AD" (145 of
    // Debian's fonts) far more than under the list's "sfthyphen" (21) or
    // "softhyphen" (13), and the callers write "uni00AD" for a character
    // without a name.
    if (c == 0x00AD) return std::nullopt;
    const auto preferred = pdf_standard_fonts::generated::glyph_names::reverse_lookup(c);
    if (!preferred) return std::nullopt;
    // U+2206 and U+2126 are named Delta and Omega, the names the standard
    // encodings give them, which read back as the Greek letters: the two
    // directions are not each other's inverse there.
    if (c == 0x2206 || c == 0x2126) return std::string(*preferred);
    // Only a name the standard fonts carry (Lslash, onesuperior,
    // zerosuperior, ...): for a character they hold under its "uni" name
    // alone (U+0394 is "uni0394" there, "Deltagreek" in the list), that is
    // the name to look for, which the callers write without a name here.
    if (!carried_by_a_standard_font(*preferred)) return std::nullopt;
    if (glyph_name_to_unicode(*preferred) == c) return std::string(*preferred);
    // Where these steps read the preferred name as another character
    // (U+0162's "Tcommaaccent" is the comma-below letter here), the list's
    // other name that reads back as this one ("Tcedilla", as TeX's fonts
    // carry it).
    for (const std::string_view name : pdf_standard_fonts::list_names_of(c))
        if (glyph_name_to_unicode(name) == c) return std::string(name);
    return std::nullopt;
}

char32_t encoding_to_char(std::uint32_t code, std::string_view base_encoding) {
    if (base_encoding == "StandardEncoding") {
        if (code == 39) return 0x2019;
        if (code == 96) return 0x2018;
        if (code < 128) return static_cast<char32_t>(code);
        if (code > 255) return 0xFFFF;
        const auto name = pdf_font::font::type1::standard_encoding_name(static_cast<std::uint8_t>(code));
        if (!name) return 0xFFFF;
        const auto listed = folivane_objkit::encodings::glyphnames::Glyph::from_name(*name);
        return listed ? static_cast<char32_t>(*listed) : 0xFFFF;
    }
    if (base_encoding == "MacRomanEncoding") {
        if (code < 128) return static_cast<char32_t>(code);
        // Ohm rather than the Greek capital: what the steps' Mac OS Roman
        // readers have always given for 0xBD.
        if (code == 0xBD) return 0x2126;
        if (code < 256) return pdf_standard_fonts::MAC_ROMAN_HIGH[code - 128];
        return scalar_or_space(code);
    }
    if (code >= 128 && code < 160) {
        const char32_t c = pdf_standard_fonts::CP1252_HIGH[code - 128];
        return c != 0 ? c : static_cast<char32_t>(code);
    }
    if (code < 256) return static_cast<char32_t>(code);
    return scalar_or_space(code);
}

}  // namespace pdf_manip::pdfa_fonts
