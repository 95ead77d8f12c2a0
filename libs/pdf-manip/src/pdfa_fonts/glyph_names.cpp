// The glyph-name lookups of the PDF/A font steps.
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_standard_fonts/code_pages.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/glyph_list.hpp"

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

// The characters the font steps name, besides printable ASCII and
// Latin-1: the rest of WinAnsiEncoding and MacRomanEncoding (Mac's 0xBD as
// the ohm sign, which `encoding_to_char` gives; not the Apple logo) and the
// ff, ffi and ffl ligatures. Sorted.
constexpr std::array<char32_t, 54> NAMED_BEYOND_LATIN_1 = {
    0x0131, 0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02C7, 0x02D8, 0x02D9, 0x02DA,
    0x02DB, 0x02DC, 0x02DD, 0x03C0, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021,
    0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x2044, 0x20AC, 0x2122, 0x2126, 0x2202, 0x2206, 0x220F, 0x2211, 0x221A,
    0x221E, 0x222B, 0x2248, 0x2260, 0x2264, 0x2265, 0x25CA, 0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04,
};

// The soft hyphen and the superior digits stay unnamed, as the steps have
// always had them: their callers write "uni00AD" and the like instead,
// which read back to the same characters.
bool named(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return true;
    if (c >= 0xA0 && c <= 0xFF) return c != 0xAD && c != 0xB2 && c != 0xB3 && c != 0xB9;
    return std::binary_search(NAMED_BEYOND_LATIN_1.begin(), NAMED_BEYOND_LATIN_1.end(), c);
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
    if (!named(c)) return std::nullopt;
    // The name fonts carry for the character, which is also the one the
    // standard encodings give it. U+2206 and U+2126 are named Delta and
    // Omega, which read back as the Greek letters: the two directions are
    // not each other's inverse.
    const auto name = pdf_standard_fonts::generated::glyph_names::reverse_lookup(c);
    if (!name) return std::nullopt;
    return std::string(*name);
}

std::string character_glyph_name(char32_t c) {
    if (auto name = unicode_to_agl_name(c)) return *std::move(name);
    return fmt::format("uni{:04X}", static_cast<std::uint32_t>(c));
}

std::vector<std::string> character_glyph_names(char32_t c) {
    std::vector<std::string> names{character_glyph_name(c)};
    const auto add = [&](std::string_view name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    };
    const auto listed = pdf_standard_fonts::list_names_of(c);
    for (const std::string_view name : listed)
        if (glyph_name_to_unicode(name) == c) add(name);
    if (c > 0xFFFF) add(fmt::format("u{:X}", static_cast<std::uint32_t>(c)));
    for (const std::string_view name : {"Delta", "Omega", "Tcommaaccent", "tcommaaccent"})
        if (departure_from_the_list(name) == c) add(name);
    for (const std::string_view name : listed) add(name);
    return names;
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
