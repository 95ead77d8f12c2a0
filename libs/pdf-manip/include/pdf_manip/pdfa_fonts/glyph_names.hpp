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
#include <vector>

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

// The name the steps look `c` up by first and write for it: its
// `unicode_to_agl_name`, else "uniXXXX".
std::string character_glyph_name(char32_t c);

// Every name a program may carry `c` under, for a search by name: first
// `character_glyph_name`, then the glyph list's other names for `c` that
// read back as `c` (Lslash, twosuperior, sfthyphen, Tcedilla), then for a
// character beyond the BMP its "u" name, then the names read otherwise
// than the list that read as `c` (Delta for U+0394, Tcommaaccent for
// U+021A), and last the list's names for `c` that read otherwise
// (Tcommaaccent for U+0162). A program may hold one character under
// several of them as different glyphs: where it has a Unicode cmap, the
// glyph the cmap gives `c` goes before every name but the first, so that
// names decide only where no cmap says.
std::vector<std::string> character_glyph_names(char32_t c);

// The first of `find(name)` over `character_glyph_names(c)` that holds a
// value; `find` takes a std::string_view and gives an optional.
template <class Find>
auto find_by_character_names(char32_t c, Find&& find) -> decltype(find(std::string_view{})) {
    for (const std::string& name : character_glyph_names(c))
        if (auto found = find(std::string_view(name))) return found;
    return {};
}

// The character of a code under "StandardEncoding", "MacRomanEncoding", or
// (for every other name) WinAnsiEncoding; U+FFFF where StandardEncoding has
// none, U+0020 for a code of 256 or more that is no scalar value.
char32_t encoding_to_char(std::uint32_t code, std::string_view base_encoding);

}  // namespace pdf_manip::pdfa_fonts
