// The .notdef repairs that edit page text instead of fonts: codes a font
// cannot draw are taken out of the strings that show them (or blanked to a
// space), in every page and form that shows text, with TJ numbers keeping
// the glyphs around them in place. Fonts and programs are left alone.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;

// The control codes (0 to 31 but 9, 10 and 13) a font's Differences name
// with a glyph other than ".notdef" and "space".
std::set<std::uint8_t> control_codes_to_preserve(const std::map<std::uint32_t, std::string>& differences);

// "simple_range_notdef": in strings shown with a Type1, MMType1 or TrueType
// font, codes outside /FirstChar../LastChar are removed; with those and with
// Type 3 fonts, control codes no glyph or text backs become spaces. Codes
// with a white-space ToUnicode entry, a Differences name or a glyph of the
// program stay. The counts of streams rewritten by the range fix and by the
// control fix; one warning per font with the characters removed, one with
// those blanked.
std::pair<std::uint64_t, std::uint64_t> fix_simple_font_streams(Document& document, FontWarnings warnings = {});

// "missing_fonts": the names a page's text selects with Tf that its font
// resources hold no dictionary under (gone from a damaged file) get one
// Helvetica font with WinAnsiEncoding, the substitute our renderer draws
// them in, in the page's own resources; the embedding step embeds it. The
// number of names supplied; one warning naming them.
std::uint64_t supply_missing_fonts(Document& document, FontWarnings warnings);

}  // namespace pdf_manip::pdfa_fonts
