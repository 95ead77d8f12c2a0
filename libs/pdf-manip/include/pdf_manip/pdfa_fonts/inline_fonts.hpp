// The passes that prepare font dictionaries before the font repairs. Each
// changes the document in place, never fails, and counts the fonts changed.
#pragma once

#include <cstdint>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa_fonts {

// "promote_inline_fonts": every font dictionary written directly in a /Font
// resource map becomes an object (numbered from the old maximum + 1, in
// walk order, then for maps reached by reference in their id order), and
// the map refers to it. A FontDescriptor written directly in a font, and a
// CIDFont written directly in a Type 0 font's /DescendantFonts (its own
// descriptor first), become objects too, numbered on after the fonts in
// object-id order.
std::uint64_t promote_inline_font_dicts(folivane_objkit::document::Document& document);

// "preserve_custom_cff_encoding": a Type 1 font that names no base encoding
// and whose Type1C program has an encoding of its own gets that encoding
// written out as /Differences (its own Differences kept).
std::uint64_t preserve_custom_cff_encoding(folivane_objkit::document::Document& document);

// "preserve_single_cff_zero": a Type 1 font whose only code is 0 and whose
// Type1C program holds glyph 0 alone gets a copy of the program with a
// second glyph "pdfaGlyphZero" drawn like glyph 0, a descriptor of its own,
// and /Differences [0 /pdfaGlyphZero].
std::uint64_t preserve_single_cff_zero(folivane_objkit::document::Document& document);

}  // namespace pdf_manip::pdfa_fonts
