// Glyph names, the codes of the standard simple-font encodings and Unicode
// characters, as the PDF/A font steps relate them. Pure lookups: no state,
// no allocation except the name `unicode_to_agl_name` hands back.
//
// These answers differ on purpose from the other glyph-name lookups of the
// code base ("Delta" is U+0394 and "Omega" U+03A9 here, U+2206 and U+2126
// in the glyph list): each repair uses the lookup its output is judged by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf_manip::pdfa_fonts {

// The character a glyph name stands for: "uniXXXX" (or "uni+XXX"), a
// one-byte name as that byte, the four names read otherwise than the glyph
// list (Delta, Omega, Tcommaaccent, tcommaaccent), objkit's glyph-name
// table, and then the name without its trailing digits. Surrogates and
// ".notdef" give none.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);

// The name for one of 241 characters (printable ASCII, Latin-1 but the soft
// hyphen and the superior digits, the rest of WinAnsiEncoding and
// MacRomanEncoding, the ff ligatures): the glyph list's reverse lookup, the
// name fonts carry. None for every other character.
std::optional<std::string> unicode_to_agl_name(char32_t c);

// The character of a code under "StandardEncoding", "MacRomanEncoding", or
// (for every other name) WinAnsiEncoding; U+FFFF where StandardEncoding has
// none, U+0020 for a code of 256 or more that is no scalar value.
char32_t encoding_to_char(std::uint32_t code, std::string_view base_encoding);

}  // namespace pdf_manip::pdfa_fonts
