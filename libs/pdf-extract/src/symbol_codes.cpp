// The characters that the private-use codes of a symbolic Symbol or
// ZapfDingbats font stand for, which the office exports write in place of
// characters their readers draw as boxes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace folivane_extract::text {

namespace {

using pdf_standard_fonts::StandardFont;

// The character a code of Symbol or ZapfDingbats stands for, by the font's
// built-in encoding; none for a code without a glyph, and none for a glyph
// that Unicode has no character for (its table gives a private-use value).
std::optional<char32_t> symbol_code_char(StandardFont font, std::uint8_t code) {
    const auto name = font == StandardFont::Symbol
                          ? pdf_standard_fonts::symbol_code_to_name(code)
                          : pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(code);
    if (!name) return std::nullopt;
    const auto c = font.glyph_name_to_char(*name);
    if (!c || (*c >= 0xE000 && *c <= 0xF8FF)) return std::nullopt;
    return c;
}

}  // namespace

std::string read_symbol_codes(std::string_view text, std::string_view font_name) {
    const auto font = StandardFont::from_base_font(font_name);
    if (!font || (*font != StandardFont::Symbol && *font != StandardFont::ZapfDingbats)) return std::string(text);
    std::string_view rest = text;
    std::string out;
    out.reserve(text.size());
    while (!rest.empty()) {
        const std::string_view before = rest;
        const auto c = folivane_support::text::next_utf8(rest);
        if (c && *c >= 0xF020 && *c <= 0xF0FF) {
            if (const auto meant = symbol_code_char(*font, static_cast<std::uint8_t>(*c - 0xF000))) {
                folivane_support::text::append_utf8(out, *meant);
                continue;
            }
        }
        out.append(before.substr(0, before.size() - rest.size()));
    }
    return out;
}

std::string read_symbol_codes(const TextBlock& block) {
    return read_symbol_codes(block.text,
                             block.base_font ? std::string_view(*block.base_font) : std::string_view(block.font_name));
}

}  // namespace folivane_extract::text
