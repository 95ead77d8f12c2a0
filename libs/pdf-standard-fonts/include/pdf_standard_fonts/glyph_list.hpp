// The glyph list read by character: every name it gives a character.
#pragma once

#include <span>
#include <string_view>

namespace pdf_standard_fonts {

// Every name the glyph list gives `c` alone (names of several code points
// left out), in byte order; empty when it has none. A font carries one of
// them, not always the one `generated::glyph_names::reverse_lookup` picks
// (TeX fonts hold U+0162 as "Tcedilla", today's fonts as "Tcommaaccent"),
// so a search of a font program tries them all. The first call builds the
// index once; any thread.
std::span<const std::string_view> list_names_of(char32_t c);

}  // namespace pdf_standard_fonts
