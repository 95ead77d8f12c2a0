// What the standard single-byte encodings assign to a code of a simple
// font, as the font rules read them: the Unicode character under
// WinAnsiEncoding and MacRomanEncoding (to find a glyph through a TrueType
// program's Unicode cmap), and the glyph name under WinAnsiEncoding and
// StandardEncoding (to find a glyph by name in a Type 1 or CFF program). A
// code the encoding leaves without an entry gives nothing, and the rules
// pass over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_compliance::check {

// Code page 1252 as the Unicode Consortium maps it: nothing for 0x00 to
// 0x1F, 0x7F and the unassigned 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
std::optional<char32_t> winansi_code_to_char(std::uint8_t code);

// Mac OS Roman as the Unicode Consortium maps it (0xF0 is U+F8FF, the
// Apple logo in the private use area); a character for every code, the
// controls below 0x20 included.
std::optional<char32_t> macroman_code_to_char(std::uint8_t code);

// The WinAnsiEncoding glyph names of the standard Latin character set
// ("quotesingle" at 0x27, "space" at 0xA0, "hyphen" at 0xAD); nothing for
// the codes the character set leaves unassigned.
std::optional<std::string_view> t1_winansi_glyph_name(std::uint8_t code);

// The StandardEncoding glyph names ("quoteright" at 0x27, "quoteleft" at
// 0x60); nothing for the codes the encoding does not use.
std::optional<std::string_view> t1_standard_encoding_name(std::uint8_t code);

// The MacRomanEncoding glyph names ("bullet" at 0xA5); nothing for the codes
// the encoding does not use.
std::optional<std::string_view> t1_macroman_glyph_name(std::uint8_t code);

}  // namespace pdf_compliance::check
