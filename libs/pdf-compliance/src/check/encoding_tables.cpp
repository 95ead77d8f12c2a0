#include "pdf_compliance/check/encoding_tables.hpp"

#include <array>

#include "pdf_standard_fonts/code_pages.hpp"
#include "pdf_standard_fonts/encoding.hpp"

namespace pdf_compliance::check {

namespace {

// The codes WinAnsiEncoding leaves unassigned above the controls; the
// encoding table answers "bullet" for them, a viewer's choice for unused
// codes rather than an assignment.
constexpr bool winansi_unassigned(std::uint8_t code) {
    return code < 0x20 || code == 0x7F || code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
}

}  // namespace

std::optional<char32_t> winansi_code_to_char(std::uint8_t code) {
    if (winansi_unassigned(code)) return std::nullopt;
    if (code >= 0x80 && code <= 0x9F) return pdf_standard_fonts::CP1252_HIGH[code - 0x80];
    return char32_t{code};
}

std::optional<char32_t> macroman_code_to_char(std::uint8_t code) {
    if (code < 0x80) return char32_t{code};
    return pdf_standard_fonts::MAC_ROMAN_HIGH[code - 0x80];
}

std::optional<std::string_view> t1_winansi_glyph_name(std::uint8_t code) {
    if (winansi_unassigned(code)) return std::nullopt;
    // The table names the no-break space "nbspace"; the standard Latin
    // character set names it "space", which is what programs carry.
    if (code == 0xA0) return "space";
    return pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi, code);
}

std::optional<std::string_view> t1_standard_encoding_name(std::uint8_t code) {
    // The table names code 0 ".notdef", which is no assignment.
    if (code == 0) return std::nullopt;
    const auto name = pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::Standard, code);
    if (name && *name == ".notdef") return std::nullopt;
    return name;
}

std::optional<std::string_view> t1_macroman_glyph_name(std::uint8_t code) {
    const auto name = pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::MacRoman, code);
    if (name && *name == ".notdef") return std::nullopt;
    return name;
}

}  // namespace pdf_compliance::check
