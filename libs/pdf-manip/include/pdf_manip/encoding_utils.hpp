// Glyph names to characters for the font repairs: a deliberately small
// lookup, not the whole glyph list, so that its answers stay fixed.
#pragma once

#include <optional>
#include <string_view>

namespace pdf_manip::encoding_utils {

// The character a glyph name stands for: "uniXXXX" (seven bytes, four
// hexadecimal digits, a "+" allowed in place of the first; surrogates give
// none), a one-byte name is that character, and otherwise the glyph list's
// value for the names of the standard Latin encodings and the Symbol font's
// Greek letters, with the ff ligatures and "minus" ("Omega" as the Greek
// capital). Anything else gives none: "u" forms, "afii" names, suffixed
// names such as "a.sc", "nbspace", and ".notdef".
std::optional<char32_t> glyph_name_to_char(std::string_view name);

}  // namespace pdf_manip::encoding_utils
