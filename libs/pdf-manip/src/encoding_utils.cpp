#include "pdf_manip/encoding_utils.hpp"

#include <cstdint>
#include <unordered_set>

#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace pdf_manip::encoding_utils {

namespace {

// The names answered, read from the library's tables: every name of the
// standard Latin encodings (StandardEncoding, WinAnsiEncoding,
// MacRomanEncoding) and the Greek letters of the Symbol font's encoding,
// with the ff ligatures and the minus sign. The repairs have always known
// just these: a name outside them gives none, so their answers stay fixed
// while the glyph list grows. "apple" (a private-use character) and
// "nbspace" were never among them and stay out.
bool answered(std::string_view name) {
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> out = {"ff", "ffi", "ffl", "minus"};
        for (unsigned code = 1; code < 256; ++code) {
            const auto byte = static_cast<std::uint8_t>(code);
            for (const auto encoding : {pdf_standard_fonts::Encoding::Standard, pdf_standard_fonts::Encoding::WinAnsi,
                                        pdf_standard_fonts::Encoding::MacRoman}) {
                if (const auto n = pdf_standard_fonts::map_code(encoding, byte)) out.insert(*n);
            }
            if (const auto n = pdf_standard_fonts::symbol_code_to_name(byte)) {
                const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(*n);
                if (entry && entry->code_points[0] >= 0x0391 && entry->code_points[0] <= 0x03C9) out.insert(*n);
            }
        }
        out.erase("apple");
        out.erase("nbspace");
        return out;
    }();
    return names.contains(name);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits, the first of which may be a "+" (read as a
// sign, so "+041" is 0x41).
std::optional<std::uint32_t> four_digits(std::string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = hex_value(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
}

}  // namespace

std::optional<char32_t> glyph_name_to_char(std::string_view name) {
    if (name.size() == 7 && name.starts_with("uni")) {
        const auto value = four_digits(name.substr(3));
        if (!value || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
        return static_cast<char32_t>(*value);
    }
    if (name.size() == 1) {
        const auto byte = static_cast<unsigned char>(name.front());
        // A lone byte above ASCII is no character on its own.
        if (byte >= 0x80) return std::nullopt;
        return static_cast<char32_t>(byte);
    }
    if (!answered(name)) return std::nullopt;
    // The one departure from the glyph list: Omega is the Greek capital, as
    // the Symbol font draws it, not the ohm sign; Delta stays the increment.
    if (name == "Omega") return 0x03A9;
    const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(name);
    if (!entry) return std::nullopt;
    return entry->code_points[0];
}

}  // namespace pdf_manip::encoding_utils
