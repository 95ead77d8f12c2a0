// The ToUnicode maps the PDF/A conversion gives fonts that lack one or whose
// map misses codes: simple fonts from their encoding, /Differences, a
// standard font's built-in encoding or their program's own encoding;
// composite fonts from their programs' cmaps or charsets.
//
// Where a font gives no clue to a code's character the steps still write a
// value PDF/A accepts (the code's own number for an unknown glyph name, a
// private-use character for a CID): such a value says nothing about the
// text, so each font that got one is named in the warnings, once, with the
// number of such codes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

// "preserve_symbolic_text" (flag set: only symbolic TrueType fonts with
// /Differences, unknown names left without an entry) and "type1_tounicode"
// (flag clear: every simple font without a ToUnicode). The number of fonts
// given a ToUnicode.
std::uint64_t add_encoding_tounicode(Document& document, bool symbolic_only, FontWarnings warnings = {});

// "cff_tounicode": Type 1 fonts with a bare CFF program whose /Encoding gives
// the codes no meaning get a map from the program's encoding and charset.
std::uint64_t fix_type1_tounicode_from_cff(Document& document);

// Completes the ToUnicode of simple fonts with /Differences: every entry of
// the present map is kept as written (ligatures, surrogate pairs, array and
// range entries), and only the codes of the encoding that have no entry are
// added. The number of fonts whose map was completed.
std::uint64_t fix_incomplete_tounicode_from_encoding(Document& document, FontWarnings warnings = {});

// "type0_tounicode": Type0 fonts without a ToUnicode get one from their
// descendant's embedded program, or private-use values when the program
// names no character. The number of fonts given one.
std::uint64_t fix_type0_tounicode(Document& document, FontWarnings warnings = {});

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
