// The ToUnicode maps the PDF/A conversion gives fonts that lack one or whose
// map misses codes: simple fonts from their encoding, /Differences, a
// standard font's built-in encoding or their program's own encoding;
// composite fonts from their programs' cmaps or charsets.
//
// Where a font gives no clue to a code's character the steps still write a
// value PDF/A accepts (the code's own number for an unknown glyph name, or
// U+FFFD where that number is a control character; a private-use character
// for a CID): such a value says nothing about the text, so each font that got
// one is named in the warnings, once, with the number of such codes. They are
// written only where the level asks every glyph to map to Unicode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_target.hpp"

namespace pdf_manip::pdfa_fonts {

// Which values a map the steps write may hold. Where the level asks every
// glyph to map to Unicode (A and U), each code gets one, placeholders
// included. At level B, which asks for no map, a map entry the document
// lacked changes what readers extract from it (they read the glyph names
// themselves where a map has no entry), so only values a reader of the
// standard glyph list would give anyway are written: those of a standard
// encoding, of a name of the glyph list or of the uniXXXX and uXXXX forms,
// and of a standard symbol font's own names. TeX's own names ("prime",
// "summationtext", "angbracketleft") and placeholders get no entry there.
enum class MapScope { EveryCode, CertainOnly };

// The scope of a conversion level: CertainOnly at level B.
MapScope map_scope_of(pdfa::PdfATarget level);

// "preserve_symbolic_text" (flag set: only symbolic TrueType fonts with
// /Differences, unknown names left without an entry) and "type1_tounicode"
// (flag clear: every simple font without a ToUnicode). The number of fonts
// given a ToUnicode.
std::uint64_t add_encoding_tounicode(Document& document, bool symbolic_only, FontWarnings warnings = {},
                                     MapScope scope = MapScope::EveryCode);

// "cff_tounicode": Type 1 fonts with a bare CFF program whose /Encoding gives
// the codes no meaning get a map from the program's encoding and charset.
std::uint64_t fix_type1_tounicode_from_cff(Document& document);

// Completes the ToUnicode of simple fonts with /Differences: every entry of
// the present map is kept as written (ligatures, surrogate pairs, array and
// range entries), and only the codes of the encoding that have no entry are
// added. The number of fonts whose map was completed.
std::uint64_t fix_incomplete_tounicode_from_encoding(Document& document, FontWarnings warnings = {},
                                                     MapScope scope = MapScope::EveryCode);

// "type0_tounicode": Type0 fonts without a ToUnicode get one from their
// descendant's embedded program, or private-use values when the program
// names no character (those under MapScope::EveryCode only). The number of
// fonts given one.
std::uint64_t fix_type0_tounicode(Document& document, FontWarnings warnings = {}, MapScope scope = MapScope::EveryCode);

// The text each code of the font's ToUnicode stands for, whole: "fi" for a
// ligature, U+1F600 for a surrogate pair. Codes of one to four digits.
std::map<std::uint16_t, std::u32string> tounicode_cid_characters(const Document& document, const Dictionary& font);

// The text a map gives a character: the Latin ligatures U+FB00 to U+FB04
// and U+FB06 as their letters ("fi" for U+FB01), as text extractors read the
// glyph names of the encodings these maps are made from ("fi", "f_i"), so
// that the map changes no extracted text; any other character as itself. (A
// name that gives the ligature by number, "uniFB01", is read as the ligature
// and the simple-font maps write it so.)
std::u16string tounicode_text_of(char16_t c);

// The warning of a font that got `count` placeholder values.
folivane_support::text::CodedText placeholder_warning(const Document& document, ObjectId font, std::size_t count);

}  // namespace pdf_manip::pdfa_fonts
